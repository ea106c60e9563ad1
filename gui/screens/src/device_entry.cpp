/*
 * Gives a unit's model from whichever alternative its variant holds, a physical unit's description
 * or a demo unit.
 */
#include <quorvane/overloaded.hpp>
#include <quorvane/screens/device_entry.hpp>

namespace quorvane {

DeviceModel DeviceEntry::model() const {
    return std::visit(
        Overloaded{[](const dsp_device::session::UnitDescription& u) { return u.model; },
                   [](const DemoUnit& d) { return d.model; }},
        unit);
}

}  // namespace quorvane
