#pragma once
// A root object's second interface: the runner takes the host effects it
// queued after every event and frame and hands them to the device host, and
// delivers the device host's events back to it.

#include <vector>

#include "vorn/ui/host.hpp"

namespace vorn::ui::host_bridge {

class HostBridge {
public:
    virtual ~HostBridge() = default;
    // Every effect queued since the last call, in the order queued; leaves none.
    [[nodiscard]] virtual std::vector<host::HostEffect> take_effects() = 0;
    virtual void on_host_event(const host::HostEvent& event) = 0;
};

}  // namespace vorn::ui::host_bridge
