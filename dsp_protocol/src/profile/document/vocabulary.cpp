/*
 * Builds the DAC filter shape name table on the first call, from a shape list whose size must
 * match the eight rows, and returns that same table afterwards.
 */
#include "profile/document/vocabulary.hpp"

namespace dsp_protocol::profile::document::vocabulary {

const NameTable<DacFilterShape, 8>& dac_filter_shape_names() {
    static const NameTable<DacFilterShape, 8> table = [] {
        NameTable<DacFilterShape, 8> out{};
        for (std::size_t i = 0; i < all_dac_filter_shapes.size(); ++i) {
            out.rows[i] = {document_value(all_dac_filter_shapes[i]), all_dac_filter_shapes[i]};
        }
        return out;
    }();
    return table;
}

}  // namespace dsp_protocol::profile::document::vocabulary
