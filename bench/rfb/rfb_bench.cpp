// Decoding 1920 x 1080 updates from memory (beside a memcpy of the same pixel
// bytes), and end to end over loopback from a minimal server of our own that
// answers every request with a full-screen Raw update (beside libvncclient
// reading the same server in the same run).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rfb/rfbclient.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rfb/pixel_format.hpp"
#include "rfb/update_decoder.hpp"
#include "rfb/vnc_session.hpp"
#include "wire_builder.hpp"

namespace {

using namespace ondrel::rfb;
using ondrel::rfb::test::Wire;
using namespace std::chrono_literals;

constexpr std::uint16_t kWidth = 1920;
constexpr std::uint16_t kHeight = 1080;
// The cast makes the product std::size_t from the first factor on: 1920 * 1080 * 4 = 8,294,400
// bytes, with four bytes to a pixel.
constexpr std::size_t kPixelBytes = std::size_t{kWidth} * kHeight * 4;

// The generator has a fixed seed, so every call returns the same bytes. The Raw decode, the memcpy
// and the server's update therefore all carry identical pixels.
std::vector<std::uint8_t> screen_pixels() {
    std::vector<std::uint8_t> p(kPixelBytes);
    std::mt19937 random(1);
    for (auto& b : p) b = static_cast<std::uint8_t>(random());
    return p;
}

// The update body after the type byte: one full-screen Raw rectangle.
std::vector<std::uint8_t> raw_update(const std::vector<std::uint8_t>& pixels) {
    Wire w;
    // A padding byte, a rectangle count of 1 and a rectangle header with encoding 0 (Raw) come
    // before the pixels. No type byte is written here: decode() starts behind it, and BenchServer
    // has to add it.
    w.u8(0).u16(1).rect(0, 0, kWidth, kHeight, 0);
    w.bytes.insert(w.bytes.end(), pixels.begin(), pixels.end());
    return w.bytes;
}

// Runs one prepared update body through the decoder again and again. The framebuffer is kept
// across iterations, while each pass needs a new source because the previous one has been read to
// its end. pixel_bytes has no effect on the decoding; it only sets the throughput that is
// reported.
void decode(benchmark::State& state, const std::vector<std::uint8_t>& update, std::size_t pixel_bytes) {
    Framebuffer fb(kWidth, kHeight);
    for (auto _ : state) {
        BufferSource source(update);
        auto r = read_framebuffer_update(source, fb, PixelFormat::client());
        if (!r) state.SkipWithError(r.error().text.c_str());
        benchmark::DoNotOptimize(fb.pixels().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixel_bytes));
}

void BM_RawFullScreen(benchmark::State& state) {
    // Static, because the library may call this function several times while it looks for an
    // iteration count; the 8 MB update is then built only once.
    static const auto update = raw_update(screen_pixels());
    decode(state, update, kPixelBytes);
}

void BM_MemcpySamePixels(benchmark::State& state) {
    static const auto pixels = screen_pixels();
    std::vector<std::uint8_t> out(kPixelBytes, 0);
    for (auto _ : state) {
        std::memcpy(out.data(), pixels.data(), kPixelBytes);
        // Together these two calls make the compiler treat the copied bytes as read, so it can't
        // drop the memcpy as a dead store.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixelBytes));
}

void BM_ManySmallCopyRects(benchmark::State& state) {
    static const auto update = [] {
        Wire w;
        w.u8(0).u16(4096);
        std::mt19937 random(2);
        for (int i = 0; i < 4096; ++i) {
            // The modulus keeps the whole square on the screen: x is at most 1887, so the right
            // edge is at most 1919, and y is at most 1047, so the bottom edge is at most 1079. The
            // source position below is bounded in the same way.
            const auto x = static_cast<std::uint16_t>(random() % (kWidth - 32));
            const auto y = static_cast<std::uint16_t>(random() % (kHeight - 32));
            w.rect(x, y, 32, 32, 1).u16(static_cast<std::uint16_t>(random() % (kWidth - 32)))
                .u16(static_cast<std::uint16_t>(random() % (kHeight - 32)));
        }
        return w.bytes;
    }();
    // Throughput counts the pixels copied, not the few bytes on the wire: 4096 * 32 * 32 * 4 =
    // 16,777,216, about twice a full screen.
    decode(state, update, 4096u * 32 * 32 * 4);
}

void BM_Rre10000Subrectangles(benchmark::State& state) {
    static const auto update = [] {
        Wire w;
        // Encoding 2 is RRE: the subrectangle count and a background pixel come first, then a
        // pixel, position and size for each subrectangle. The count has to match the loop below,
        // or the decoder would run out of input or leave some unread.
        w.u8(0).u16(1).rect(0, 0, kWidth, kHeight, 2).u32(10'000).u32(0x00203040);
        std::mt19937 random(3);
        for (int i = 0; i < 10'000; ++i) {
            w.u32(static_cast<std::uint32_t>(random()) & 0xFFFFFF);
            // Positions stop 40 short of the edge and sizes run from 1 to 40, so the furthest
            // right edge is 1879 + 40 = 1919, still inside the screen.
            w.u16(static_cast<std::uint16_t>(random() % (kWidth - 40))).u16(static_cast<std::uint16_t>(random() % (kHeight - 40)));
            w.u16(static_cast<std::uint16_t>(1 + random() % 40)).u16(static_cast<std::uint16_t>(1 + random() % 40));
        }
        return w.bytes;
    }();
    // Counted as one screen of pixels, although the subrectangles paint over parts of the
    // background and of each other.
    decode(state, update, kPixelBytes);
}

// CapturingReporter multiplies by 1e6 on the assumption that times are in milliseconds, so a
// benchmark registered with another unit would be stored with the wrong scale.
BENCHMARK(BM_RawFullScreen)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MemcpySamePixels)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ManySmallCopyRects)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Rre10000Subrectangles)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's mean real time per iteration, in nanoseconds.
class CapturingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The key is the bare function name, without suffixes such as the minimum time, which lets
        // main() look results up by it. Aggregate rows are left out. If a benchmark is repeated,
        // its last run replaces the earlier ones.
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = run.GetAdjustedRealTime() * 1e6;  // ms -> ns
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// ---- end to end ---------------------------------------------------------------

bool read_all(int fd, std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::recv(fd, out + done, n - done, 0);
        // A closed connection (0) and an error (-1) both end in false. A request for zero bytes
        // never gets here and succeeds, which an empty encoding list or clipboard text relies on.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        // Clients hang up while updates are still being sent. MSG_NOSIGNAL turns that into a
        // failed send, where a SIGPIPE would end the whole benchmark.
        const ssize_t put = ::send(fd, data + done, n - done, MSG_NOSIGNAL);
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// RFB 3.8 with None; every FramebufferUpdateRequest gets the prebuilt update.
void serve_client(int fd, const std::vector<std::uint8_t>& update) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::uint8_t buf[64];
    const char hello[] = "RFB 003.008\n";
    // The length is 12, not sizeof hello, to leave out the terminating zero. The client's version
    // is read but not looked at.
    if (!write_all(fd, reinterpret_cast<const std::uint8_t*>(hello), 12) || !read_all(fd, buf, 12)) return;
    // A list of one security type, number 1 (None). The client's one-byte choice is read and not
    // checked.
    const std::uint8_t types[] = {1, 1};
    if (!write_all(fd, types, 2) || !read_all(fd, buf, 1)) return;
    // Four zero bytes report that security succeeded; the byte read afterwards is the client's
    // shared flag.
    const std::uint8_t ok[] = {0, 0, 0, 0};
    if (!write_all(fd, ok, 4) || !read_all(fd, buf, 1)) return;
    // ServerInit: size, pixel format, name.
    std::uint8_t init[24 + 5] = {kWidth >> 8, kWidth & 0xFF, kHeight >> 8, kHeight & 0xFF};
    const auto pf = PixelFormat::client().to_bytes();
    std::memcpy(init + 4, pf.data(), pf.size());
    // Low byte of the big-endian name length in bytes 20 to 23; the other three stay zero from the
    // initializer. It must agree with the five name bytes copied to offset 24.
    init[23] = 5;
    std::memcpy(init + 24, "bench", 5);
    if (!write_all(fd, init, sizeof init)) return;
    // Each case must consume exactly the rest of its message, because the next byte is taken as a
    // new type.
    for (;;) {
        std::uint8_t type = 0;
        if (!read_all(fd, &type, 1)) return;
        switch (type) {
            case 0:
                if (!read_all(fd, buf, 19)) return;
                break;
            case 2: {
                if (!read_all(fd, buf, 3)) return;
                // Byte 0 is padding and bytes 1 and 2 hold the big-endian count, at four bytes an
                // encoding: a count of 3 gives 12 bytes to skip. The client's preferences are
                // ignored and Raw is sent regardless.
                std::vector<std::uint8_t> encodings(4u * ((buf[1] << 8) | buf[2]));
                if (!read_all(fd, encodings.data(), encodings.size())) return;
                break;
            }
            case 3:
                // The incremental flag and the requested area are discarded, so one request always
                // costs one full screen.
                if (!read_all(fd, buf, 9) || !write_all(fd, update.data(), update.size())) return;
                break;
            case 4:
                if (!read_all(fd, buf, 7)) return;
                break;
            case 5:
                if (!read_all(fd, buf, 5)) return;
                break;
            case 6: {
                if (!read_all(fd, buf, 7)) return;
                // Three padding bytes come before the big-endian length: 0, 0, 1, 2 in buf[3] to
                // buf[6] means 258 bytes of text.
                std::vector<std::uint8_t> text((std::uint32_t{buf[3]} << 24) | (buf[4] << 16) | (buf[5] << 8) | buf[6]);
                if (!read_all(fd, text.data(), text.size())) return;
                break;
            }
            // The length of an unknown message can't be known, so the stream can't be followed any
            // further.
            default:
                return;
        }
    }
}

// Listens on a loopback port and serves each client on a thread of its own. One accepting thread
// fills clients_; the client threads share update_ without a lock, which works because it no
// longer changes once the constructor has started the first thread.
class BenchServer {
public:
    BenchServer() : update_(raw_update(screen_pixels())) {
        // The type byte of the FramebufferUpdate message in front.
        update_.insert(update_.begin(), 0);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        // The address was bound with port 0, so the kernel picked a free port and getsockname()
        // reported it.
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{listener_, POLLIN, 0};
                // The 50 ms timeout bounds how long the destructor waits for stop_ to be noticed.
                if (::poll(&p, 1, 50) != 1) continue;
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                clients_.emplace_back([this, fd] {
                    serve_client(fd, update_);
                    ::close(fd);
                });
            }
        });
    }
    // The accepting thread is joined first, since it alone appends to clients_. Joining a client
    // thread then waits until serve_client() returns, so clients must have disconnected before the
    // server is destroyed.
    ~BenchServer() {
        stop_ = true;
        thread_.join();
        for (auto& c : clients_) c.join();
        ::close(listener_);
    }
    [[nodiscard]] std::uint16_t port() const { return port_; }

private:
    std::vector<std::uint8_t> update_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
    std::vector<std::thread> clients_;
};

// Each client reads for this long, three times in turns, so that a change in
// the machine's load falls on both alike.
constexpr auto kMeasureTime = 1500ms;
constexpr int kRounds = 3;

// An empty Rate stands for a failed round: it adds nothing to either total, and zero seconds give
// a rate of 0 instead of a division by zero.
struct Rate {
    std::uint64_t updates = 0;
    double seconds = 0;
    [[nodiscard]] double per_second() const { return seconds > 0 ? static_cast<double>(updates) / seconds : 0; }
};

// The session as the views use it: a draw takes the newest picture about
// every frame of a 60 Hz display.
Rate ours_updates(std::uint16_t port) {
    auto session = VncSession::start({.host = "127.0.0.1", .password = std::nullopt, .port = port});
    if (!session) return {};
    std::uint64_t first = 0, last = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Timing starts only after the second update, which keeps connecting and the first picture
        // out of the figure.
        if (auto f = session->take_new_frame(); f && f->generation() >= 2) {
            first = f->generation();
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kMeasureTime) {
        std::this_thread::sleep_for(16ms);
        // Generations are subtracted at the end, so updates that arrived between two draws count
        // even though their pictures were never taken.
        if (auto f = session->take_new_frame()) last = f->generation();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // If no new frame came, last is still 0 and last - first would wrap round to a huge unsigned
    // count.
    if (!session->status().is<ondrel::app::SessionStatus::Connected>() || last < first) return {};
    return {last - first, seconds};
}

// Global because the library's callback is a plain function pointer, which a lambda with captures
// can't become.
std::atomic<std::uint64_t> g_libvnc_updates{0};

void quiet_log(const char*, ...) {}

Rate libvncclient_updates(std::uint16_t port) {
    g_libvnc_updates = 0;
    rfbClientLog = quiet_log;
    rfbClientErr = quiet_log;
    rfbClient* client = rfbGetClient(8, 3, 4);
    client->serverHost = strdup("127.0.0.1");
    client->serverPort = port;
    client->FinishedFrameBufferUpdate = [](rfbClient*) { g_libvnc_updates.fetch_add(1); };
    if (!rfbInitClient(client, nullptr, nullptr)) return {};  // frees the client on failure
    // Handles messages until done() holds, or returns false on an error. Each wait lasts at most
    // 100,000 microseconds, so done() is asked again even when nothing arrives; a result of 0 is
    // just such a timeout.
    const auto run_until = [&](auto done) {
        while (!done()) {
            const int n = WaitForMessage(client, 100000);
            if (n < 0 || (n > 0 && !HandleRFBServerMessage(client))) return false;
        }
        return true;
    };
    bool ok = run_until([] { return g_libvnc_updates.load() >= 2; });
    const std::uint64_t first = g_libvnc_updates.load();
    const auto start = std::chrono::steady_clock::now();
    ok = ok && run_until([&] { return std::chrono::steady_clock::now() - start >= kMeasureTime; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t count = g_libvnc_updates.load() - first;
    rfbClientCleanup(client);
    if (!ok) return {};
    return {count, seconds};
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CapturingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // A benchmark left out by a command-line filter has no entry; operator[] then gives 0 and the
    // ratio isn't printed.
    const double raw = reporter.times["BM_RawFullScreen"];
    const double copy = reporter.times["BM_MemcpySamePixels"];
    if (raw > 0 && copy > 0) std::printf("figure: rfb_raw_vs_memcpy %.2f x\n", raw / copy);

    BenchServer server;
    // Updates and seconds are summed separately, so longer rounds weigh more: 90 in 1.5 s and 60
    // in 1 s make 150 / 2.5 = 60 per second.
    Rate ours_total, reference_total;
    for (int round = 0; round < kRounds; ++round) {
        const Rate o = ours_updates(server.port());
        const Rate r = libvncclient_updates(server.port());
        ours_total.updates += o.updates;
        ours_total.seconds += o.seconds;
        reference_total.updates += r.updates;
        reference_total.seconds += r.seconds;
    }
    const double ours = ours_total.per_second();
    const double reference = reference_total.per_second();
    std::printf("figure: rfb_updates_per_s %.1f\n", ours);
    std::printf("libvncclient updates per second: %.1f\n", reference);
    if (reference > 0) std::printf("figure: rfb_updates_ratio %.2f x\n", ours / reference);
    benchmark::Shutdown();
    return 0;
}
