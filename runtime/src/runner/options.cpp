/*
 * Turns command-line arguments into an Options value, stopping at the first argument it cannot
 * accept and returning a message for it. A single loop matches names and hands the text of values
 * to small parsers that check the whole string and its range. Options not given keep their
 * defaults, so a caller can tell an absent size or scale from a given one. Two helpers build the
 * help text and the program name shown in it.
 */
#include "runner/options.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <string_view>

namespace vorn::ui::runner {
namespace {

std::optional<std::uint32_t> parse_side(std::string_view text) {
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Testing ptr against end rejects trailing text such as "12px", and an overflowing number sets
    // ec. 16384 passes, while 0 and 16385 do not.
    if (text.empty() || ec != std::errc{} || ptr != end || value == 0 || value > max_side) return std::nullopt;
    return value;
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> parse_size(std::string_view text) {
    // Splits at the first x: "1280x720" gives 1280 and 720, while "1x2x3" leaves "2x3" as the
    // height, which parse_side refuses.
    const auto x = text.find('x');
    if (x != std::string_view::npos) {
        auto width = parse_side(text.substr(0, x));
        auto height = parse_side(text.substr(x + 1));
        if (width && height) return std::pair{*width, *height};
    }
    return std::unexpected(fmt::format("--size wants WIDTHxHEIGHT with sides 1–{}, got \"{}\"", max_side, text));
}

std::expected<double, std::string> parse_scale(std::string_view text) {
    double value = 0.0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also reads "nan", which would slip through both range comparisons because they
    // are false for it, hence isfinite. Both limits are themselves allowed.
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value) || value < min_scale ||
        value > max_scale) {
        return std::unexpected(fmt::format("--scale wants a number from {} to {}, got \"{}\"", min_scale, max_scale, text));
    }
    return value;
}

}  // namespace

std::expected<Options, std::string> parse_options(std::span<const std::string> args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        // Only the first equals sign splits, so "--review-state=a=b" yields "a=b". "--size="
        // yields an empty value, not a missing one.
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }
        // Taking the following argument advances i, so the loop skips it; call this at most once
        // per option. It takes that argument whatever it looks like: "--size --headless" fails in
        // parse_size.
        auto value = [&]() -> std::expected<std::string_view, std::string> {
            if (inline_value) return *inline_value;
            if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", name));
            return std::string_view(args[++i]);
        };
        auto flag = [&](bool& target) -> std::expected<void, std::string> {
            if (inline_value) return std::unexpected(fmt::format("{} takes no value", name));
            target = true;
            return {};
        };
        // Starts out as success, so branches that take a value pass the check after the chain.
        std::expected<void, std::string> step;
        if (name == "--headless") {
            step = flag(options.headless);
        } else if (name == "--automation") {
            step = flag(options.automation);
        } else if (name == "--help" || name == "-h") {
            // Parsing goes on after help, so a later bad argument still fails the whole call.
            step = flag(options.help);
        } else if (name == "--size") {
            auto text = value();
            if (!text) return std::unexpected(text.error());
            auto size = parse_size(*text);
            if (!size) return std::unexpected(size.error());
            // A repeated option overwrites the earlier value.
            options.size = *size;
        } else if (name == "--scale") {
            auto text = value();
            if (!text) return std::unexpected(text.error());
            auto scale = parse_scale(*text);
            if (!scale) return std::unexpected(scale.error());
            options.scale = *scale;
        } else if (name == "--review-state") {
            auto text = value();
            if (!text) return std::unexpected(text.error());
            options.review_state = std::string(*text);
        } else {
            return std::unexpected(fmt::format("unknown option \"{}\"", arg));
        }
        if (!step) return std::unexpected(step.error());
    }
    return options;
}

std::string usage(std::string_view program) {
    return fmt::format(
        "usage: {} [--headless] [--size WIDTHxHEIGHT] [--scale FACTOR] [--automation] [--review-state NAME]\n"
        "  --headless           run without a window (frames are rendered off screen)\n"
        "  --size WxH           window or frame size in logical pixels\n"
        "  --scale FACTOR       physical pixels per logical pixel without a window (default 1)\n"
        "  --automation         take JSON commands on stdin, answer on stdout (docs/automation.md)\n"
        "  --review-state NAME  hand NAME to the application as its review state\n",
        program);
}

std::string program_name(std::string_view argv0, std::string_view fallback) {
    const auto slash = argv0.rfind('/');
    // "/usr/bin/demo" gives "demo"; a path ending in a slash leaves nothing and gets the fallback.
    const std::string_view file = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
    return std::string(file.empty() ? fallback : file);
}

}  // namespace vorn::ui::runner
