/*
 * Holds the binary form of device input events and the wording of session end reasons to fixed
 * expectations. The expected octets are written out by hand instead of being computed, so a change
 * of field position or byte order fails here.
 */
#include "vorn/ui/host.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vorn::ui::host {
namespace {

// In the expected octets, 0 is the kind, 1 the pressed flag, 4 to 7 the button or key code, 8 to
// 15 the motion's x and 16 to 23 its y, with numbers little-endian. Key code 0x01020304 therefore
// appears as 04 03 02 01.
struct EncodingCase {
    const char* name;
    DeviceInputEvent event;
    DeviceInputEvent::Encoded octets;
};

// Doubles in IEEE 754 little-endian: 1.5 = 3ff8000000000000,
// -2.25 = c002000000000000.
const EncodingCase encoding_cases[] = {
    {"motion",
     DeviceInputEvent::Motion{1.5, -2.25},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f, 0, 0, 0, 0, 0, 0, 0x02, 0xc0}},
    {"primary press",
     DeviceInputEvent::Button{true, button_primary},
     {1, 1, 0, 0, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"middle release",
     DeviceInputEvent::Button{false, button_middle},
     {1, 0, 0, 0, 0x12, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"key press",
     DeviceInputEvent::Key{true, 0x01020304},
     {2, 1, 0, 0, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"key release",
     DeviceInputEvent::Key{false, 30},
     {2, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"press start",
     DeviceInputEvent::PressStart{},
     {3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

TEST(DeviceInputEvent, EncodesTheTwentyFourOctetLayout) {
    for (const auto& test : encoding_cases) {
        EXPECT_EQ(test.event.encode(), test.octets) << test.name;
        // The kind and the first octet must agree.
        EXPECT_EQ(test.event.kind(), test.octets[0]) << test.name;
    }
}

TEST(DeviceInputEvent, MotionKeepsTheFractionalPart) {
    const auto octets = DeviceInputEvent(DeviceInputEvent::Motion{100.125, 0.5}).encode();
    double x = 0;
    std::uint64_t bits = 0;
    // Goes from octet 15 down to 8, most significant first, so the value comes out right whatever
    // the machine's own byte order.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | octets[8 + i];
    // Copies the bit pattern; a cast would convert the integer's value instead.
    std::memcpy(&x, &bits, sizeof x);
    EXPECT_EQ(x, 100.125);
}

TEST(DeviceEndReason, TextsOfTheFixedReasonsAndTheRuntimesOwn) {
    const std::pair<DeviceEndReason, std::string> cases[] = {
        {DeviceEndReason::TargetRevoked{}, "Target revoked workspace control"},
        {DeviceEndReason::TargetDisconnected{}, "Target disconnected"},
        {DeviceEndReason::RelayDisconnected{}, "Encrypted relay disconnected"},
        {DeviceEndReason::ControlClosed{}, "Workspace control closed"},
        {DeviceEndReason::RuntimeText{"Relay said “no” …"}, "Relay said “no” …"},
    };
    for (const auto& [reason, text] : cases) EXPECT_EQ(reason.text(), text);
}

}  // namespace
}  // namespace vorn::ui::host
