// A filter as its zeros, poles and gain: the form the analogue prototypes are made in.
#pragma once

#include <complex>
#include <vector>

namespace dsp::filter_design {

struct Zpk {
    std::vector<std::complex<double>> zeros;
    std::vector<std::complex<double>> poles;
    double gain = 1.0;
};

}  // namespace dsp::filter_design
