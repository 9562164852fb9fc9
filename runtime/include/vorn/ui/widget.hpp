#pragma once
// The interface through which the runner drives an application's root
// object: layout, drawing, input, the document, accessibility, action
// resources and operations, and the repaint flag.
//
// Every call comes on the runner's one UI thread. Operations a widget does
// not override answer as a widget without children would: the defaults
// that ask children go through `for_each_child`, which visits none unless
// overridden.
//
// Order of the runner's calls, per loop turn: `sync_document` at start and
// after every document change or reload; `create_layout_node` once and
// `apply_layout` whenever the window size changes; `handle_event` for each
// input event; then, when `needs_repaint` or `wants_animation_frame`,
// `flush_invalidation`, `clear_repaint` and `draw_frame` (a repaint asked
// for while drawing brings the next frame); after every event and frame the
// host effects of `host_bridge()`.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/actions/action.hpp"
#include "vorn/actions/action_class.hpp"
#include "vorn/actions/operation.hpp"
#include "vorn/actions/resource.hpp"
#include "vorn/ui/a11y.hpp"
#include "vorn/ui/action_host.hpp"
#include "vorn/ui/doc.hpp"
#include "vorn/ui/event.hpp"
#include "vorn/ui/frame.hpp"
#include "vorn/ui/geometry.hpp"
#include "vorn/ui/host_bridge.hpp"
#include "vorn/ui/layout.hpp"
#include "vorn/ui/scene.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/theme.hpp"
#include "vorn/ui/widget/semantic.hpp"
#include "vorn/ui/widget/text_input.hpp"

namespace vorn::ui::widget {

class Widget;

// Which widget a layout node belongs to.
class NodeWidgetMap {
public:
    void insert(layout::NodeId node, Widget& widget) { widgets_[node.index] = &widget; }
    [[nodiscard]] Widget* find(layout::NodeId node) const {
        auto it = widgets_.find(node.index);
        return it == widgets_.end() ? nullptr : it->second;
    }
    [[nodiscard]] std::size_t size() const { return widgets_.size(); }

private:
    std::map<std::size_t, Widget*> widgets_;
};

// What a draw paints with. Geometry is in the widget's logical pixels;
// `transform` maps it into the scene.
struct DrawContext {
    scene::Scene& scene;
    Affine transform;
    const text_render::TextRenderer& text;
    const theme::Theme& theme;
    frame::FrameContext frame;
    double scale_factor = 1.0;
};

// Further values of the runner that a widget only passes on to the text
// inputs it holds (the clipboard, the event's time).
using RuntimeContext = text_input::InputContext;

enum class Visit : unsigned char { Continue, Stop };
using ChildVisitor = std::function<Visit(Widget&)>;

using Deadline = std::chrono::steady_clock::time_point;

class Widget {
public:
    virtual ~Widget() = default;

    // ---- identity
    [[nodiscard]] virtual std::string_view type_name() const = 0;
    // The widget's second interface, when it has one: host effects out,
    // host events in.
    [[nodiscard]] virtual host_bridge::HostBridge* host_bridge() { return nullptr; }

    // ---- document
    // The shared document, at start and after every change or reload.
    virtual void sync_document(doc::Document& document) { (void)document; }

    // ---- layout and drawing
    // Default: a leaf filling the space it is given, entered into the map.
    [[nodiscard]] virtual layout::NodeId create_layout_node(layout::LayoutTree& tree, NodeWidgetMap& widgets);
    // The node's computed layout, offset by the parent's position.
    virtual void apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double offset_x,
                              double offset_y) {
        (void)tree, (void)node, (void)offset_x, (void)offset_y;
    }
    virtual void draw(DrawContext& context) = 0;

    // ---- input
    // Positions in `event` are physical pixels (divide by the context's
    // scale factor); set `context.handled` when the event was consumed.
    virtual void handle_event(const event::Event& event, event::EventContext& context, doc::Document& document,
                              RuntimeContext& runtime) {
        (void)event, (void)context, (void)document, (void)runtime;
    }

    // ---- children
    virtual void for_each_child(const ChildVisitor& visitor) { (void)visitor; }
    // The action kinds this widget's operations take.
    [[nodiscard]] virtual std::vector<std::string> operation_kinds() const { return {}; }
    // Own operation kinds and those of every child.
    [[nodiscard]] virtual std::set<std::string> operation_registry();
    [[nodiscard]] virtual std::string_view debug_name() const { return type_name(); }
    [[nodiscard]] virtual Rect bounds() const { return {}; }

    // ---- accessibility
    [[nodiscard]] virtual std::optional<a11y::AccessNode> accessibility_tree() { return std::nullopt; }
    // Answers whether the action was handled.
    [[nodiscard]] virtual bool perform_semantic_action(std::string_view id, const a11y::SemanticAction& action,
                                                       doc::Document& document) {
        (void)id, (void)action, (void)document;
        return false;
    }
    // Bindings of the own tree, then the children's.
    [[nodiscard]] virtual std::vector<SemanticBinding> semantic_action_bindings();
    [[nodiscard]] virtual bool has_semantic_actions();
    virtual void set_reduced_motion(bool reduced) { (void)reduced; }
    // True while the widget waits for its first document.
    [[nodiscard]] virtual bool is_loading() const { return false; }

    // ---- actions and operations
    [[nodiscard]] virtual std::vector<actions::resource::Resource> context_resources(const doc::Document& document) {
        (void)document;
        return {};
    }
    [[nodiscard]] virtual std::optional<action_host::ActionReport> take_action_report() { return std::nullopt; }
    // A failure text, or whether the operation was one of this widget's.
    [[nodiscard]] virtual std::expected<bool, std::string> run_operation(actions::ActionClass action_class,
                                                                         const actions::action::EncodedAction& action) {
        (void)action_class, (void)action;
        return false;
    }
    // `run_operation` as the framework's answer: failed with the text,
    // completed, or not handled.
    [[nodiscard]] virtual actions::operation::RunResult run_operation_checked(
        actions::ActionClass action_class, const actions::action::EncodedAction& action);
    [[nodiscard]] virtual actions::operation::BeginResult begin_operation(
        const actions::operation::OperationId& id, actions::ActionClass action_class,
        const actions::action::EncodedAction& action) {
        (void)id, (void)action_class, (void)action;
        return actions::operation::BeginResult::not_handled();
    }
    [[nodiscard]] virtual actions::operation::BeginResult begin_operation_plain(
        const actions::operation::OperationId& id, actions::ActionClass action_class,
        const actions::action::EncodedAction& action) {
        return begin_operation(id, action_class, action);
    }
    // Nothing while the operation is still running or is not this widget's.
    [[nodiscard]] virtual std::optional<actions::operation::OperationOutcome> poll_operation(
        const actions::operation::OperationId& id, bool cancel) {
        (void)id, (void)cancel;
        return std::nullopt;
    }

    // ---- frames
    // True when the next frame should come even without a repaint (animation,
    // state that changes by itself). Default: any child's answer.
    [[nodiscard]] virtual bool wants_animation_frame();
    // The earliest time at which the widget wants a frame. Default: the
    // earliest of the children's.
    [[nodiscard]] virtual std::optional<Deadline> next_deadline();
    [[nodiscard]] virtual bool needs_repaint() const { return false; }
    // Appends the rectangles to redraw.
    virtual void flush_invalidation(std::vector<Rect>& rects) { (void)rects; }
    virtual void clear_repaint() {}
    virtual void draw_frame(DrawContext& context) { draw(context); }
};

}  // namespace vorn::ui::widget
