#include "app/ondrel_app.hpp"

namespace ondrel::app {

// FIXME: placeholder until the host bridge is built.
std::vector<vorn::ui::host::HostEffect> OndrelApp::take_effects() { return std::exchange(host_effects, {}); }
void OndrelApp::on_host_event(const vorn::ui::host::HostEvent& event) { (void)event; }

}  // namespace ondrel::app
