#pragma once
// Name resolution for the TCP clients: the addresses of a host and port, in
// the resolver's order.

#include <netdb.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace ondrel::net {

struct AddressListFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

struct ResolveError {
    enum class Kind { System, NoAddress, Resolver };
    Kind kind;
    int system_errno = 0;  // for System
    std::string text;      // the resolver's own text, for Resolver
};

// A name that is known but has no address, and an empty answer, are both
// NoAddress.
[[nodiscard]] std::expected<AddressList, ResolveError> resolve_tcp(const std::string& host, std::uint16_t port);

}  // namespace ondrel::net
