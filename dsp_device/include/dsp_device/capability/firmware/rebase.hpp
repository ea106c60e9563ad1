#pragma once

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <dsp_device/capability/firmware/phases.hpp>
#include <dsp_device/connected_unit.hpp>

namespace dsp_device::capability::firmware {

// Rewrites the unit's recovery image from a carried one.
asio::awaitable<tl::expected<void, DeviceError>> rebase_factory_image(const ConnectedUnit& unit,
                                                                      const PhaseSender& phases,
                                                                      const RebaseImage& image);

}  // namespace dsp_device::capability::firmware
