/*
 * Turns a launch descriptor and the command line into a running application and hands back its
 * exit status. `run` settles the options, opens the document, builds the application and its root
 * widget, then moves them all into a Runner and runs its loop. Logging is set up first, and under
 * automation stdout is redirected before the descriptor's callbacks run, so what they print cannot
 * mix with the answers. A setup step that fails ends the launch with a message on stderr and
 * status 1.
 */
#include "vorn/ui/launch.hpp"

#include <signal.h>
#include <unistd.h>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "runner/options.hpp"
#include "runner/runner.hpp"

namespace vorn::ui::launch {
namespace {

using runner::Options;

void log_to_stderr(const std::optional<std::string>& level) {
    // stdout may carry the automation protocol, so logs never go there.
    auto logger = spdlog::stderr_color_mt("vorn");
    spdlog::set_default_logger(logger);
    if (level) {
        const auto parsed = spdlog::level::from_str(*level);
        // from_str answers "off" for names it does not know.
        if (parsed != spdlog::level::off || *level == "off") {
            spdlog::set_level(parsed);
        } else {
            // An unknown name leaves the level as it was.
            spdlog::warn("unknown log level \"{}\"", *level);
        }
    }
}

// Reads the arguments back from Linux's /proc, where each one ends in a NUL. Empty arguments
// survive: the nine bytes of "app\0--x\0\0" split into "app", "--x" and "", and the first is then
// dropped. If the file cannot be read, the list is empty.
std::vector<std::string> process_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        // A last piece without a NUL runs to the end of the text; `end + 1` then passes the size
        // and stops the loop.
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());  // the program
    return args;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

}  // namespace

int run(const LaunchDescriptor& descriptor, std::span<const std::string> args) {
    // spdlog throws when a logger name is registered twice, so a second run in the same process
    // keeps the first logger and its level.
    if (!spdlog::get("vorn")) log_to_stderr(descriptor.log_level);

    std::vector<std::string> all(descriptor.default_args.begin(), descriptor.default_args.end());
    all.insert(all.end(), args.begin(), args.end());
    auto parsed = runner::parse_options(all);
    // The usage names the executable as it was started, not the application's id.
    const std::string program = runner::program_name(program_invocation_name, descriptor.app_id);
    if (!parsed) return fail(parsed.error() + "\n" + runner::usage(program));
    Options options = *parsed;
    // Answered before the environment and document checks, so help works on a machine that is not
    // set up, and while stdout is still the real one.
    if (options.help) {
        std::fputs(runner::usage(program).c_str(), stdout);
        return 0;
    }
    for (const auto& name : descriptor.required_env) {
        // Only an unset variable fails; one set to an empty string passes.
        if (std::getenv(name.c_str()) == nullptr) return fail("the environment variable " + name + " must be set");
    }
    // An unlisted state only warns and is still handed to `create_for_context`.
    if (options.review_state &&
        std::find(descriptor.review_states.begin(), descriptor.review_states.end(), *options.review_state) ==
            descriptor.review_states.end()) {
        spdlog::warn("review state \"{}\" is not one the application names", *options.review_state);
    }
    if (options.scale && !options.headless) spdlog::warn("--scale applies only with --headless; the display decides");

    runner::RunnerConfig config;
    if (options.automation) {
        // Answers keep the real stdout; anything else printing there lands on stderr.
        config.answer_fd = ::dup(STDOUT_FILENO);
        // The copy must be taken first: after `dup2`, descriptor 1 is stderr and the real stdout
        // can be reached only through `answer_fd`.
        if (config.answer_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            return fail("cannot set up the automation output");
        }
        // A client that goes away must not kill the process before it saves:
        // the failed write stops the loop instead.
        ::signal(SIGPIPE, SIG_IGN);
    }

    runner::DocumentStore store;
    if (descriptor.persist_document != 0) {
        if (!descriptor.persist_open) return fail("the application names no way to open its document");
        auto opened = descriptor.persist_open();
        if (!opened) return fail("cannot open the document: " + opened.error().message);
        store = runner::DocumentStore(std::move(*opened));
    }
    // Runs on each launch, on a reopened document as well as a new one, so the callback must cope
    // with existing content.
    if (descriptor.prepare_document && *descriptor.prepare_document) (*descriptor.prepare_document)(store.document());

    auto app = std::make_unique<app::App>(descriptor.app_id);
    if (descriptor.register_actions) descriptor.register_actions(*app);

    std::unique_ptr<widget::Widget> widget;
    std::optional<std::string> context_title;
    // Takes precedence over `create_default`, and alone receives the review state and can supply a
    // window title.
    if (descriptor.create_for_context) {
        auto made = descriptor.create_for_context(LaunchContext{options.review_state});
        widget = std::move(made.widget);
        context_title = std::move(made.window_title);
    } else if (descriptor.create_default) {
        widget = descriptor.create_default();
    }
    if (!widget) return fail("the application made no root widget");

    std::pair<std::int64_t, std::int64_t> size{1280, 800};
    if (options.size) {
        size = *options.size;
    } else if (descriptor.window_size) {
        size = descriptor.window_size();
    }
    // Checked while still signed and 64 bits wide; narrowed first, a width of -1 would become
    // 4294967295.
    if (size.first <= 0 || size.second <= 0 || size.first > runner::max_side || size.second > runner::max_side) {
        return fail("the window size must be 1 to " + std::to_string(runner::max_side) + " pixels each way");
    }

    config.options = options;
    config.title = context_title.value_or(descriptor.window_title.value_or(descriptor.app_id));
    config.size = {static_cast<std::uint32_t>(size.first), static_cast<std::uint32_t>(size.second)};
    config.headless_scale = options.scale.value_or(descriptor.default_scale.value_or(1.0));
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(config.headless_scale >= runner::min_scale && config.headless_scale <= runner::max_scale)) {
        return fail("the scale factor must be from 0.25 to 8");
    }
    // A delay of zero is accepted here, whereas a reload interval of zero is ignored; ignored
    // values leave the config's own default.
    if (descriptor.save_delay && descriptor.save_delay->count() >= 0) config.save_delay = *descriptor.save_delay;
    config.max_frame_rate = descriptor.max_frame_rate;
    if (descriptor.reload_interval && descriptor.reload_interval->count() > 0) {
        config.reload_interval = *descriptor.reload_interval;
    }
    if (descriptor.theme) config.theme = *descriptor.theme;
    config.resizable = descriptor.resizable != 0;
    config.fullscreen = descriptor.start_fullscreen != 0;
    config.high_dpi = descriptor.high_dpi != 0;
    config.min_window_size = descriptor.min_window_size;
    config.document_roots = descriptor.document_roots;
    config.operation_kinds = descriptor.operation_kinds;
    config.can_close = descriptor.can_close;
    config.on_first_frame = descriptor.on_first_frame;

    auto runner = runner::Runner::create(std::move(config), std::move(app), std::move(store), std::move(widget));
    if (!runner) return fail(runner.error());
    const int status = (*runner)->run();
    // Destroys the runner before `on_exit`, so that callback runs after the runner's teardown.
    runner->reset();
    if (descriptor.on_exit && *descriptor.on_exit) (*descriptor.on_exit)();
    return status;
}

void run_or_exit(const LaunchDescriptor& descriptor) {
    const auto args = process_arguments();
    const int status = run(descriptor, args);
    std::fflush(stdout);
    std::exit(status);
}

}  // namespace vorn::ui::launch
