#!/usr/bin/python3
"""Builds the "icons" font: the Font Awesome 4.7 glyphs the widgets use, moved to the code
points the widgets draw. Usage: build_icon_font.py <fontawesome-webfont.ttf> <out.ttf>"""

import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

# code point -> Font Awesome glyph name
ICONS = {
    0x0020: "space",
    0x002B: "plus",
    0x2302: "home",
    0x25B4: "caret_up",
    0x25BE: "caret_down",
    0x2699: "cog",
    0x26A0: "warning_sign",
    0x2713: "ok",
    0x2715: "remove",
    0x2757: "exclamation_sign",
    0x27F2: "undo",
    0xE704: "question_sign",
    0xE800: "caret_down",  # the pick list's handle
    0xE801: "_407",  # the toolkit's badge
    0xF0C5: "copy",
    0xF0F6: "file_text_alt",
    0xF106: "angle_up",
    0xF107: "angle_down",
    0xF12A: "exclamation",
    0xF178: "long_arrow_right",
    0x1F4BE: "save",
    0x1F4C2: "folder_open",
    0x1F507: "volume_off",
    0x1F509: "volume_down",
    0x1F50A: "volume_up",
}


def main(source: str, target: str) -> None:
    # The source font's own modification time stays: a build time would make two builds of the
    # same tree differ.
    font = TTFont(source, recalcTimestamp=False)
    names = set(font.getGlyphOrder())
    by_name = {name: cp for cp, name in font.getBestCmap().items()}
    missing = sorted(n for n in ICONS.values() if n not in names and n != "space")
    if missing:
        sys.exit(f"glyphs missing from {source}: {', '.join(missing)}")

    keep = sorted({by_name[n] for n in ICONS.values() if n in by_name} | {0x20})
    options = subset.Options()
    options.glyph_names = True
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.layout_features = []
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=keep)
    subsetter.subset(font)

    present = set(font.getGlyphOrder())
    space = font.getBestCmap().get(0x20, "space")
    mapping = {}
    for cp, name in ICONS.items():
        glyph = space if cp == 0x20 else name
        if glyph not in present:
            sys.exit(f"glyph {glyph} lost while subsetting")
        mapping[cp] = glyph

    bmp = {cp: g for cp, g in mapping.items() if cp <= 0xFFFF}
    tables = []
    for platform, encoding, fmt, cmap in ((3, 1, 4, bmp), (0, 3, 4, bmp), (3, 10, 12, mapping),
                                          (0, 4, 12, mapping)):
        table = CmapSubtable.newSubtable(fmt)
        table.platformID, table.platEncID, table.language = platform, encoding, 0
        table.cmap = dict(cmap)
        tables.append(table)
    font["cmap"].tables = tables

    for record in font["name"].names:
        if record.nameID in (1, 16):
            record.string = "icons"
        elif record.nameID in (2, 17):
            record.string = "Regular"
        elif record.nameID == 4:
            record.string = "icons"
        elif record.nameID == 6:
            record.string = "icons-Regular"
    os2 = font["OS/2"]
    os2.usFirstCharIndex = min(bmp)
    os2.usLastCharIndex = max(bmp)
    os2.usWeightClass = 400
    font.save(target)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
