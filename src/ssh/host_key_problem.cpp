/*
 * Turns the held refusal into one line of text, with std::visit picking the overload for the
 * alternative in value_.
 */
#include "ssh/host_key_problem.hpp"

#include <fmt/format.h>

namespace ondrel::ssh {

std::string HostKeyProblem::describe(std::string_view host, std::uint16_t port) const {
    // Each alternative of Variant needs an overload here, or the visit does not compile. host is
    // only borrowed, which is enough because the visit ends before describe returns.
    struct Describe {
        std::string_view host;
        std::uint16_t port;
        std::string operator()(const NeedsTrust& problem) const {
            return fmt::format("SSH host key for {}:{} needs explicit trust: {} {}", host, port,
                               problem.observed.algorithm, problem.observed.fingerprint);
        }
        std::string operator()(const Changed& problem) const {
            return fmt::format("SSH host key changed for {}:{}. Expected {} {}; received {} {}. Connection blocked.",
                               host, port, problem.expected.algorithm, problem.expected.fingerprint,
                               problem.observed.algorithm, problem.observed.fingerprint);
        }
        // This text leaves out host and port and ends with the stored message unchanged.
        std::string operator()(const StoreUnavailable& problem) const {
            return fmt::format("SSH host-key store is unavailable: {}", problem.message);
        }
    };
    return std::visit(Describe{host, port}, value_);
}

}  // namespace ondrel::ssh
