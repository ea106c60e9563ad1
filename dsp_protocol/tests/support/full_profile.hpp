// A profile with every region of its image in use: all taps, most band records and sections, so
// that the cost of the design and of the byte work both show.
#pragma once

#include <cstddef>
#include <cstdint>

#include <dsp_protocol/profile/profile.hpp>

namespace dsp_protocol::profile::testing {

// 60 input and 256 output sections, 256 band records.
inline Profile full_profile() {
    Profile p = blank_profile(DeviceModel::Ostrel);
    p.inputs[0].fir.taps.assign(8192, 0.25F);
    p.inputs[1].fir.taps.assign(8192, -0.25F);
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::uint32_t b = 0; b < 30; ++b) {
            p.inputs[i].eq.push_back(EqFilter{true, Peq{1000 + 500 * b, 30, 707}});
        }
    }
    for (std::size_t i = 0; i < 8; ++i) {
        OutputChannel& o = p.outputs[i];
        o.fir.taps.assign(4608, 0.125F);
        for (std::uint32_t b = 0; b < 30; ++b) {
            o.eq.push_back(EqFilter{true, ShelfQ{2000 + 700 * b, -20, 900, ShelfSide::Low}});
        }
        o.low_pass = CrossoverFilter{true, LinkwitzRiley{}, Slope::Order4, 30000};
        o.high_pass = CrossoverFilter{true, Chebyshev2{600}, Slope::Order2, 800};
    }
    return p;
}

}  // namespace dsp_protocol::profile::testing
