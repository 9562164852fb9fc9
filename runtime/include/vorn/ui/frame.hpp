#pragma once
// Per-frame values the runner hands to a draw and that widgets with their own
// animation (the text input's caret) read.

#include <chrono>

namespace vorn::ui::frame {

struct FrameContext {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

}  // namespace vorn::ui::frame
