// Side by side against one local sshd: our SSH worker with its queues, and
// the OpenSSH client (ssh -tt), in the same run; with two references that
// show where the limits lie: libssh alone on one thread (the floor under the
// worker) and the same commands through a local pty without SSH (the ceiling
// both clients share).
//
//   bulk output: 1 GiB of zeros through the pty and a 256 MiB base64 stream,
//     from start (connect included) to the end of the session, the output
//     drained as it arrives (ours into nothing, OpenSSH's into /dev/null);
//     each rate is the median of several runs (fewer for the references)
//     after one unmeasured pair; ours and OpenSSH run back to back, taking
//     turns at going first, and the ratio is the median over the rounds of
//     each pair's ratio, so that a change in the machine's load meets both
//     alike;
//   key echo: one byte through `cat` in raw mode and back, many times, the
//     clients taking turns in a rotating order, in several rounds of fresh
//     sessions.
//
// `bench_ssh bulk` or `bench_ssh echo` runs one half only.
// Prints "figure: NAME VALUE UNIT" lines.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "live/bounded_queue.hpp"
#include "bare_libssh.hpp"
#include "local_pty.hpp"
#include "ssh/known_hosts_records.hpp"
#include "ssh/worker.hpp"
#include "sshd_server.hpp"

namespace {

using namespace ondrel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int repetitions = 5;            // ours and OpenSSH
constexpr int reference_repetitions = 3;  // libssh alone and the local pty
constexpr int echo_rounds = 6;
constexpr int echo_round_trips_per_round = 1000;
constexpr std::size_t zero_bytes = 1'073'741'824;
constexpr std::size_t base64_source_bytes = 201'326'592;  // 256 MiB once encoded

struct Setup {
    testing::SshdServer& server;
    std::filesystem::path client_key;
    std::filesystem::path pins;
    std::filesystem::path known_hosts;  // OpenSSH's
    bench::BareTarget bare;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// ---- ours -----------------------------------------------------------------------
struct OurSession {
    ssh::StatusSlot status{app::SessionStatus::Connecting{}};
    ssh::HostKeyProblemSlot problem{std::nullopt};
    app::QueueReceiver<ssh::OutputChunk> output;
    app::QueueSender<ssh::SshInput> input;

    explicit OurSession(const Setup& setup) {
        auto [output_sender, output_receiver] = app::make_bounded_queue<ssh::OutputChunk>(ssh::output_queue_capacity);
        auto [input_sender, input_receiver] = app::make_bounded_queue<ssh::SshInput>(ssh::input_queue_capacity);
        output = std::move(output_receiver);
        input = std::move(input_sender);
        ssh::SshSessionConfig config{"127.0.0.1", testing::SshTestAccount::user, setup.pins,
                                     ssh::SshCredentials::KeyFile{setup.client_key, std::nullopt},
                                     static_cast<std::uint16_t>(setup.server.port()), 80, 24};
        ssh::WorkerEnds ends{std::move(config), status.share(), problem.share(), std::move(output_sender),
                             std::move(input_receiver)};
        std::thread([ends = std::move(ends)]() mutable { ssh::run_worker(std::move(ends)); }).detach();
    }

    bool wait_connected() {
        const auto deadline = Clock::now() + 20s;
        while (status.copy().is<app::SessionStatus::Connecting>() && Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return status.copy().is<app::SessionStatus::Connected>();
    }

    void send(const std::string& text) {
        [[maybe_unused]] bool sent = input.send(ssh::SshInput{std::nullopt, {text.begin(), text.end()}});
    }

    // Reads output until `needle` was seen.
    void read_until(const std::string& needle) {
        std::string seen;
        const auto deadline = Clock::now() + 20s;
        while (seen.find(needle) == std::string::npos && Clock::now() < deadline) {
            if (auto chunk = output.receive_for(100ms)) seen.append(chunk->begin(), chunk->end());
        }
    }

    // Drains until the worker is gone; the number of bytes. Waits for the
    // next chunk only when none is queued. (Draining at intervals, as the
    // session screen does on every draw, makes the figure depend on how late
    // a sleeping thread wakes on a loaded machine.)
    std::size_t drain_to_end() {
        std::size_t total = 0;
        app::ReceiveState state = app::ReceiveState::Empty;
        while (true) {
            while (auto chunk = output.try_receive(&state)) total += chunk->size();
            if (state == app::ReceiveState::Closed) return total;
            if (auto chunk = output.receive_for(100ms, &state)) total += chunk->size();
        }
    }
};

double ours_bulk(const Setup& setup, const std::string& command, std::size_t& bytes) {
    const auto start = Clock::now();
    OurSession session(setup);
    if (!session.wait_connected()) {
        std::cerr << "our session did not connect\n";
        std::exit(1);
    }
    session.send("exec " + command + "\r");
    bytes = session.drain_to_end();
    return seconds_since(start);
}

// One key and its echo; the round trip in microseconds.
double ours_round_trip(OurSession& session) {
    const auto start = Clock::now();
    session.send("k");
    while (true) {
        auto chunk = session.output.receive_for(5s);
        if (!chunk) std::exit(1);
        if (std::find(chunk->begin(), chunk->end(), 'k') != chunk->end()) break;
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// ---- OpenSSH ----------------------------------------------------------------------
struct OpenSsh {
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;

    // stdout to /dev/null unless `capture`; stdin is a pipe kept open.
    OpenSsh(const Setup& setup, const std::string& command, bool capture) {
        int in_pipe[2], out_pipe[2];
        if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) std::exit(1);
        const std::string port = std::to_string(setup.server.port());
        const std::string known = "UserKnownHostsFile=" + setup.known_hosts.string();
        const std::string login = std::string(testing::SshTestAccount::user) + "@127.0.0.1";
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in_pipe[0], 0);
            if (capture) {
                ::dup2(out_pipe[1], 1);
            } else {
                int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1);
            }
            ::close(in_pipe[1]);
            ::close(out_pipe[0]);
            ::execlp("ssh", "ssh", "-tt", "-q", "-F", "/dev/null", "-p", port.c_str(), "-i",
                     setup.client_key.c_str(), "-o", known.c_str(), "-o", "StrictHostKeyChecking=yes", "-o",
                     "BatchMode=yes", "-o", "IdentitiesOnly=yes", login.c_str(), command.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        to_child = in_pipe[1];
        from_child = out_pipe[0];
    }
    ~OpenSsh() {
        ::close(to_child);
        ::close(from_child);
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    void read_until(const std::string& needle) {
        std::string seen;
        char buffer[256];
        while (seen.find(needle) == std::string::npos) {
            ssize_t n = ::read(from_child, buffer, sizeof buffer);
            if (n <= 0) std::exit(1);
            seen.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

double openssh_bulk(const Setup& setup, const std::string& command) {
    const auto start = Clock::now();
    OpenSsh client(setup, command, false);
    if (client.wait() != 0) {
        std::cerr << "ssh failed for: " << command << "\n";
        std::exit(1);
    }
    return seconds_since(start);
}

double openssh_round_trip(OpenSsh& client) {
    const auto start = Clock::now();
    const char byte = 'k';
    if (::write(client.to_child, &byte, 1) != 1) std::exit(1);
    char back = 0;
    while (back != 'k') {
        if (::read(client.from_child, &back, 1) != 1) std::exit(1);
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void figure(const std::string& name, double value, const std::string& unit) {
    std::printf("figure: %s %.3f %s\n", name.c_str(), value, unit.c_str());
    std::fflush(stdout);
}


// ---- bulk -------------------------------------------------------------------------
enum class Client { Ours, OpenSsh, BareLibssh, LocalPty };
constexpr const char* client_names[] = {"ours", "OpenSSH", "bare libssh", "local pty"};
constexpr std::size_t client_count = std::size(client_names);

double bare_bulk(const Setup& setup, const std::string& command, std::size_t& bytes) {
    const auto start = Clock::now();
    bench::BareLibssh session(setup.bare);
    session.write("exec " + command + "\r");
    bytes = session.drain_to_end();
    return seconds_since(start);
}

double local_pty_bulk(const std::string& command, std::size_t& bytes) {
    const auto start = Clock::now();
    bytes = bench::drain_local_pty(command);
    return seconds_since(start);
}

// One run of one client; seconds, and the bytes it received where it counts them.
double bulk_run(const Setup& setup, Client client, const std::string& command, std::size_t& bytes) {
    switch (client) {
        case Client::Ours: return ours_bulk(setup, command, bytes);
        case Client::OpenSsh: return openssh_bulk(setup, command);
        case Client::BareLibssh: return bare_bulk(setup, command, bytes);
        case Client::LocalPty: return local_pty_bulk(command, bytes);
    }
    return 0;
}

void bulk(const Setup& setup, const std::filesystem::path& base64_file) {
    const std::string workloads[] = {"head -c " + std::to_string(zero_bytes) + " /dev/zero",
                                     "cat " + base64_file.string()};
    constexpr auto ours = static_cast<std::size_t>(Client::Ours);
    constexpr auto openssh = static_cast<std::size_t>(Client::OpenSsh);
    double total_seconds[client_count] = {};
    double total_bytes[client_count] = {};
    // Per round, OpenSSH's time over ours for both workloads together: the
    // two run back to back, so each ratio compares them under the same load.
    std::vector<double> round_ratio(repetitions, 0.0);
    std::vector<double> round_ours(repetitions, 0.0), round_openssh(repetitions, 0.0);
    for (const auto& command : workloads) {
        std::vector<double> seconds[client_count];
        std::size_t bytes[client_count] = {};
        // One round unmeasured: page cache, sshd's first fork, the CPU's clock.
        bulk_run(setup, Client::OpenSsh, command, bytes[openssh]);
        bulk_run(setup, Client::Ours, command, bytes[ours]);
        for (int round = 0; round < repetitions; ++round) {
            // The pair first, the one that went first last time now second;
            // then the references, likewise alternating.
            const bool flip = round % 2 != 0;
            std::vector<Client> order = {flip ? Client::OpenSsh : Client::Ours, flip ? Client::Ours : Client::OpenSsh};
            if (round < reference_repetitions) {
                order.push_back(flip ? Client::LocalPty : Client::BareLibssh);
                order.push_back(flip ? Client::BareLibssh : Client::LocalPty);
            }
            for (Client client : order) {
                const auto index = static_cast<std::size_t>(client);
                seconds[index].push_back(bulk_run(setup, client, command, bytes[index]));
            }
            round_ours[static_cast<std::size_t>(round)] += seconds[ours].back();
            round_openssh[static_cast<std::size_t>(round)] += seconds[openssh].back();
        }
        // OpenSSH's output goes to /dev/null uncounted; it is the same pty
        // output as ours.
        bytes[openssh] = bytes[ours];
        std::cerr << command << ":\n";
        for (std::size_t index = 0; index < client_count; ++index) {
            std::cerr << "  " << client_names[index] << ": " << bytes[index] << " bytes, MB/s per run:";
            for (double taken : seconds[index]) {
                std::cerr << " " << static_cast<int>(static_cast<double>(bytes[index]) / taken / 1e6);
            }
            std::cerr << " (median " << median(seconds[index]) << " s)\n";
            total_seconds[index] += median(seconds[index]);
            total_bytes[index] += static_cast<double>(bytes[index]);
        }
    }
    std::cerr << "ours over OpenSSH per round:";
    for (int round = 0; round < repetitions; ++round) {
        const auto r = static_cast<std::size_t>(round);
        round_ratio[r] = round_openssh[r] / round_ours[r];
        std::cerr << " " << round_ratio[r];
    }
    std::cerr << "\n";
    double rate[client_count];
    for (std::size_t index = 0; index < client_count; ++index) rate[index] = total_bytes[index] / total_seconds[index] / 1e6;
    figure("ssh_throughput_mbps", rate[ours], "MB/s");
    figure("openssh_throughput_mbps", rate[openssh], "MB/s");
    figure("libssh_throughput_mbps", rate[static_cast<std::size_t>(Client::BareLibssh)], "MB/s");
    figure("pty_throughput_mbps", rate[static_cast<std::size_t>(Client::LocalPty)], "MB/s");
    figure("ssh_throughput_ratio", median(round_ratio), "x");
}

// ---- echo -------------------------------------------------------------------------
const std::string echo_command = "stty raw -echo; printf 'REA''DY'; exec cat";

// One round: a fresh session of each client, all open at once, taking
// turns at one round trip each.
void echo_round(const Setup& setup, std::vector<double>& ours, std::vector<double>& theirs,
                std::vector<double>& bare) {
    OurSession ours_session(setup);
    if (!ours_session.wait_connected()) std::exit(1);
    ours_session.send(echo_command + "\r");
    ours_session.read_until("READY");
    OpenSsh openssh_session(setup, echo_command, true);
    openssh_session.read_until("READY");
    bench::BareLibssh bare_session(setup.bare);
    bare_session.write(echo_command + "\r");
    bare_session.read_until("READY");
    const std::function<void()> turns[] = {
        [&] { ours.push_back(ours_round_trip(ours_session)); },
        [&] { theirs.push_back(openssh_round_trip(openssh_session)); },
        [&] { bare.push_back(bare_session.round_trip()); },
    };
    // The order rotates, so no client always follows the same one.
    for (int i = 0; i < echo_round_trips_per_round; ++i) {
        for (std::size_t k = 0; k < std::size(turns); ++k) turns[(k + static_cast<std::size_t>(i)) % std::size(turns)]();
    }
}

void echo(const Setup& setup) {
    // Fresh sessions each round: where the scheduler puts each session's
    // sshd, shell and pty work stays for the session's life and favours one
    // client or another by a few per cent; the rounds spread that out.
    std::vector<double> ours, theirs, bare;
    std::cerr << "echo, ours over OpenSSH per round:";
    for (int round = 0; round < echo_rounds; ++round) {
        const std::size_t from = ours.size();
        echo_round(setup, ours, theirs, bare);
        const std::vector<double> ours_round(ours.begin() + static_cast<std::ptrdiff_t>(from), ours.end());
        const std::vector<double> theirs_round(theirs.begin() + static_cast<std::ptrdiff_t>(from), theirs.end());
        std::cerr << " " << median(ours_round) / median(theirs_round);
    }
    std::cerr << "\n";
    figure("ssh_echo_p50_us", median(ours), "us");
    figure("ssh_echo_p99_us", percentile(ours, 0.99), "us");
    figure("openssh_echo_p50_us", median(theirs), "us");
    figure("openssh_echo_p99_us", percentile(theirs, 0.99), "us");
    figure("libssh_echo_p50_us", median(bare), "us");
    figure("libssh_echo_p99_us", percentile(bare, 0.99), "us");
    figure("ssh_echo_ratio", median(ours) / median(theirs), "x");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (!only.empty() && only != "bulk" && only != "echo") {
        std::cerr << "usage: bench_ssh [bulk|echo]\n";
        return 2;
    }
    if (auto reason = testing::SshdServer::unavailable_reason()) {
        std::cerr << "bench_ssh: " << *reason << "\n";
        return 1;
    }
    testing::SshdServer server(testing::SshdOptions{{"ed25519"}, {}});
    const auto client_key = server.add_client_key("ed25519");
    const auto pin_dir = server.dir() / "pins";
    std::filesystem::create_directory(pin_dir);
    std::filesystem::permissions(pin_dir, std::filesystem::perms(0700));
    const auto port = static_cast<std::uint16_t>(server.port());
    const std::string fingerprint = testing::SshdServer::fingerprint_of(server.host_public_key("ed25519"));
    Setup setup{server, client_key, pin_dir / "known-hosts.json", server.dir() / "openssh_known_hosts",
                bench::BareTarget{port, testing::SshTestAccount::user, client_key, fingerprint}};
    if (!ssh::KnownHosts::trust(setup.pins, "127.0.0.1", port, {"ssh-ed25519", fingerprint})) return 1;
    {
        std::ifstream host_key(server.host_public_key("ed25519"));
        std::string type, key;
        host_key >> type >> key;
        std::ofstream(setup.known_hosts) << "[127.0.0.1]:" << port << " " << type << " " << key << "\n";
    }
    if (only != "echo") {
        const auto base64_file = server.dir() / "stream.b64";
        testing::run_checked("head -c " + std::to_string(base64_source_bytes) + " /dev/urandom | base64 > " +
                             base64_file.string() + " && chmod 0644 " + base64_file.string() + " && sync");
        bulk(setup, base64_file);
    }
    if (only != "bulk") echo(setup);
    return 0;
}
