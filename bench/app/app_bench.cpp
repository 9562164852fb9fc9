// The whole application's figures:
//   launch_10k_ms    headless launch to the first frame with 10,000 saved
//                    connections (median of the runs)
//   rss_mb           resident memory with those connections and a connected
//                    SSH session
//   idle_cpu_pct     CPU of that idle application over 10 s, in % of a core
//   key_to_glyph_ms  a key press to its echo in a rendered frame, frames at
//                    60 per second, median of 200 keys against sshd
// The first three run the ondrel program through its automation bridge; the
// last drives the root object in this process with the runtime's own
// drawing and renderer, as the runner does each frame.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "access_tree.hpp"
#include "app/ondrel_app.hpp"
#include "doc/connections.hpp"
#include "paths.hpp"
#include "ssh/known_hosts_records.hpp"
#include "sshd_server.hpp"
#include "vorn/ui/layout.hpp"
#include "vorn/ui/persist.hpp"
#include "vorn/ui/render.hpp"
#include "vorn/ui/text_render.hpp"
#include "vorn/ui/theme.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using ondrel::testing::SshdServer;
using ondrel::testing::SshTestAccount;

constexpr int saved_connections = 10000;
// The odd count gives the median a true middle value. main launches once more than this and drops
// the first run.
constexpr int launch_runs = 11;
constexpr int keys = 200;
constexpr auto idle_period = std::chrono::seconds(10);
// A sixtieth of a second rounded to whole microseconds. The same count bounds the random key phase
// in key_to_glyph.
constexpr auto frame_period = std::chrono::microseconds(16667);

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy, so the caller's order stays as it was. The list must not be empty. For an
// even count this is the upper of the two middle values: 200 values give index 100, 11 give index
// 5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Ends the whole benchmark with status 1, so the code after a failed check may rely on what was
// checked.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "app bench: %s\n", why.c_str());
    std::exit(1);
}

// ---- the ondrel program behind its automation bridge ------------------------

class AppProcess {
public:
    // Forks the program with a pipe on its stdin and another on its stdout. The pipe ends are
    // close-on-exec but their dup2 copies are not, so the program keeps only the copies. Without
    // that it would hold a write end of its own input and never see it end.
    AppProcess(const std::vector<std::pair<std::string, std::string>>& env) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
        // Taken before the fork, so the launch time includes the fork, the exec and the loading of
        // the program.
        started_ = Clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            const int null_fd = ::open("/dev/null", O_WRONLY);
            ::dup2(null_fd, STDERR_FILENO);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            // This runs in the child after the fork, so the benchmark's own environment stays
            // unchanged.
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            ::execl(ONDREL_APP, ONDREL_APP, "--headless", "--automation", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // Both names are seen from the program: in_ is the end we write its input to, out_ the end
        // we read its output from.
        in_ = in[1];
        out_ = out[0];
    }
    // Closing the pipe gives the program the end of its input. It then has 20 s to exit before it
    // is killed, and either way it is reaped here, so no process of one run is left to disturb the
    // next.
    ~AppProcess() {
        if (in_ >= 0) ::close(in_);
        int status = 0;
        const auto end = Clock::now() + std::chrono::seconds(20);
        // With WNOHANG, 0 means still running. The pid once it has exited, or -1 on an error, ends
        // the loop.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(out_);
    }

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] Clock::time_point started() const { return started_; }

    // Sends one JSON line and blocks until one whole line comes back. Answers are matched to
    // commands by order alone, so a command must have its answer before the next is sent.
    json command(const json& command) {
        const std::string line = command.dump() + "\n";
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) fail("write to ondrel");
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                json answer = json::parse(buffer_.substr(0, nl), nullptr, false);
                // Only the answered line is removed. Bytes read beyond it stay in buffer_ for the
                // next call.
                buffer_.erase(0, nl + 1);
                return answer;
            }
            pollfd fd{out_, POLLIN, 0};
            // The 30 s apply to each wait for more bytes, not to the answer as a whole. A timeout
            // (0) and an error (-1) both end the benchmark.
            if (::poll(&fd, 1, 30000) <= 0) fail("no answer to " + command.dump());
            char chunk[65536];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            // A read of 0 means that the program's end of the pipe is closed, as when it has
            // exited.
            if (n <= 0) fail("ondrel stopped");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Performs one semantic action on the element with this id and ends the benchmark if it is
    // refused, so the steps of a scenario can follow each other without checks. The text is sent
    // only with set_text.
    void act(const std::string& id, const std::string& action = "activate", const std::string& text = "") {
        json command{{"cmd", "semantic"}, {"id", id}, {"action", action}};
        if (action == "set_text") command["text"] = text;
        if (!command_ok(command)) fail("semantic " + id + " was refused");
    }
    // The defaults differ on purpose: an answer without "ok" is a failure, while one without
    // "handled" passes. So {"ok":true} is accepted and {"ok":true,"handled":false} is not.
    bool command_ok(const json& c) {
        const json answer = command(c);
        return answer.value("ok", false) && answer.value("handled", true);
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    Clock::time_point started_;
};

// A document of `count` saved SSH connections.
void write_document(const fs::path& data_home, int count) {
    // This must be the path the program derives from XDG_DATA_HOME, which the launches set to
    // data_home. Otherwise they would start without these connections.
    auto persisted = vorn::ui::persist::open_file(data_home / "vorn" / "ondrel" / "document.vdoc");
    if (!persisted) fail(persisted.error().message);
    for (int i = 0; i < count; ++i) {
        ondrel::app::ConnectionProfile profile;
        profile.id = ondrel::uuid::Uuid::generate_v4();
        profile.name = "Machine " + std::to_string(i);
        profile.host = "host-" + std::to_string(i) + ".example.net";
        profile.port = 22;
        profile.user = "ops";
        profile.last_used = "Never";
        // Alternates the groups, so 10,000 connections make two groups of 5,000.
        profile.group = i % 2 == 0 ? "lab" : "prod";
        ondrel::doc::upsert_connection(persisted->document(), profile);
    }
    if (auto saved = persisted->save(); !saved) fail(saved.error().message);
}

double launch_to_first_frame(const fs::path& data_home) {
    // The bridge answers its first command after the runner drew the first
    // frame.
    AppProcess app({{"XDG_DATA_HOME", data_home.string()}});
    // A wait of 0 ms asks for nothing but an answer, whose arrival marks the first frame.
    const json answer = app.command({{"cmd", "wait"}, {"ms", 0}});
    // Read before app goes out of scope, so the program's shutdown is not counted.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - app.started()).count();
    if (!answer.value("ok", false)) fail("no first frame");
    return ms;
}

// User plus kernel time the process has used since it started, in clock ticks. Only the difference
// between two readings is of use here.
std::uint64_t cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last ')'. In "1234 (ondrel) S 1 ..." the +2 skips ") " and the
    // first field read is "S", number 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    // Fields 14 and 15 of the line; the first field after the name is 3.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return utime + stime;
}

double rss_mb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        // The kernel gives the value in kB. stod skips the leading blanks and stops at the unit,
        // so "VmRSS:  204800 kB" gives 200.0.
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

// Shared by both SSH measurements: connected_figures hands it to the child process, key_to_glyph
// sets it in this one.
std::vector<std::pair<std::string, std::string>> live_env(const fs::path& pins) {
    return {{"ONDREL_LIVE_SESSIONS", "1"},
            {"ONDREL_SSH_PASSWORD", SshTestAccount::password},
            {"ONDREL_SSH_KNOWN_HOSTS", pins.string()}};
}

// The server's key pinned beforehand, so the session opens without the
// trust dialog.
void pin_server_key(const SshdServer& sshd, const fs::path& pins) {
    fs::create_directories(pins.parent_path());
    // create_directories leaves the mode to the umask, so access is narrowed to the owner before
    // the file is written.
    fs::permissions(pins.parent_path(), fs::perms::owner_all);
    const ondrel::ssh::HostKeyIdentity identity{"ssh-ed25519",
                                                SshdServer::fingerprint_of(sshd.host_public_key("ed25519"))};
    if (auto trusted = ondrel::ssh::KnownHosts::trust(pins, "127.0.0.1", static_cast<std::uint16_t>(sshd.port()),
                                                      identity);
        !trusted) {
        fail("cannot pin the server key: " + trusted.error());
    }
}

// Adds a connection through the program's own form, connects it, then measures the program at
// rest. It starts on the document of the launch runs, so 10,001 connections are loaded while the
// figures are taken.
void connected_figures(const SshdServer& sshd, const fs::path& data_home, const fs::path& pins) {
    auto env = live_env(pins);
    env.emplace_back("XDG_DATA_HOME", data_home.string());
    AppProcess app(env);
    app.act("ondrel.connection.new");
    app.act("ondrel.field:name", "set_text", "Bench sshd");
    app.act("ondrel.field:host", "set_text", "127.0.0.1");
    app.act("ondrel.field:port", "set_text", std::to_string(sshd.port()));
    app.act("ondrel.field:user", "set_text", SshTestAccount::user);
    app.act("ondrel.form.save");
    // Narrows the list to the new row, so that it can be found in the tree among the thousands of
    // others.
    app.act("ondrel.field:search", "set_text", "Bench sshd");
    json tree = app.command({{"cmd", "tree"}})["tree"];
    const json* row = ondrel::testing::row_named(tree, "Bench sshd");
    if (row == nullptr) fail("the new connection is not listed");
    // row points into tree, which the loop below overwrites, so the id is copied out first.
    const std::string id = (*row)["id"].get<std::string>();
    // Swaps the part after the last colon for the connect action and keeps earlier colons: an id
    // "a:b:c" becomes "a:b:connect".
    app.act(id.substr(0, id.rfind(':')) + ":connect");
    app.act("ondrel.confirmation.confirm");
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        tree = app.command({{"cmd", "tree"}})["tree"];
        if (ondrel::testing::with_label(tree, "Connected")) break;
        if (Clock::now() > deadline) fail("the SSH session did not connect: " + tree.dump());
        // The pause is a command to the program, so the next tree is asked for only after it has
        // answered.
        app.command({{"cmd", "wait"}, {"ms", 50}});
    }
    const std::uint64_t before = cpu_ticks(app.pid());
    // No command is sent between the two readings, so the polling above adds nothing to the idle
    // figure.
    std::this_thread::sleep_for(idle_period);
    const std::uint64_t after = cpu_ticks(app.pid());
    const double seconds = std::chrono::duration<double>(idle_period).count();
    // Ticks to seconds, then to a share of one core. At 100 ticks per second, 12 ticks over 10 s
    // give 1.2 %, and one tick is the smallest step, 0.1 %. Several busy threads can go beyond 100
    // %.
    const double pct = 100.0 * static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) /
                       seconds;
    std::printf("figure: rss_mb %.1f MB\n", rss_mb(app.pid()));
    std::printf("figure: idle_cpu_pct %.2f %%\n", pct);
}

// ---- a key to its echo, in this process -------------------------------------

// How many times `glyph` appears in the scene's texts.
std::size_t glyphs_drawn(const vorn::ui::scene::Scene& scene, char glyph) {
    std::size_t count = 0;
    // Labels and other texts count as well as the terminal's, so the result means something only
    // against an earlier count.
    for (const auto& command : scene.commands()) {
        if (const auto* text = std::get_if<vorn::ui::scene::Text>(&command)) {
            count += static_cast<std::size_t>(std::count(text->text.begin(), text->text.end(), glyph));
        }
    }
    return count;
}

// Stands in for the runner around an app in this process: it lays the app out once at 1280 × 800,
// passes it key presses and draws it on demand. It keeps a reference, so the app must outlive it.
class Frames {
public:
    explicit Frames(ondrel::app::OndrelApp& app) : app_(app) {
        root_ = app_.create_layout_node(tree_, widgets_);
        if (!tree_.compute_layout(root_, 1280.0f, 800.0f)) fail("layout");
        app_.apply_layout(tree_, root_, 0.0, 0.0);
    }
    // One frame as the runner draws it.
    void draw() {
        // Without the reset the commands of earlier frames would remain and glyphs_drawn would
        // count their characters again.
        scene_.reset();
        vorn::ui::widget::DrawContext context{.scene = scene_,
                                              .transform = vorn::ui::Affine::identity(),
                                              .text = text_,
                                              .theme = theme_,
                                              .frame = vorn::ui::frame::FrameContext{Clock::now()},
                                              .scale_factor = 1.0};
        app_.draw_frame(context);
        app_.clear_repaint();
        // Rendering is part of the frame, so a latency measured through draw ends with finished
        // pixels and not with the scene alone.
        if (!renderer_.render(scene_, text_, {1280.0, 800.0}, 1.0, theme_.colors.window)) fail("render");
    }
    [[nodiscard]] const vorn::ui::scene::Scene& scene() const { return scene_; }

    // Sends a press without a release. The contexts are new for each key and dropped afterwards,
    // so whatever the app asks for in them is not acted on.
    void key(const std::string& character) {
        vorn::ui::event::KeyEvent key{.logical = vorn::ui::event::CharacterKey{character},
                                      .physical = std::nullopt,
                                      .text = character,
                                      .state = vorn::ui::event::KeyState::Pressed,
                                      .repeat = false};
        vorn::ui::event::EventContext context;
        vorn::ui::widget::RuntimeContext runtime;
        app_.handle_event(key, context, document_, runtime);
    }
    void named_key(const std::string& name) {
        vorn::ui::event::KeyEvent key{.logical = vorn::ui::event::NamedKey{name},
                                      .physical = std::nullopt,
                                      .text = std::nullopt,
                                      .state = vorn::ui::event::KeyState::Pressed,
                                      .repeat = false};
        vorn::ui::event::EventContext context;
        vorn::ui::widget::RuntimeContext runtime;
        app_.handle_event(key, context, document_, runtime);
    }

private:
    ondrel::app::OndrelApp& app_;
    vorn::ui::layout::LayoutTree tree_;
    vorn::ui::widget::NodeWidgetMap widgets_;
    vorn::ui::layout::NodeId root_{};
    vorn::ui::scene::Scene scene_;
    vorn::ui::text_render::TextRenderer text_;
    vorn::ui::theme::Theme theme_ = vorn::ui::theme::Theme::dark();
    vorn::ui::render::Renderer renderer_;
    vorn::ui::doc::Document document_;
};

// Draws frames on the 60 Hz clock until `done` holds after one; false when
// `timeout` passes first.
template <typename Done>
bool frames_until(Frames& frames, Clock::time_point& next_frame, Done done,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        // next_frame belongs to the caller and moves by whole periods, so the rhythm carries over
        // from call to call without drift. After a slow frame the due time is already past, and
        // frames follow without a pause until the clock has caught up.
        std::this_thread::sleep_until(next_frame);
        next_frame += frame_period;
        frames.draw();
        if (done()) return true;
    }
    return false;
}

void key_to_glyph(const SshdServer& sshd, const fs::path& pins) {
    // Set before the app exists, so that it finds the settings whenever it reads them.
    for (const auto& [name, value] : live_env(pins)) ::setenv(name.c_str(), value.c_str(), 1);
    ondrel::app::ConnectionProfile profile;
    profile.id = ondrel::uuid::Uuid::generate_v4();
    profile.name = "Bench sshd";
    profile.host = "127.0.0.1";
    profile.port = static_cast<std::uint16_t>(sshd.port());
    profile.user = SshTestAccount::user;
    profile.last_used = "Never";
    auto app = ondrel::app::OndrelApp::from_lists({profile}, {});
    Frames frames(app);
    app.connect(profile.id);
    auto next_frame = Clock::now();
    const auto connected = [&] {
        // The session pointer may still be empty while frames are already being drawn.
        return app.session && app.session->status() == ondrel::app::SessionStatus(ondrel::app::SessionStatus::Connected{});
    };
    if (!frames_until(frames, next_frame, connected)) fail("the SSH session did not connect");
    // cat echoes each key as the terminal's line discipline does, with no
    // shell in between; a line of 60 keys is then handed back once more.
    for (const char c : std::string("exec cat")) frames.key(std::string(1, c));
    frames.named_key("Enter");
    // A condition that never holds makes this a plain run of frames for 500 ms. The typed command
    // contains an 'x' itself, so its echo has to be on screen before the first count is taken.
    frames_until(frames, next_frame, [] { return false; }, std::chrono::milliseconds(500));

    // The fixed seed repeats the same key phases in each run, which keeps runs comparable.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phase_us(0, static_cast<int>(frame_period.count()) - 1);
    std::vector<double> latencies;
    for (int i = 0; i < keys; ++i) {
        // Comes before keys 60, 120 and 180. cat then prints the line again, and the 100 ms of
        // frames let those 60 characters be drawn before the next count. Otherwise they would pass
        // for the echo of the next key.
        if (i > 0 && i % 60 == 0) {
            frames.named_key("Enter");
            frames_until(frames, next_frame, [] { return false; }, std::chrono::milliseconds(100));
        }
        const std::size_t before = glyphs_drawn(frames.scene(), 'x');
        // The key arrives anywhere within a frame period, as a user's does.
        std::this_thread::sleep_until(next_frame - frame_period + std::chrono::microseconds(phase_us(random)));
        // The wait for the next frame is part of the latency: at a phase of 5,000 µs that frame is
        // due 11,667 µs later.
        const auto pressed = Clock::now();
        frames.key("x");
        if (!frames_until(frames, next_frame, [&] { return glyphs_drawn(frames.scene(), 'x') > before; })) {
            fail("the echo of key " + std::to_string(i) + " was never drawn");
        }
        latencies.push_back(ms_since(pressed));
    }
    std::sort(latencies.begin(), latencies.end());
    // For 200 keys the 90th percentile is index 180 of the sorted list, the 181st fastest.
    std::printf("keys: %d, fastest %.2f ms, 90th percentile %.2f ms\n", keys, latencies.front(),
                latencies[latencies.size() * 9 / 10]);
    std::printf("figure: key_to_glyph_ms %.2f ms\n", median(latencies));
}

}  // namespace

// The launches come first because connected_figures adds a connection to the same document.
int main() {
    ondrel::testing::TempDir dir;
    const fs::path data_home = dir / "data";
    write_document(data_home, saved_connections);
    std::vector<double> launches;
    for (int i = 0; i < launch_runs + 1; ++i) {
        const double ms = launch_to_first_frame(data_home);
        if (i > 0) launches.push_back(ms);  // the first run warms the caches
    }
    std::printf("launches: %d, fastest %.1f ms, slowest %.1f ms\n", launch_runs,
                *std::min_element(launches.begin(), launches.end()), *std::max_element(launches.begin(), launches.end()));
    std::printf("figure: launch_10k_ms %.1f ms\n", median(launches));

    // A machine without a usable sshd still gets the launch figure and a successful exit.
    if (auto reason = SshdServer::unavailable_reason()) {
        std::printf("skipped the connected figures: %s\n", reason->c_str());
        return 0;
    }
    SshdServer sshd;
    const fs::path pins = dir / "pins" / "known-hosts.json";
    pin_server_key(sshd, pins);
    connected_figures(sshd, data_home, pins);
    // The program of connected_figures has ended by now, so it takes no CPU time from the frames
    // measured here.
    key_to_glyph(sshd, pins);
    return 0;
}
