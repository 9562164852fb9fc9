#include "desktop_bus.hpp"

#include <dbus/dbus.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace atspi_test {
namespace {

using namespace std::chrono_literals;

constexpr auto start_limit = 20s;
constexpr const char* run_session = "/usr/bin/dbus-run-session";

std::optional<std::string> launcher_path() {
    for (const char* path : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
        if (std::filesystem::exists(path)) return path;
    }
    return std::nullopt;
}

// Whether `name` has an owner on the bus at `address`.
bool name_has_owner(const std::string& address, const char* name) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    bool owned = false;
    if (connection != nullptr && dbus_bus_register(connection, &error)) {
        owned = dbus_bus_name_has_owner(connection, name, &error);
    }
    if (connection != nullptr) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    dbus_error_free(&error);
    return owned;
}

}  // namespace

std::unique_ptr<DesktopBus> DesktopBus::start(std::string& why_not) {
    const auto launcher = launcher_path();
    if (!std::filesystem::exists(run_session) || !launcher) {
        why_not = "dbus-run-session or at-spi-bus-launcher is not installed (scripts/deps test)";
        return nullptr;
    }
    // The shell says the launcher's pid and the new session bus, and stops the
    // launcher when its input ends: at teardown, or when the test dies.
    const std::string script = *launcher +
                               " --launch-immediately & launcher=$!\n"
                               "echo \"$launcher $DBUS_SESSION_BUS_ADDRESS\"\n"
                               "read ignored\n"
                               "kill $launcher; wait $launcher\n";
    auto session = std::make_unique<runner_test::Child>(
        run_session, std::vector<std::string>{"--", "/bin/sh", "-c", script},
        // The launcher mirrors the accessibility status into the desktop
        // settings; a private session keeps them in memory.
        std::map<std::string, std::optional<std::string>>{{"DISPLAY", std::nullopt}, {"GSETTINGS_BACKEND", "memory"}});
    const auto line = session->read_line(start_limit);
    pid_t pid = -1;
    std::string address;
    if (line) std::istringstream(*line) >> pid >> address;
    if (pid <= 0 || address.empty()) {
        why_not = "the session bus did not start: " + session->stderr_text();
        return nullptr;
    }
    std::unique_ptr<DesktopBus> bus(new DesktopBus(std::move(session), pid, address));
    const auto end = std::chrono::steady_clock::now() + start_limit;
    while (!name_has_owner(address, "org.a11y.Bus")) {
        if (std::chrono::steady_clock::now() > end) {
            why_not = "the accessibility bus did not start: " + bus->session_->stderr_text();
            return nullptr;
        }
        std::this_thread::sleep_for(10ms);
    }
    return bus;
}

DesktopBus::DesktopBus(std::unique_ptr<runner_test::Child> session, pid_t launcher, std::string address)
    : session_(std::move(session)), launcher_(launcher), address_(std::move(address)) {}

DesktopBus::~DesktopBus() {
    session_->close_stdin();
    // dbus-run-session ends its bus once the shell is gone; past the limit the
    // launcher is stopped here and the Child kills the rest.
    if (!session_->wait_exit(10s)) ::kill(launcher_, SIGTERM);
}

}  // namespace atspi_test
