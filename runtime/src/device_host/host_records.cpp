/*
 * Turns device input into a fixed-layout byte record and end reasons into readable text. Both
 * visit a variant with one lambda per alternative, so a new alternative without a lambda does not
 * compile.
 */
#include "vorn/ui/host.hpp"

#include <bit>

namespace vorn::ui::host {

namespace {

// Inherits the call operator of each lambda, so overload resolution picks the one for the
// alternative held.
template <typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

void put_u32(DeviceInputEvent::Encoded& out, std::size_t at, std::uint32_t value) {
    // Lowest byte first, whatever the machine's own order: 272 (0x110) becomes 10 01 00 00 in hex.
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_f64(DeviceInputEvent::Encoded& out, std::size_t at, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace

DeviceInputEvent::Encoded DeviceInputEvent::encode() const {
    // Zeroed first, so bytes an alternative does not set go out as 0.
    Encoded out{};
    out[0] = kind();
    std::visit(Overloaded{
                   [&](const Motion& motion) {
                       // The doubles fill bytes 8 to 15 and 16 to 23, so the record needs at least
                       // 24 bytes.
                       put_f64(out, 8, motion.x);
                       put_f64(out, 16, motion.y);
                   },
                   [&](const Button& button) {
                       out[1] = button.pressed ? 1 : 0;
                       put_u32(out, 4, button.code);
                   },
                   [&](const Key& key) {
                       out[1] = key.pressed ? 1 : 0;
                       put_u32(out, 4, key.code);
                       put_u32(out, 8, 0);
                   },
                   [&](const PressStart&) { out[1] = 1; },
               },
               value_);
    return out;
}

std::string DeviceEndReason::text() const {
    return std::visit(Overloaded{
                          [](const RuntimeText& reason) { return reason.text; },
                          [](const TargetRevoked&) { return std::string("Target revoked workspace control"); },
                          [](const TargetDisconnected&) { return std::string("Target disconnected"); },
                          [](const RelayDisconnected&) { return std::string("Encrypted relay disconnected"); },
                          [](const ControlClosed&) { return std::string("Workspace control closed"); },
                      },
                      value_);
}

}  // namespace vorn::ui::host
