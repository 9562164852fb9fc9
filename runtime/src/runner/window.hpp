#pragma once
// The SDL2 window: opening it on a real display (never SDL's silent
// off-screen fallback), presenting rendered frames, and translating SDL's
// events into the runtime's input records.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/ui/event.hpp"
#include "vorn/ui/geometry.hpp"
#include "vorn/ui/render.hpp"

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

namespace vorn::ui::runner {

struct WindowConfig {
    std::string title;
    std::uint32_t width = 0;   // logical pixels
    std::uint32_t height = 0;  // logical pixels
    bool resizable = true;
    bool fullscreen = false;
    bool high_dpi = true;
    std::optional<std::pair<std::int32_t, std::int32_t>> min_size;
};

// An input event with the modifiers held when it happened.
struct InputEvent {
    event::Event event;
    event::Modifiers modifiers;
};
struct CloseRequested {};
// Size or pixel density changed, or the picture was lost.
struct NeedsLayout {};
struct NeedsRedraw {};
// Another client destroyed the window (an X client killing it, for one);
// nothing can be shown any more.
struct WindowGone {};
using WindowEvent = std::variant<InputEvent, CloseRequested, NeedsLayout, NeedsRedraw, WindowGone>;

class Window {
public:
    // Fails with a sentence naming DISPLAY and --headless when no display
    // can be reached.
    [[nodiscard]] static std::expected<Window, std::string> open(const WindowConfig& config);
    ~Window();
    Window(Window&&) noexcept;
    Window& operator=(Window&&) noexcept;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // ---- queries
    Size logical_size() const;
    // Physical pixels per logical pixel, from the window's pixel size.
    double scale_factor() const;
    // The display's refresh rate in Hz (60 when the display reports none).
    int refresh_rate() const;
    std::uint32_t window_id() const;

    // ---- changes
    // Copies the damaged rectangles of a rendered frame into the window (the
    // whole frame into a window surface that has not shown one yet).
    [[nodiscard]] std::expected<void, std::string> present(const render::FrameView& frame);
    // Waits up to `timeout_ms` for the first event, then takes every pending
    // one without waiting.
    std::vector<WindowEvent> wait_events(int timeout_ms);

private:
    explicit Window(SDL_Window* window);
    void translate(const SDL_Event& event, const SDL_Event* next, bool& consumed_next,
                   std::vector<WindowEvent>& out);

    SDL_Window* window_ = nullptr;
    std::optional<Point> last_pointer_;  // physical pixels
    bool gone_reported_ = false;
    // The window surface the last frame went to, and its size.
    const SDL_Surface* presented_surface_ = nullptr;
    std::pair<int, int> presented_size_{0, 0};
};

}  // namespace vorn::ui::runner
