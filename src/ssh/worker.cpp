#include "ssh/worker.hpp"

#include "text/text.hpp"

#include <libssh/callbacks.h>
#include <poll.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <utility>

#include "ssh/client_settings.hpp"
#include "ssh/known_hosts_records.hpp"
#include "ssh/tcp_connect.hpp"

namespace ondrel::ssh {

namespace {

using Clock = std::chrono::steady_clock;
using Error = std::string;

constexpr const char* terminal_type = "xterm-256color";
// How often a wait of the handshake looks whether the UI dropped the handle.
constexpr int abandon_check_ms = 100;
constexpr const char* abandoned_text = "the session was closed before it was established";
constexpr const char* authentication_failed = "Authentication failed";
constexpr const char* idle_text = "the server accepted no input for longer than the inactivity timeout";
// How long the end of a session waits to hand libssh's last packets to the
// socket before it disconnects regardless.
constexpr auto flush_limit = std::chrono::seconds(2);
constexpr int flush_poll_ms = 50;

// ---- libssh's log, for the key library's error texts ------------------------
// libssh keeps its log callback and level per thread; this thread's newest
// message lands here.
thread_local std::string last_library_message;

void capture_library_log(int, const char* function, const char* message, void*) noexcept {
    std::string_view text(message != nullptr ? message : "");
    // libssh puts "function: " in front; the message alone is the text.
    if (function != nullptr) {
        const std::string_view name(function);
        if (text.starts_with(name) && text.substr(name.size()).starts_with(": ")) text.remove_prefix(name.size() + 2);
    }
    // An exception must not cross libssh's C frames; a lost log line only
    // makes a key error less specific.
    try {
        last_library_message = text;
    } catch (...) {
        last_library_message.clear();
    }
}

// ---- libssh objects ---------------------------------------------------------------
struct KeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using Key = std::unique_ptr<ssh_key_struct, KeyFree>;

// Channel messages as the runtime delivers them, kept until the relay loop
// takes them: data and extended data in arrival order, and whether the
// channel reached its end.
struct ChannelEvents {
    std::deque<OutputChunk> pending;
    bool ended = false;
    bool out_of_memory = false;  // a chunk could not be kept: the session fails
};

int on_channel_data(ssh_session, ssh_channel, void* data, std::uint32_t length, int /*is_stderr*/,
                    void* user) noexcept {
    auto* events = static_cast<ChannelEvents*>(user);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // An exception must not cross libssh's C frames.
    try {
        events->pending.emplace_back(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        events->out_of_memory = true;
        events->ended = true;
        return 0;
    }
    return static_cast<int>(length);
}

void on_channel_end(ssh_session, ssh_channel, void* user) noexcept { static_cast<ChannelEvents*>(user)->ended = true; }

// One connection. Dropping it sends nothing: only an orderly end sends a
// disconnect (`disconnect`). libssh frees the channel with the session.
class Session {
public:
    explicit Session(ssh_event runtime) : runtime_(runtime), session_(ssh_new()) {}
    ~Session() {
        if (in_runtime_) ssh_event_remove_session(runtime_, session_);
        if (session_ != nullptr) ssh_free(session_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ssh_session get() const { return session_; }
    ssh_channel channel() const { return channel_; }
    void set_channel(ssh_channel channel) { channel_ = channel; }
    std::string error() const {
        std::string text = ssh_get_error(session_);
        return text.empty() ? "the connection was lost" : text;
    }

    // The socket's poll handle exists once the first handshake step ran;
    // from then on the runtime polls it.
    bool join_runtime() {
        if (!in_runtime_ && ssh_event_add_session(runtime_, session_) == SSH_OK) in_runtime_ = true;
        return in_runtime_;
    }

    bool alive() const {
        return ssh_is_connected(session_) != 0 && (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
    }

    // Reason 11 (by application). libssh 0.10 writes its own description
    // ("Bye Bye", which it also puts in place of an empty one) and an empty
    // language tag.
    void disconnect() {
        // libssh 0.10 drops the disconnect while earlier packets still wait
        // to be written, and in non-blocking mode it does not wait for them.
        flush();
        ssh_set_blocking(session_, 1);
        ssh_disconnect(session_);
        channel_ = nullptr;  // freed by ssh_disconnect
    }

private:
    // Lets the runtime write what libssh still holds, for a short while.
    void flush() {
        const auto deadline = Clock::now() + flush_limit;
        while ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0 && alive() && Clock::now() < deadline) {
            if (ssh_event_dopoll(runtime_, flush_poll_ms) == SSH_ERROR) break;
        }
    }

    ssh_event runtime_;
    ssh_session session_;
    ssh_channel channel_ = nullptr;
    bool in_runtime_ = false;
};

// Repeats a non-blocking libssh step while it answers `again`, letting the
// runtime move the connection in between. Gives up once the UI has dropped
// the handle, since nobody would see the session any more.
template <typename Step>
std::expected<int, Error> drive(Session& session, ssh_event runtime, const app::QueueReceiver<SshInput>& input,
                                int again, Step step) {
    int rc = step();
    while (rc == again) {
        if (!session.join_runtime()) return std::unexpected("runtime: the connection cannot be watched");
        if (ssh_event_dopoll(runtime, abandon_check_ms) == SSH_ERROR && !session.alive()) {
            return std::unexpected(session.error());
        }
        if (input.is_closed()) return std::unexpected(abandoned_text);
        rc = step();
    }
    return rc;
}

// ---- authentication ---------------------------------------------------------------
struct PassphrasePrompt {
    bool asked = false;
};

// libssh would otherwise let OpenSSL prompt on the controlling terminal.
int refuse_passphrase_prompt(const char*, char*, std::size_t, int, int, void* user) {
    static_cast<PassphrasePrompt*>(user)->asked = true;
    return SSH_ERROR;
}

// Whether the key file asks for a passphrase: opened without one, it asks.
bool is_encrypted(const SshCredentials::KeyFile& key_file) {
    PassphrasePrompt prompt;
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(key_file.path.c_str(), nullptr, refuse_passphrase_prompt, &prompt, &key) ==
        SSH_OK) {
        ssh_key_free(key);
    }
    return prompt.asked;
}

std::expected<Key, Error> load_key(SshCredentials::KeyFile& key_file) {
    last_library_message.clear();
    PassphrasePrompt prompt;
    ssh_key key = nullptr;
    const char* passphrase = key_file.passphrase ? key_file.passphrase->c_str() : nullptr;
    const int rc = ssh_pki_import_privkey_file(key_file.path.c_str(), passphrase, refuse_passphrase_prompt, &prompt, &key);
    if (key_file.passphrase) key_file.passphrase->wipe();
    if (rc == SSH_OK) return Key(key);
    const std::string library_message = last_library_message;  // before the second look overwrites it
    std::string why = prompt.asked                               ? "the key is encrypted and no passphrase was given"
                      : key_file.passphrase && is_encrypted(key_file) ? "the passphrase did not open the key"
                      : !library_message.empty()                      ? library_message
                                                                      : "the file holds no usable private key";
    return std::unexpected("load key " + text::lossy_utf8(key_file.path.string()) + ": " + why);
}

std::expected<void, Error> authenticate(Session& session, ssh_event runtime, WorkerEnds& ends) {
    ssh_session s = session.get();
    // Named in each request: an empty name is not kept in the session's options.
    const char* user = ends.config.user.c_str();
    std::expected<int, Error> rc;
    if (auto* password = ends.config.credentials.get_if<SshCredentials::Password>()) {
        rc = drive(session, runtime, ends.input, SSH_AUTH_AGAIN,
                   [&] { return ssh_userauth_password(s, user, password->password.c_str()); });
        password->password.wipe();
    } else {
        auto& key_file = *ends.config.credentials.get_if<SshCredentials::KeyFile>();
        auto key = load_key(key_file);
        if (!key) return std::unexpected(key.error());
        // libssh signs an RSA key with the best hash the server's
        // "server-sig-algs" names (SHA-512, then SHA-256, else ssh-rsa).
        rc = drive(session, runtime, ends.input, SSH_AUTH_AGAIN,
                   [&] { return ssh_userauth_publickey(s, user, key->get()); });
    }
    if (!rc) return std::unexpected(rc.error());
    switch (*rc) {
        case SSH_AUTH_SUCCESS: return {};
        case SSH_AUTH_ERROR: return std::unexpected(session.error());
        default: return std::unexpected(authentication_failed);  // denied or partial
    }
}

// ---- the relay loop ---------------------------------------------------------------
int ignore_fd_event(socket_t, int, void*) noexcept { return 0; }

struct Relay {
    Session& session;
    ssh_event runtime;
    ChannelEvents& events;
    WorkerEnds& ends;
    std::chrono::milliseconds inactivity_timeout;
    int input_fd;
    Clock::time_point last_activity = Clock::now();
    bool output_gone = false;
    bool write_cut_short = false;  // a message was left unwritten for a dropped handle

    int wait_budget_ms() const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(last_activity + inactivity_timeout -
                                                                          Clock::now());
        return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }

    // Waits for the connection or the input queue; channel messages land in
    // `events`. False once the inactivity timeout ran out.
    bool wait() {
        const int rc = ssh_event_dopoll(runtime, wait_budget_ms());
        if (rc == SSH_AGAIN) {
            if (Clock::now() >= last_activity + inactivity_timeout) return false;
        } else {
            last_activity = Clock::now();
        }
        ssh_channel channel = session.channel();
        if (!session.alive() || ssh_channel_is_closed(channel) != 0 || ssh_channel_is_eof(channel) != 0) {
            events.ended = true;
        }
        return true;
    }

    // Hands one chunk to the UI, waiting while the queue is full.
    void deliver_one() {
        OutputChunk chunk = std::move(events.pending.front());
        events.pending.pop_front();
        if (!ends.output.send(std::move(chunk))) {
            output_gone = true;
            events.pending.clear();
        }
    }

    // While one message waits for the server's window, the input queue is
    // not looked at; its readiness must not cut those waits short, or the
    // worker would spin until the window opens.
    std::expected<void, Error> write_all(std::span<const std::uint8_t> bytes) {
        bool unwatched = false;
        auto written = write_until_done(bytes, unwatched);
        if (unwatched && ssh_event_add_fd(runtime, input_fd, POLLIN, ignore_fd_event, nullptr) != SSH_OK && written) {
            return std::unexpected(Error("runtime: the input queue cannot be watched"));
        }
        return written;
    }

    std::expected<void, Error> write_until_done(std::span<const std::uint8_t> bytes, bool& unwatched) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - written, UINT32_MAX));
            const int n = ssh_channel_write(session.channel(), bytes.data() + written, length);
            if (n == SSH_ERROR) return std::unexpected(session.error());
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                last_activity = Clock::now();
                continue;
            }
            // The server's window is used up: let its adjustment in, and keep
            // the output moving meanwhile so nothing piles up here.
            // The input queue is not watched meanwhile, so the wait is cut
            // into short ones that look whether the handle was dropped.
            if (!unwatched) unwatched = ssh_event_remove_fd(runtime, input_fd) == SSH_OK;
            const int rc = ssh_event_dopoll(runtime, std::min(wait_budget_ms(), abandon_check_ms));
            if (rc == SSH_ERROR && !session.alive()) return std::unexpected(session.error());
            if (rc == SSH_AGAIN && wait_budget_ms() == 0) return std::unexpected(idle_text);
            if (rc == SSH_OK) last_activity = Clock::now();
            while (!events.pending.empty() && !output_gone) deliver_one();
            // The handle is gone: nobody waits for the rest.
            if (output_gone || ends.input.is_closed()) {
                write_cut_short = true;
                return {};
            }
        }
        return {};
    }

    std::expected<void, Error> run() {
        std::minstd_rand random(std::random_device{}());
        std::bernoulli_distribution coin(0.5);
        std::optional<SshInput> held;
        bool input_closed = false;
        while (!output_gone) {
            if (!held && !input_closed) {
                app::ReceiveState state = app::ReceiveState::Empty;
                held = ends.input.try_receive(&state);
                input_closed = !held && state == app::ReceiveState::Closed;
            }
            const bool input_ready = held.has_value() || input_closed;
            const bool channel_ready = !events.pending.empty() || events.ended;
            if (!input_ready && !channel_ready) {
                if (!wait()) break;  // inactivity timeout
                continue;
            }
            const bool take_input = input_ready && (!channel_ready || coin(random));
            if (take_input) {
                if (!held) {
                    // The handle was dropped.
                    [[maybe_unused]] int ignored = ssh_channel_send_eof(session.channel());
                    break;
                }
                SshInput message = std::move(*held);
                held.reset();
                auto written = write_all(message.bytes);
                // Cut short because the handle went away: no result, so the
                // reply closes empty as for a message never taken.
                if (write_cut_short) break;
                if (message.reply) {
                    // A reply whose receiver is gone is of no interest.
                    [[maybe_unused]] auto refused = message.reply->try_send(written);
                }
                if (!written) return written;
            } else if (!events.pending.empty()) {
                deliver_one();
            } else {
                if (events.out_of_memory) return std::unexpected(std::string("out of memory for server output"));
                break;  // end-of-file, close, or the connection is gone
            }
        }
        return {};
    }
};

}  // namespace

bool SshHandler::check_host_key(ssh_key key) const {
    HostKeyIdentity observed = HostKeyIdentity::of_key(key);
    std::optional<HostKeyProblem> problem;
    if (auto pins = KnownHosts::load(known_hosts_path); !pins) {
        problem = HostKeyProblem(HostKeyProblem::StoreUnavailable{pins.error()});
    } else {
        problem = KnownHosts::check(*pins, host, port, std::move(observed));
    }
    if (!problem) return true;
    host_key_problem.replace(std::move(problem));
    return false;
}

std::expected<void, std::string> run_session(ssh_event runtime, WorkerEnds& ends) {
    const ClientSettings settings;
    const SshSessionConfig& config = ends.config;
    const SshHandler handler{config.host, config.known_hosts_path, ends.host_key_problem.share(), config.port};
    // Outlive the session: libssh calls into them until it is freed.
    ChannelEvents events;
    ssh_channel_callbacks_struct callbacks{};
    Session session(runtime);
    ssh_session s = session.get();
    if (s == nullptr) return std::unexpected("connect: no SSH session could be created");
    if (auto applied = apply_client_settings(s, settings, config.user); !applied) {
        return std::unexpected("connect: " + applied.error());
    }
    ssh_set_blocking(s, 0);

    // Connect, exchange identification strings and keys.
    auto socket = connect_tcp(config.host, config.port, [&] { return ends.input.is_closed(); });
    if (!socket) return std::unexpected("connect: " + socket.error());
    socket_t fd = *socket;
    if (ssh_options_set(s, SSH_OPTIONS_FD, &fd) != SSH_OK) {
        ::close(fd);
        return std::unexpected("connect: " + session.error());
    }
    auto connected = drive(session, runtime, ends.input, SSH_AGAIN, [&] { return ssh_connect(s); });
    if (!connected) return std::unexpected("connect: " + connected.error());
    if (*connected != SSH_OK) return std::unexpected("connect: " + session.error());

    // The host key is judged before any authentication message leaves.
    ssh_key server_key = nullptr;
    if (ssh_get_server_publickey(s, &server_key) != SSH_OK) return std::unexpected("connect: " + session.error());
    const Key owned_server_key(server_key);
    if (!handler.check_host_key(server_key)) {
        auto problem = ends.host_key_problem.copy();
        if (problem) return std::unexpected(problem->describe(config.host, config.port));
        return std::unexpected("connect: the server's host key was refused");
    }

    if (auto authenticated = authenticate(session, runtime, ends); !authenticated) return authenticated;

    ssh_channel channel = ssh_channel_new(s);
    if (channel == nullptr) return std::unexpected(session.error());
    session.set_channel(channel);
    callbacks.userdata = &events;
    callbacks.channel_data_function = on_channel_data;
    callbacks.channel_eof_function = on_channel_end;
    callbacks.channel_close_function = on_channel_end;
    ssh_callbacks_init(&callbacks);
    ssh_set_channel_callbacks(channel, &callbacks);
    auto opened = drive(session, runtime, ends.input, SSH_AGAIN, [&] { return ssh_channel_open_session(channel); });
    if (!opened) return std::unexpected(opened.error());
    if (*opened != SSH_OK) return std::unexpected(session.error());
    auto pty = drive(session, runtime, ends.input, SSH_AGAIN, [&] {
        return ssh_channel_request_pty_size(channel, terminal_type, config.cols, config.rows);
    });
    if (!pty) return std::unexpected(pty.error());
    // A server may refuse a terminal (sshd's "PermitTTY no") and still give
    // the shell, as a client that never waits for the answer would find.
    if (*pty != SSH_OK && (!session.alive() || ssh_channel_is_closed(channel))) {
        return std::unexpected(session.error());
    }
    auto shell = drive(session, runtime, ends.input, SSH_AGAIN, [&] { return ssh_channel_request_shell(channel); });
    if (!shell) return std::unexpected(shell.error());
    if (*shell != SSH_OK) return std::unexpected(session.error());

    ends.status.replace(app::SessionStatus::Connected{});

    const int input_fd = ends.input.readable_fd();
    if (ssh_event_add_fd(runtime, input_fd, POLLIN, ignore_fd_event, nullptr) != SSH_OK) {
        return std::unexpected("runtime: the input queue cannot be watched");
    }
    Relay relay{session, runtime, events, ends, settings.inactivity_timeout, input_fd};
    auto relayed = relay.run();
    ssh_event_remove_fd(runtime, input_fd);
    if (!relayed) return relayed;

    session.disconnect();
    ends.status.with([](app::SessionStatus& status) {
        if (status.is<app::SessionStatus::Connected>()) status = app::SessionStatus::Ended{};
    });
    return {};
}

namespace {

// The first failure is the one that stays.
void record_failure(const StatusSlot& slot, std::string text) {
    slot.with([&](app::SessionStatus& status) {
        if (!status.is<app::SessionStatus::Failed>()) status = app::SessionStatus::Failed{std::move(text)};
    });
}

}  // namespace

void worker_task(ssh_event runtime, WorkerEnds& ends) {
    auto result = run_session(runtime, ends);
    if (!result) record_failure(ends.status, std::move(result.error()));
}

void run_worker(WorkerEnds ends) {
    ssh_set_log_callback(capture_library_log);
    ssh_set_log_level(SSH_LOG_WARN);
    errno = 0;
    ssh_event runtime = ssh_event_new();
    if (runtime == nullptr) {
        const int code = errno != 0 ? errno : ENOMEM;
        ends.status.replace(app::SessionStatus::Failed{std::string("runtime: ") + std::strerror(code)});
        return;
    }
    try {
        worker_task(runtime, ends);
    } catch (const std::exception& error) {
        // Nothing may escape the thread; the session is over either way.
        record_failure(ends.status, error.what());
    }
    ssh_event_free(runtime);
    // Messages still queued get no result: dropping them closes their reply
    // queues. Closing first keeps new ones from arriving meanwhile.
    ends.input.close();
    while (ends.input.try_receive()) {
    }
}

}  // namespace ondrel::ssh
