/*
 * Checks what the application hands to the launcher: the descriptor with its callbacks, the
 * registered action kind and the widgets its two factories build. The context factory depends on
 * the sample switch in the environment and on the review state in the context, so the tests set
 * the switch before they call it. Without the switch only the two flap states have an effect; with
 * it the sample workspace also opens the requested screen. The last test carries a flap state
 * through to the first layout, where it is used up.
 */
#include "app/launch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/ondrel_app.hpp"
#include "paths.hpp"
#include "vorn/ui/layout.hpp"
#include "vorn/ui/persist.hpp"

namespace ondrel::app {
namespace {

using vorn::ui::launch::LaunchContext;
using vorn::ui::launch::LaunchDescriptor;

// Tells whether a callback holds exactly this function. A lambda that merely calls the function
// has another type, so target would give null and the answer would be false.
template <typename Function, typename Signature>
bool holds_function(const std::function<Signature>& callback, Function* function) {
    // The template keyword is required because the type of callback depends on a template
    // parameter.
    const auto* target = callback.template target<Function*>();
    return target != nullptr && *target == function;
}

// The reference points into the object owned by the widget, so the caller has to keep the widget,
// or the result that holds it, alive while using it.
OndrelApp& root(const std::unique_ptr<vorn::ui::widget::Widget>& widget) {
    auto* app = dynamic_cast<OndrelApp*>(widget.get());
    EXPECT_NE(app, nullptr);
    return *app;
}

TEST(Launch, DescriptorIsFilledCompletely) {
    const LaunchDescriptor d = launch_descriptor();
    EXPECT_EQ(d.app_id, "org.ondrel.Ondrel");
    EXPECT_TRUE(d.document_roots.empty());
    EXPECT_TRUE(d.required_env.empty());
    EXPECT_TRUE(d.operation_kinds.empty());
    EXPECT_TRUE(d.default_args.empty());
    // Compared as a list, so the order of the states counts as well as their names.
    EXPECT_EQ(d.review_states,
              (std::vector<std::string>{"narrow", "narrow-open", "form", "form-vorn", "session-ssh", "session-vnc",
                                        "session-rdp", "session-vorn", "session-connecting", "session-failed",
                                        "confirm-connect", "confirm-delete", "confirm-ssh-trust"}));
    // None of these optional fields may be set; the disjunction is true as soon as one of them is.
    EXPECT_FALSE(d.window_title || d.min_window_size || d.max_frame_rate || d.theme);
    EXPECT_TRUE(holds_function(d.create_default, &create_default_app));
    EXPECT_FALSE(d.on_first_frame || d.on_exit);
    EXPECT_TRUE(holds_function(d.create_for_context, &create_for_context));
    EXPECT_FALSE(d.prepare_document);
    EXPECT_TRUE(holds_function(d.register_actions, &register_actions));
    EXPECT_FALSE(d.reload_interval || d.save_delay || d.default_scale || d.log_level);
    EXPECT_TRUE(holds_function(d.window_size, &default_window_size));
    EXPECT_TRUE(holds_function(d.can_close, &launch_answer_true));
    EXPECT_TRUE(holds_function(d.persist_open, &vorn::ui::persist::open));
    EXPECT_EQ(d.resizable, 1);
    EXPECT_EQ(d.start_fullscreen, 0);
    EXPECT_EQ(d.high_dpi, 1);
    EXPECT_EQ(d.persist_document, 1);
}

TEST(Launch, FixedCallbackAnswers) {
    EXPECT_EQ(default_window_size(), (std::pair<std::int32_t, std::int32_t>{1280, 800}));
    EXPECT_TRUE(launch_answer_true());
}

TEST(Launch, RegistersOnlyTheActionDecoder) {
    vorn::ui::app::App application("org.ondrel.Ondrel");
    register_actions(application);
    // Operations are not registered here, which agrees with the empty operation_kinds of the
    // descriptor.
    EXPECT_EQ(application.action_registry().kinds(), std::vector<std::string>{"ondrel.action"});
}

TEST(Launch, OnlyTheExactSampleSwitchBuildsTheSampleWorkspace) {
    struct Case {
        std::optional<std::string> value;
        bool sample;
    };
    // The value is compared as a whole: "01" and a "1" with a blank before or after it do not
    // count, nor does "true".
    const Case cases[] = {
        {std::nullopt, false}, {"", false}, {"0", false},  {"01", false},
        {"1 ", false},         {" 1", false}, {"true", false}, {"1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        testing::ScopedEnv env(sample_switch, c.value);
        EXPECT_EQ(sample_requested(), c.sample);
        // The context names no review state, so the switch alone decides between the empty and the
        // sample lists.
        const auto made = create_for_context(LaunchContext{});
        EXPECT_FALSE(made.window_title);
        const OndrelApp& app = root(made.widget);
        EXPECT_EQ(app.connections.size(), c.sample ? 8u : 0u);
        EXPECT_EQ(app.devices.size(), c.sample ? 4u : 0u);
    }
}

TEST(Launch, PlainFactoryIgnoresTheSampleSwitch) {
    // Set to the one value that would give sample lists in the context factory, so empty lists
    // show that this factory does not look at it.
    testing::ScopedEnv env(sample_switch, "1");
    const auto widget = create_default_app();
    const OndrelApp& app = root(widget);
    EXPECT_TRUE(app.connections.empty());
    EXPECT_FALSE(app.pending_flap);
    EXPECT_TRUE(app.screen.is<Screen::List>());
}

TEST(Launch, OnlyTheTwoFlapStatesActInTheNormalApplication) {
    struct Case {
        std::optional<std::string> name;
        std::optional<FlapOpen> flap;
    };
    // Names must match exactly, including case and length. States such as form or session-rdp
    // appear in the descriptor but change nothing here, because they need the sample workspace.
    const Case cases[] = {
        {"narrow", FlapOpen::Closed},  {"narrow-open", FlapOpen::Open}, {std::nullopt, std::nullopt},
        {"", std::nullopt},            {"Narrow", std::nullopt},        {"NARROW-OPEN", std::nullopt},
        {"narrow ", std::nullopt},     {"narrow-opened", std::nullopt}, {"form", std::nullopt},
        {"session-rdp", std::nullopt}, {"confirm-delete", std::nullopt},
    };
    // Keeps a switch set in the surrounding environment from changing the outcome.
    testing::ScopedEnv env(sample_switch, std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or("(absent)"));
        const auto made = create_for_context(LaunchContext{c.name});
        const OndrelApp& app = root(made.widget);
        EXPECT_EQ(app.pending_flap, c.flap);
        EXPECT_TRUE(app.screen.is<Screen::List>());
        EXPECT_FALSE(app.session);
        EXPECT_FALSE(app.confirmation);
    }
}

TEST(Launch, SampleWorkspaceTakesBothTheFlapAndTheScreen) {
    testing::ScopedEnv env(sample_switch, "1");
    {
        const auto made = create_for_context(LaunchContext{"narrow-open"});
        const OndrelApp& app = root(made.widget);
        EXPECT_EQ(app.pending_flap, FlapOpen::Open);
        EXPECT_TRUE(app.screen.is<Screen::List>());
    }
    {
        // A screen state leaves the flap undecided, just as the flap state above leaves the screen
        // on the list.
        const auto made = create_for_context(LaunchContext{"session-failed"});
        const OndrelApp& app = root(made.widget);
        EXPECT_FALSE(app.pending_flap);
        EXPECT_TRUE(app.screen.is<Screen::Session>());
    }
}

// The first layout takes the flap the review state asked for, whatever the
// window's width would choose.
TEST(Launch, FlapStatesHoldAtTheFirstLayout) {
    struct Case {
        const char* state;
        float width;
        FlapOpen open;
        double position;
    };
    // The narrow window is paired with an open flap and the wide one with a closed flap, so width
    // and request pull in different directions.
    const Case cases[] = {
        {"narrow-open", 600.0f, FlapOpen::Open, 1.0},
        {"narrow", 1280.0f, FlapOpen::Closed, 0.0},
    };
    testing::ScopedEnv env(sample_switch, std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const auto made = create_for_context(LaunchContext{c.state});
        OndrelApp& app = root(made.widget);
        vorn::ui::layout::LayoutTree tree;
        vorn::ui::widget::NodeWidgetMap widgets;
        // The order matters: the node has to exist before the tree can be computed, and the app
        // applies a tree that already has its sizes.
        const auto node = app.create_layout_node(tree, widgets);
        ASSERT_TRUE(tree.compute_layout(node, c.width, 800.0f));
        app.apply_layout(tree, node, 0.0, 0.0);
        EXPECT_EQ(app.nav_flap.open, c.open);
        // The flap is at its end position after this one layout, with no movement towards it.
        EXPECT_EQ(app.nav_flap.position, c.position);
        // The request has been used up, so it cannot act on a later layout again.
        EXPECT_FALSE(app.pending_flap);
    }
}

}  // namespace
}  // namespace ondrel::app
