#pragma once
// The accessibility tree on the desktop: publishes a widget's AccessNode tree
// to AT-SPI (through ATK objects and the ATK bridge), so screen readers such
// as Orca reach the application as they reach a GTK one.
//
// Everything here runs on the UI thread: the runner publishes the tree after
// a frame and dispatches the bus's requests each loop turn; requests that act
// (an action, a new text, a focus) come back through `Hooks::perform`, which
// runs the widget's semantic action rules.
//
// Desktop toolkits build their accessible objects only while assistive
// technology is on (the accessibility bus launcher's status on the session
// bus); so does this: while it is off no tree is built or published, and
// when it turns on the current tree is published at once.
//
// One export per process: ATK has a single root object per process.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/ui/a11y.hpp"
#include "vorn/ui/geometry.hpp"

namespace vorn::ui::atspi {

struct Hooks {
    // Runs a semantic action on the node with the semantic id; answers
    // whether it was handled.
    std::function<bool(std::string_view id, const a11y::SemanticAction& action)> perform;
    // Where the window's logical origin lies on the screen (0, 0 headless).
    std::function<Point()> screen_origin;
    // The widget's tree now, asked for when assistive technology turns on.
    std::function<std::optional<a11y::AccessNode>()> tree;
};

class Export {
public:
    // Nothing, with one log line saying why, when there is no desktop session
    // bus, when NO_AT_BRIDGE=1 asks for none, or when the accessibility bus
    // cannot be reached.
    [[nodiscard]] static std::unique_ptr<Export> start(std::string application_name, Hooks hooks);
    ~Export();
    Export(const Export&) = delete;
    Export& operator=(const Export&) = delete;

    // Whether assistive technology is on: only then is a tree worth building
    // for `publish`. Always on when only an accessibility bus is given
    // (AT_SPI_BUS_ADDRESS), since then no status can be read.
    [[nodiscard]] bool enabled() const;

    // The tree after a frame, the same the automation bridge's `tree` shows.
    // Ignored while assistive technology is off.
    // A tree equal to the last published one costs one comparison and does
    // nothing else; a changed one updates the exported objects in place and
    // raises the events for what changed. Answers whether anything changed.
    bool publish(std::optional<a11y::AccessNode> tree);

    // Handles whatever the buses brought, without waiting.
    void dispatch();
    // A descriptor that becomes readable when `dispatch` has work.
    [[nodiscard]] int poll_fd() const;
    // How long a loop that cannot wait on `poll_fd` (the window's) may sleep:
    // `cap` while no client talks to us, a few milliseconds while one does,
    // since a screen reader asks one question at a time and waits for each.
    [[nodiscard]] int wait_cap_ms(int cap) const;

    struct State;

private:
    explicit Export(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vorn::ui::atspi
