// Writes the saved connections the peers benchmark starts Ondrel with,
// through the application's own document code:
//   bench_peers DOCUMENT COUNT USER SSH_PORT VNC_PORT
// The first profile is the benchmark's sshd (public key), the second its
// Xvnc screen; the rest are SSH and VNC hosts that are never contacted. The
// ids of the first two are printed as "ssh ID" and "vnc ID".
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "doc/connections.hpp"
#include "model/connection_profile.hpp"
#include "vorn/ui/persist.hpp"

namespace {

using ondrel::app::AuthKind;
using ondrel::app::ConnectionKind;
using ondrel::app::ConnectionProfile;

bool parse_number(std::string_view text, unsigned long& out) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

ConnectionProfile profile(std::string name, std::string host, unsigned long port, std::string user, ConnectionKind kind) {
    ConnectionProfile p;
    p.id = ondrel::uuid::Uuid::generate_v4();
    p.name = std::move(name);
    p.host = std::move(host);
    p.port = static_cast<std::uint16_t>(port);
    p.user = std::move(user);
    p.kind = kind;
    p.auth = kind == ConnectionKind::Ssh ? AuthKind::PublicKey : AuthKind::Password;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long count = 0;
    unsigned long ssh_port = 0;
    unsigned long vnc_port = 0;
    if (argc != 6 || !parse_number(argv[2], count) || count < 2 || !parse_number(argv[4], ssh_port) ||
        !parse_number(argv[5], vnc_port) || ssh_port > 65535 || vnc_port > 65535) {
        std::fprintf(stderr, "usage: bench_peers DOCUMENT COUNT(>=2) USER SSH_PORT VNC_PORT\n");
        return 2;
    }
    auto opened = vorn::ui::persist::open_file(argv[1]);
    if (!opened) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], opened.error().message.c_str());
        return 1;
    }
    auto& document = opened->document();
    const std::string user = argv[3];
    const auto ssh = profile("bench ssh", "127.0.0.1", ssh_port, user, ConnectionKind::Ssh);
    const auto vnc = profile("bench vnc", "127.0.0.1", vnc_port, "", ConnectionKind::Vnc);
    ondrel::doc::upsert_connection(document, ssh);
    ondrel::doc::upsert_connection(document, vnc);
    for (unsigned long i = 2; i < count; ++i) {
        const bool is_ssh = i % 2 == 0;
        ondrel::doc::upsert_connection(
            document, profile("host " + std::to_string(i), "host-" + std::to_string(i) + ".example", is_ssh ? 22 : 5900,
                              is_ssh ? "admin" : "", is_ssh ? ConnectionKind::Ssh : ConnectionKind::Vnc));
    }
    if (auto saved = opened->save(); !saved) {
        std::fprintf(stderr, "cannot save %s: %s\n", argv[1], saved.error().message.c_str());
        return 1;
    }
    std::printf("ssh %s\nvnc %s\n", ssh.id.to_string().c_str(), vnc.id.to_string().c_str());
    return 0;
}
