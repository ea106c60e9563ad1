// The device selector's order of units and its labels, from plain inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <dsp_device/session/vocabulary.hpp>

namespace quorvane::device_selector {

using dsp_device::session::DeviceId;

// The physical units sorted by serial number bytes, then model; then the demo Ostrel and the
// demo Pellow when they exist.
[[nodiscard]] std::vector<DeviceId> order_device_ids(std::vector<DeviceId> physical,
                                                     bool demo_ostrel, bool demo_pellow);

struct Labels {
    std::vector<std::string> entries;       // one per id, in order
    std::string current;                    // the button's text
    std::vector<std::string> alternatives;  // keep the button's width while the status changes
};

// `not_responding`: the selected unit is in normal mode and stopped answering.
[[nodiscard]] Labels device_selector_labels(std::span<const DeviceId> ids,
                                            const std::optional<DeviceId>& selected,
                                            bool not_responding);

// Changes with either demo flag, so an open menu closes when a demo unit comes or goes.
[[nodiscard]] std::uint64_t menu_key(bool demo_ostrel, bool demo_pellow);

}  // namespace quorvane::device_selector
