/*
 * Picks the user's state and data directories: an absolute path in the XDG variable wins,
 * otherwise a fixed path below HOME, and nullopt comes back when neither gives one. Nothing is
 * created or checked on disk.
 */
#include "vorn/fs/paths.hpp"

#include <cstdlib>

namespace vorn::fs {

namespace {

std::optional<std::filesystem::path> absolute_from_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    std::filesystem::path path(value);
    // A relative value counts as unset, so XDG_STATE_HOME=state falls through to HOME.
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* home_relative) {
    if (auto path = absolute_from_env(variable)) {
        return path;
    }
    if (auto home = absolute_from_env("HOME")) {
        return *home / home_relative;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> state_dir() { return xdg_dir("XDG_STATE_HOME", ".local/state"); }

std::optional<std::filesystem::path> data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

}  // namespace vorn::fs
