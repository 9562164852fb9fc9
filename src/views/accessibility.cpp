// The window as an accessibility tree, built anew from the state on every
// request, and the semantic actions addressed to its nodes by semantic id.
// A control's node takes its bounds from the region the last frame recorded
// for the same message, so the node and the drawn control act alike.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/live_sessions.hpp"
#include "app/ondrel_app.hpp"
#include "model/transport_availability.hpp"
#include "views/access_nodes.hpp"
#include "views/digits.hpp"
#include "views/navigation.hpp"

namespace ondrel::app {

namespace {

using vorn::ui::a11y::AccessNode;
using vorn::ui::a11y::ActionKind;
using vorn::ui::a11y::Live;
using vorn::ui::a11y::Role;
using vorn::ui::a11y::SemanticAction;
using Document = vorn::ui::doc::Document;

// These prefixes serve both ways: they build the ids in the tree and route actions back in
// perform_semantic_action. The closing colon keeps them apart from the fixed ids:
// "ondrel.connection.new" does not start with "ondrel.connection:", so it gets through to
// fixed_message.
constexpr std::string_view field_prefix = "ondrel.field:";
constexpr std::string_view kind_prefix = "ondrel.kind:";
constexpr std::string_view auth_prefix = "ondrel.auth:";
constexpr std::string_view device_prefix = "ondrel.device:";
constexpr std::string_view connection_prefix = "ondrel.connection:";

struct FieldName {
    FormField field;
    std::string_view id_suffix;
};
// Has to stay in the order of the FormField values, because field_id indexes the table by the enum
// value while field_for searches it by text. An entry out of place would give a field the id of
// another one.
constexpr std::array<FieldName, form_field_count> field_names{{
    {FormField::Search, "search"},
    {FormField::Name, "name"},
    {FormField::Host, "host"},
    {FormField::Port, "port"},
    {FormField::User, "user"},
    {FormField::Group, "group"},
}};

std::string field_id(FormField field) {
    return std::string(field_prefix) + std::string(field_names[static_cast<std::size_t>(field)].id_suffix);
}

// Looks a suffix up exactly, case included. An unknown one gives nothing, and the action addressed
// to it is then refused.
std::optional<FormField> field_for(std::string_view suffix) {
    for (const auto& entry : field_names) {
        if (entry.id_suffix == suffix) return entry.field;
    }
    return std::nullopt;
}

// These words belong to the ids alone; the label of the same option comes from doc_name().
// auth_for reads them back, so the two functions have to change together.
std::string_view auth_id_suffix(AuthKind auth) {
    switch (auth.value()) {
        case AuthKind::PublicKey: return "public-key";
        case AuthKind::DeviceIdentity: return "device-identity";
        case AuthKind::Password: break;
    }
    return "password";
}

// The reverse of auth_id_suffix. Whatever is not one of the two named suffixes reads as Password;
// perform_semantic_action still asks allowed_for before the result reaches the form.
AuthKind auth_for(std::string_view suffix) {
    if (suffix == "public-key") return AuthKind::PublicKey;
    if (suffix == "device-identity") return AuthKind::DeviceIdentity;
    return AuthKind::Password;
}

// Gives ids such as "ondrel.connection:{uuid}:edit". connection_action splits at the last colon,
// so an action word must not contain a colon itself.
std::string connection_id(const uuid::Uuid& id, std::string_view action) {
    return std::string(connection_prefix) + id.to_string() + ":" + std::string(action);
}

// A focusable control of the given role, bounded by the message's region.
AccessNode control(const OndrelApp& app, Role role, std::string_view label, std::string_view id,
                   const UiMessage& message) {
    return AccessNode(role).label(label).id(id).bounds(app.hit_rect_for(message)).focusable();
}

// Text that a screen reader announces when it changes, without cutting off what it is saying. It
// carries a key but no semantic id, so no action can be addressed to it.
AccessNode live_text(std::string_view label, std::string_view key) {
    return AccessNode(Role::Text).label(label).key(key).live(Live::Polite);
}

// ---- navigation

AccessNode navigation_group(const OndrelApp& app) {
    std::vector<AccessNode> items;
    const bool open = app.nav_flap.open == FlapOpen::Open;
    // Only a narrow window has the toggle. Its label names what pressing it will do, while
    // expanded() tells the present state, so both are derived from the same flag.
    if (app.narrow) {
        items.push_back(button_node(open ? "Close navigation" : "Open navigation", "ondrel.nav.toggle",
                                    app.hit_rect_for(UiMessage::ToggleNavigation{}))
                            .hint("Show Connections and Add connection")
                            .expanded(open));
    }
    // A wide window lists both destinations at all times; a narrow one lists them only while the
    // flap is open, so a closed flap leaves the toggle as the single item.
    if (!app.narrow || open) {
        items.push_back(button_node("Connections", "ondrel.nav.list", app.hit_rect_for(UiMessage::ShowList{})));
        items.push_back(
            button_node("Add connection", "ondrel.connection.new", app.hit_rect_for(UiMessage::NewConnection{})));
    }
    return AccessNode(Role::CommandGroup).label("Ondrel navigation").with_children(std::move(items));
}

// ---- list

std::string_view presence_text(Presence presence) {
    switch (presence.value()) {
        case Presence::Online: return "online";
        case Presence::Offline: return "offline";
        case Presence::Unknown: break;
    }
    return "status unknown";
}

// The row's status: a fixed text but for the problem of an invalid profile.
std::string_view status_text(const ConnectionProfile& profile, TransportAvailability availability,
                             std::optional<std::string>& problem) {
    // The result may be a view into `problem`, which is why the caller passes the string in and
    // has to keep it alive until the text has been used. An invalid profile for which
    // validation_problem() returns nothing falls through to the general description.
    if (availability == TransportAvailability::Ready) return "ready to connect";
    if (availability == TransportAvailability::InvalidProfile) {
        problem = profile.validation_problem();
        if (problem) return *problem;
    }
    return availability.describe(profile.kind);
}

// The regions the last frame recorded for each shown row's controls, found
// in one pass; later regions win, as in `hit_rect_for`.
class RowRegions {
public:
    // Sorts the messages by the profile they name, so the four controls of a row end up in one
    // entry. Messages of other kinds are passed over. Because each assignment overwrites the one
    // before, two regions for the same control leave the rectangle of the later one.
    explicit RowRegions(const std::vector<HitRegion>& regions) {
        for (const HitRegion& region : regions) {
            if (const auto* m = region.message.get_if<UiMessage::ToggleFavorite>()) {
                of(m->id).favorite = region.rect;
            } else if (const auto* m = region.message.get_if<UiMessage::EditConnection>()) {
                of(m->id).edit = region.rect;
            } else if (const auto* m = region.message.get_if<UiMessage::RequestConnect>()) {
                of(m->id).connect = region.rect;
            } else if (const auto* m = region.message.get_if<UiMessage::Select>()) {
                of(m->id).select = region.rect;
            }
        }
        // Sorting has to wait until collecting is done: `of` appends at the end, and `find`
        // searches by halves and would miss entries in an unsorted vector.
        std::ranges::sort(rows_, {}, &Entry::id);
    }

    // Only the rows in sight have regions: every other row has none.
    [[nodiscard]] const RowRects& find(const uuid::Uuid& id) const {
        // lower_bound gives the first entry not below the id, which may be a different profile or
        // the end, so both are ruled out before the rectangles are returned.
        const auto at = std::ranges::lower_bound(rows_, id, {}, &Entry::id);
        return at != rows_.end() && at->id == id ? at->rects : none_;
    }

private:
    struct Entry {
        uuid::Uuid id;
        RowRects rects;
    };
    // A handful of rows: a linear look-up while collecting is cheapest.
    RowRects& of(const uuid::Uuid& id) {
        for (Entry& entry : rows_) {
            if (entry.id == id) return entry.rects;
        }
        // The reference holds only until the next new entry, which may move the vector's storage;
        // the constructor writes through it at once and does not keep it.
        return rows_.emplace_back(Entry{id, {}}).rects;
    }
    std::vector<Entry> rows_;
    // Returned by reference for rows without regions, so that result is valid as long as this
    // object is.
    RowRects none_;
};

// Builds a row's texts into buffers kept from row to row.
struct RowTexts {
    // The connection prefix, the profile id and a closing colon. connection_row fills it anew for
    // each row before it asks for ids.
    std::string id_base;
    fmt::memory_buffer label;

    // Reserves the full length first, so joining base and action needs at most one allocation for
    // each id.
    std::string id(std::string_view action) const {
        std::string out;
        out.reserve(id_base.size() + action.size());
        out += id_base;
        out += action;
        return out;
    }
};

// Takes bounds that were already looked up, unlike `control`, which asks the app for each message.
// The list has up to three actions and the row itself to place for every profile, and RowRegions
// has gathered their regions beforehand.
AccessNode row_control(Role role, std::string_view label, std::string id, std::optional<vorn::ui::Rect> bounds) {
    return AccessNode(role).label(label).id_owned(std::move(id)).bounds(bounds).focusable();
}

// Builds the node of one row from the profile, the selection, the recorded regions and the
// availability. `texts` is only a reused buffer: id base and label are both reset here, so nothing
// carries over from the row before. Whatever else this function comes to read must also be
// compared in list_rows, or a kept row would go on showing the old value.
AccessNode connection_row(const OndrelApp& app, const ConnectionProfile& profile, const RowRects& rects,
                          RowTexts& texts) {
    const uuid::Uuid& id = profile.id;
    // assign() drops the previous row's base. With the colon added below, texts.id("edit") has the
    // same form as connection_id(id, "edit"), which connection_action can take apart.
    texts.id_base.assign(connection_prefix);
    texts.id_base += id.to_string();
    texts.id_base += ':';
    const TransportAvailability availability = profile.transport_availability();

    std::vector<AccessNode> actions;
    actions.reserve(3);
    actions.push_back(row_control(Role::ToggleButton, profile.favorite ? "Remove from favourites" : "Add to favourites",
                                  texts.id("favorite"), rects.favorite)
                          .checked(profile.favorite));
    actions.push_back(row_control(Role::Button, "Edit connection", texts.id("edit"), rects.edit));
    // A row that is not ready has two actions instead of three; the reason is read out as part of
    // the row's label.
    if (availability == TransportAvailability::Ready) {
        actions.push_back(row_control(Role::Button, "Connect", texts.id("connect"), rects.connect));
    }
    // Declared outside the format call because status_text may return a view into it, which must
    // still be valid while the label is being written.
    std::optional<std::string> problem;
    // The buffer still holds the label of the row before; without clearing it, each label would
    // begin with all the earlier ones.
    texts.label.clear();
    fmt::format_to(fmt::appender(texts.label), "{}, {}, {}, {}, last used {}", profile.name,
                   profile.kind.label(), presence_text(profile.presence), status_text(profile, availability, problem),
                   profile.last_used);
    return row_control(Role::ListItem, std::string_view(texts.label.data(), texts.label.size()), texts.id("select"),
                       rects.select)
        .value_owned(profile.target_text())
        .selected(app.selection == id)
        .with_children(std::move(actions));
}

// Ties three things to one FormField: the id that field_action answers to, the FocusField region
// that gives the bounds, and the focused mark. The value is passed in, since it may come from the
// form or from the search query.
AccessNode text_field(const OndrelApp& app, FormField field, std::string_view label, std::string value) {
    return control(app, Role::TextField, label, field_id(field), UiMessage::FocusField{field})
        .value_owned(std::move(value))
        .focused(app.focused_field == field);
}

// Where the last build's rows are, by profile id, for rows that moved.
class KeptRows {
public:
    // Keeps a reference to the sources, so they must outlive this object and keep their number and
    // order while it is in use.
    explicit KeptRows(const std::vector<RowSource>& sources) : sources_(sources), taken_(sources.size(), false) {}

    // The last build's row for the profile at place `at` now, unless it was taken.
    std::optional<std::size_t> find(std::size_t at, const uuid::Uuid& id) {
        // Tries the same place first, which settles a list whose order did not change without any
        // index. Example: with A, B, C at the last build and X, A, B, C now, X is found nowhere; A
        // at place 1 meets B there, so the index is made and leads back to place 0.
        std::optional<std::size_t> found;
        if (at < sources_.size() && sources_[at].profile.id == id) {
            found = at;
        } else {
            // Made at the first miss only and then kept for the rest of the build, so one inserted
            // row costs one sort and not one for each row behind it.
            if (by_id_.empty()) {
                by_id_.reserve(sources_.size());
                for (std::size_t i = 0; i < sources_.size(); ++i) by_id_.emplace_back(sources_[i].profile.id, i);
                std::ranges::sort(by_id_);
            }
            // Pairs compare by id and then by place, so searching from place 0 lands on the first
            // entry of that id if there is one.
            const auto it = std::ranges::lower_bound(by_id_, std::pair(id, std::size_t{0}));
            if (it != by_id_.end() && it->first == id) found = it->second;
        }
        // Each place is given out once, as the caller may move its source away. A second profile
        // with the same id gets nothing here and is built anew.
        if (!found || taken_[*found]) return std::nullopt;
        taken_[*found] = true;
        return found;
    }

private:
    const std::vector<RowSource>& sources_;
    // One flag for each source, set as soon as its place is given out, even when the caller then
    // finds that the row has changed.
    std::vector<bool> taken_;
    std::vector<std::pair<uuid::Uuid, std::size_t>> by_id_;  // sorted; made when first needed
};

// The list's rows: when every row's source is as at the last build, the
// rows built then, shared; otherwise the rows whose source stayed are taken
// over and only the others are built.
std::shared_ptr<const std::vector<AccessNode>> list_rows(OndrelApp& app, const std::vector<std::size_t>& matches) {
    // Gathered once for the whole build; is_source and the building of new rows both read from it.
    const RowRegions regions(app.hit_regions);
    AccessRows& kept = app.access_rows;
    const bool live = actions::live_sessions_granted();
    // Compares the three parts of a RowSource with the present state. The selection is tested as a
    // yes or no for this row, so moving it from one row to another makes only those two rows
    // differ.
    const auto is_source = [&](const RowSource& source, const ConnectionProfile& profile) {
        return source.profile == profile && source.selected == (app.selection == profile.id) &&
               source.rects == regions.find(profile.id);
    };
    // A row's availability depends on the live-session grant, which is not part of its source.
    // When the grant changes, or nothing has been built yet, no row is taken over even if its
    // source is equal.
    const bool usable = kept.rows != nullptr && kept.live_sessions == live;
    // The quick way out needs the same number of rows in the same order. The projection turns each
    // index into its profile, so sources are compared with profiles directly.
    if (usable && kept.sources.size() == matches.size() &&
        std::ranges::equal(kept.sources, matches, is_source, {},
                           [&](std::size_t index) -> const ConnectionProfile& { return app.connections[index]; })) {
        return kept.rows;
    }
    KeptRows earlier(kept.sources);
    RowTexts texts;
    std::vector<AccessNode> rows;
    std::vector<RowSource> sources;
    rows.reserve(matches.size());
    sources.reserve(matches.size());
    // Goes through the rows in their new order and adds to both vectors in each round, so that
    // place n in one always belongs to place n in the other. The next build relies on this when it
    // uses a place found in the sources to pick a node.
    for (std::size_t at = 0; at < matches.size(); ++at) {
        const ConnectionProfile& profile = app.connections[matches[at]];
        // find is asked only when the kept rows are usable; otherwise each row takes the branch
        // that builds.
        const auto old = usable ? earlier.find(at, profile.id) : std::nullopt;
        // Being found means only that the id is the same. The profile, selection or regions may
        // still differ, and then the row is built anew in its new place.
        if (old && is_source(kept.sources[*old], profile)) {
            rows.push_back((*kept.rows)[*old]);
            // Moving spares a copy of the profile's strings but empties the kept source, which is
            // why KeptRows gives each place out once. The id there can still be read by later
            // look-ups, because moving a Uuid just copies its bytes.
            sources.push_back(std::move(kept.sources[*old]));
        } else {
            const RowRects& rects = regions.find(profile.id);
            rows.push_back(connection_row(app, profile, rects, texts));
            sources.push_back(RowSource{profile, app.selection == profile.id, rects});
        }
    }
    // Waits until the loop has ended, since `earlier` refers to kept.sources and nodes are copied
    // out of kept.rows until then. Sources, rows and grant are then replaced together, because
    // they describe the same build.
    kept.sources = std::move(sources);
    // Puts a new vector in place of the old one instead of changing it: a tree from an earlier
    // build may still share the old rows.
    kept.rows = std::make_shared<const std::vector<AccessNode>>(std::move(rows));
    kept.live_sessions = live;
    return kept.rows;
}

// Takes the app as non-const because it brings two stores up to date: the ordered index in
// list_index and, through list_rows, the kept nodes in access_rows. The index has to be refreshed
// first, as the rows are built from it.
AccessNode list_screen(OndrelApp& app) {
    // The rows as the list screen orders them, kept between frames.
    app.list_index.refresh(app.connections, app.search_query, app.connections_revision);
    // Holds places in app.connections and not profiles, so it is valid only for the connections it
    // was just refreshed with.
    const std::vector<std::size_t>& matches = app.list_index.rows;

    std::vector<AccessNode> children;
    children.push_back(AccessNode(Role::Heading).label("Ondrel Machines").key("ondrel.list.heading"));
    children.push_back(
        button_node("New connection", "ondrel.connection.new", app.hit_rect_for(UiMessage::NewConnection{})));
    children.push_back(text_field(app, FormField::Search, "Search saved connections", app.search_query)
                           .hint("Shortcut: slash or Control F"));
    children.push_back(AccessNode(Role::List).label("Saved connections").key("ondrel.list").with_shared_children(
        list_rows(app, matches)));
    // The list node stays in the tree even without rows; this text next to it tells an empty store
    // from a search without results.
    if (matches.empty()) {
        children.push_back(live_text(app.connections.empty()
                                         ? "No machines yet. Add a connection to reach it over SSH, VNC, or the "
                                           "Vorn relay."
                                         : "No machines match your search.",
                                     "ondrel.list.empty"));
    }
    return AccessNode(Role::Group).label("Connections").with_children(std::move(children));
}

// ---- form

constexpr std::array<ConnectionKind, 4> form_kinds = {ConnectionKind::Ssh, ConnectionKind::Vnc, ConnectionKind::Rdp,
                                                      ConnectionKind::Vorn};

// The fields depend on the protocol: a Vorn profile has two, name and device node; VNC has four,
// as it takes no user name; the other kinds have all five.
std::vector<AccessNode> form_fields(const OndrelApp& app) {
    const ConnectionKind kind = app.form.kind;
    const bool device = kind == ConnectionKind::Vorn;
    std::vector<AccessNode> fields;
    fields.push_back(text_field(app, FormField::Name, "Connection name", app.form.name));
    fields.push_back(text_field(app, FormField::Host, device ? "Device node" : "Host name or IP address",
                                app.form.host));
    if (device) return fields;
    fields.push_back(text_field(app, FormField::Port, "Port", app.form.port));
    if (kind != ConnectionKind::Vnc) fields.push_back(text_field(app, FormField::User, "User name", app.form.user));
    fields.push_back(text_field(app, FormField::Group, "Group", app.form.group));
    return fields;
}

// Puts the separator in only once something has been written, so "A" and "B" with ". " give "A.
// B", and no texts give an empty string.
std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (const auto& text : texts) {
        if (!out.empty()) out += separator;
        out += text;
    }
    return out;
}

// Builds the form in reading order: heading, protocol, what the chosen protocol adds, fields,
// authentication, problems and last the actions. The same code serves new and edited profiles;
// `edited` is null for a new one, which changes the title and leaves out the delete button.
AccessNode form_screen(const OndrelApp& app) {
    const auto* edited = app.screen.get_if<Screen::EditForm>();
    const std::string_view title = edited != nullptr ? "Edit connection" : "New connection";
    const ConnectionKind kind = app.form.kind;

    std::vector<AccessNode> children;
    children.push_back(AccessNode(Role::Heading).label(title).key("ondrel.form.heading"));
    std::vector<AccessNode> kinds;
    for (ConnectionKind option : form_kinds) kinds.push_back(kind_option_node(app, option));
    children.push_back(
        AccessNode(Role::Group).label("Protocol").key("ondrel.form.protocol").with_children(std::move(kinds)));
    if (kind == ConnectionKind::Rdp) {
        children.push_back(live_text("Legacy RDP profile. RDP has no client backend in this build; select SSH, "
                                     "VNC, or Vorn to migrate this profile.",
                                     "ondrel.form.legacy-rdp"));
    }
    // Vorn profiles get the discovered devices and a fixed statement in place of the
    // authentication options, which are left out further down for the same kind.
    if (kind == ConnectionKind::Vorn) {
        std::vector<AccessNode> devices;
        // The position in app.devices becomes part of the node's id and of its PickDevice message,
        // so the nodes follow the order of that vector.
        for (std::size_t i = 0; i < app.devices.size(); ++i) devices.push_back(device_option_node(app, i));
        children.push_back(AccessNode(Role::List)
                               .label("Discovered Vorn devices")
                               .key("ondrel.form.devices")
                               .with_children(std::move(devices)));
        children.push_back(AccessNode(Role::Text)
                               .label("Authentication: Vorn device identity. No password is stored or requested.")
                               .key("ondrel.form.vorn-authentication"));
    }
    for (AccessNode& field : form_fields(app)) children.push_back(std::move(field));
    if (kind != ConnectionKind::Vorn) {
        std::vector<AccessNode> auths;
        // Offers only what the kind allows, matching the allowed_for test that
        // perform_semantic_action makes when an option is chosen.
        for (AuthKind auth : kind.allowed_auth()) auths.push_back(auth_option_node(app, auth));
        children.push_back(AccessNode(Role::Group)
                               .label("Authentication")
                               .key("ondrel.form.authentication")
                               .with_children(std::move(auths)));
    }
    // With no visible problems the node is left out altogether. Several are joined into one live
    // text, so they are announced together.
    if (const auto problems = app.visible_form_problems(); !problems.empty()) {
        children.push_back(AccessNode(Role::Text)
                               .label_owned(joined(problems, ". "))
                               .key("ondrel.form.problems")
                               .live(Live::Polite));
    }
    std::vector<AccessNode> actions;
    actions.push_back(button_node("Cancel", "ondrel.form.cancel", app.hit_rect_for(UiMessage::CancelForm{})));
    actions.push_back(button_node("Save connection", "ondrel.form.save", app.hit_rect_for(UiMessage::SaveForm{})));
    // A new profile has no saved id to delete. For an edited one the id takes the same form as
    // those of the list's rows, so connection_action handles it as well.
    if (edited != nullptr) {
        actions.push_back(button_node("Delete connection", connection_id(edited->id, "delete"),
                                      app.hit_rect_for(UiMessage::RequestDelete{edited->id})));
    }
    children.push_back(AccessNode(Role::CommandGroup)
                           .label("Form actions")
                           .key("ondrel.form.actions")
                           .with_children(std::move(actions)));
    return AccessNode(Role::Group).label(title).with_children(std::move(children));
}

// ---- session

std::string session_status_label(const std::optional<SessionStatus>& status) {
    if (!status) return "Not connected";
    if (status->is<SessionStatus::Connecting>()) return "Connecting";
    if (status->is<SessionStatus::Connected>()) return "Connected";
    if (status->is<SessionStatus::Ended>()) return "Session ended";
    if (const auto* unavailable = status->get_if<SessionStatus::Unavailable>()) {
        return "Not available: " + unavailable->text;
    }
    // Reads the text without testing the pointer, because Failed is the one state left after the
    // checks above. A new state needs its own branch before this line, or a null pointer would be
    // read here.
    return "Connection failed: " + status->get_if<SessionStatus::Failed>()->text;
}

// Shows a status line in every state, the remote surface only while connected, and then the one
// action that fits the state: retry after a failure, edit when the session is unavailable. The
// profile may be missing, so each use of it is guarded.
AccessNode session_screen(const OndrelApp& app, const uuid::Uuid& target) {
    const ConnectionProfile* profile = app.find_shown_connection(target);
    // What the last frame showed: the bounds below are that frame's.
    const std::optional<SessionStatus> status = app.shown_session_status();
    const bool connected = status && status->is<SessionStatus::Connected>();

    std::vector<AccessNode> children;
    children.push_back(AccessNode(Role::Heading)
                           .label(profile != nullptr ? std::string_view(profile->name) : "Ondrel session")
                           .key("ondrel.session.heading"));
    children.push_back(live_text(session_status_label(status), "ondrel.session.status"));
    if (connected) {
        // Only a known SSH profile counts as a terminal. If the profile cannot be found, the
        // surface is described as a remote desktop, but the scale and fullscreen controls below
        // are left out.
        const bool terminal = profile != nullptr && profile->kind == ConnectionKind::Ssh;
        children.push_back(AccessNode(terminal ? Role::Terminal : Role::RemoteDesktop)
                               .label(terminal ? "Interactive SSH terminal" : "Interactive remote desktop")
                               .hint("Keyboard and pointer input are sent to the remote machine")
                               .key("ondrel.session.surface"));
        if (profile != nullptr && !terminal) {
            children.push_back(control(app, Role::ToggleButton, "Scale remote desktop to fit",
                                       "ondrel.session.scale", UiMessage::ToggleScale{})
                                   .checked(app.scale_to_fit));
            children.push_back(button_node(app.fullscreen ? "Exit fullscreen" : "Enter fullscreen",
                                           "ondrel.session.fullscreen",
                                           app.hit_rect_for(UiMessage::ToggleFullscreen{})));
        }
    }
    if (status && status->is<SessionStatus::Failed>()) {
        // Retry uses the same id form and message as a row's connect action, so one branch in
        // connection_action serves both.
        children.push_back(button_node("Retry connection", connection_id(target, "connect"),
                                       app.hit_rect_for(UiMessage::RequestConnect{target})));
    }
    if (status && status->is<SessionStatus::Unavailable>()) {
        children.push_back(button_node("Edit connection", connection_id(target, "edit"),
                                       app.hit_rect_for(UiMessage::EditConnection{target})));
    }
    // Present in every state with the same id and message; only the label changes between ending a
    // session and going back.
    children.push_back(button_node(connected ? "Disconnect" : "Back to list", "ondrel.session.disconnect",
                                   app.hit_rect_for(UiMessage::Disconnect{})));
    return AccessNode(Role::Group).label("Ondrel session").with_children(std::move(children));
}

// ---- dialog

AccessNode dialog(const OndrelApp& app, const Confirmation& confirmation) {
    // The profile may have gone while the question is open; a general wording then takes the place
    // of its name, and the dialog is still complete.
    const ConnectionProfile* profile = find_connection(app.connections, confirmation.target);
    const std::string name = profile != nullptr ? profile->name : "this saved connection";
    std::string label;
    std::string hint;
    // Refers to string literals only, so the view stays valid after the branches. Each branch has
    // to set it, or the confirming button would have an empty label.
    std::string_view confirm;
    if (std::holds_alternative<Confirmation::Connect>(confirmation.kind)) {
        label = "Connect to " + name + "?";
        hint = "The target and access are rechecked before a remote session opens.";
        confirm = "Connect";
    } else if (std::holds_alternative<Confirmation::Delete>(confirmation.kind)) {
        label = "Delete " + name + "?";
        hint = "This removes the shared saved profile, not the remote machine.";
        // The confirming button names the act itself, while its id and message are the same for
        // all four kinds; what is confirmed is held in app.confirmation.
        confirm = "Delete";
    } else if (const auto* trust = std::get_if<Confirmation::TrustHostKey>(&confirmation.kind)) {
        label = "Trust SSH key for " + name + "?";
        hint = "Verify " + trust->observed.algorithm + " " + trust->observed.fingerprint +
               " out of band. This device-private trust is checked again before connecting.";
        confirm = "Trust key";
    } else {
        label = "Forget SSH key for " + name + "?";
        hint = "Remove this device-private pin, then reconnect to inspect a replacement key before trusting it.";
        confirm = "Forget key";
    }
    std::vector<AccessNode> buttons;
    buttons.push_back(button_node("Cancel", "ondrel.confirmation.cancel",
                                  app.hit_rect_for(UiMessage::CancelConfirmation{})));
    // Cancel comes first in the order. perform_semantic_action accepts exactly these two ids while
    // a confirmation is open.
    buttons.push_back(button_node(confirm, "ondrel.confirmation.confirm", app.hit_rect_for(UiMessage::Confirm{})));
    return AccessNode(Role::Dialog)
        .label_owned(std::move(label))
        .hint_owned(std::move(hint))
        .bounds(app.bounds_)
        .modal()
        .focusable()
        .with_children(std::move(buttons));
}

// ---- semantic actions

bool is_activation(ActionKind kind, ActionKind alternative) {
    return kind == ActionKind::Activate || kind == alternative;
}

// Changes the app's state directly instead of sending a message, so it asks for the repaint
// itself. Kinds other than Activate, Focus and SetText are refused without any change.
bool field_action(OndrelApp& app, FormField field, const SemanticAction& action) {
    if (action.kind == ActionKind::Activate || action.kind == ActionKind::Focus) {
        app.focus_field(field);
        app.repaint = true;
        return true;
    }
    if (action.kind != ActionKind::SetText) return false;
    // Port text is filtered before it is stored, so the form's value and the input's text below
    // receive the same string.
    const std::string text = field == FormField::Port ? digits_only(action.text) : action.text;
    // The text is held twice, in the mirrored value and in the input; setting only one would leave
    // the two apart.
    app.mirrored_text(field) = text;
    app.text_input(field).set_text(text);
    app.focus_field(field);
    // A new query changes which rows are shown, so the old selection may no longer be among them.
    // The first match is selected, or nothing when there is none, and the list goes back to its
    // top.
    if (field == FormField::Search) {
        const auto matches = search_connections(app.connections, app.search_query);
        app.selection = matches.empty() ? std::nullopt : std::optional(matches.front().get().id);
        app.list_scroll.offset = 0.0;
    }
    app.repaint = true;
    return true;
}

// The row's semantic select: only for a connection the search shows.
bool select_shown_connection(OndrelApp& app, const uuid::Uuid& id) {
    const auto matches = search_connections(app.connections, app.search_query);
    // The loop counts places because scrolling needs the row's position among the matches, not its
    // position in app.connections.
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (matches[i].get().id != id) continue;
        app.selection = id;
        app.scroll_row_into_view(i, matches.size());
        app.repaint = true;
        return true;
    }
    // A connection hidden by the search leaves selection and scrolling untouched and reports the
    // action as not done.
    return false;
}

// Takes the part of the id after the prefix, "{uuid}:{word}", and turns word and kind into a
// message. A missing colon, a malformed id, an unknown word or a kind that does not fit the word
// returns false before anything is changed.
bool connection_action(OndrelApp& app, std::string_view rest, const SemanticAction& action, Document& document) {
    // Searching from the end matters because Uuid::parse also accepts the "urn:uuid:" form, which
    // has colons of its own.
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return false;
    const auto parsed = uuid::Uuid::parse(rest.substr(0, colon));
    if (!parsed) return false;
    const uuid::Uuid id = *parsed;
    const std::string_view word = rest.substr(colon + 1);
    const ActionKind kind = action.kind;
    std::optional<UiMessage> message;
    if (word == "select") {
        // The Select kind only marks the row and is handled here at once; Activate and Focus on
        // the same node send the Select message through update.
        if (kind == ActionKind::Select) return select_shown_connection(app, id);
        if (is_activation(kind, ActionKind::Focus)) message = UiMessage::Select{id};
    } else if (word == "favorite" && is_activation(kind, ActionKind::Toggle)) {
        message = UiMessage::ToggleFavorite{id};
    } else if (kind == ActionKind::Activate) {
        // Edit, connect and delete respond to Activate alone, so moving the focus to such a button
        // does not set it off.
        if (word == "edit") message = UiMessage::EditConnection{id};
        if (word == "connect") message = UiMessage::RequestConnect{id};
        if (word == "delete") message = UiMessage::RequestDelete{id};
    }
    if (!message) return false;
    app.update(*message, document);
    return true;
}

// Covers the controls whose ids hold no variable part. The texts must match those given to the
// nodes when the tree is built, and the confirmation buttons are absent because they are handled
// before this is reached.
std::optional<UiMessage> fixed_message(std::string_view id, ActionKind kind) {
    // Stands before the general test because the scale switch also takes Toggle, which the next
    // line would turn away.
    if (id == "ondrel.session.scale" && is_activation(kind, ActionKind::Toggle)) return UiMessage::ToggleScale{};
    if (kind != ActionKind::Activate) return std::nullopt;
    if (id == "ondrel.nav.toggle") return UiMessage::ToggleNavigation{};
    if (id == "ondrel.nav.list") return UiMessage::ShowList{};
    if (id == "ondrel.connection.new") return UiMessage::NewConnection{};
    if (id == "ondrel.form.cancel") return UiMessage::CancelForm{};
    if (id == "ondrel.form.save") return UiMessage::SaveForm{};
    if (id == "ondrel.session.disconnect") return UiMessage::Disconnect{};
    if (id == "ondrel.session.fullscreen") return UiMessage::ToggleFullscreen{};
    return std::nullopt;
}

// Accepts digits only, and all of them: "12" gives 12, while "", "3x", "-1" and a number too large
// for size_t give nothing.
std::optional<std::size_t> parse_index(std::string_view digits) {
    std::size_t index = 0;
    const auto* end = digits.data() + digits.size();
    const auto [at, error] = std::from_chars(digits.data(), end, index);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // position has to be checked as well.
    if (digits.empty() || error != std::errc() || at != end) return std::nullopt;
    return index;
}

}  // namespace

AccessNode button_node(std::string_view label, std::string_view semantic_id, std::optional<vorn::ui::Rect> bounds) {
    return AccessNode(Role::Button).label(label).id(semantic_id).bounds(bounds).focusable();
}

// The id ends in the kind's doc name, which perform_semantic_action hands to
// ConnectionKind::from_doc_name to get the kind back.
AccessNode kind_option_node(const OndrelApp& app, ConnectionKind kind) {
    return control(app, Role::RadioButton, kind.label(), std::string(kind_prefix) + std::string(kind.doc_name()),
                   UiMessage::SetKind{kind})
        .checked(app.form.kind == kind);
}

// The label shows the doc name, while the id uses the suffix that auth_for understands.
AccessNode auth_option_node(const OndrelApp& app, AuthKind auth) {
    return control(app, Role::RadioButton, auth.doc_name(), std::string(auth_prefix) + std::string(auth_id_suffix(auth)),
                   UiMessage::SetAuth{auth})
        .checked(app.form.auth == auth);
}

AccessNode device_option_node(const OndrelApp& app, std::size_t index) {
    // at() throws std::out_of_range for an index past the end, so the index has to come from the
    // present devices, as it does in form_screen.
    const DiscoveredDevice& device = app.devices.at(index);
    return control(app, Role::ListItem, device.display_name, std::string(device_prefix) + std::to_string(index),
                   UiMessage::PickDevice{index})
        .value(device.endpoint_id)
        .hint(device.online ? "Online" : "Offline")
        .selected(app.form.host == device.endpoint_id);
}

// Puts navigation first, then exactly one screen, then an open confirmation and a notice if there
// are any. The list is the screen shown whenever it is neither a session nor a form. A tree is
// returned in each case, so the optional is never empty.
std::optional<AccessNode> OndrelApp::accessibility_tree() {
    std::vector<AccessNode> children;
    children.push_back(navigation_group(*this));
    if (const auto* session_screen_of = screen.get_if<Screen::Session>()) {
        children.push_back(session_screen(*this, session_screen_of->id));
    } else if (screen.is_form()) {
        children.push_back(form_screen(*this));
    } else {
        children.push_back(list_screen(*this));
    }
    if (confirmation) children.push_back(dialog(*this, *confirmation));
    if (notice) children.push_back(live_text(*notice, "ondrel.action.notice"));
    return AccessNode(Role::Window).label("Ondrel").bounds(bounds_).with_children(std::move(children));
}

// Returns true when the action was taken up and false when the id or kind does not fit. An open
// confirmation is dealt with first; after that the id's prefix picks the handler, and ids without
// one of the prefixes are looked up in fixed_message. Most actions go through update, so they
// follow the same path as the message of the drawn control.
bool OndrelApp::perform_semantic_action(std::string_view id, const SemanticAction& action, Document& document) {
    if (confirmation) {
        // The dialog is modal: only its own two buttons act.
        if (action.kind != ActionKind::Activate) return false;
        if (id == "ondrel.confirmation.cancel") {
            update(UiMessage::CancelConfirmation{}, document);
            return true;
        }
        if (id == "ondrel.confirmation.confirm") {
            update(UiMessage::Confirm{}, document);
            return true;
        }
        // Returning here keeps ids of the screen behind the dialog from reaching the handlers
        // below.
        return false;
    }
    if (id.starts_with(field_prefix)) {
        const auto field = field_for(id.substr(field_prefix.size()));
        // An unknown field name ends the test early, so field_action is called only with a field
        // that exists.
        return field && field_action(*this, *field, action);
    }
    if (id.starts_with(kind_prefix)) {
        if (!is_activation(action.kind, ActionKind::Toggle)) return false;
        update(UiMessage::SetKind{ConnectionKind::from_doc_name(id.substr(kind_prefix.size()))}, document);
        return true;
    }
    if (id.starts_with(auth_prefix)) {
        const AuthKind auth = auth_for(id.substr(auth_prefix.size()));
        // The form's protocol may have changed since the tree was read, so an option it does not
        // allow is refused here even if its node was once offered.
        if (!is_activation(action.kind, ActionKind::Toggle) || !auth.allowed_for(form.kind)) return false;
        update(UiMessage::SetAuth{auth}, document);
        return true;
    }
    if (id.starts_with(device_prefix)) {
        // The suffix must be a whole number; anything else is refused before a message is made.
        const auto index = parse_index(id.substr(device_prefix.size()));
        if (!index || !is_activation(action.kind, ActionKind::Focus)) return false;
        update(UiMessage::PickDevice{*index}, document);
        return true;
    }
    if (id.starts_with(connection_prefix)) {
        return connection_action(*this, id.substr(connection_prefix.size()), action, document);
    }
    if (auto message = fixed_message(id, action.kind)) {
        update(*message, document);
        return true;
    }
    return false;
}

std::vector<vorn::ui::widget::SemanticBinding> OndrelApp::semantic_action_bindings() {
    // The runtime's bindings of the own tree; the object has no children.
    return Widget::semantic_action_bindings();
}

bool OndrelApp::has_semantic_actions() { return Widget::has_semantic_actions(); }

}  // namespace ondrel::app
