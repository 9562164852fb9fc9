#pragma once
// The sample workspace's data: fixed connections and discovered devices for
// looking at every view without real machines. The root object's sample
// operations (app/sample.cpp) build on these.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/ondrel_app.hpp"
#include "model/connection_profile.hpp"

namespace ondrel::app {

// One row of the sample connection table.
struct SampleConnection {
    std::string name;
    ConnectionKind kind;
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    AuthKind auth;
    Presence presence;
    bool favorite = false;
    std::string last_used;
    std::string group;
};

// How many demo devices the sample names; each has a fixed key.
inline constexpr std::size_t demo_device_count = 4;

// The endpoint id (text form of the public key) of demo device 1 to 4.
[[nodiscard]] std::string demo_device_endpoint(std::size_t device_number);

// The sample connections and devices, in their fixed order.
[[nodiscard]] std::vector<SampleConnection> sample_connections();
[[nodiscard]] std::vector<DiscoveredDevice> sample_devices();

// The row as a saved connection with a new random id.
[[nodiscard]] ConnectionProfile sample_profile(const SampleConnection& row);

// The review states that choose the sample workspace's starting screen.
inline constexpr std::array<std::string_view, 11> SAMPLE_SCREENS = {
    "form",           "form-vorn",          "session-ssh",    "session-vnc",
    "session-rdp",    "session-vorn",       "session-connecting", "session-failed",
    "confirm-connect", "confirm-delete",    "confirm-ssh-trust",
};

}  // namespace ondrel::app
