#pragma once
// The application's single root object. The runtime holds it as its widget
// and calls every operation on its UI thread; the object owns every state
// the views share and the one live session. Its behaviour is spread over one
// file per concern:
//
//   app/ondrel_app.cpp       construction, text inputs, focus, the form filter
//   app/session_control.cpp  connect, end of a session, session queries
//   app/host_bridge.cpp      host effects and device-session events
//   app/messages.cpp         UI messages and confirmations
//   app/operations.cpp       the action framework's begin, run and poll
//   app/widget.cpp           the widget interface, document sync, layout
//   app/sample.cpp           the sample workspace and review states
//   views/*.cpp              drawing, input and accessibility

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/live_session.hpp"
#include "app/ui_records.hpp"
#include "model/connection_form.hpp"
#include "model/connection_profile.hpp"
#include "ssh/host_key_problem.hpp"
#include "uuid/uuid.hpp"
#include "views/access_rows.hpp"
#include "views/list_index.hpp"
#include "vorn/ui/action_host.hpp"
#include "vorn/ui/host.hpp"
#include "vorn/ui/host_bridge.hpp"
#include "vorn/ui/scene.hpp"
#include "vorn/ui/widget.hpp"
#include "vorn/ui/widget/nav_split.hpp"
#include "vorn/ui/widget/text_input.hpp"
#include "vorn/ui/widget/tooltip.hpp"

namespace ondrel::app {

// The screen shown.
struct Screen {
    struct NewForm { friend bool operator==(const NewForm&, const NewForm&) = default; };
    struct EditForm {
        uuid::Uuid id;
        friend bool operator==(const EditForm&, const EditForm&) = default;
    };
    struct List { friend bool operator==(const List&, const List&) = default; };
    struct Session {
        uuid::Uuid id;
        friend bool operator==(const Session&, const Session&) = default;
    };
    using Value = std::variant<NewForm, EditForm, List, Session>;

    Value value = List{};

    template <typename T>
    [[nodiscard]] bool is() const { return std::holds_alternative<T>(value); }
    template <typename T>
    [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value); }
    [[nodiscard]] bool is_form() const { return is<NewForm>() || is<EditForm>(); }

    friend bool operator==(const Screen&, const Screen&) = default;
};

// Which form problems may be shown.
struct FormTouched {
    bool show_all = false;
    bool name_touched = false;
    bool host_touched = false;
    bool port_touched = false;
    friend bool operator==(const FormTouched&, const FormTouched&) = default;
};

// A device the form offers for the Vorn device kind.
struct DiscoveredDevice {
    std::string display_name;
    std::string endpoint_id;
    bool online = false;
    friend bool operator==(const DiscoveredDevice&, const DiscoveredDevice&) = default;
};

// Layout numbers of the connection list, rewritten by the list drawing
// whenever the text scale changes.
struct ListMetrics {
    double list_top = 124.0;  // first row's offset below the object's top
    double text_scale = 1.0;
    double title_height = 38.0;
    double detail_height = 17.75;
    double button_height = 32.0;
    double action_button_width = 100.0;
    double edit_button_width = 76.0;
    double text_height = 72.0;
    double row_height = 72.0;
    double stacked_row_height = 116.0;
    friend bool operator==(const ListMetrics&, const ListMetrics&) = default;
};

struct ListScroll {
    double offset = 0.0;
    double max = 0.0;
    friend bool operator==(const ListScroll&, const ListScroll&) = default;
};

using FlapOpen = vorn::ui::widget::nav_split::OpenState;

// The flap's target position for its state (1.0 open, 0.0 closed).
[[nodiscard]] double flap_target(const vorn::ui::widget::nav_split::FlapState& flap);
// Snaps the flap's position to its target.
void resolve_flap_target(vorn::ui::widget::nav_split::FlapState& flap);

// Whether messages beginning with "Name is required", "Host is required" or
// "Vorn device node must…", or "Port" may be shown for these touched flags.
[[nodiscard]] std::vector<std::string> filter_form_messages(std::vector<std::string> messages,
                                                            const FormTouched& touched);

struct SessionPanel;

class OndrelApp final : public vorn::ui::widget::Widget, public vorn::ui::host_bridge::HostBridge {
public:
    using Clock = std::chrono::steady_clock;
    using TextInput = vorn::ui::widget::text_input::TextInput;
    using Document = vorn::ui::doc::Document;

    // ---- construction (app/ondrel_app.cpp)
    [[nodiscard]] static OndrelApp create();  // `OndrelApp::new`
    [[nodiscard]] static OndrelApp from_lists(ConnectionList connections, std::vector<DiscoveredDevice> devices);
    // The sample workspace (app/sample.cpp).
    [[nodiscard]] static OndrelApp sample();

    OndrelApp(OndrelApp&&) = default;
    OndrelApp& operator=(OndrelApp&&) = default;
    ~OndrelApp() override = default;

    // ---- text inputs and focus (app/ondrel_app.cpp)
    [[nodiscard]] TextInput& text_input(FormField field) { return inputs[static_cast<std::size_t>(field)]; }
    [[nodiscard]] const TextInput& text_input(FormField field) const {
        return inputs[static_cast<std::size_t>(field)];
    }
    // The state's text that the field's input mirrors.
    [[nodiscard]] std::string& mirrored_text(FormField field);
    void focus_field(FormField field);
    void blur_field();
    void push_texts_to_inputs();
    void reset_inputs();
    void close_flap_if_narrow();
    [[nodiscard]] std::vector<std::string> visible_form_problems() const;

    // ---- session control (app/session_control.cpp)
    void request_connect(const uuid::Uuid& id);
    void connect(const uuid::Uuid& id);
    void end_session();
    [[nodiscard]] std::optional<ssh::HostKeyProblem> pending_host_key_problem(const uuid::Uuid& id) const;
    [[nodiscard]] rfb::VncSession* connected_vnc_session();

    // ---- host bridge (app/host_bridge.cpp)
    [[nodiscard]] std::vector<vorn::ui::host::HostEffect> take_effects() override;
    void on_host_event(const vorn::ui::host::HostEvent& event) override;
    void push_device_input(vorn::ui::host::DeviceInputEvent input);

    // ---- messages and confirmations (app/messages.cpp)
    void update(const UiMessage& message, Document& document);
    void request_delete(const uuid::Uuid& id);

    // ---- sample workspace and review states (app/sample.cpp)
    void apply_review_state(std::string_view name);
    void apply_sample_screen(std::string_view name);
    void preview_session(ConnectionKind kind, SessionStatus status);
    [[nodiscard]] std::optional<uuid::Uuid> first_connection_of_kind(ConnectionKind kind) const;

    // ---- drawing (views/)
    void push_hit_region(vorn::ui::Rect rect, UiMessage message);
    [[nodiscard]] std::optional<vorn::ui::Rect> hit_rect_for(const UiMessage& message) const;
    void scroll_row_into_view(std::size_t row, std::size_t row_count);
    // Raise after every change of `connections` made in place (a favourite,
    // a presence, an edited profile): the list drawing keeps its rows and
    // counts while the list's buffer, size and this revision stay the same.
    std::uint64_t connections_revision = 0;
    ListIndex list_index;
    // The list's accessibility rows from the last tree (views/accessibility.cpp).
    AccessRows access_rows;

    // ---- session view (views/session_view.cpp)
    // Paints the status panel of a session that is not connected, with its buttons' regions.
    void draw_session_panel(vorn::ui::widget::DrawContext& context, const SessionPanel& panel);
    // The status the last frame drew, and the session (by generation) it
    // belonged to: a session's worker may change its status at any time,
    // and the tree and the clicks go by what the user saw.
    struct DrawnSession {
        std::uint64_t generation = 0;
        std::optional<SessionStatus> status;
    };
    std::optional<DrawnSession> drawn_session;
    // The session screen's profile, which its drawing, its tree and its
    // presence look up every frame: tried first where it was found last.
    [[nodiscard]] const ConnectionProfile* find_shown_connection(const uuid::Uuid& id) const;
    [[nodiscard]] ConnectionProfile* find_shown_connection(const uuid::Uuid& id);
    mutable std::size_t shown_connection_at = 0;
    // The status as the last frame showed it; the live one while no frame
    // has shown this session.
    [[nodiscard]] std::optional<SessionStatus> shown_session_status() const;
    // Whether the session screen shows a status the session has left.
    [[nodiscard]] bool session_status_unshown() const;

    // ---- input (views/input.cpp)
    [[nodiscard]] std::optional<std::pair<std::uint16_t, std::uint16_t>> framebuffer_point(vorn::ui::Point p);
    void send_vnc_pointer(vorn::ui::Point p);
    [[nodiscard]] std::optional<vorn::ui::Point> device_point(vorn::ui::Point p) const;
    bool route_to_focused_input(const vorn::ui::event::Event& event, const vorn::ui::event::EventContext& context,
                                Document& document, vorn::ui::widget::RuntimeContext& runtime);
    // Keys whose press went to a device session, as (session id, Linux key
    // code): only their releases go to the device, so that it never gets a
    // release whose press it did not see.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> device_keys_down;

    // ---- the runtime's widget (app/widget.cpp, views/ for draw, input and accessibility)
    [[nodiscard]] std::string_view type_name() const override { return "ondrel::app::OndrelApp"; }
    [[nodiscard]] vorn::ui::host_bridge::HostBridge* host_bridge() override { return this; }
    void sync_document(Document& document) override;
    [[nodiscard]] vorn::ui::layout::NodeId create_layout_node(vorn::ui::layout::LayoutTree& tree,
                                                              vorn::ui::widget::NodeWidgetMap& widgets) override;
    void apply_layout(const vorn::ui::layout::LayoutTree& tree, vorn::ui::layout::NodeId node, double offset_x,
                      double offset_y) override;
    void draw(vorn::ui::widget::DrawContext& context) override;
    void handle_event(const vorn::ui::event::Event& event, vorn::ui::event::EventContext& context,
                      Document& document, vorn::ui::widget::RuntimeContext& runtime) override;
    void for_each_child(const vorn::ui::widget::ChildVisitor& visitor) override { (void)visitor; }
    [[nodiscard]] std::vector<std::string> operation_kinds() const override;
    [[nodiscard]] std::set<std::string> operation_registry() override;
    [[nodiscard]] std::string_view debug_name() const override { return "OndrelApp"; }
    [[nodiscard]] vorn::ui::Rect bounds() const override { return this->bounds_; }
    [[nodiscard]] std::optional<vorn::ui::a11y::AccessNode> accessibility_tree() override;
    [[nodiscard]] bool perform_semantic_action(std::string_view id, const vorn::ui::a11y::SemanticAction& action,
                                               Document& document) override;
    [[nodiscard]] std::vector<vorn::ui::widget::SemanticBinding> semantic_action_bindings() override;
    [[nodiscard]] bool has_semantic_actions() override;
    void set_reduced_motion(bool reduced) override;
    [[nodiscard]] bool is_loading() const override { return !loaded; }
    [[nodiscard]] std::vector<vorn::actions::resource::Resource> context_resources(
        const Document& document) override;
    [[nodiscard]] std::optional<vorn::ui::action_host::ActionReport> take_action_report() override;
    [[nodiscard]] std::expected<bool, std::string> run_operation(
        vorn::actions::ActionClass action_class, const vorn::actions::action::EncodedAction& action) override;
    [[nodiscard]] vorn::actions::operation::BeginResult begin_operation(
        const vorn::actions::operation::OperationId& id, vorn::actions::ActionClass action_class,
        const vorn::actions::action::EncodedAction& action) override;
    [[nodiscard]] std::optional<vorn::actions::operation::OperationOutcome> poll_operation(
        const vorn::actions::operation::OperationId& id, bool cancel) override;
    [[nodiscard]] bool wants_animation_frame() override;
    [[nodiscard]] std::optional<vorn::ui::widget::Deadline> next_deadline() override { return std::nullopt; }
    [[nodiscard]] bool needs_repaint() const override { return repaint; }
    void flush_invalidation(std::vector<vorn::ui::Rect>& rects) override;
    void clear_repaint() override { repaint = false; }

    // ---- state, in this order; initial values as `from_lists` sets them.
    // The field holding the object's rectangle is `bounds_` because
    // `bounds()` is the widget's query of it.
    std::array<TextInput, form_field_count> inputs;
    std::optional<vorn::ui::Rect> session_rect;
    std::optional<double> list_metrics_scale;
    std::optional<PendingOperation> pending_operation;
    std::optional<LiveSession> session;
    ConnectionList connections;
    std::string search_query;
    ConnectionForm form;
    std::vector<DiscoveredDevice> devices;
    std::vector<vorn::ui::host::HostEffect> host_effects;
    std::vector<HitRegion> hit_regions;
    vorn::ui::action_host::ActionHost action_host;
    std::optional<std::string> notice;
    vorn::ui::widget::tooltip::TooltipHost tooltips;
    std::optional<Confirmation> confirmation;
    Clock::time_point last_frame = Clock::now();
    vorn::ui::widget::nav_split::FlapState nav_flap;
    std::optional<vorn::ui::scene::Image> session_image;
    std::uint64_t session_generation = 0;
    std::uint64_t host_request_id = 1;
    vorn::ui::Rect bounds_;
    vorn::ui::Point pointer;
    ListScroll list_scroll;
    ListMetrics list_metrics;
    FormTouched form_touched;
    std::optional<uuid::Uuid> selection;
    std::optional<uuid::Uuid> session_target;
    bool scale_to_fit = true;
    bool fullscreen = false;
    bool stacked_rows = false;
    bool repaint = true;
    bool loaded = false;
    bool narrow = false;
    bool reduced_motion = false;
    std::optional<FlapOpen> pending_flap;  // Closed or Open; none when nothing is asked
    Screen screen;
    std::optional<FormField> focused_field;
    std::uint8_t vnc_buttons = 0;  // bit 0 primary, bit 1 middle, bit 2 secondary

private:
    OndrelApp() = default;
};

}  // namespace ondrel::app
