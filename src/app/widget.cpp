// The root object as the runtime's widget: document synchronisation, layout,
// the operation kinds, reduced motion, context resources, the action report,
// the animation-frame test and the repaint flag. Drawing, input and
// accessibility live in views/, the operation entry points in operations.cpp.

#include <spdlog/spdlog.h>

#include <cmath>

#include "actions/resource_catalogue.hpp"
#include "app/ondrel_app.hpp"
#include "doc/connections.hpp"

namespace ondrel::app {

namespace {

using vorn::ui::widget::nav_split::NarrowState;
using vorn::ui::widget::nav_split::OpenState;

constexpr std::string_view operation_kind = "ondrel.operation";
// Windows narrower than this put the navigation over the content.
constexpr double narrow_width = 720.0;
// The flap still moves while it is this far or farther from its target.
constexpr double flap_settled = 0.001;

// Keeps the selection while its connection exists, else takes the first
// connection the search shows.
void reselect(OndrelApp& app) {
    if (app.selection && find_connection(app.connections, *app.selection) != nullptr) return;
    const ConnectionProfile* first = first_match(app.connections, app.search_query);
    app.selection = first == nullptr ? std::nullopt : std::optional(first->id);
}

// The list read from the document replaces the held one; the list's index
// of rows is told by the revision.
void replace_connections(OndrelApp& app, ConnectionList read) {
    app.connections = std::move(read);
    ++app.connections_revision;
    reselect(app);
}

}  // namespace

void OndrelApp::sync_document(Document& document) {
    ConnectionList read = doc::load_connections(document);
    if (loaded) {
        if (read == connections) return;
        replace_connections(*this, std::move(read));
        if (session_target && find_connection(connections, *session_target) == nullptr) end_session();
        repaint = true;
        return;
    }
    if (!read.empty()) {
        replace_connections(*this, std::move(read));
    } else {
        // A first start on an empty document seeds it with the list held in
        // memory (the sample workspace's; the normal application's is empty).
        for (const ConnectionProfile& profile : connections) doc::upsert_connection(document, profile);
    }
    repaint = true;
    loaded = true;
}

vorn::ui::layout::NodeId OndrelApp::create_layout_node(vorn::ui::layout::LayoutTree& tree,
                                                       vorn::ui::widget::NodeWidgetMap& widgets) {
    // The runtime's leaf is the one the object needs: full width and height.
    return Widget::create_layout_node(tree, widgets);
}

void OndrelApp::apply_layout(const vorn::ui::layout::LayoutTree& tree, vorn::ui::layout::NodeId node,
                             double offset_x, double offset_y) {
    const auto computed = tree.layout(node);
    if (!computed) {
        spdlog::error("no layout for the root node: {}", computed.error().message);
        return;
    }
    const double x0 = offset_x + computed->x;
    const double y0 = offset_y + computed->y;
    bounds_ = {x0, y0, x0 + computed->width, y0 + computed->height};
    const double width = bounds_.x1 - bounds_.x0;
    narrow = std::isnan(width) || width < narrow_width;
    if (pending_flap) {
        nav_flap.open = *pending_flap;
        nav_flap.position = *pending_flap == OpenState::Open ? 1.0 : 0.0;
        pending_flap.reset();
    }
    const NarrowState seen = narrow ? NarrowState::Narrow : NarrowState::Wide;
    if (nav_flap.narrow == NarrowState::Unset) {
        nav_flap.narrow = seen;
        resolve_flap_target(nav_flap);
    } else if (nav_flap.narrow != seen) {
        // The flap follows the new mode's default; the draws ease it there.
        nav_flap.open = OpenState::Unset;
        nav_flap.narrow = seen;
    }
}

std::vector<std::string> OndrelApp::operation_kinds() const { return {std::string(operation_kind)}; }

std::set<std::string> OndrelApp::operation_registry() { return Widget::operation_registry(); }

void OndrelApp::set_reduced_motion(bool reduced) {
    reduced_motion = reduced;
    if (reduced) resolve_flap_target(nav_flap);
}

std::vector<vorn::actions::resource::Resource> OndrelApp::context_resources(const Document& document) {
    auto resources = actions::connection_list_resources(document);
    if (!session_target || resources.empty()) return resources;
    const ConnectionProfile* profile = find_shown_connection(*session_target);
    if (profile == nullptr) return resources;
    const auto* ssh = session ? session->get_if<LiveSession::Ssh>() : nullptr;
    const bool terminal_connected = ssh != nullptr && ssh->session.status().is<SessionStatus::Connected>();
    resources.front().children.push_back(
        actions::session_resource(*profile, terminal_connected, pending_host_key_problem(*session_target)));
    return resources;
}

std::optional<vorn::ui::action_host::ActionReport> OndrelApp::take_action_report() {
    return action_host.take_report();
}

bool OndrelApp::wants_animation_frame() {
    if (!reduced_motion && std::abs(nav_flap.position - flap_target(nav_flap)) >= flap_settled) return true;
    if (tooltips.has_pending()) return true;
    // Sessions never wake the views: frames keep coming while one may change,
    // and one more once it has ended, to show how.
    if (session_status_unshown()) return true;
    return session && session->status().is_active();
}

void OndrelApp::flush_invalidation(std::vector<vorn::ui::Rect>& rects) {
    if (repaint) rects.push_back(bounds_);
}

}  // namespace ondrel::app
