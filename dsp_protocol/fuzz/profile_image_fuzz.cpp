// Fuzzes the profile image reader: any bytes give a profile or an error, never a crash or a read
// out of bounds; and whatever the reader accepts, the writer encodes and the reader takes back
// unchanged.
//
// Input: byte 0 picks the model (bit 0) and the mode (bits 1-2). Mode 0 reads the remaining
// bytes as the image itself; modes 1-3 start from a writer-made image and apply the remaining
// bytes as patches of four bytes each (a 24-bit offset and the byte to store), so that short
// inputs reach the deep checks.
//
// The images are 0x37C00 bytes: every buffer is kept and filled with the library's memcpy,
// memset and memcmp, because a byte loop over a whole image, instrumented for coverage and the
// sanitizers, costs more than the reading itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include <dsp_protocol/profile/parse.hpp>

namespace {

using namespace dsp_protocol;
using namespace dsp_protocol::profile;

Profile rich_profile(DeviceModel model) {
    Profile p = blank_profile(model);
    p.name = *ProfileName::from_text("fuzz");
    p.inputs[0].eq = {{true, Peq{10000, 30, 707}},
                      {false, Shelf{2000, -60, Slope::Order4, ShelfSide::Low}},
                      {true, Custom{{Section{1, 0.5F, 0.25F, -0.5F, 0.1F}}}}};
    p.inputs[0].fir = FirFilter{{0.5F, 0.25F, 0.125F}, false};
    p.inputs[1].eq = {{true, AllPass2{3000, 0.5F, 0.25F}}, {true, LinkwitzTransform{}}};
    p.outputs[0].eq = {{true, Notch{}}, {true, ShelfQ{}}, {true, AllPass1{}}};
    p.outputs[0].low_pass = CrossoverFilter{true, Chebyshev1{100}, Slope::Order3, 20000};
    p.outputs[0].high_pass =
        CrossoverFilter{false, Bessel{Normalisation::Phase}, Slope::Order2, 800};
    p.outputs[1].high_pass = CrossoverFilter{true, LinkwitzRiley{}, Slope::Order4, 1000};
    p.outputs[1].fir = FirFilter{{1.0F, -1.0F}, true};
    p.outputs[1].linked_to = 0;
    p.outputs[2].eq = {{true, ShelfRbj{}}, {true, AllPassQ{}}, {true, Custom{}}};
    p.outputs[2].low_pass = CrossoverFilter{true, Chebyshev2{600}, Slope::Order8, 5000};
    return p;
}

const std::vector<std::uint8_t>& base_image(DeviceModel model, unsigned mode) {
    static const std::vector<std::uint8_t> images[2][3] = {
        {write_profile_image(blank_profile(DeviceModel::Ostrel), ProfileVersion::V2),
         write_profile_image(rich_profile(DeviceModel::Ostrel), ProfileVersion::V2),
         write_profile_image(rich_profile(DeviceModel::Ostrel), ProfileVersion::V1)},
        {write_profile_image(blank_profile(DeviceModel::Pellow), ProfileVersion::V2),
         write_profile_image(rich_profile(DeviceModel::Pellow), ProfileVersion::V2),
         write_profile_image(rich_profile(DeviceModel::Pellow), ProfileVersion::V1)},
    };
    return images[model == DeviceModel::Pellow ? 1 : 0][mode - 1];
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "profile image fuzz: %s\n", what);
    std::abort();
}

using Image = std::array<std::uint8_t, profile_image_size>;

// The patched input image and the two written ones, kept across runs.
Image& scratch(std::size_t which) {
    static Image images[3];
    return images[which];
}

void check(std::span<const std::uint8_t> image, DeviceModel model) {
    const auto parsed = parse_profile_image(image, model);
    if (!parsed) {
        if (debug_text(parsed.error()).empty()) {
            fail("an error without text");
        }
        return;
    }
    const auto version = image[0] == 0 ? ProfileVersion::V1 : ProfileVersion::V2;
    Image& written = scratch(1);
    write_profile_image_into(*parsed, version, written);
    const auto again = parse_profile_image(written, model);
    if (!again) {
        fail("a written image does not read back");
    }
    if (*again != *parsed) {
        fail("a written image reads back as another profile");
    }
    Image& rewritten = scratch(2);
    write_profile_image_into(*again, version, rewritten);
    if (std::memcmp(rewritten.data(), written.data(), written.size()) != 0) {
        fail("a written image does not come back byte for byte");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const DeviceModel model = (data[0] & 1U) != 0 ? DeviceModel::Pellow : DeviceModel::Ostrel;
    const unsigned mode = (data[0] >> 1) & 3U;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (mode == 0) {
        check(rest, model);
        return 0;
    }
    const std::vector<std::uint8_t>& base = base_image(model, mode);
    Image& image = scratch(0);
    std::memcpy(image.data(), base.data(), image.size());
    for (std::size_t i = 0; i + 4 <= rest.size(); i += 4) {
        const std::size_t offset = (std::size_t{rest[i]} | std::size_t{rest[i + 1]} << 8 |
                                    std::size_t{rest[i + 2]} << 16) %
                                   image.size();
        image[offset] = rest[i + 3];
    }
    check(image, model);
    return 0;
}
