// The phase watch channel of an upgrade or rebase.
#pragma once

#include <asio/any_io_executor.hpp>

#include <async/watch.hpp>
#include <dsp_device/capability/firmware/types.hpp>

namespace dsp_device::capability::firmware {

using PhaseSender = async::WatchSender<PhaseSlot>;
using PhaseReceiver = async::WatchReceiver<PhaseSlot>;

// A channel holding "no phase yet".
inline std::pair<PhaseSender, PhaseReceiver> phase_channel(const asio::any_io_executor& executor) {
    return async::watch_channel<PhaseSlot>(executor, std::nullopt);
}

// Stores the phase and wakes the receivers only when it differs from the stored one.
inline bool publish_phase(const PhaseSender& phases, FirmwarePhase phase) {
    return phases.send_if_changed(PhaseSlot{phase});
}

}  // namespace dsp_device::capability::firmware
