// Decode throughput of the system's video decoder (one frame in, one RGBA
// picture converted out, frame after frame) against gst-launch-1.0 decoding the
// same file in the same run. The streams are cut into several slices per
// frame, as a low-latency encoder sends them. The two sides take turns, three
// passes over the file each, and each side's best pass counts. Headline
// figures:
//   media_decode_fps_WxH           the system's decoder, pictures per second
//   media_reference_fps_WxH        gst-launch: h264parse ! avdec_h264 ! fakesink
//   media_reference_rgba_fps_WxH   gst-launch with the same RGBA conversion
//   media_reference_slice_fps_WxH  gst-launch decoding each frame on its own
//                                  (slice threads only, no frame threads), to
//                                  fakesink: what a decoder that hands out each
//                                  frame's picture before the next can reach
//   media_decode_ratio             the smallest ratio against the plain reference

#include "vorn/media/test_picture_encoder.hpp"
#include "vorn/media/video_decoder.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Frame = std::vector<std::uint8_t>;

constexpr std::size_t frames_per_stream = 300;  // ten seconds at 30 frames per second
constexpr std::uint32_t slices_per_frame = 8;
constexpr int runs = 3;  // passes over the file on each side; the best one counts

struct Stream {
    std::string name;
    std::vector<Frame> frames;
    std::filesystem::path file;
};

std::vector<Stream> streams;
// Pictures per second of each side, the best pass of each.
struct Figures {
    double ours = 0;
    double plain = 0;
    double rgba = 0;
    double slice = 0;
};
std::map<std::string, Figures> figures;

std::optional<Stream> make_stream(std::uint32_t width, std::uint32_t height, const std::filesystem::path& dir) {
    auto encoder = vorn::media::TestPictureEncoder::create(
        {.width = width,
         .height = height,
         .key_frame_interval = 30,
         .pattern = vorn::media::TestPattern::ScrollingBars,
         .slices_per_frame = slices_per_frame});
    if (!encoder) {
        fmt::print(stderr, "cannot encode the stream: {}\n", encoder.error());
        return std::nullopt;
    }
    Stream stream{fmt::format("{}x{}", width, height), {}, dir / fmt::format("{}x{}.h264", width, height)};
    std::ofstream file(stream.file, std::ios::binary);
    for (std::size_t i = 0; i < frames_per_stream; ++i) {
        auto frame = encoder->next_frame();
        if (!frame) {
            fmt::print(stderr, "cannot encode the stream: {}\n", frame.error());
            return std::nullopt;
        }
        file.write(reinterpret_cast<const char*>(frame->data()), static_cast<std::streamsize>(frame->size()));
        stream.frames.push_back(std::move(*frame));
    }
    return stream;
}

enum class Reference { Plain, Rgba, SliceThreadsOnly };

// Runs gst-launch-1.0 on the file and reads the time it reports from the
// start of playback to the end of the stream (so plugin loading is left out).

std::optional<double> gst_launch_seconds(const std::filesystem::path& file, Reference reference) {
    std::vector<std::string> args = {"gst-launch-1.0", "filesrc", "location=" + file.string(), "!", "h264parse", "!",
                                     "avdec_h264"};
    if (reference == Reference::SliceThreadsOnly) args.emplace_back("thread-type=slice");
    if (reference == Reference::Rgba) {
        for (const char* arg : {"!", "videoconvert", "!", "video/x-raw,format=RGBA"}) args.emplace_back(arg);
    }
    for (const char* arg : {"!", "fakesink"}) args.emplace_back(arg);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "gst-launch-1.0", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;

    std::smatch match;
    static const std::regex ended(R"(Execution ended after (\d+):(\d+):(\d+)\.(\d+))");
    if (!std::regex_search(output, match, ended)) return std::nullopt;
    const double fraction = std::stod("0." + match[4].str());
    return std::stod(match[1]) * 3600 + std::stod(match[2]) * 60 + std::stod(match[3]) + fraction;
}

void decode_stream(benchmark::State& state, const Stream& stream) {
    auto decoder = vorn::media::VideoDecoder::create();
    if (!decoder) {
        state.SkipWithError(decoder.error().c_str());
        return;
    }
    bool every_frame_gave_a_picture = true;
    Figures best;
    // After each pass of ours, one pass of each reference, so that a change
    // in the machine's load falls on both sides alike.
    const auto reference_fps = [&](Reference reference) {
        const auto seconds = gst_launch_seconds(stream.file, reference);
        return seconds && *seconds > 0 ? static_cast<double>(stream.frames.size()) / *seconds : 0.0;
    };
    for (auto _ : state) {
        std::size_t pictures = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& frame : stream.frames) {
            auto picture = decoder->decode(frame);
            if (picture) ++pictures;
            benchmark::DoNotOptimize(picture);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        every_frame_gave_a_picture = every_frame_gave_a_picture && pictures == stream.frames.size();
        best.ours = std::max(best.ours, static_cast<double>(stream.frames.size()) / elapsed.count());
        best.plain = std::max(best.plain, reference_fps(Reference::Plain));
        best.rgba = std::max(best.rgba, reference_fps(Reference::Rgba));
        best.slice = std::max(best.slice, reference_fps(Reference::SliceThreadsOnly));
        state.ResumeTiming();
    }
    if (!every_frame_gave_a_picture) state.SkipWithError("a frame gave no picture");
    state.SetItemsProcessed(static_cast<std::int64_t>(stream.frames.size()) * state.iterations());
    figures[stream.name] = best;
}

}  // namespace

int main(int argc, char** argv) {
    char dir_template[] = "/tmp/ondrel-bench-media-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) return 1;
    const std::filesystem::path dir = dir_template;
    for (auto [width, height] : {std::pair{1280u, 720u}, std::pair{1920u, 1080u}}) {
        auto stream = make_stream(width, height, dir);
        if (!stream) return 1;
        streams.push_back(std::move(*stream));
    }
    for (const auto& stream : streams) {
        benchmark::RegisterBenchmark(("decode/" + stream.name).c_str(), decode_stream, stream)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(runs);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::optional<double> ratio;
    int status = 0;
    for (const auto& stream : streams) {
        const auto found = figures.find(stream.name);
        if (found == figures.end() || found->second.plain == 0 || found->second.rgba == 0 || found->second.slice == 0) {
            fmt::print(stderr, "the {} comparison could not run\n", stream.name);
            status = 1;
            continue;
        }
        const Figures& f = found->second;
        fmt::print("figure: media_decode_fps_{} {:.1f} fps\n", stream.name, f.ours);
        fmt::print("figure: media_reference_fps_{} {:.1f} fps\n", stream.name, f.plain);
        fmt::print("figure: media_reference_rgba_fps_{} {:.1f} fps\n", stream.name, f.rgba);
        fmt::print("figure: media_reference_slice_fps_{} {:.1f} fps\n", stream.name, f.slice);
        fmt::print("figure: media_decode_ratio_{} {:.2f} x\n", stream.name, f.ours / f.plain);
        fmt::print("figure: media_decode_rgba_ratio_{} {:.2f} x\n", stream.name, f.ours / f.rgba);
        fmt::print("figure: media_decode_slice_ratio_{} {:.2f} x\n", stream.name, f.ours / f.slice);
        ratio = std::min(ratio.value_or(f.ours / f.plain), f.ours / f.plain);
    }
    if (ratio) fmt::print("figure: media_decode_ratio {:.2f} x\n", *ratio);
    std::filesystem::remove_all(dir);
    return status;
}
