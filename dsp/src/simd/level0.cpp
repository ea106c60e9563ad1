// Kernels of SIMD level 0; this file's compile options select its instruction set.
#include "simd/vec_sse.hpp"
// The kernels are written once over the vector types included above.
#include "simd/kernels_impl.hpp"

namespace dsp::simd {

const KernelTable& baseline_kernels() {
    static constexpr KernelTable table = make_kernel_table();
    return table;
}

}  // namespace dsp::simd
