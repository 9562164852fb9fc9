#pragma once
// A private desktop session for screen-reader tests: a session bus started
// with dbus-run-session and the accessibility bus launched on it at once.
// Its end (or the test's) stops the launcher by its pid, which ends the
// accessibility bus; dbus-run-session then ends the session bus and exits.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "child.hpp"

namespace atspi_test {

class DesktopBus {
public:
    // Nothing, with the reason in `why_not`, when the buses cannot start.
    static std::unique_ptr<DesktopBus> start(std::string& why_not);
    ~DesktopBus();
    DesktopBus(const DesktopBus&) = delete;
    DesktopBus& operator=(const DesktopBus&) = delete;

    // The session bus address, for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }

private:
    DesktopBus(std::unique_ptr<runner_test::Child> session, pid_t launcher, std::string address);

    std::unique_ptr<runner_test::Child> session_;
    pid_t launcher_ = -1;
    std::string address_;
};

}  // namespace atspi_test
