#pragma once
// A small root widget for driving the runner in tests: it keeps a list of
// items in the document (root map "items", name → true), offers actions of
// all three classes, describes itself to accessibility, shows what was typed
// and talks to the device host.
//
// Drawing is a function of state only (no clock, no caret), so two runs of
// the same state give the same pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn/ui/host_bridge.hpp"
#include "vorn/ui/launch.hpp"
#include "vorn/ui/widget.hpp"

namespace runner_test {

inline constexpr const char* action_kind = "test.action";
inline constexpr const char* operation_kind = "test.operation";
// Polls a "slow" operation needs before it succeeds.
inline constexpr int slow_operation_polls = 5;
// Frames that "test.redraw" asks for, each from inside the draw before it.
inline constexpr int chained_redraws = 30;

class TestWidget final : public vorn::ui::widget::Widget, public vorn::ui::host_bridge::HostBridge {
public:
    explicit TestWidget(std::optional<std::string> review_state);

    std::string_view type_name() const override { return "runner_test::TestWidget"; }
    vorn::ui::host_bridge::HostBridge* host_bridge() override { return this; }
    void sync_document(vorn::ui::doc::Document& document) override;
    void apply_layout(const vorn::ui::layout::LayoutTree& tree, vorn::ui::layout::NodeId node, double offset_x,
                      double offset_y) override;
    void draw(vorn::ui::widget::DrawContext& context) override;
    void handle_event(const vorn::ui::event::Event& event, vorn::ui::event::EventContext& context,
                      vorn::ui::doc::Document& document, vorn::ui::widget::RuntimeContext& runtime) override;
    std::vector<std::string> operation_kinds() const override { return {operation_kind}; }
    vorn::ui::Rect bounds() const override { return bounds_; }
    std::optional<vorn::ui::a11y::AccessNode> accessibility_tree() override;
    bool perform_semantic_action(std::string_view id, const vorn::ui::a11y::SemanticAction& action,
                                 vorn::ui::doc::Document& document) override;
    bool is_loading() const override { return !loaded_; }
    std::vector<vorn::actions::resource::Resource> context_resources(const vorn::ui::doc::Document& document) override;
    std::expected<bool, std::string> run_operation(vorn::actions::ActionClass action_class,
                                                   const vorn::actions::action::EncodedAction& action) override;
    vorn::actions::operation::BeginResult begin_operation(const vorn::actions::operation::OperationId& id,
                                                          vorn::actions::ActionClass action_class,
                                                          const vorn::actions::action::EncodedAction& action) override;
    std::optional<vorn::actions::operation::OperationOutcome> poll_operation(
        const vorn::actions::operation::OperationId& id, bool cancel) override;
    bool wants_animation_frame() override { return pending_.has_value(); }
    bool needs_repaint() const override { return repaint_; }
    void flush_invalidation(std::vector<vorn::ui::Rect>& rects) override {
        if (repaint_) rects.push_back(bounds_);
    }
    void clear_repaint() override { repaint_ = false; }

    std::vector<vorn::ui::host::HostEffect> take_effects() override;
    void on_host_event(const vorn::ui::host::HostEvent& event) override;

private:
    struct Pending {
        vorn::actions::operation::OperationId id;
        int polls = 0;
        // Ignores cancel and settles only once "test.release" was activated.
        bool held = false;
    };

    std::optional<std::string> review_state_;
    std::vector<std::string> items_;
    std::string typed_;
    std::string device_state_ = "none";
    std::uint64_t next_request_ = 1;
    std::vector<vorn::ui::host::HostEffect> effects_;
    std::optional<Pending> pending_;
    bool released_ = false;
    int views_shown_ = 0;
    int presses_ = 0;
    int redraws_left_ = 0;
    bool loaded_ = false;
    bool repaint_ = true;
    vorn::ui::Rect bounds_;
};

// Adds the item `name` to the document's "items" map.
void register_actions(vorn::ui::app::App& app);

// The descriptor of the test application; the document is the test
// process's own (XDG_DATA_HOME).
vorn::ui::launch::LaunchDescriptor descriptor();

}  // namespace runner_test
