/*
 * Swaps the process-wide default spdlog logger for one that writes into memory, and puts the
 * earlier one back on destruction. Storing a record and copying the records out both run under the
 * sink's mutex, so other threads may log while a test reads. Captures that overlap must end in
 * reverse order, because each restores the logger it found.
 */
#include "log_capture.hpp"

#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace ondrel::testing {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex_);
        return records;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        const auto level = spdlog::level::to_string_view(message.level);
        records.push_back(std::string(level.data(), level.size()) + " " +
                          std::string(message.payload.data(), message.payload.size()));
    }
    void flush_() override {}

private:
    std::vector<std::string> records;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    // An spdlog logger starts at info level, so without this debug and trace records would be
    // dropped before they reach the sink.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

std::vector<std::string> LogCapture::lines() const {
    return sink_->snapshot();
}

std::size_t LogCapture::count(const std::string& text) const {
    std::size_t found = 0;
    for (const std::string& line : lines()) {
        if (line.find(text) != std::string::npos) {
            ++found;
        }
    }
    return found;
}

}  // namespace ondrel::testing
