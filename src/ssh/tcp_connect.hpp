#pragma once
// The TCP side of connecting: resolve a host name or address literal and try
// each address in order until one connection succeeds. libssh's own connect
// stops at the first address in non-blocking mode, so the worker connects
// here and hands libssh the socket.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace ondrel::ssh {

// A connected, non-blocking socket, or the text of the last failure
// ("could not resolve to any address" when the name had none). `abandoned` is
// asked while a connection attempt is pending; true gives up at once.
[[nodiscard]] std::expected<int, std::string> connect_tcp(const std::string& host, std::uint16_t port,
                                                         const std::function<bool()>& abandoned);

}  // namespace ondrel::ssh
