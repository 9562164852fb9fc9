#pragma once
// Polls a condition, as the views poll a session, until it holds or time runs out.

#include <chrono>
#include <thread>

namespace ondrel::rfb::test {

template <typename Predicate>
bool eventually(Predicate p, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (p()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return p();
}

}  // namespace ondrel::rfb::test
