#pragma once
// Captures what the default spdlog logger writes while the object lives.

#include <memory>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace ondrel::testing {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each record as "LEVEL message", oldest first.
    [[nodiscard]] std::vector<std::string> lines() const;
    // How many records contain `text`.
    [[nodiscard]] std::size_t count(const std::string& text) const;

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace ondrel::testing
