#pragma once
// The running application as the runtime holds it: its id and the registry
// of action decoders that the launch callback fills.

#include <string>
#include <utility>

#include "vorn/actions/registry.hpp"

namespace vorn::ui::app {

class App {
public:
    explicit App(std::string id = {}) : id_(std::move(id)) {}

    [[nodiscard]] const std::string& id() const { return id_; }
    [[nodiscard]] const actions::registry::ActionRegistry& action_registry() const { return registry_; }
    [[nodiscard]] actions::registry::ActionRegistry& action_registry_mut() { return registry_; }

private:
    std::string id_;
    actions::registry::ActionRegistry registry_;
};

}  // namespace vorn::ui::app
