#pragma once
// What an outside caller may do with the system: the connection list, one
// resource per saved connection and the live session's resource, each with
// its ordered actions, contracts and availability. Built from nothing on
// every request; nothing is cached.

#include <optional>
#include <string>
#include <vector>

#include "actions/payloads.hpp"
#include "model/connection_profile.hpp"
#include "ssh/host_key_problem.hpp"
#include "vorn/actions/resource.hpp"
#include "vorn/ui/doc.hpp"

namespace ondrel::actions {

// The list resource "ondrel.connections" with one child per connection in
// the document, in the loader's order.
[[nodiscard]] std::vector<vorn::actions::resource::Resource> connection_list_resources(
    const vorn::ui::doc::Document& document);
// The resource of one saved connection.
[[nodiscard]] vorn::actions::resource::Resource connection_resources(const app::ConnectionProfile& profile);
void extend_connection_resources(std::vector<vorn::actions::resource::Resource>& out,
                                 const app::ConnectionList& profiles);
// The live session's resource; host-key actions only for NeedsTrust and Changed.
[[nodiscard]] vorn::actions::resource::Resource session_resource(const app::ConnectionProfile& profile,
                                                                 bool terminal_connected,
                                                                 const std::optional<ssh::HostKeyProblem>& problem);

// A document action with its encoding fixed now; an encoding failure stops
// the program with "encode ondrel action".
[[nodiscard]] vorn::actions::resource::ActionSpec document_action_spec(std::string id, std::string title,
                                                                       const OndrelAction& action);
// An operation with its encoding fixed now, or encoded when invoked should
// encoding fail now.
[[nodiscard]] vorn::actions::resource::ActionSpec operation_spec(std::string id, std::string title,
                                                                 vorn::actions::ActionClass action_class,
                                                                 const OndrelOperation& operation);

}  // namespace ondrel::actions
