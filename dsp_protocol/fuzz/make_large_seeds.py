#!/usr/bin/env python3
"""Writes the large seeds of the document reader's corpus: texts above 1 MB that reach the
notes-only reading, and a document with many bands. Run from the repository root."""
import json
import pathlib

corpus = pathlib.Path("dsp_protocol/fuzz/corpus/document_reader")
rich = json.loads((corpus / "rich_loads.json").read_bytes()[1:])


def write(name, model_byte, document):
    text = json.dumps(document, ensure_ascii=False, separators=(",", ":")).encode()
    (corpus / name).write_bytes(bytes([model_byte]) + text)


# Over 1 MB only through its notes: read once more as notes only, then loaded.
notes = dict(rich)
notes["notes"] = "profile notes line\n" * 30000
notes["outputs"] = list(rich["outputs"])
notes["outputs"][0] = dict(rich["outputs"][0])
notes["outputs"][0]["notes"] = "output notes é\t" * 30000
write("large_notes_loads.json", 1, notes)

# Over 1 MB besides its notes: too large.
bands = dict(rich)
bands["inputs"] = list(rich["inputs"])
bands["inputs"][0] = dict(rich["inputs"][0])
bands["inputs"][0]["eq"] = [{"type": "peq", "frequency_hz": 1000 + i, "gain_db": 1.5, "q": 2}
                            for i in range(255)]
write("many_bands.json", 0, bands)
too_large = dict(rich)
too_large["padding"] = ["x" * 100] * 11000
write("large_too_large.json", 0, too_large)
