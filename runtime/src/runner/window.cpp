#include "runner/window.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <fmt/format.h>
#include <string_view>
#include <utility>

#include "runner/sdl_keys.hpp"

namespace vorn::ui::runner {
namespace {

bool env_present(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// SDL falls back to these without a word when no display answers; a window
// there is invisible, so the runner refuses them.
bool is_real_display_driver(std::string_view driver) { return driver == "x11" || driver == "wayland"; }

std::string no_display_error(std::string_view detail) {
    return fmt::format(
        "cannot open a window: {}; set DISPLAY to a running X server (or WAYLAND_DISPLAY), or run with --headless",
        detail);
}

event::PointerButtonEvent button_event(const SDL_MouseButtonEvent& button) {
    event::PointerButtonEvent out;
    switch (button.button) {
        case SDL_BUTTON_LEFT: out.button = event::PointerButton::Primary; break;
        case SDL_BUTTON_RIGHT: out.button = event::PointerButton::Secondary; break;
        case SDL_BUTTON_MIDDLE: out.button = event::PointerButton::Middle; break;
        default:
            out.button = event::PointerButton::Other;
            out.other_number = button.button;
            break;
    }
    out.state = button.state == SDL_PRESSED ? event::KeyState::Pressed : event::KeyState::Released;
    return out;
}

// The X window of the runner's one window, and whether another client
// destroyed it. Xlib's error handler is a plain function for the whole
// process, so what it needs lives here.
std::atomic<unsigned long> g_x11_window{0};
std::atomic<bool> g_x11_window_gone{false};
XErrorHandler g_previous_x11_handler = nullptr;

// Requests that still name the window after another client destroyed it
// fail (until SDL has closed the display); that ends the window, not the
// process, as Xlib's own handler would. Other errors go to that handler.
extern "C" int on_x11_error(Display* display, XErrorEvent* error) {
    const unsigned long window = g_x11_window.load();
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && window != 0 &&
        error->resourceid == window) {
        g_x11_window_gone = true;
        return 0;
    }
    return g_previous_x11_handler != nullptr ? g_previous_x11_handler(display, error) : 0;
}

// Installed before SDL opens the display: SDL keeps the handler it finds,
// calls it from its own and puts it back when it closes the display, so it
// holds for every X connection SDL makes, to the end.
void install_x11_error_handler() {
    static const bool installed = [] {
        g_previous_x11_handler = XSetErrorHandler(on_x11_error);
        return true;
    }();
    (void)installed;
}

// Watches the X window behind `window` for its destruction by others.
void watch_x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    g_x11_window = info.info.x11.window;
    g_x11_window_gone = false;
    // DestroyNotify reaches us only among the raw window-system events.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

}  // namespace

std::expected<Window, std::string> Window::open(const WindowConfig& config) {
    if (!env_present("DISPLAY") && !env_present("WAYLAND_DISPLAY")) {
        return std::unexpected(no_display_error("DISPLAY is not set"));
    }
    // The runner handles SIGINT and SIGTERM itself, so the document is saved.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Frames are drawn by cairo on the CPU; copying them through the native
    // framebuffer (XShm) avoids starting an OpenGL driver just to blit.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    install_x11_error_handler();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return std::unexpected(no_display_error(fmt::format("the display did not answer ({})", SDL_GetError())));
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || !is_real_display_driver(driver)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::unexpected(no_display_error(
            fmt::format("SDL found no display and chose the \"{}\" driver", driver ? driver : "none")));
    }
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (config.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          static_cast<int>(config.width), static_cast<int>(config.height), flags);
    if (window == nullptr) {
        std::string error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::unexpected(no_display_error(fmt::format("the window could not be created ({})", error)));
    }
    if (config.min_size) SDL_SetWindowMinimumSize(window, config.min_size->first, config.min_size->second);
    SDL_StartTextInput();
    watch_x11_window(window);
    return Window(window);
}

Window::Window(SDL_Window* window) : window_(window) {}

Window::~Window() {
    if (window_ != nullptr) {
        // Destroying a window another client destroyed already fails in
        // the X server; the error handler takes that answer in.
        SDL_DestroyWindow(window_);
        // SDL_Quit also closes SDL's D-Bus connection, which the video
        // subsystem opens on its own.
        SDL_Quit();
    }
}

Window::Window(Window&& other) noexcept
    : window_(std::exchange(other.window_, nullptr)),
      last_pointer_(other.last_pointer_),
      presented_surface_(std::exchange(other.presented_surface_, nullptr)),
      presented_size_(other.presented_size_) {}

Window& Window::operator=(Window&& other) noexcept {
    std::swap(window_, other.window_);
    std::swap(last_pointer_, other.last_pointer_);
    std::swap(presented_surface_, other.presented_surface_);
    std::swap(presented_size_, other.presented_size_);
    return *this;
}

Size Window::logical_size() const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return Size{static_cast<double>(w), static_cast<double>(h)};
}

double Window::scale_factor() const {
    int w = 0;
    int h = 0;
    int pw = 0;
    int ph = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    if (w <= 0 || pw <= 0) return 1.0;
    return static_cast<double>(pw) / static_cast<double>(w);
}

int Window::refresh_rate() const {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
        return mode.refresh_rate;
    }
    return 60;
}

std::uint32_t Window::window_id() const { return SDL_GetWindowID(window_); }

std::expected<void, std::string> Window::present(const render::FrameView& frame) {
    if (frame.pixels.empty() || frame.damage.empty()) return {};
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) return std::unexpected(fmt::format("no window surface: {}", SDL_GetError()));
    // The renderer's buffer is ARGB8888 in native order; SDL converts to
    // whatever the window surface holds. The cast drops const for SDL's
    // signature only: a blit source is never written.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(frame.pixels.data()), frame.width, frame.height, 32, frame.stride,
        SDL_PIXELFORMAT_ARGB8888);
    if (source == nullptr) return std::unexpected(fmt::format("cannot wrap the frame: {}", SDL_GetError()));
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    // A window surface SDL made anew (after a resize) holds nothing yet, so
    // it gets the whole frame, whatever the renderer drew again.
    const bool fresh = target != presented_surface_ || target->w != presented_size_.first ||
                       target->h != presented_size_.second;
    std::vector<SDL_Rect> rects;
    if (fresh) {
        rects.push_back(SDL_Rect{0, 0, frame.width, frame.height});
    } else {
        for (const auto& box : frame.damage) rects.push_back(SDL_Rect{box.x, box.y, box.width, box.height});
    }
    int blit = 0;
    for (const auto& rect : rects) {
        SDL_Rect at = rect;  // SDL clips the destination in place
        blit = SDL_BlitSurface(source, &rect, target, &at);
        if (blit != 0) break;
    }
    SDL_FreeSurface(source);
    if (blit != 0) return std::unexpected(fmt::format("cannot copy the frame: {}", SDL_GetError()));
    if (SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size())) != 0) {
        presented_surface_ = nullptr;
        return std::unexpected(fmt::format("cannot show the frame: {}", SDL_GetError()));
    }
    presented_surface_ = target;
    presented_size_ = {target->w, target->h};
    return {};
}

std::vector<WindowEvent> Window::wait_events(int timeout_ms) {
    std::vector<SDL_Event> raw;
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout_ms) != 0) {
        raw.push_back(event);
        while (SDL_PollEvent(&event) != 0) raw.push_back(event);
    }
    std::vector<WindowEvent> out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        bool consumed_next = false;
        translate(raw[i], i + 1 < raw.size() ? &raw[i + 1] : nullptr, consumed_next, out);
        if (consumed_next) ++i;
    }
    if (g_x11_window_gone && !gone_reported_) {
        gone_reported_ = true;
        out.push_back(WindowGone{});
    }
    return out;
}

void Window::translate(const SDL_Event& e, const SDL_Event* next, bool& consumed_next,
                       std::vector<WindowEvent>& out) {
    const double density = scale_factor();
    auto pointer_to = [&](int x, int y) {
        const Point p{x * density, y * density};
        if (last_pointer_ != p) {
            last_pointer_ = p;
            out.push_back(InputEvent{event::PointerMove{p.x, p.y}, modifiers_from(SDL_GetModState())});
        }
    };
    switch (e.type) {
        case SDL_QUIT: out.push_back(CloseRequested{}); break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != window_id()) break;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: out.push_back(CloseRequested{}); break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_DISPLAY_CHANGED: out.push_back(NeedsLayout{}); break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED: out.push_back(NeedsRedraw{}); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    out.push_back(InputEvent{event::FocusChanged{true}, modifiers_from(SDL_GetModState())});
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    out.push_back(InputEvent{event::FocusChanged{false}, modifiers_from(SDL_GetModState())});
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    last_pointer_.reset();
                    out.push_back(InputEvent{event::PointerLeft{}, modifiers_from(SDL_GetModState())});
                    break;
                default: break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const auto& key = e.key.keysym;
            std::optional<std::string> typed;
            // X11 reports the text a press types as the very next event.
            if (e.type == SDL_KEYDOWN && next != nullptr && next->type == SDL_TEXTINPUT) {
                typed = std::string(next->text.text);
                consumed_next = true;
            }
            event::KeyEvent out_key;
            out_key.logical = logical_key(key.sym, key.mod, typed);
            if (auto code = physical_code(key.scancode)) out_key.physical = std::string(*code);
            out_key.text = std::move(typed);
            out_key.state = e.type == SDL_KEYDOWN ? event::KeyState::Pressed : event::KeyState::Released;
            out_key.repeat = e.key.repeat != 0;
            out.push_back(InputEvent{std::move(out_key), modifiers_from(key.mod)});
            break;
        }
        case SDL_TEXTINPUT:
            // Text without a key press of its own; applications read typing
            // from key events, so it comes as one.
            for (auto& key : keys_for_text(e.text.text)) {
                out.push_back(InputEvent{std::move(key), modifiers_from(SDL_GetModState())});
            }
            break;
        case SDL_SYSWMEVENT:
            if (e.syswm.msg != nullptr && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
                const XEvent& x = e.syswm.msg->msg.x11.event;
                if (x.type == DestroyNotify && x.xdestroywindow.window == g_x11_window.load()) g_x11_window_gone = true;
            }
            break;
        case SDL_MOUSEMOTION: pointer_to(e.motion.x, e.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            pointer_to(e.button.x, e.button.y);
            out.push_back(InputEvent{button_event(e.button), modifiers_from(SDL_GetModState())});
            break;
        case SDL_MOUSEWHEEL: {
            const float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            // SDL2 reports wheels in lines (fractions on high-resolution wheels).
            out.push_back(InputEvent{event::ScrollEvent{event::LineDelta{sign * e.wheel.preciseX, sign * e.wheel.preciseY}},
                                     modifiers_from(SDL_GetModState())});
            break;
        }
        default: break;
    }
}

}  // namespace vorn::ui::runner
