/*
 * Implements a byte stream over a non-blocking TCP socket, where each operation tries its system
 * call first and polls only when that would block. The polls run in short slices through wait_for,
 * which asks the abandon check in between, and await_ready turns the outcome into a stream error.
 * Connecting walks the resolved addresses and hands the first working descriptor to the stream,
 * which owns and closes it. Reads pass through one buffer whose unread part lies between
 * buffer_start_ and buffer_end_, while writes go straight to the socket.
 */
#include "rfb/tcp_stream.hpp"

#include "net/resolve.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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

using Clock = std::chrono::steady_clock;

enum class WaitOutcome { Ready, TimedOut, Abandoned, Failed };

// Waits until the socket is ready for `events` or the deadline passes, asking
// `abandoned` between slices. Failed leaves errno set.
WaitOutcome wait_for(int fd, short events, std::optional<Clock::time_point> deadline, const AbandonCheck& abandoned) {
    for (;;) {
        auto slice = kAbandonCheckInterval;
        if (deadline) {
            // Rounding up keeps a remainder of 0.3 ms as a 1 ms wait instead of reporting a
            // timeout early. A deadline 250 ms away gives slices of about 100, 100 and 50 ms.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left <= std::chrono::milliseconds::zero()) return WaitOutcome::TimedOut;
            slice = std::min(slice, left);
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(slice.count()));
        if (n > 0) return WaitOutcome::Ready;  // errors and hang-ups show in the next call
        // An interrupted poll counts as a slice that ran out: the abandon check is asked, then the
        // remaining time is worked out afresh.
        if (n < 0 && errno != EINTR) return WaitOutcome::Failed;
        if (abandoned && abandoned()) return WaitOutcome::Abandoned;
    }
}

IoError abandoned_error() { return {IoErrorKind::Other, kAbandonedText}; }

// wait_for, with anything but readiness as the stream's error; a deadline
// passing fails with `timeout_errno`.
IoResult<> await_ready(int fd, short events, std::optional<Clock::time_point> deadline,
                       const AbandonCheck& abandoned, int timeout_errno) {
    switch (wait_for(fd, events, deadline, abandoned)) {
        case WaitOutcome::Ready: return {};
        case WaitOutcome::TimedOut: return std::unexpected(system_error(timeout_errno));
        case WaitOutcome::Abandoned: return std::unexpected(abandoned_error());
        case WaitOutcome::Failed: break;
    }
    // Only Failed gets here, and errno is still the one poll set, since nothing in between makes
    // another system call.
    return std::unexpected(system_error(errno));
}

// A connect that may wait; the kernel still gives up on its own schedule.
IoResult<> connect_socket(int fd, const addrinfo& address, const AbandonCheck& abandoned) {
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return {};
    // A connect interrupted by a signal goes on in the background just like one in progress, so
    // both are waited for rather than called again.
    if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(system_error(errno));
    if (auto ready = await_ready(fd, POLLOUT, std::nullopt, abandoned, ETIMEDOUT); !ready) return ready;
    // The socket turns writable whether the connect succeeded or failed, so the actual result has
    // to be fetched from SO_ERROR.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return std::unexpected(system_error(errno));
    if (error != 0) return std::unexpected(system_error(error));
    return {};
}

}  // namespace

IoError system_error(int error_number) {
    switch (error_number) {
        case ECONNREFUSED:
            return {IoErrorKind::ConnectionRefused, "Connection refused"};
        case ETIMEDOUT:
            return {IoErrorKind::TimedOut, "Connection timed out"};
        // A read that runs out of time arrives here as EAGAIN, which keeps it apart from the
        // TimedOut of a stalled write or a failed connect.
        case EAGAIN:
            return {IoErrorKind::WouldBlock, std::strerror(error_number)};
        default:
            return {IoErrorKind::Other, std::strerror(error_number)};
    }
}

IoResult<TcpStream> TcpStream::connect(const std::string& host, std::uint16_t port, AbandonCheck abandoned) {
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
    // Holds the failure of the latest address tried; it stays empty only when the list has no
    // entries, which then gets the no-address text.
    std::optional<IoError> last;
    for (const addrinfo* a = addresses->get(); a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            last = system_error(errno);
            continue;
        }
        auto connected = connect_socket(fd, *a, abandoned);
        // The descriptor passes to the stream here. Moving the check out is fine inside the loop
        // because this return ends it.
        if (connected) return TcpStream(fd, std::move(abandoned));
        ::close(fd);
        // Abandonment stops the whole attempt, while other failures move on to the next address.
        // It is recognised by comparing with abandoned_error, so both must be built from the same
        // kind and text.
        if (connected.error() == abandoned_error()) return std::unexpected(connected.error());
        last = connected.error();
    }
    if (!last) return std::unexpected(IoError{IoErrorKind::Other, kNoAddressText});
    return std::unexpected(*last);
}

TcpStream::TcpStream(int fd, AbandonCheck abandoned)
    : fd_(fd), abandoned_(std::move(abandoned)), buffer_(kReadBufferBytes) {}

TcpStream::TcpStream(TcpStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      abandoned_(std::move(other.abandoned_)),
      timeout_(other.timeout_),
      buffer_(std::move(other.buffer_)),
      buffer_start_(other.buffer_start_),
      buffer_end_(other.buffer_end_) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        // The connection held so far is closed before its descriptor is overwritten, as nothing
        // else would close it.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        abandoned_ = std::move(other.abandoned_);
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
    // Nothing is set on the socket; receive reads this value at its start, so a change applies
    // from the next receive. An absent value means waiting without a deadline.
    timeout_ = timeout;
    return {};
}

IoResult<std::size_t> TcpStream::receive(std::uint8_t* out, std::size_t size) {
    std::optional<Clock::time_point> deadline;
    // The deadline spans one receive, including its retries. A read_exact that needs several
    // receives starts a new deadline for each, so the timeout limits silence between arrivals and
    // not the whole read.
    if (timeout_) deadline = Clock::now() + *timeout_;
    for (;;) {
        const ssize_t n = ::recv(fd_, out, size, 0);
        if (n > 0) return static_cast<std::size_t>(n);
        // Zero means the peer has closed its side; callers ask for at least one byte, so it cannot
        // stem from an empty request.
        if (n == 0) return std::unexpected(IoError{IoErrorKind::UnexpectedEof, kShortReadText});
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(system_error(errno));
        // A read timeout reports WouldBlock, as a socket's own timeout does.
        if (auto ready = await_ready(fd_, POLLIN, deadline, abandoned_, EAGAIN); !ready) {
            return std::unexpected(ready.error());
        }
    }
}

IoResult<> TcpStream::read_exact(std::span<std::uint8_t> out) {
    // With 10 bytes buffered and 100,000 wanted, the 10 are copied first, the next receive goes
    // directly to the caller since 99,990 is at least 65,536, and once less than that is left the
    // rest comes through the buffer. Bytes taken before an error are not put back, so a failed
    // read cannot simply be repeated.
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
        // The buffer has been used up at this point, so refilling from its start loses nothing. It
        // asks for a full buffer, and the surplus serves later reads.
        auto n = receive(buffer_.data(), buffer_.size());
        if (!n) return std::unexpected(n.error());
        buffer_start_ = 0;
        buffer_end_ = *n;
    }
    return {};
}

IoResult<> TcpStream::write_all(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    // Set once before the loop, so partial sends do not extend it.
    const auto stall_deadline = Clock::now() + kStallLimit;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(system_error(errno));
        if (auto ready = await_ready(fd_, POLLOUT, stall_deadline, abandoned_, ETIMEDOUT); !ready) return ready;
    }
    return {};
}

}  // namespace ondrel::rfb
