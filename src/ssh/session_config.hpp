#pragma once
// What the UI hands an SSH worker: its configuration, moved in whole, and the
// messages of its input queue.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "live/bounded_queue.hpp"
#include "ssh/credentials.hpp"

namespace ondrel::ssh {

struct SshSessionConfig {
    std::string host;  // as the profile holds it: a name or an address
    std::string user;
    std::filesystem::path known_hosts_path;
    SshCredentials credentials;
    std::uint16_t port = 22;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
};

// The outcome of writing one acknowledged input: success or the error's text.
using SshWriteResult = std::expected<void, std::string>;

// One result per message, so the queue never fills; "unbounded" in effect.
inline constexpr std::size_t reply_queue_capacity = std::numeric_limits<std::size_t>::max();

struct SshInput {
    std::optional<app::QueueSender<SshWriteResult>> reply;
    std::vector<std::uint8_t> bytes;
};

using OutputChunk = std::vector<std::uint8_t>;

// Queue capacities between the handle and its worker.
inline constexpr std::size_t output_queue_capacity = 128;
inline constexpr std::size_t input_queue_capacity = 256;

}  // namespace ondrel::ssh
