/*
 * Asks the system resolver for TCP addresses of either IP family and sorts its failures into three
 * kinds; on success the result owns the list and frees it.
 */
#include "net/resolve.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace ondrel::net {

std::expected<AddressList, ResolveError> resolve_tcp(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        // errno is meaningful only with EAI_SYSTEM, and is read before another call can change it.
        if (rc == EAI_SYSTEM) return std::unexpected(ResolveError{ResolveError::Kind::System, errno, {}});
#ifdef EAI_NODATA
        // Guarded because not every platform defines this code.
        if (rc == EAI_NODATA) return std::unexpected(ResolveError{ResolveError::Kind::NoAddress, 0, {}});
#endif
        return std::unexpected(ResolveError{ResolveError::Kind::Resolver, 0, ::gai_strerror(rc)});
    }
    if (found == nullptr) return std::unexpected(ResolveError{ResolveError::Kind::NoAddress, 0, {}});
    return AddressList(found);
}

}  // namespace ondrel::net
