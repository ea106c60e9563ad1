/*
 * Gives the texts and the choices behind the profile editor's pick lists. The _text functions map
 * a value to a fixed string, the _label functions wrap these or format an option into an owned
 * string, and the rest build option lists or the current selection.
 */
#include <array>

#include <quorvane/screen/editor/profile/option_texts.hpp>

namespace quorvane::screen::editor::profile {

namespace {
// Indexed by the shape's code.
constexpr std::array<std::string_view, 8> dac_filter_shape_texts{
    "Minimum Phase",
    "Linear Phase Fast Roll Off Apodising",
    "Linear Phase Fast Roll Off",
    "Linear Phase Fast Roll Off Low Ripple",
    "Linear Phase Slow Roll Off",
    "Minimum Phase Fast Roll Off",
    "Minimum Phase Slow Roll Off",
    "Minimum Phase Slow Roll Off Low Dispersion",
};
}  // namespace

// Whatever isn't Sr96 reads as 192kHz, so a further rate would need its own branch. The output and
// filter order texts below work the same way.
std::string_view sampling_rate_text(SamplingRate rate) {
    return rate == SamplingRate::Sr96 ? "96kHz" : "192kHz";
}

std::string_view audio_output_text(AudioOutput output) {
    return output == AudioOutput::Analogue ? "Analogue" : "S/PDIF";
}

// The bound check keeps a code of 8 or more from reading past the table; it gives an empty text
// instead.
std::string_view dac_filter_shape_text(std::uint8_t code) {
    return code < dac_filter_shape_texts.size() ? dac_filter_shape_texts[code] : "";
}

std::string_view filter_order_text(FilterOrder order) {
    return order == FilterOrder::First ? "First" : "Second";
}

std::string sampling_rate_label(const SamplingRateOption& option) {
    return std::string(sampling_rate_text(option.value));
}
std::string audio_output_label(const AudioOutputOption& option) {
    return std::string(audio_output_text(option.value));
}
std::string dac_filter_shape_label(const DacFilterShapeOption& option) {
    return std::string(dac_filter_shape_text(static_cast<std::uint8_t>(option.value)));
}
std::string filter_order_label(const FilterOrder& order) {
    return std::string(filter_order_text(order));
}
std::string link_partner_label(const LinkPartnerOption& option) {
    return fmt::format("{}", option);
}
std::string profile_label(const ProfileId& id) {
    return fmt::format("Profile {}", unsigned{dsp_protocol::slot_number(id)});
}

std::vector<DacFilterShapeOption> dac_filter_shape_options(
    std::span<const DacFilterShape> offered) {
    std::vector<DacFilterShapeOption> options;
    options.reserve(offered.size());
    for (const auto shape : offered) {
        options.push_back({shape});
    }
    return options;
}

std::vector<LinkPartnerOption> link_partner_options(std::size_t own_index,
                                                    std::size_t output_count) {
    std::vector<LinkPartnerOption> options;
    // Partners are offered for 4 or 8 outputs; another count gives an empty list.
    if (output_count != 4 && output_count != 8) {
        return options;
    }
    // With 4 outputs and own index 1, the options are 0, 2 and 3: an output can't be linked to
    // itself.
    for (std::size_t i = 0; i < output_count; ++i) {
        if (i != own_index) {
            options.push_back({static_cast<std::uint8_t>(i)});
        }
    }
    return options;
}

std::optional<LinkPartnerOption> link_partner_selected(std::optional<std::uint8_t> linked_to) {
    // No link and an index of 8 or more both mean that nothing is selected.
    if (!linked_to || *linked_to >= 8) {
        return std::nullopt;
    }
    return LinkPartnerOption{*linked_to};
}

}  // namespace quorvane::screen::editor::profile
