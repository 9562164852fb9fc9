#include "vorn/ui/atspi.hpp"

#include <atk-bridge.h>
#include <gio/gio.h>
#include <glib.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "atspi/child_order.hpp"
#include "atspi/node_object.hpp"
#include "atspi/status.hpp"
#include "atspi/toolkit.hpp"
#include "vorn/ui/widget/semantic.hpp"

namespace vorn::ui::atspi {
namespace {

// While a client talked to us this recently, the window's loop sleeps at
// most busy_wait_cap_ms between turns.
constexpr std::int64_t busy_window_us = 1'000'000;
constexpr int busy_wait_cap_ms = 2;

bool env_is(const char* name, std::string_view value) {
    const char* set = std::getenv(name);
    return set != nullptr && std::string_view(set) == value;
}

bool env_present(const char* name) {
    const char* set = std::getenv(name);
    return set != nullptr && *set != '\0';
}

// Which earlier object a node may take over: nodes with an id keep their
// object while the id stays under the same parent; structural nodes without
// one are matched by role and place. The object kind must match too, since
// an object cannot change it.
struct Identity {
    std::optional<a11y::NodeId> node_id;
    AtkRole role = ATK_ROLE_UNKNOWN;
    std::size_t index = 0;
    NodeKind kind = NodeKind::Plain;
    friend bool operator==(const Identity&, const Identity&) = default;
};

// Why the accessibility bus cannot be reached through the session bus, or
// nothing when it can. Asked before the bridge starts, whose own failure
// path is less tidy; the bridge then uses the same shared connection.
std::optional<std::string> accessibility_bus_problem(GDBusConnection* bus) {
    constexpr int address_timeout_ms = 10'000;  // the launcher may be started on demand
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                  address_timeout_ms, nullptr, &error);
    if (reply == nullptr) {
        std::string problem = std::string("the accessibility bus cannot be reached: ") + error->message;
        g_error_free(error);
        return problem;
    }
    g_variant_unref(reply);
    return std::nullopt;
}

struct IdentityHash {
    std::size_t operator()(const Identity& id) const {
        std::uint64_t h = id.node_id.value_or(0) ^ (std::uint64_t{id.node_id.has_value()} << 63);
        h = a11y::fnv1a_step(h, static_cast<std::uint8_t>(id.kind));
        h = (h ^ static_cast<std::uint64_t>(id.role)) * a11y::fnv1a_prime;
        return static_cast<std::size_t>((h ^ id.index) * a11y::fnv1a_prime);
    }
};

Identity identity_of(const a11y::AccessNode& node, std::size_t index) {
    const AtkRole role = atk_role_for(node.role());
    const bool has_text = node.value() && !node.value()->empty();
    Identity id{node.node_id(), role, 0, kind_for(role, has_text)};
    if (!id.node_id) id.index = index;
    return id;
}

}  // namespace

struct Export::State final : NodeHost {
    Hooks hooks;
    AtkObject* application = nullptr;  // the application object, parent of the window
    std::optional<a11y::AccessNode> published;
    // The identities of each object's children, in order, by object.
    std::unordered_map<AtkObject*, std::vector<Identity>> child_identities;
    int epoll_fd = -1;
    std::vector<GPollFD> glib_fds;
    std::vector<int> watched_fds;
    std::int64_t next_due = 0;  // monotonic microseconds at which a GLib source is due
    std::int64_t last_activity = 0;  // when a GLib source last ran
    // Followed on the session bus; none when only an accessibility bus is given.
    std::unique_ptr<AssistiveStatus> status;

    ~State() override {
        status.reset();
        if (application != nullptr) {
            atk_bridge_adaptor_cleanup();
            toolkit_set_root(nullptr);
            retire(application);
            g_object_unref(application);
        }
        if (epoll_fd >= 0) ::close(epoll_fd);
    }

    bool perform(std::string_view id, const a11y::SemanticAction& action) override {
        return hooks.perform && hooks.perform(id, action);
    }

    Point screen_origin() override { return hooks.screen_origin ? hooks.screen_origin() : Point{}; }

    void retire(AtkObject* object) {
        for (AtkObject* child : node_children(object)) retire(child);
        child_identities.erase(object);
        retire_node(object);
    }

    // Asked only for nodes that changed, so the actions are looked up for
    // the node itself (its binding comes first), not kept for the whole tree.
    static NodeProps props_of(const a11y::AccessNode& node) {
        std::vector<a11y::ActionKind> kinds;
        if (node.semantic_id()) {
            auto bindings = widget::semantic_action_bindings(node);
            if (!bindings.empty()) kinds = std::move(bindings.front().actions);
        }
        return props_for(node, std::move(kinds));
    }

    // Brings `parent`'s children in line with `nodes`, keeping the objects of
    // nodes that kept their identity, then does the same one level down.
    // `before` holds the nodes the children showed at the last publish, in
    // the order of their identities: a node equal to the one its object
    // showed is left alone, subtree and all, so a long list whose rows did
    // not change costs a comparison per row. The children of an object made
    // just now arrive with it: they are not announced one by one.
    void reconcile_children(AtkObject* parent, std::span<const a11y::AccessNode> nodes,
                            std::span<const a11y::AccessNode> before, bool announce = true) {
        auto& known = child_identities[parent];
        const bool aligned = before.size() == known.size();
        std::vector<Identity> wanted;
        wanted.reserve(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) wanted.push_back(identity_of(nodes[i], i));
        // Which earlier child each object was, to find what it showed.
        std::vector<std::size_t> from(nodes.size(), no_child);
        if (wanted == known) {
            for (std::size_t i = 0; i < from.size(); ++i) from[i] = i;
        } else {
            from = match_children<Identity, IdentityHash>(known, wanted);
            rearrange_children(parent, from, nodes, wanted, announce);
            known = std::move(wanted);
        }
        const auto& children = node_children(parent);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const a11y::AccessNode* shown = aligned && from[i] != no_child ? &before[from[i]] : nullptr;
            if (shown != nullptr && *shown == nodes[i]) continue;
            // A new object was made from the node as it is now.
            const bool fresh = from[i] == no_child;
            if (!fresh) update_node(children[i], props_of(nodes[i]));
            reconcile_children(children[i], nodes[i].children(),
                               shown != nullptr ? std::span(shown->children()) : std::span<const a11y::AccessNode>(),
                               !fresh);
        }
    }

    // Brings `parent`'s children in the order of `wanted`: `from` tells which
    // earlier child each one was (none for a new one). Readers hold children
    // by index, so each change is announced where it happens: the children
    // that left or moved are removed (from the last), then the new and moved
    // ones added in their places (from the first); those that kept their
    // order, the most there can be, stay where they are, unannounced.
    void rearrange_children(AtkObject* parent, const std::vector<std::size_t>& from,
                            std::span<const a11y::AccessNode> nodes, const std::vector<Identity>& wanted,
                            bool announce) {
        auto& children = node_children(parent);
        const std::vector<AtkObject*> earlier = children;
        std::vector<bool> kept(earlier.size(), false);
        for (const std::size_t j : from) {
            if (j != no_child) kept[j] = true;
        }
        const std::vector<bool> stays = staying_children(from, earlier.size());
        for (std::size_t j = earlier.size(); j-- > 0;) {
            if (stays[j]) continue;
            AtkObject* child = earlier[j];
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(j));
            if (announce) g_signal_emit_by_name(parent, "children-changed::remove", static_cast<guint>(j), child);
            if (!kept[j]) {
                retire(child);
                g_object_unref(child);
            }
        }
        for (std::size_t i = 0; i < from.size(); ++i) {
            if (from[i] != no_child && stays[from[i]]) continue;
            const bool fresh = from[i] == no_child;
            AtkObject* child = nullptr;
            bool focused = false;
            if (fresh) {
                NodeProps props = props_of(nodes[i]);
                focused = props.focused;
                child = make_node_object(*this, props, wanted[i].kind);
                atk_object_set_parent(child, parent);
            } else {
                child = earlier[from[i]];
            }
            children.insert(children.begin() + static_cast<std::ptrdiff_t>(i), child);
            if (announce) g_signal_emit_by_name(parent, "children-changed::add", static_cast<guint>(i), child);
            // A node that arrives focused (the first field of a form that
            // just opened) moves the focus as much as one that gains it.
            if (focused) atk_object_notify_state_change(child, ATK_STATE_FOCUSED, TRUE);
            if (fresh) announce_if_live(child);
        }
    }

    bool enabled() const { return !status || status->enabled(); }

    bool publish(std::optional<a11y::AccessNode> tree) {
        if (tree == published) return false;
        // A long list makes a large tree: it is kept, not copied.
        const auto one = [](const std::optional<a11y::AccessNode>& node) {
            return node ? std::span(&*node, 1) : std::span<const a11y::AccessNode>();
        };
        reconcile_children(application, one(tree), one(published));
        published = std::move(tree);
        // The signals just raised may have queued work for the main context.
        next_due = 0;
        return true;
    }

    // Turning on shows the tree as it is now; turning off lets the objects
    // go, so that nothing stale stays behind and nothing is kept up to date.
    void assistive_turned(bool on) {
        spdlog::info("screen-reader export: assistive technology turned {}", on ? "on" : "off");
        if (!on) {
            publish(std::nullopt);
        } else if (hooks.tree) {
            publish(hooks.tree());
        }
    }

    void watch_glib_fds() {
        std::vector<int> now;
        for (const auto& fd : glib_fds) now.push_back(fd.fd);
        if (now == watched_fds) return;
        for (int fd : watched_fds) ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
        for (const auto& fd : glib_fds) {
            epoll_event event{};
            event.events = ((fd.events & G_IO_IN) ? EPOLLIN : 0u) | ((fd.events & G_IO_OUT) ? EPOLLOUT : 0u) |
                           ((fd.events & G_IO_PRI) ? EPOLLPRI : 0u);
            event.data.fd = fd.fd;
            ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd.fd, &event);
        }
        watched_fds = std::move(now);
    }

    // One non-blocking turn of the default main context, done by hand so the
    // descriptors it waits on can be handed to the runner's own poll.
    void iterate() {
        // Nothing to do until a descriptor is ready or the earliest source is due.
        if (const auto now = g_get_monotonic_time(); now < next_due && !descriptors_ready()) return;
        GMainContext* context = g_main_context_default();
        if (!g_main_context_acquire(context)) return;
        gint priority = 0;
        g_main_context_prepare(context, &priority);
        gint timeout = 0;
        gint count = 0;
        while ((count = g_main_context_query(context, priority, &timeout, glib_fds.data(),
                                             static_cast<gint>(glib_fds.size()))) > static_cast<gint>(glib_fds.size())) {
            glib_fds.resize(static_cast<std::size_t>(count));
        }
        glib_fds.resize(static_cast<std::size_t>(count));
        g_poll(glib_fds.data(), static_cast<guint>(glib_fds.size()), 0);
        const bool ready = g_main_context_check(context, priority, glib_fds.data(), count);
        if (ready) {
            g_main_context_dispatch(context);
            last_activity = g_get_monotonic_time();
        }
        g_main_context_release(context);
        watch_glib_fds();
        // After a dispatch the query's answer may be stale (a source may have
        // added another): look again next turn. An idle context is left alone
        // until a descriptor is ready or its earliest timeout is due.
        if (ready || timeout == 0) {
            next_due = 0;
        } else {
            next_due = timeout < 0 ? G_MAXINT64 : g_get_monotonic_time() + std::int64_t{timeout} * 1000;
        }
    }

    bool descriptors_ready() const {
        pollfd fd{epoll_fd, POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0;
    }
};

std::unique_ptr<Export> Export::start(std::string application_name, Hooks hooks) {
    if (env_is("NO_AT_BRIDGE", "1")) {
        spdlog::info("screen-reader export off: NO_AT_BRIDGE is set");
        return nullptr;
    }
    if (!env_present("DBUS_SESSION_BUS_ADDRESS") && !env_present("AT_SPI_BUS_ADDRESS")) {
        spdlog::info("screen-reader export off: no desktop session bus");
        return nullptr;
    }
    if (toolkit_root() != nullptr) {
        spdlog::warn("screen-reader export off: this process exports another tree already");
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->hooks = std::move(hooks);
    if (env_present("DBUS_SESSION_BUS_ADDRESS")) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) {
            spdlog::info("screen-reader export off: the session bus cannot be reached: {}", error->message);
            g_error_free(error);
            return nullptr;
        }
        auto problem = accessibility_bus_problem(bus);
        if (!problem) {
            state->status = std::make_unique<AssistiveStatus>(bus, [raw = state.get()](bool on) {
                raw->assistive_turned(on);
            });
        }
        g_object_unref(bus);
        if (problem) {
            spdlog::info("screen-reader export off: {}", *problem);
            return nullptr;
        }
    }
    NodeProps app;
    app.role = ATK_ROLE_APPLICATION;
    app.name = std::move(application_name);
    state->application = make_node_object(*state, app, NodeKind::Plain);
    toolkit_set_root(state->application);
    install_toolkit();
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        toolkit_set_root(nullptr);
        g_object_unref(std::exchange(state->application, nullptr));
        spdlog::info("screen-reader export off: the accessibility bus cannot be reached");
        return nullptr;
    }
    state->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    state->iterate();
    spdlog::info("screen-reader export on (AT-SPI), {}",
                 state->enabled() ? "assistive technology is on" : "idle until assistive technology turns on");
    return std::unique_ptr<Export>(new Export(std::move(state)));
}

Export::Export(std::unique_ptr<State> state) : state_(std::move(state)) {}

Export::~Export() = default;

bool Export::enabled() const { return state_->enabled(); }

bool Export::publish(std::optional<a11y::AccessNode> tree) {
    return state_->enabled() && state_->publish(std::move(tree));
}

void Export::dispatch() { state_->iterate(); }

int Export::poll_fd() const { return state_->epoll_fd; }

int Export::wait_cap_ms(int cap) const {
    const bool busy = g_get_monotonic_time() - state_->last_activity < busy_window_us;
    return busy ? std::min(cap, busy_wait_cap_ms) : cap;
}

}  // namespace vorn::ui::atspi
