#pragma once
// Test helpers: private temporary directories, scoped environment changes and
// free loopback ports. Linking the support library also points HOME and the
// XDG directories of every test process at a private temporary directory, so
// no test can touch the user's real files.

#include <filesystem>
#include <optional>
#include <string>

namespace ondrel::testing {

// A fresh directory under the system's temporary directory, removed with its
// content when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or with nullopt unsets) one environment variable and restores the
// previous state when it goes.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_loopback_port();

// The private home directory every test process runs with.
std::filesystem::path test_home();

// Paths of the checkout and of the build tree.
std::filesystem::path source_dir();
std::filesystem::path binary_dir();

}  // namespace ondrel::testing
