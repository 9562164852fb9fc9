// Side-by-side throughput of the terminal and libvterm's screen layer on the
// same 64 MiB streams, each fed in 4 KiB chunks to an 80 × 24 terminal, the
// two taking turns at the stream a megabyte at a time. MB is 10^6 bytes.

#include "vt/terminal.hpp"

#include <benchmark/benchmark.h>

extern "C" {
#include <vterm.h>
}

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kStreamBytes = 64u << 20;
constexpr std::size_t kChunkBytes = 4096;
constexpr int kCols = 80;
constexpr int kRows = 24;
constexpr std::size_t kSegmentBytes = 1u << 20;  // 256 chunks
constexpr int kPairs = 7;

using Stream = std::vector<std::uint8_t>;

void append(Stream& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

char random_letter(std::mt19937& rng);

void append_letters(Stream& out, std::mt19937& rng, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<std::uint8_t>(random_letter(rng)));
    }
}

char random_letter(std::mt19937& rng) {
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-_/:=";
    return kLetters[rng() % kLetters.size()];
}

// (a) plain ASCII lines ending in CR LF.
Stream plain_stream() {
    std::mt19937 rng(1);
    Stream out;
    out.reserve(kStreamBytes + 128);
    while (out.size() < kStreamBytes) {
        const std::size_t length = 10 + rng() % 70;
        append_letters(out, rng, length);
        append(out, "\r\n");
    }
    out.resize(kStreamBytes);
    return out;
}

// (b) text with a colour or intensity change every 1 to 8 characters.
Stream sgr_stream() {
    static constexpr std::string_view kRenditions[] = {
        "\x1b[31m", "\x1b[1;32m", "\x1b[0m", "\x1b[38;5;123m", "\x1b[94m", "\x1b[22m",
        "\x1b[39m", "\x1b[1;33;44m", "\x1b[m", "\x1b[35m", "\x1b[38:2:10:200:30m", "\x1b[97;1m"};
    std::mt19937 rng(2);
    Stream out;
    out.reserve(kStreamBytes + 128);
    std::size_t column = 0;
    while (out.size() < kStreamBytes) {
        append(out, kRenditions[rng() % std::size(kRenditions)]);
        const std::size_t length = 1 + rng() % 8;
        append_letters(out, rng, length);
        column += length;
        if (column > 70) {
            append(out, "\r\n");
            column = 0;
        }
    }
    out.resize(kStreamBytes);
    return out;
}

// (c) cursor positioning, erase in line and display, with short texts.
Stream cursor_stream() {
    std::mt19937 rng(3);
    Stream out;
    out.reserve(kStreamBytes + 128);
    while (out.size() < kStreamBytes) {
        append(out, "\x1b[" + std::to_string(1 + rng() % kRows) + ";" +
                        std::to_string(1 + rng() % kCols) + "H");
        const std::size_t length = 1 + rng() % 12;
        append_letters(out, rng, length);
        switch (rng() % 8) {
        case 0: append(out, "\x1b[K"); break;
        case 1: append(out, "\x1b[J"); break;
        case 2: append(out, "\x1b[2K"); break;
        case 3:
            if (rng() % 32 == 0) append(out, "\x1b[2J");
            break;
        default: break;
        }
    }
    out.resize(kStreamBytes);
    return out;
}

// (d) UTF-8 text of two-, three- and four-byte characters.
Stream utf8_stream() {
    static constexpr std::string_view kWords[] = {
        "caf\xc3\xa9", "\xc3\xbc\x62\x65r", "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
        "\xce\xba\xce\xb1\xce\xbb\xce\xb7", "\xe6\xbc\xa2\xe5\xad\x97",
        "\xe3\x81\x8b\xe3\x81\xaa", "\xe2\x82\xac\xe2\x94\x80\xe2\x94\x82",
        "\xf0\x9f\x98\x80\xf0\x9f\x9a\x80", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85"};
    std::mt19937 rng(4);
    Stream out;
    out.reserve(kStreamBytes + 128);
    std::size_t words = 0;
    while (out.size() < kStreamBytes) {
        append(out, kWords[rng() % std::size(kWords)]);
        if (++words % 10 == 0) {
            append(out, "\r\n");
        } else {
            append(out, " ");
        }
    }
    out.resize(kStreamBytes);
    return out;
}

// The two terminals behind one interface: fresh at construction, fed chunk
// by chunk.
class Ours {
public:
    void feed(std::span<const std::uint8_t> chunk) { terminal_.feed(chunk); }
    ~Ours() { benchmark::DoNotOptimize(terminal_.grid().data()); }

private:
    ondrel::vt::Terminal terminal_{kCols, kRows};
};

class Libvterm {
public:
    Libvterm() : vt_(vterm_new(kRows, kCols)) {
        vterm_set_utf8(vt_, 1);
        vterm_screen_reset(vterm_obtain_screen(vt_), 1);
    }
    Libvterm(const Libvterm&) = delete;
    Libvterm& operator=(const Libvterm&) = delete;
    ~Libvterm() { vterm_free(vt_); }
    void feed(std::span<const std::uint8_t> chunk) {
        vterm_input_write(vt_, reinterpret_cast<const char*>(chunk.data()), chunk.size());
    }

private:
    VTerm* vt_;
};

using Clock = std::chrono::steady_clock;

// Runs `step`; adds the time taken to `seconds`.
template <class Step>
void timed(double& seconds, Step&& step) {
    const auto start = Clock::now();
    step();
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

// Feeds `segment` to `side` in chunks; adds the time taken to `seconds`.
template <class Side>
void feed_timed(Side& side, std::span<const std::uint8_t> segment, double& seconds) {
    timed(seconds, [&] {
        for (std::size_t offset = 0; offset < segment.size(); offset += kChunkBytes) {
            side.feed(segment.subspan(offset, std::min(kChunkBytes, segment.size() - offset)));
        }
    });
}

// Both terminals take the whole stream, taking turns segment by segment (the
// one going first alternating), so that both meet the same spells of load;
// each one's time is the sum of its turns and of its construction and
// destruction. Returns {ours, libvterm's} seconds.
std::pair<double, double> feed_in_turns(const Stream& stream) {
    double ours_seconds = 0;
    double their_seconds = 0;
    std::unique_ptr<Ours> ours;
    std::unique_ptr<Libvterm> theirs;
    timed(ours_seconds, [&] { ours = std::make_unique<Ours>(); });
    timed(their_seconds, [&] { theirs = std::make_unique<Libvterm>(); });
    std::size_t turn = 0;
    for (std::size_t offset = 0; offset < stream.size(); offset += kSegmentBytes, ++turn) {
        const auto segment =
            std::span(stream).subspan(offset, std::min(kSegmentBytes, stream.size() - offset));
        if (turn % 2 == 0) {
            feed_timed(*ours, segment, ours_seconds);
            feed_timed(*theirs, segment, their_seconds);
        } else {
            feed_timed(*theirs, segment, their_seconds);
            feed_timed(*ours, segment, ours_seconds);
        }
    }
    timed(ours_seconds, [&] { ours.reset(); });
    timed(their_seconds, [&] { theirs.reset(); });
    return {ours_seconds, their_seconds};
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Throughputs of the pairs of one stream, MB/s.
struct Pairs {
    std::vector<double> ours;
    std::vector<double> theirs;

    [[nodiscard]] std::vector<double> ratios() const {
        std::vector<double> out;
        for (std::size_t i = 0; i < ours.size(); ++i) out.push_back(ours[i] / theirs[i]);
        return out;
    }
    [[nodiscard]] double ratio() const { return ours.empty() ? 0.0 : median(ratios()); }
};

// Each iteration is one pair: both terminals take the whole stream in turns.
// The machine is shared and its speed drifts within seconds, but the two
// sides of a pair meet the same drift, so the pair's ratio is little
// disturbed; the median of the pairs' ratios is the figure.
void run_pairs(benchmark::State& state, const Stream& stream, Pairs& pairs) {
    auto mb_per_second = [&](double seconds) {
        return static_cast<double>(stream.size()) / seconds / 1e6;
    };
    for (auto _ : state) {
        const auto [ours, theirs] = feed_in_turns(stream);
        state.SetIterationTime(ours + theirs);
        pairs.ours.push_back(mb_per_second(ours));
        pairs.theirs.push_back(mb_per_second(theirs));
    }
    state.counters["ondrel_MB/s"] = median(pairs.ours);
    state.counters["libvterm_MB/s"] = median(pairs.theirs);
    state.counters["ratio"] = pairs.ratio();
}

}  // namespace

int main(int argc, char** argv) {
    const char* order[] = {"plain", "sgr", "cursor", "utf8"};
    const std::map<std::string, Stream> streams = {
        {"plain", plain_stream()}, {"sgr", sgr_stream()},
        {"cursor", cursor_stream()}, {"utf8", utf8_stream()}};
    std::map<std::string, Pairs> results;
    for (const char* name : order) {
        const Stream& stream = streams.at(name);
        Pairs& pairs = results[name];
        benchmark::RegisterBenchmark((std::string("pairs/") + name).c_str(),
                                     [&stream, &pairs](benchmark::State& s) {
                                         run_pairs(s, stream, pairs);
                                     })
            ->Iterations(kPairs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const char* name : order) {
        const Pairs& pairs = results[name];
        if (pairs.ours.empty()) continue;
        std::printf("vt %s: ondrel %.1f MB/s best, %.1f median; libvterm %.1f MB/s best, %.1f "
                    "median; pairs' ratios %.1f-%.1f\n",
                    name, std::ranges::max(pairs.ours), median(pairs.ours),
                    std::ranges::max(pairs.theirs), median(pairs.theirs),
                    std::ranges::min(pairs.ratios()), std::ranges::max(pairs.ratios()));
    }
    for (const char* name : order) {
        const Pairs& pairs = results[name];
        if (pairs.ours.empty()) continue;
        std::printf("figure: vt_ratio_%s %.1f x\n", name, pairs.ratio());
    }
    if (const Pairs& plain = results["plain"]; !plain.ours.empty()) {
        std::printf("figure: vt_plain_mb_s %.0f MB/s\n", std::ranges::max(plain.ours));
    }
    return 0;
}
