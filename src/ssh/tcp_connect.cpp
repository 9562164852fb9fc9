/*
 * Resolves a host and port, then tries the addresses in order and returns the first socket that
 * connects. Each attempt starts a non-blocking connect and waits in short polls, so the caller's
 * callback can end it between them. Sockets of failed attempts are closed here; the returned one
 * belongs to the caller.
 */
#include "ssh/tcp_connect.hpp"

#include "net/resolve.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace ondrel::ssh {

namespace {

// How often a pending connection attempt looks whether it was abandoned.
constexpr int abandon_check_ms = 100;
constexpr const char* no_address_text = "could not resolve to any address";

std::string os_error(int code) { return std::strerror(code); }

// One attempt; the socket or the errno of its failure.
std::expected<int, int> connect_one(const addrinfo& address, const std::function<bool()>& abandoned) {
    int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return std::unexpected(errno);
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) {
        // Saved first, because close may overwrite errno.
        int code = errno;
        ::close(fd);
        return std::unexpected(code);
    }
    while (true) {
        pollfd wait{fd, POLLOUT, 0};
        int ready = ::poll(&wait, 1, abandon_check_ms);
        // An interrupted poll is no failure: it goes on to the abandonment check and then polls
        // again.
        if (ready < 0 && errno != EINTR) {
            int code = errno;
            ::close(fd);
            return std::unexpected(code);
        }
        if (ready > 0) break;
        if (abandoned()) {
            ::close(fd);
            return std::unexpected(ECANCELED);
        }
    }
    // Poll reports the socket ready when the attempt failed as well as when it succeeded; SO_ERROR
    // tells which, with 0 for a connection.
    int code = 0;
    socklen_t length = sizeof code;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length) != 0) code = errno;
    if (code != 0) {
        ::close(fd);
        return std::unexpected(code);
    }
    return fd;
}

}  // namespace

std::expected<int, std::string> connect_tcp(const std::string& host, std::uint16_t port,
                                            const std::function<bool()>& abandoned) {
    auto addresses = net::resolve_tcp(host, port);
    if (!addresses) {
        switch (addresses.error().kind) {
            case net::ResolveError::Kind::System: return std::unexpected(os_error(addresses.error().system_errno));
            case net::ResolveError::Kind::NoAddress: return std::unexpected(no_address_text);
            case net::ResolveError::Kind::Resolver: return std::unexpected(addresses.error().text);
        }
    }
    std::optional<int> last_error;
    for (const addrinfo* address = addresses->get(); address != nullptr; address = address->ai_next) {
        auto attempt = connect_one(*address, abandoned);
        if (attempt) return *attempt;
        last_error = attempt.error();
        // Cancelling ends the whole search, while other errors move on to the next address. If two
        // addresses fail in turn, the second error is the one reported.
        if (attempt.error() == ECANCELED) break;
    }
    if (!last_error) return std::unexpected(no_address_text);
    return std::unexpected(os_error(*last_error));
}

}  // namespace ondrel::ssh
