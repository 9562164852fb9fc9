#pragma once
// A bounded queue between the UI thread and one worker thread. The sending
// end and the receiving end are separate handles; when either is dropped the
// queue is closed and the other side notices. The UI side only ever uses the
// non-waiting operations; the worker may wait, on a condition variable or on
// a file descriptor that its event loop polls.

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ondrel::app {

enum class SendRefusal { Full, Closed };
enum class ReceiveState { Empty, Closed };

namespace detail {

// A file descriptor that is readable exactly while a condition holds. It is
// made on first request only: most queue ends are never polled, and keeping
// an unwatched descriptor up to date costs two system calls per item.
class Signal {
public:
    Signal() = default;
    ~Signal() {
        if (fd_ >= 0) ::close(fd_);
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // The descriptor, made now if need be and set to `on`; -1 if none can be
    // made. Called with the queue's mutex held.
    int fd(bool on) {
        if (fd_ < 0) {
            fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            on_ = false;
            set(on);
        }
        return fd_;
    }
    void set(bool on) {
        if (fd_ < 0 || on == on_) return;
        on_ = on;
        if (on) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
        } else {
            std::uint64_t value = 0;
            [[maybe_unused]] auto read = ::read(fd_, &value, sizeof value);
        }
    }

private:
    int fd_ = -1;
    bool on_ = false;
};

template <typename T>
struct QueueState {
    explicit QueueState(std::size_t capacity) : capacity(capacity) {}

    // All called with the mutex held.
    bool readable_now() const { return !items.empty() || closed; }
    bool writable_now() const { return items.size() < capacity || closed; }
    void update_signals() {
        readable.set(readable_now());
        writable.set(writable_now());
    }
    void close() {
        closed = true;
        update_signals();
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
    std::size_t capacity;
    bool closed = false;
    Signal readable;  // items waiting, or closed
    Signal writable;  // room for one more, or closed
};

}  // namespace detail

template <typename T>
class QueueSender;
template <typename T>
class QueueReceiver;
template <typename T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_bounded_queue(std::size_t capacity);

template <typename T>
class QueueSender {
public:
    QueueSender() = default;
    QueueSender(QueueSender&&) noexcept = default;
    QueueSender& operator=(QueueSender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~QueueSender() { close(); }

    // Never waits: refuses with Full or Closed.
    [[nodiscard]] std::optional<SendRefusal> try_send(T value) {
        if (!state_) return SendRefusal::Closed;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return SendRefusal::Closed;
            if (state_->items.size() >= state_->capacity) return SendRefusal::Full;
            state_->items.push_back(std::move(value));
            state_->update_signals();
        }
        // After the unlock, so a woken waiter does not block on the mutex.
        state_->changed.notify_all();
        return std::nullopt;
    }

    // Waits for room; false when the queue closed instead.
    [[nodiscard]] bool send(T value) {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->closed || state_->items.size() < state_->capacity; });
        if (state_->closed) return false;
        state_->items.push_back(std::move(value));
        state_->update_signals();
        lock.unlock();
        state_->changed.notify_all();
        return true;
    }

    [[nodiscard]] bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->closed;
    }
    [[nodiscard]] std::size_t size() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->items.size();
    }

    // Readable while there is room for one more item or the queue is closed.
    [[nodiscard]] int writable_fd() const {
        if (!state_) return -1;
        std::lock_guard lock(state_->mutex);
        return state_->writable.fd(state_->writable_now());
    }

    void close() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->close();
    }

private:
    friend std::pair<QueueSender<T>, QueueReceiver<T>> make_bounded_queue<T>(std::size_t);
    explicit QueueSender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::QueueState<T>> state_;
};

template <typename T>
class QueueReceiver {
public:
    QueueReceiver() = default;
    QueueReceiver(QueueReceiver&&) noexcept = default;
    QueueReceiver& operator=(QueueReceiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~QueueReceiver() { close(); }

    // Never waits. Items queued before the close are still handed out.
    [[nodiscard]] std::optional<T> try_receive(ReceiveState* state_out = nullptr) {
        if (!state_) {
            if (state_out) *state_out = ReceiveState::Closed;
            return std::nullopt;
        }
        std::lock_guard lock(state_->mutex);
        return pop_locked(state_out);
    }

    // Waits up to `timeout` for an item; nothing when it timed out or closed.
    template <typename Rep, typename Period>
    [[nodiscard]] std::optional<T> receive_for(std::chrono::duration<Rep, Period> timeout,
                                               ReceiveState* state_out = nullptr) {
        if (!state_) {
            if (state_out) *state_out = ReceiveState::Closed;
            return std::nullopt;
        }
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, timeout, [&] { return state_->closed || !state_->items.empty(); });
        return pop_locked(state_out);
    }

    [[nodiscard]] bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->closed;
    }

    // Readable while items wait or the queue is closed.
    [[nodiscard]] int readable_fd() const {
        if (!state_) return -1;
        std::lock_guard lock(state_->mutex);
        return state_->readable.fd(state_->readable_now());
    }

    void close() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->close();
    }

private:
    std::optional<T> pop_locked(ReceiveState* state_out) {
        if (state_->items.empty()) {
            if (state_out) *state_out = state_->closed ? ReceiveState::Closed : ReceiveState::Empty;
            return std::nullopt;
        }
        T value = std::move(state_->items.front());
        state_->items.pop_front();
        state_->update_signals();
        state_->changed.notify_all();
        return value;
    }

    friend std::pair<QueueSender<T>, QueueReceiver<T>> make_bounded_queue<T>(std::size_t);
    explicit QueueReceiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::QueueState<T>> state_;
};

// A queue holding at most `capacity` items.
template <typename T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_bounded_queue(std::size_t capacity) {
    auto state = std::make_shared<detail::QueueState<T>>(capacity);
    {
        std::lock_guard lock(state->mutex);
        state->update_signals();
    }
    return {QueueSender<T>(state), QueueReceiver<T>(state)};
}

}  // namespace ondrel::app
