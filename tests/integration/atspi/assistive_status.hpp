#pragma once
// Turns assistive technology on or off on a desktop session, as a screen
// reader does when it starts: the IsEnabled property of the accessibility
// bus launcher's status (org.a11y.Status on org.a11y.Bus).

#include <string>

namespace atspi_test {

// Sets IsEnabled through the session bus at `address`; the error text, or
// empty when it was set.
std::string set_assistive_enabled(const std::string& address, bool on);

}  // namespace atspi_test
