/*
 * A test widget, its document action and the launch descriptor that hands both to the runner,
 * built so that a test can drive each path and read the result back as text. Item names are the
 * keys of an "items" map in the shared document; sync_document copies them into items_, which
 * drawing and the accessibility tree read. Input and semantic actions change local counters and
 * text, then set repaint_. Actions encoded in context_resources come back either through the
 * decoder in register_actions, which builds an AddItem, or through run_operation, begin_operation
 * and poll_operation. Device requests wait in effects_ until take_effects, and on_host_event turns
 * the answers into device_state_.
 */
#include "test_widget.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vorn/ui/persist.hpp"

namespace runner_test {
namespace {

namespace ui = vorn::ui;
namespace actions = vorn::actions;
using actions::action::ActionError;
using actions::action::EncodedAction;
using actions::operation::BeginResult;
using actions::operation::OperationOutcome;

// An Ed25519 public key in its text form, for the device effect.
constexpr const char* device_key_hex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// The payload is the dumped JSON text as bytes, so a bare string keeps its quotes: "show" becomes
// six bytes, and parse turns them back into a JSON string.
EncodedAction encode(std::string_view kind, const nlohmann::json& payload) {
    const auto text = payload.dump();
    return EncodedAction{std::string(kind), std::vector<std::uint8_t>(text.begin(), text.end())};
}

// The last argument turns exceptions off, so malformed bytes give a discarded value, reported here
// as nullopt. Valid JSON of any shape passes, and callers must check the type themselves.
std::optional<nlohmann::json> parse(const EncodedAction& action) {
    auto parsed = nlohmann::json::parse(action.payload.begin(), action.payload.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// Finds the map that holds the items, or creates it on first use. Reusing an existing map matters,
// because putting a new object under the same key would replace the one that holds the current
// items.
std::expected<ui::doc::ObjId, ui::doc::DocError> items_map(ui::doc::Document& document) {
    auto existing = document.get(ui::doc::ObjId::root(), "items");
    if (!existing) return std::unexpected(existing.error());
    if (*existing) {
        // The first star unwraps the expected and the second the optional, since a read can fail
        // or find no key. A value that is not a map falls through and is replaced by a new one.
        if (const auto* ref = std::get_if<ui::doc::ObjectRef>(&**existing); ref && ref->type == ui::doc::ObjType::Map) {
            return ref->id;
        }
    }
    return document.put_object(ui::doc::ObjId::root(), "items", ui::doc::ObjType::Map);
}

// The name is the key and the value is just true, so adding "milk" twice leaves one entry. Both
// the AddItem action and the Enter key store items through here.
std::expected<void, ui::doc::DocError> add_item(ui::doc::Document& document, const std::string& name) {
    auto map = items_map(document);
    if (!map) return std::unexpected(map.error());
    return document.put(*map, name, ui::doc::ScalarValue::boolean(true));
}

// The document action behind "add": register_actions builds it from a payload and apply writes the
// name into whichever document it is given. It keeps no other state, so it can be applied again.
class AddItem final : public actions::action::Action {
public:
    explicit AddItem(std::string name) : name_(std::move(name)) {}
    void debug_fmt(std::string& out) const override { out += "AddItem(" + name_ + ")"; }
    std::expected<void, ActionError> apply(ui::doc::Document& document) const override {
        if (auto added = add_item(document, name_); !added) {
            // The document error is turned into text here, because callers of apply receive an
            // ActionError tagged with the action's kind.
            return std::unexpected(ActionError::apply_failed(action_kind, std::string(ui::doc::describe(added.error()))));
        }
        return {};
    }
    bool is_transient() const override { return false; }
    // Holds because add_item sets the same key to the same value each time; a change that counted
    // or appended items would break this.
    bool is_idempotent() const override { return true; }

private:
    std::string name_;
};

// Typed keys and buttons, one JSON line each, for tests that drive a real window.
void log_input(const nlohmann::json& line) {
    // Without this variable nothing is logged, so the widget also runs outside such tests.
    const char* path = std::getenv("RUNNER_TEST_LOG");
    if (path == nullptr) return;
    // The file is opened in append mode and closed again for each line, so a test reading it while
    // the window runs sees finished lines without waiting for the program to exit.
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fputs((line.dump() + "\n").c_str(), file);
        std::fclose(file);
    }
}

}  // namespace

TestWidget::TestWidget(std::optional<std::string> review_state) : review_state_(std::move(review_state)) {}

// Brings items_ in line with the document. Storing an item elsewhere does not touch items_, so a
// new entry shows up only after this has run.
void TestWidget::sync_document(ui::doc::Document& document) {
    std::vector<std::string> items;
    // A failed read, a missing key and a value that is no object all leave the list empty instead
    // of reporting an error.
    if (auto got = document.get(ui::doc::ObjId::root(), "items"); got && *got) {
        if (const auto* ref = std::get_if<ui::doc::ObjectRef>(&**got)) {
            if (auto keys = document.keys(ref->id)) items = *keys;
        }
    }
    // The first sync asks for a repaint even if the document is empty, as items and items_ are
    // then equal.
    if (items != items_ || !loaded_) repaint_ = true;
    // Like an application ending a session whose entry changed: a new item
    // "close-device" queues the close of device session 1.
    const bool close_device = std::ranges::find(items, "close-device") != items.end() &&
                              std::ranges::find(items_, "close-device") == items_.end();
    // The loaded_ check keeps an entry that was already stored at startup from closing a session;
    // only one that appears between two syncs does. Removing the entry and adding it again queues
    // another close.
    if (loaded_ && close_device) effects_.push_back(ui::host::HostEffect::CloseDeviceSession{1});
    // This has to follow the comparisons above, which need the previous list.
    items_ = std::move(items);
    loaded_ = true;
}

// The layout is relative to the offset passed in, so bounds_ holds the sum: offset 10, x 5 and
// width 100 give edges at 15 and 115. A node without a layout keeps the former bounds.
void TestWidget::apply_layout(const ui::layout::LayoutTree& tree, ui::layout::NodeId node, double offset_x,
                              double offset_y) {
    auto layout = tree.layout(node);
    if (!layout) return;
    bounds_ = ui::Rect{offset_x + layout->x, offset_y + layout->y, offset_x + layout->x + layout->width,
                       offset_y + layout->y + layout->height};
    repaint_ = true;
}

// Paints from bounds_ and the state fields, and also counts down the chained redraws, so calling
// it has a side effect beyond the scene.
void TestWidget::draw(ui::widget::DrawContext& context) {
    const auto& colors = context.theme.colors;
    auto& scene = context.scene;
    scene.fill_rect(context.transform, bounds_, colors.window);
    scene.fill_rect(context.transform, ui::Rect{bounds_.x0, bounds_.y0, bounds_.x1, bounds_.y0 + 44}, colors.surface);
    context.text.draw_text(scene, context.transform, fmt::format("Items: {}  Presses: {}", items_.size(), presses_),
                           16.0f, colors.text, ui::Point{bounds_.x0 + 12, bounds_.y0 + 12});
    context.text.draw_text(scene, context.transform, "Typed: " + typed_, 14.0f, colors.muted,
                           ui::Point{bounds_.x0 + 12, bounds_.y0 + 56});
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Rows are 30 high and 36 apart, which leaves a gap of 6. The third row, i = 2, starts 160
        // below the top edge and ends at 190.
        const double top = bounds_.y0 + 88 + 36.0 * static_cast<double>(i);
        scene.fill(context.transform, ui::scene::Path::rounded_rect(ui::Rect{bounds_.x0 + 12, top, bounds_.x0 + 300, top + 30}, 6),
                   colors.accent);
        context.text.draw_text(scene, context.transform, items_[i], 14.0f, colors.window,
                               ui::Point{bounds_.x0 + 22, top + 6});
    }
    // A diagonal stroke and a circle exercise antialiased edges.
    scene.stroke(context.transform, ui::scene::Path().move_to({bounds_.x1 - 120, bounds_.y1 - 20}).line_to({bounds_.x1 - 20, bounds_.y1 - 100}),
                 3.0, colors.success);
    scene.fill(context.transform, ui::scene::Path::circle({bounds_.x1 - 60, bounds_.y0 + 120}, 24), colors.warning);
    // As an animation does: the next frame is asked for while drawing this one.
    if (redraws_left_ > 0) {
        // Each draw uses up one of the redraws set by "test.redraw", so the chain ends by itself
        // at zero.
        --redraws_left_;
        repaint_ = true;
    }
}

// Handles one event by its type. Setting context.handled marks it as consumed; pointer moves, key
// releases and buttons other than the primary are logged but not consumed.
void TestWidget::handle_event(const ui::event::Event& event, ui::event::EventContext& context,
                              ui::doc::Document& document, ui::widget::RuntimeContext& runtime) {
    (void)runtime;
    if (const auto* key = std::get_if<ui::event::KeyEvent>(&event)) {
        nlohmann::json line{{"type", "key"},
                            {"state", key->state == ui::event::KeyState::Pressed ? "pressed" : "released"},
                            {"control", context.modifiers.control},
                            {"shift", context.modifiers.shift}};
        // A logical key is either named, such as Enter, or a character, and the log line gets the
        // matching field. Any other alternative adds neither.
        std::visit(
            [&](const auto& logical) {
                using T = std::decay_t<decltype(logical)>;
                if constexpr (std::is_same_v<T, ui::event::NamedKey>) {
                    line["named"] = logical.name;
                } else if constexpr (std::is_same_v<T, ui::event::CharacterKey>) {
                    line["character"] = logical.text;
                }
            },
            key->logical);
        // A missing code or text is written as JSON null, so both fields are present in each key
        // line.
        line["code"] = key->physical ? nlohmann::json(*key->physical) : nlohmann::json(nullptr);
        line["text"] = key->text ? nlohmann::json(*key->text) : nlohmann::json(nullptr);
        log_input(line);
        // Releases are logged above but must stop here, or one keystroke would be typed twice.
        if (key->state != ui::event::KeyState::Pressed) return;
        const auto* named = std::get_if<ui::event::NamedKey>(&key->logical);
        // If storing fails, the typed text stays, so nothing the user entered is lost. The key
        // counts as handled either way.
        if (named && named->name == "Enter" && !typed_.empty()) {
            // Enter stores what was typed as an item.
            if (add_item(document, typed_)) typed_.clear();
        } else if (named && named->name == "Backspace" && !typed_.empty()) {
            typed_.pop_back();
        } else if (key->text && !context.modifiers.control) {
            // Text pressed together with Control is not typed; such a key leaves through the
            // branch below, unhandled and without a repaint.
            typed_ += *key->text;
        } else {
            return;
        }
        repaint_ = true;
        context.handled = true;
    } else if (const auto* text = std::get_if<ui::event::TextEvent>(&event)) {
        typed_ += text->text;
        repaint_ = true;
        context.handled = true;
    } else if (const auto* move = std::get_if<ui::event::PointerMove>(&event)) {
        log_input({{"type", "move"}, {"x", move->x}, {"y", move->y}});
    } else if (const auto* button = std::get_if<ui::event::PointerButtonEvent>(&event)) {
        // The button's enum value is the index, so the order of these names must follow the enum.
        static constexpr const char* names[] = {"primary", "secondary", "middle", "other"};
        log_input({{"type", "button"},
                   {"button", names[static_cast<int>(button->button)]},
                   {"number", button->other_number},
                   {"state", button->state == ui::event::KeyState::Pressed ? "pressed" : "released"}});
        if (button->state == ui::event::KeyState::Pressed && button->button == ui::event::PointerButton::Primary) {
            ++presses_;
            repaint_ = true;
            context.handled = true;
        }
    } else if (const auto* scroll = std::get_if<ui::event::ScrollEvent>(&event)) {
        // Only scrolling by lines is logged, but other scroll deltas are consumed as well.
        if (const auto* lines = std::get_if<ui::event::LineDelta>(&scroll->delta)) {
            log_input({{"type", "scroll"}, {"unit", "line"}, {"x", lines->x}, {"y", lines->y}});
        }
        context.handled = true;
    }
}

// Exposes the widget's state as node values, so a test can read counters and texts without looking
// at pixels. The ids given here are the ones perform_semantic_action compares, so the two must
// change together.
std::optional<ui::a11y::AccessNode> TestWidget::accessibility_tree() {
    using ui::a11y::AccessNode;
    using ui::a11y::Role;
    std::vector<AccessNode> rows;
    for (const auto& item : items_) {
        rows.push_back(AccessNode(Role::ListItem).label_owned(item).id_owned("test.item:" + item).focusable());
    }
    return AccessNode(Role::Window)
        .label("Runner test")
        .id("test.window")
        .bounds(bounds_)
        .with_children({
            AccessNode(Role::Button).label("Press").id("test.press").value_owned(std::to_string(presses_)).focusable(),
            AccessNode(Role::TextField).label("Typed").id("test.typed").value_owned(typed_).focusable(),
            AccessNode(Role::Button).label("Open device").id("test.open-device").value_owned(device_state_).focusable(),
            AccessNode(Role::Text).label("Review state").value_owned(review_state_.value_or("")),
            AccessNode(Role::Text).label("Views shown").value_owned(std::to_string(views_shown_)),
            AccessNode(Role::Button).label("Redraw").id("test.redraw").value_owned(std::to_string(redraws_left_)).focusable(),
            AccessNode(Role::Button).label("Press A on the device").id("test.device-key").focusable(),
            AccessNode(Role::List).label("Items").key("test.items").with_children(std::move(rows)),
            AccessNode(Role::Button).label("Release held operation").id("test.release").focusable(),
        });
}

// Returns false for an unknown id or an action kind that does not fit it, and then changes
// nothing. Each accepted action ends in a repaint.
bool TestWidget::perform_semantic_action(std::string_view id, const ui::a11y::SemanticAction& action,
                                         ui::doc::Document& document) {
    (void)document;
    if (id == "test.press" && action.kind == ui::a11y::ActionKind::Activate) {
        ++presses_;
    } else if (id == "test.device-key" && action.kind == ui::a11y::ActionKind::Activate) {
        // The key A (Linux code 30), pressed and released, to the last requested session.
        for (bool pressed : {true, false}) {
            // An open request takes next_request_ and then raises it, so the last one is one less:
            // after opening with number 4 the counter is 5 and the keys go to 4.
            effects_.push_back(ui::host::HostEffect::DeviceInput{ui::host::DeviceInputEvent::Key{pressed, 30}, next_request_ - 1});
        }
    } else if (id == "test.release" && action.kind == ui::a11y::ActionKind::Activate) {
        // Only sets a flag; the held operation ends at its next poll.
        released_ = true;
    } else if (id == "test.redraw" && action.kind == ui::a11y::ActionKind::Activate) {
        redraws_left_ = chained_redraws;
    } else if (id == "test.typed" && action.kind == ui::a11y::ActionKind::SetText) {
        // Replaces the whole text, unlike key and text events, which append to it.
        typed_ = action.text;
    } else if (id == "test.open-device" && action.kind == ui::a11y::ActionKind::Activate) {
        auto key = vorn::keys::PublicKey::parse(device_key_hex);
        if (!key) return false;
        // The number is taken only after the key has parsed, so a failed parse uses none up.
        effects_.push_back(ui::host::HostEffect::OpenDeviceSession{*key, next_request_++});
        device_state_ = "requested";
    } else {
        return false;
    }
    repaint_ = true;
    return true;
}

// Offers the test actions. "add" builds its payload from the argument when invoked, while the
// others carry a fixed operation name that run_operation or begin_operation recognises later.
std::vector<actions::resource::Resource> TestWidget::context_resources(const ui::doc::Document& document) {
    (void)document;
    using actions::ActionClass;
    using actions::resource::ActionParam;
    using actions::resource::ActionSpec;
    using actions::resource::InvokeResult;
    auto add = ActionSpec::operation_with_input(
        "add", "Add item", "name of the new item", ActionClass::Document, action_kind,
        {ActionParam::text("name", "Name")}, actions::resource::make_invoke([](const actions::params::ActionArgs& args) -> InvokeResult {
            auto name = args.text("name");
            // A missing and an empty name are both refused here, before anything is encoded.
            if (!name || name->empty()) return std::unexpected(ActionError::encode_failed("name must not be empty"));
            return encode(action_kind, nlohmann::json{{"add", *name}});
        }));
    add.operation_type.reset();
    add = std::move(add).with_description("Adds an item to the shared list.");
    auto show = ActionSpec::operation_with_input("show", "Show", "", ActionClass::View, operation_kind, {},
                                                 actions::resource::invoke_fixed(encode(operation_kind, "show")));
    auto slow = ActionSpec::operation_with_input("slow", "Slow", "", ActionClass::Background, operation_kind, {},
                                                 actions::resource::invoke_fixed(encode(operation_kind, "slow")));
    auto forever = ActionSpec::operation_with_input("forever", "Never ends", "", ActionClass::Background, operation_kind,
                                                    {}, actions::resource::invoke_fixed(encode(operation_kind, "forever")));
    // Carries the same payload as "show", so if it ran despite being unavailable, the "Views
    // shown" count would rise.
    auto locked = ActionSpec::operation_with_input("locked", "Locked", "", ActionClass::View, operation_kind, {},
                                                   actions::resource::invoke_fixed(encode(operation_kind, "show")))
                      .unavailable("test_locked", "This action is locked.")
                      .destructive();
    auto held = ActionSpec::operation_with_input("hold", "Held until released", "", ActionClass::Background,
                                                 operation_kind, {},
                                                 actions::resource::invoke_fixed(encode(operation_kind, "held")));
    // The held operation sits on a child resource, so nested resources are covered too.
    return {actions::resource::Resource::make("test.items", "test.item-list", "Items")
                .with_action(std::move(add))
                .with_action(std::move(show))
                .with_action(std::move(slow))
                .with_action(std::move(forever))
                .with_action(std::move(locked))
                .with_children({actions::resource::Resource::make("test.held", "test.held-operation", "Held operation")
                                    .with_action(std::move(held))})};
}

// Runs view operations at once. False means the kind belongs to someone else, true means it is
// done, and an error means the kind is ours but the payload or class does not fit, as with "slow"
// sent as a view operation.
std::expected<bool, std::string> TestWidget::run_operation(actions::ActionClass action_class,
                                                           const EncodedAction& action) {
    if (action.kind != operation_kind) return false;
    auto payload = parse(action);
    if (!payload || !payload->is_string()) return std::unexpected(std::string("bad test operation"));
    if (*payload == "show" && action_class == actions::ActionClass::View) {
        ++views_shown_;
        repaint_ = true;
        return true;
    }
    return std::unexpected(std::string("test operation of the wrong class"));
}

// Accepts a background operation and leaves the rest to poll_operation. There is one pending_
// slot, so a second operation fails until the first has ended.
BeginResult TestWidget::begin_operation(const actions::operation::OperationId& id, actions::ActionClass action_class,
                                        const EncodedAction& action) {
    if (action_class != actions::ActionClass::Background || action.kind != operation_kind) {
        return BeginResult::not_handled();
    }
    if (pending_) return BeginResult::failed("another test operation is still running");
    auto payload = parse(action);
    if (!payload || (*payload != "slow" && *payload != "forever" && *payload != "held")) {
        return BeginResult::failed("bad test operation");
    }
    // The poll count starts at 0 for "slow". For the other two it is -1, which marks an operation
    // that polling alone does not finish.
    pending_ = Pending{id, *payload == "slow" ? 0 : -1, *payload == "held"};
    // Clears a release pressed earlier, which would otherwise end a new held operation at its
    // first poll.
    released_ = false;
    return BeginResult::pending();
}

// An empty result means still running, or an id that is not the pending one. Each outcome frees
// the slot first, so the next operation can begin.
std::optional<OperationOutcome> TestWidget::poll_operation(const actions::operation::OperationId& id, bool cancel) {
    if (!pending_ || pending_->id != id) return std::nullopt;
    if (pending_->held) {
        // This comes before the cancel check, so a held operation ignores cancelling and ends as
        // succeeded once released.
        if (!released_) return std::nullopt;
        pending_.reset();
        return OperationOutcome::succeeded(id);
    }
    // Cancelling is checked before counting, so it wins even on the poll that would have finished
    // a slow operation. It is also the only way "forever" ends.
    if (cancel) {
        pending_.reset();
        return OperationOutcome::cancelled(id, "test operation cancelled");
    }
    if (pending_->polls < 0) return std::nullopt;
    // With a limit of 3, the first two polls would return nothing and the third would succeed.
    if (++pending_->polls < slow_operation_polls) return std::nullopt;
    pending_.reset();
    return OperationOutcome::succeeded(id);
}

// The exchange leaves the queue empty, so an effect is handed out once.
std::vector<ui::host::HostEffect> TestWidget::take_effects() { return std::exchange(effects_, {}); }

// Keeps the latest device session event as text, which the "Open device" node shows as its value:
// a start at 640 by 480 reads "started 640x480". Other host events are ignored without a repaint.
void TestWidget::on_host_event(const ui::host::HostEvent& event) {
    const auto* session = event.get_if<ui::host::HostEvent::DeviceSession>();
    if (session == nullptr) return;
    const auto& value = session->event;
    if (value.get_if<ui::host::DeviceSessionEvent::Pending>()) {
        device_state_ = "pending";
    } else if (const auto* started = value.get_if<ui::host::DeviceSessionEvent::Started>()) {
        device_state_ = fmt::format("started {}x{}", started->width, started->height);
    } else if (const auto* frame = value.get_if<ui::host::DeviceSessionEvent::Frame>()) {
        device_state_ = fmt::format("frame {} bytes", frame->data.size());
    } else if (const auto* ended = value.get_if<ui::host::DeviceSessionEvent::Ended>()) {
        device_state_ = "ended: " + ended->reason.text();
    }
    repaint_ = true;
}

// Registers the decoder for payloads that the "add" action encodes: {"add": "milk"} becomes an
// AddItem for "milk".
void register_actions(ui::app::App& app) {
    app.action_registry_mut().insert(
        action_kind, [](std::span<const std::uint8_t> payload) -> actions::registry::DecodeResult {
            auto parsed = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
            // The order of these checks matters: the key may be looked up only in an object, and
            // indexing a missing key would insert it.
            if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("add") || !parsed["add"].is_string()) {
                return std::unexpected(ActionError::decode_failed(action_kind, "expected {\"add\": name}"));
            }
            return std::make_unique<AddItem>(parsed["add"].get<std::string>());
        });
}

// Ties the widget to the runner. The default widget has no review state, while the one made for a
// context shows the state it was given.
ui::launch::LaunchDescriptor descriptor() {
    ui::launch::LaunchDescriptor d;
    d.app_id = "org.ondrel.RunnerTest";
    d.review_states = {"first", "second"};
    d.create_default = [] { return std::make_unique<TestWidget>(std::nullopt); };
    d.create_for_context = [](const ui::launch::LaunchContext& context) {
        return ui::launch::ContextResult{std::make_unique<TestWidget>(context.review_state), std::nullopt};
    };
    d.register_actions = register_actions;
    d.window_size = [] { return std::pair<std::int32_t, std::int32_t>{640, 400}; };
    d.can_close = [] { return true; };
    d.persist_open = [] { return ui::persist::open(); };
    // If the variable is unset, the descriptor's own delay stays. "250" gives 250 ms, and text
    // that does not start with a number gives 0.
    if (const char* delay = std::getenv("RUNNER_TEST_SAVE_DELAY_MS")) {
        d.save_delay = std::chrono::milliseconds(std::strtol(delay, nullptr, 10));
    }
    return d;
}

}  // namespace runner_test
