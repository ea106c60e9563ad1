// Fuzzes the profile document reader: any text gives a profile or an error, never a crash, and
// what is read survives writing and reading again unchanged.
//
// Input: byte 0 picks the target model (bit 0); the rest is the document text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <dsp_protocol/profile/document/load.hpp>
#include <dsp_protocol/profile/document/reader.hpp>
#include <dsp_protocol/profile/document/writer.hpp>

namespace {

using namespace dsp_protocol;
using namespace dsp_protocol::profile::document;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "document fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const DeviceModel target = (data[0] & 1U) != 0 ? DeviceModel::Pellow : DeviceModel::Ostrel;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    if (const auto document = read_document(text)) {
        const std::string written = write_document_text(*document);
        const auto again = read_document(written);
        if (!again || !(*again == *document)) {
            broken("a document read back differently after writing");
        }
    }

    const auto loaded = load_document(text, target);
    if (loaded) {
        const std::string written =
            write_document(loaded->profile, loaded->annotations, "Quorvane fuzz");
        const auto again = load_document(written, target);
        if (!again || !(*again == *loaded)) {
            broken("a loaded profile read back differently after writing");
        }
    } else {
        (void)to_string(loaded.error());
    }
    return 0;
}
