#pragma once
// Why a server's host key was not accepted.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "ssh/known_hosts_records.hpp"

namespace ondrel::ssh {

class HostKeyProblem {
public:
    // No pin exists for the host and port.
    struct NeedsTrust {
        HostKeyIdentity observed;
        friend bool operator==(const NeedsTrust&, const NeedsTrust&) = default;
    };
    // The first pin for the host and port holds another identity.
    struct Changed {
        HostKeyIdentity expected;
        HostKeyIdentity observed;
        friend bool operator==(const Changed&, const Changed&) = default;
    };
    // The store could not be read while the key was being checked.
    struct StoreUnavailable {
        std::string message;
        friend bool operator==(const StoreUnavailable&, const StoreUnavailable&) = default;
    };
    using Variant = std::variant<NeedsTrust, Changed, StoreUnavailable>;

    HostKeyProblem(NeedsTrust problem) : value_(std::move(problem)) {}
    HostKeyProblem(Changed problem) : value_(std::move(problem)) {}
    HostKeyProblem(StoreUnavailable problem) : value_(std::move(problem)) {}

    [[nodiscard]] const Variant& value() const { return value_; }
    template <typename T>
    [[nodiscard]] const T* get_if() const {
        return std::get_if<T>(&value_);
    }

    // The sentence shown for the problem with the session's host and port.
    [[nodiscard]] std::string describe(std::string_view host, std::uint16_t port) const;

    friend bool operator==(const HostKeyProblem&, const HostKeyProblem&) = default;

private:
    Variant value_;
};

}  // namespace ondrel::ssh
