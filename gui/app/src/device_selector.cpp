/*
 * Works out the order and the texts of the unit selector from plain values, without widgets or
 * application state. The list from order_device_ids is meant to be passed to
 * device_selector_labels, which returns one entry per id at the same index and numbers the units
 * in list order.
 */
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <quorvane/app/device_selector.hpp>

namespace quorvane::device_selector {

using dsp_protocol::DeviceModel;

namespace {

bool is_demo(const DeviceId& id) {
    return std::holds_alternative<DeviceId::Demo>(id.value);
}

DeviceModel model_of(const DeviceId& id) {
    return std::visit([](const auto& v) { return v.model; }, id.value);
}

std::string_view model_name(DeviceModel model) {
    return model == DeviceModel::Ostrel ? "Ostrel" : "Pellow";
}

}  // namespace

std::vector<DeviceId> order_device_ids(std::vector<DeviceId> physical, bool demo_ostrel,
                                       bool demo_pellow) {
    // Demo ids in the input are dropped because std::get below would throw on them; the two flags
    // alone decide which demos are listed.
    std::erase_if(physical, is_demo);
    // Sorting by serial number makes the numbers in the labels independent of the order in which
    // units were found.
    std::ranges::sort(physical, [](const DeviceId& a, const DeviceId& b) {
        const auto& pa = std::get<DeviceId::Physical>(a.value);
        const auto& pb = std::get<DeviceId::Physical>(b.value);
        if (pa.serial_number.bytes != pb.serial_number.bytes) {
            return pa.serial_number.bytes < pb.serial_number.bytes;
        }
        return pa.model < pb.model;
    });
    if (demo_ostrel) {
        physical.push_back({DeviceId::Demo{DeviceModel::Ostrel}});
    }
    if (demo_pellow) {
        physical.push_back({DeviceId::Demo{DeviceModel::Pellow}});
    }
    return physical;
}

Labels device_selector_labels(std::span<const DeviceId> ids,
                              const std::optional<DeviceId>& selected, bool not_responding) {
    // Counted ahead of the labels, because the first unit of a model needs a number only if a
    // second one follows. The enumerator value is the index, so it must be 0 or 1.
    std::array<std::size_t, 2> count{};
    for (const auto& id : ids) {
        if (!is_demo(id)) {
            ++count[static_cast<std::size_t>(model_of(id))];
        }
    }
    Labels labels;
    std::array<std::size_t, 2> running{};
    std::optional<std::size_t> selected_at;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto& id = ids[i];
        const auto m = static_cast<std::size_t>(model_of(id));
        if (is_demo(id)) {
            labels.entries.push_back(fmt::format("Demo {}", model_name(model_of(id))));
        } else if (count[m] >= 2) {
            // Two Ostrel units become "Ostrel (1)" and "Ostrel (2)", while a single Pellow beside
            // them stays "Pellow".
            labels.entries.push_back(
                fmt::format("{} ({})", model_name(model_of(id)), ++running[m]));
        } else {
            labels.entries.emplace_back(model_name(model_of(id)));
        }
        if (selected && *selected == id) {
            selected_at = i;
        }
    }
    // Also reached when the selected id is not in the list.
    if (!selected_at) {
        labels.current = "Select Device...";
        return labels;
    }
    const std::string& label = labels.entries[*selected_at];
    if (is_demo(ids[*selected_at])) {
        labels.current = label;
        labels.alternatives = {label, label};
        return labels;
    }
    labels.current = label + (not_responding ? " Not responding" : " Connected");
    labels.alternatives = {label + " Connected", label + " Not responding"};
    return labels;
}

// One bit per demo: 0 for none, 1 for Ostrel, 2 for Pellow and 3 for both.
std::uint64_t menu_key(bool demo_ostrel, bool demo_pellow) {
    return (demo_ostrel ? 1u : 0u) | (demo_pellow ? 2u : 0u);
}

}  // namespace quorvane::device_selector
