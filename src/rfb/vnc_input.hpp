#pragma once
// One user input event for a VNC session.

#include <cstdint>
#include <variant>

namespace ondrel::rfb {

class VncInput {
public:
    struct Key {
        bool down = false;          // pressed or released
        std::uint32_t keysym = 0;   // X keysym
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Pointer {
        std::uint8_t buttons = 0;   // bit 0 primary, bit 1 middle, bit 2 secondary
        std::uint16_t x = 0;        // framebuffer coordinates
        std::uint16_t y = 0;
        friend bool operator==(const Pointer&, const Pointer&) = default;
    };
    using Value = std::variant<Key, Pointer>;

    VncInput(Key key) : value_(key) {}
    VncInput(Pointer pointer) : value_(pointer) {}

    [[nodiscard]] const Value& value() const { return value_; }
    template <typename T>
    [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value_); }

    friend bool operator==(const VncInput&, const VncInput&) = default;

private:
    Value value_;
};

}  // namespace ondrel::rfb
