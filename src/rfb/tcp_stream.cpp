#include "rfb/tcp_stream.hpp"

#include "net/resolve.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace ondrel::rfb {

namespace {
// Small reads (message types, headers) are served from this much buffered data.
constexpr std::size_t kReadBufferBytes = 64 * 1024;
constexpr const char* kNoAddressText = "could not resolve to any addresses";
}  // namespace

IoError system_error(int error_number) {
    switch (error_number) {
        case ECONNREFUSED:
            return {IoErrorKind::ConnectionRefused, "Connection refused"};
        case ETIMEDOUT:
            return {IoErrorKind::TimedOut, "Connection timed out"};
        case EAGAIN:
            return {IoErrorKind::WouldBlock, std::strerror(error_number)};
        default:
            return {IoErrorKind::Other, std::strerror(error_number)};
    }
}

IoResult<TcpStream> TcpStream::connect(const std::string& host, std::uint16_t port) {
    auto addresses = net::resolve_tcp(host, port);
    if (!addresses) {
        switch (addresses.error().kind) {
            case net::ResolveError::Kind::System: return std::unexpected(system_error(addresses.error().system_errno));
            case net::ResolveError::Kind::NoAddress:
                return std::unexpected(IoError{IoErrorKind::Other, kNoAddressText});
            case net::ResolveError::Kind::Resolver:
                return std::unexpected(IoError{IoErrorKind::Other, addresses.error().text});
        }
    }
    std::optional<IoError> last;
    for (const addrinfo* a = addresses->get(); a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last = system_error(errno);
            continue;
        }
        int rc;
        do rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            return TcpStream(fd);
        }
        last = system_error(errno);
        ::close(fd);
    }
    if (!last) return std::unexpected(IoError{IoErrorKind::Other, kNoAddressText});
    return std::unexpected(*last);
}

TcpStream::TcpStream(int fd) : fd_(fd), buffer_(kReadBufferBytes) {}

TcpStream::TcpStream(TcpStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      timeout_(other.timeout_),
      buffer_(std::move(other.buffer_)),
      buffer_start_(other.buffer_start_),
      buffer_end_(other.buffer_end_) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        timeout_ = other.timeout_;
        buffer_ = std::move(other.buffer_);
        buffer_start_ = other.buffer_start_;
        buffer_end_ = other.buffer_end_;
    }
    return *this;
}

TcpStream::~TcpStream() {
    if (fd_ >= 0) ::close(fd_);
}

IoResult<> TcpStream::set_no_delay() {
    const int on = 1;
    if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return std::unexpected(system_error(errno));
    return {};
}

IoResult<> TcpStream::set_read_timeout(std::optional<std::chrono::milliseconds> timeout) {
    if (timeout == timeout_) return {};
    timeval tv{};
    if (timeout) {
        tv.tv_sec = static_cast<time_t>(timeout->count() / 1000);
        tv.tv_usec = static_cast<suseconds_t>((timeout->count() % 1000) * 1000);
    }
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return std::unexpected(system_error(errno));
    timeout_ = timeout;
    return {};
}

IoResult<std::size_t> TcpStream::receive(std::uint8_t* out, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd_, out, size, 0);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) return std::unexpected(IoError{IoErrorKind::UnexpectedEof, kShortReadText});
        if (errno == EINTR) continue;
        return std::unexpected(system_error(errno));
    }
}

IoResult<> TcpStream::read_exact(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (buffer_start_ < buffer_end_) {
            const std::size_t n = std::min(out.size() - done, buffer_end_ - buffer_start_);
            std::memcpy(out.data() + done, buffer_.data() + buffer_start_, n);
            buffer_start_ += n;
            done += n;
            continue;
        }
        const std::size_t wanted = out.size() - done;
        if (wanted >= buffer_.size()) {
            // Large reads go straight into the caller's memory.
            auto n = receive(out.data() + done, wanted);
            if (!n) return std::unexpected(n.error());
            done += *n;
            continue;
        }
        auto n = receive(buffer_.data(), buffer_.size());
        if (!n) return std::unexpected(n.error());
        buffer_start_ = 0;
        buffer_end_ = *n;
    }
    return {};
}

IoResult<> TcpStream::write_all(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace ondrel::rfb
