/*
 * Loads a profile document in stages, each returning its own DocumentError on failure. The header
 * is read first, so that a foreign or newer file is refused as such before its size or content is
 * judged. An oversized text then gets a second chance with its notes left out of the count. After
 * that the document is read, its notes and content are validated, its outputs are fitted to the
 * target model and the coefficients are checked.
 */
#include <limits>

#include <dsp_protocol/profile/document/load.hpp>
#include <dsp_protocol/profile/document/reader.hpp>
#include <dsp_protocol/profile/document/validate.hpp>
#include <json/reader.hpp>
#include <unicode_text/classes.hpp>

namespace dsp_protocol::profile::document {
namespace {

// A header failure of text that is well-formed JSON but no object is "not a profile".
DocumentError header_failure(std::string_view text, DocumentError error) {
    if (!std::holds_alternative<DocumentError::Json>(error.value)) {
        return error;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t space = unicode_text::white_space_length(text, i);
        if (space == 0) {
            break;
        }
        i += space;
    }
    // Text that opens as an object keeps its own error, which tells the user more than "not a
    // profile" would.
    if (i < text.size() && text[i] == '{') {
        return error;
    }
    try {
        // Read to its end without building it: a huge array must not become a huge tree.
        json::check_document_value(text);
    } catch (const json::Failure&) {
        return error;
    }
    return {DocumentError::NotAProfile{}};
}

}  // namespace

tl::expected<LoadedProfile, DocumentError> load_document(std::string_view text,
                                                         DeviceModel target) {
    // Strips a UTF-8 byte order mark; positions in later errors are counted from the text after
    // it.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    auto header = read_header(text);
    if (!header) {
        return tl::unexpected(header_failure(text, std::move(header.error())));
    }
    // A missing or null format and one that is not a string all leave tag null, so they end the
    // same way as a wrong tag.
    const auto* tag =
        header->format ? std::get_if<HeaderValue::Text>(&header->format->value) : nullptr;
    if (tag == nullptr || tag->text != format_tag) {
        return tl::unexpected(DocumentError{DocumentError::NotAProfile{}});
    }
    const auto* version = header->format_version
                              ? std::get_if<HeaderValue::Integer>(&header->format_version->value)
                              : nullptr;
    if (version == nullptr) {
        return tl::unexpected(DocumentError{DocumentError::NotAProfile{}});
    }
    // Only newer versions are refused here; an equal or lower number goes on.
    if (version->value > format_version) {
        // The error holds 32 bits, so a larger number is reported as the maximum: 4294967296
        // becomes 4294967295.
        const auto found = version->value > std::numeric_limits<std::uint32_t>::max()
                               ? std::numeric_limits<std::uint32_t>::max()
                               : static_cast<std::uint32_t>(version->value);
        return tl::unexpected(DocumentError{DocumentError::NewerFormat{found}});
    }
    if (text.size() > document_size_limit) {
        // If the notes cannot be picked out, the whole size counts against the limit.
        const auto notes = read_notes_only(text);
        if (!notes) {
            return tl::unexpected(
                DocumentError{DocumentError::TooLarge{text.size(), document_size_limit}});
        }
        std::size_t notes_bytes = escaped_length(notes->notes);
        for (const std::string& n : notes->output_notes) {
            notes_bytes += escaped_length(n);
        }
        // The escaped length is computed, not measured in the text, so it may exceed the text's
        // size; the test keeps the unsigned subtraction from wrapping.
        const std::size_t rest = notes_bytes > text.size() ? 0 : text.size() - notes_bytes;
        if (rest > document_size_limit) {
            return tl::unexpected(
                DocumentError{DocumentError::TooLarge{rest, document_size_limit}});
        }
    }
    auto document = read_document(text);
    if (!document) {
        return tl::unexpected(std::move(document.error()));
    }
    // Has to run before validate_document, which is handed the document by move.
    auto annotations = validate_notes(*document);
    if (!annotations) {
        return tl::unexpected(std::move(annotations.error()));
    }
    auto validated = validate_document(std::move(*document));
    if (!validated) {
        return tl::unexpected(std::move(validated.error()));
    }
    auto fitted = fit_outputs_to_model(std::move(validated->second), validated->first, target);
    if (!fitted) {
        return tl::unexpected(DocumentError{DocumentError::Model{std::move(fitted.error())}});
    }
    auto checked = check_coefficients_f32(std::move(*fitted));
    if (!checked) {
        return tl::unexpected(std::move(checked.error()));
    }
    // The notes are resized to the target's output count so that they match the fitted outputs.
    return LoadedProfile{std::move(*checked),
                         resize_output_notes(std::move(*annotations), output_count(target))};
}

}  // namespace dsp_protocol::profile::document
