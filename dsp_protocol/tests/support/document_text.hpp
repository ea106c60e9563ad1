// Document texts for tests: a written blank profile, edited in place.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <dsp_protocol/profile/document/annotations.hpp>
#include <dsp_protocol/profile/document/writer.hpp>
#include <dsp_protocol/profile/profile.hpp>

namespace document_test {

// The text with the nth occurrence (from 0) of `from` replaced by `to`; throws when there is
// none, so a test never passes on an edit that did not happen.
inline std::string replaced(std::string text, std::string_view from, std::string_view to,
                            std::size_t nth = 0) {
    std::size_t at = text.find(from);
    for (std::size_t i = 0; i < nth && at != std::string::npos; ++i) {
        at = text.find(from, at + 1);
    }
    if (at == std::string::npos) {
        throw std::logic_error("test edit not found: " + std::string(from));
    }
    return text.replace(at, from.size(), to);
}

inline std::string blank_text(dsp_protocol::DeviceModel model) {
    using namespace dsp_protocol::profile;
    return document::write_document(blank_profile(model),
                                    document::new_annotations(dsp_protocol::output_count(model)),
                                    "Quorvane test");
}

}  // namespace document_test
