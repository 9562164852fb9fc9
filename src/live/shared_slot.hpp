#pragma once
// A value shared by one worker thread and the UI thread behind a mutex. Each
// access is one locked step: copy out, replace, or take out. The lock is never
// held across anything else.

#include <memory>
#include <mutex>
#include <optional>

namespace ondrel::app {

template <typename T>
class SharedSlot {
public:
    explicit SharedSlot(T initial = T{}) : state_(std::make_shared<State>(std::move(initial))) {}

    // Another handle to the same value, for the worker thread.
    [[nodiscard]] SharedSlot share() const { return SharedSlot(state_); }

    [[nodiscard]] T copy() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    void replace(T value) const {
        std::unique_lock lock(state_->mutex);
        std::swap(state_->value, value);
        lock.unlock();
        // `value` now holds the old value, dropped outside the lock.
    }

    // For optional values: takes the value out and leaves the slot absent.
    [[nodiscard]] T take() const
        requires requires(T t) { t.reset(); }
    {
        T out;
        {
            std::lock_guard lock(state_->mutex);
            out = std::move(state_->value);
            state_->value.reset();
        }
        return out;
    }

    // Runs f on the value under the lock; f must be short and must not block.
    template <typename F>
    auto with(F&& f) const {
        std::lock_guard lock(state_->mutex);
        return f(state_->value);
    }

private:
    struct State {
        explicit State(T v) : value(std::move(v)) {}
        std::mutex mutex;
        T value;
    };
    explicit SharedSlot(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace ondrel::app
