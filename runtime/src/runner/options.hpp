#pragma once
// The runner's command line: --headless, --size WxH, --scale S,
// --automation, --review-state NAME (each value also as --name=value).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace vorn::ui::runner {

struct Options {
    bool headless = false;
    bool automation = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // logical pixels
    std::optional<double> scale;
    std::optional<std::string> review_state;
    bool help = false;
};

// Limits that keep a frame's surface allocatable.
inline constexpr std::uint32_t max_side = 16384;
inline constexpr double min_scale = 0.25;
inline constexpr double max_scale = 8.0;

// `args` excludes the program name. The error is one line for stderr.
[[nodiscard]] std::expected<Options, std::string> parse_options(std::span<const std::string> args);

[[nodiscard]] std::string usage(std::string_view program);

// The name the usage gives the program: the file name of `argv0`, or
// `fallback` when argv[0] names no file.
[[nodiscard]] std::string program_name(std::string_view argv0, std::string_view fallback);

}  // namespace vorn::ui::runner
