// The images this build carries, generated at configure time from the build's image folders.
#pragma once

#include <cstdint>
#include <span>

namespace dsp_device::capability::firmware::carried {

struct EmbeddedFile {
    const std::uint8_t* data;
    std::size_t size;
};

// Absent files have size 0.
EmbeddedFile ostrel_rebase_33000();
EmbeddedFile ostrel_v1_1_xu316();
EmbeddedFile ostrel_v1_10_xu316();
EmbeddedFile ostrel_v1_10_adsp();

}  // namespace dsp_device::capability::firmware::carried
