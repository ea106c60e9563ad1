// The reading passes over a document text (byte-order mark already removed): the header pass,
// the notes-only pass for oversized texts, and the document pass into the records.
#pragma once

#include <optional>
#include <string_view>

#include <tl/expected.hpp>

#include <dsp_protocol/profile/document/document.hpp>
#include <dsp_protocol/profile/document/error.hpp>

namespace dsp_protocol::profile::document {

inline constexpr std::size_t document_size_limit = 1'048'576;

// The whole text as a `Header`; any other member is read over (it must be well-formed JSON).
// A failure is `Json` (or `Field` below the top level) with the reader's sentence and position.
tl::expected<Header, DocumentError> read_header(std::string_view text);

// The whole text as a `Document`; only whitespace may follow it. Failures are placed and
// classified: `Json` for faults of the text or of the document as a whole, else `Field`.
tl::expected<Document, DocumentError> read_document(std::string_view text);

// Only the notes of a document; nothing when the text does not read as one.
std::optional<NotesOnly> read_notes_only(std::string_view text);

// Bytes a notes text takes inside a JSON string as the writer escapes it.
std::size_t escaped_length(std::string_view text);

}  // namespace dsp_protocol::profile::document
