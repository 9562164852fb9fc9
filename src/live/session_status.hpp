/*
 * Keeps a session's state as one of five alternatives in a variant, so a text exists only in the
 * states that carry one. A new status is Connecting, and assigning an alternative replaces the
 * state together with its text.
 */
#pragma once
// How every kind of live session reports to the views.

#include <string>
#include <variant>

namespace ondrel::app {

class SessionStatus {
public:
    struct Connecting {
        friend bool operator==(const Connecting&, const Connecting&) = default;
    };
    struct Connected {
        friend bool operator==(const Connected&, const Connected&) = default;
    };
    struct Ended {
        friend bool operator==(const Ended&, const Ended&) = default;
    };
    struct Unavailable {
        std::string text;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    struct Failed {
        std::string text;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Value = std::variant<Connecting, Connected, Ended, Unavailable, Failed>;

    SessionStatus() = default;
    // Left implicit so that an alternative can be assigned directly, as in status =
    // SessionStatus::Failed{text}.
    template <typename T>
        requires std::is_constructible_v<Value, T>
    SessionStatus(T value) : value_(std::move(value)) {}

    [[nodiscard]] const Value& value() const { return value_; }
    template <typename T>
    [[nodiscard]] bool is() const { return std::holds_alternative<T>(value_); }
    // Null when another state is held; the pointer is good only until the status is next assigned.
    template <typename T>
    [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value_); }

    // Connecting or Connected: frames keep coming while a session is active.
    [[nodiscard]] bool is_active() const { return is<Connecting>() || is<Connected>(); }

    // Compares the state first and then its text, so Failed and Unavailable differ even with equal
    // texts.
    friend bool operator==(const SessionStatus&, const SessionStatus&) = default;

private:
    Value value_ = Connecting{};
};

}  // namespace ondrel::app
