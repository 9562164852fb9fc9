"""The peers benchmark's own servers and processes: an Xvfb for the clients,
an Xvnc as the remote screen, a private sshd, and private homes. Every
process is started in a session of its own and ended by its id."""

import os
import signal
import socket
import subprocess
import time

BENCH_USER = "ondrel-bench"


class Processes:
    def __init__(self):
        self.started = []

    def start(self, argv, env=None, **kwargs):
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        proc = subprocess.Popen(argv, env=env, start_new_session=True, **kwargs)
        self.started.append(proc)
        return proc

    def stop(self, proc, timeout=5.0):
        """SIGTERM to the process's own group, SIGKILL after `timeout`."""
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait(timeout)
        else:
            # The leader is gone; helpers it left in its group are ended too.
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        if proc in self.started:
            self.started.remove(proc)

    def stop_all(self):
        for proc in reversed(list(self.started)):
            self.stop(proc)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise TimeoutError(f"nothing listens on port {port}")


def start_x_server(procs, argv, timeout=20.0):
    """Starts an X server with -displayfd and answers (process, ":N")."""
    read_fd, write_fd = os.pipe()
    proc = procs.start(argv + ["-displayfd", str(write_fd)], pass_fds=(write_fd,))
    os.close(write_fd)
    deadline = time.monotonic() + timeout
    text = b""
    try:
        while not text.endswith(b"\n"):
            import select
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_fd], [], [], max(0.0, left))
            if not ready:
                raise TimeoutError(f"{argv[0]} did not start")
            chunk = os.read(read_fd, 64)
            if not chunk:
                raise RuntimeError(f"{argv[0]} exited")
            text += chunk
    finally:
        os.close(read_fd)
    return proc, ":" + text.decode().strip()


def start_xvfb(procs):
    return start_x_server(procs, ["Xvfb", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"])


def start_xvnc(procs, rfb_port):
    return start_x_server(procs, ["Xvnc", "-geometry", "1920x1080", "-depth", "24", "-SecurityTypes", "None",
                                  "-rfbport", str(rfb_port), "-localhost", "-nolisten", "tcp",
                                  "-AlwaysShared", "-AcceptSetDesktopSize=0"])


def run(argv, **kwargs):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, timeout=60, **kwargs)


def ensure_bench_account():
    """The login account of the benchmark's sshd (created once per machine).
    It has no password ("*" can match none; "!" would lock it for sshd): the
    sshd takes only the benchmark's key."""
    if subprocess.run(["id", "-u", BENCH_USER], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
        run(["useradd", "-m", "-s", "/bin/bash", BENCH_USER])
    run(["usermod", "-p", "*", BENCH_USER])
    home = f"/home/{BENCH_USER}"
    # A plain prompt and no start-up noise, so every login shows the same.
    with open(f"{home}/.bashrc", "w") as f:
        f.write("PS1='$ '\nunset PROMPT_COMMAND\n")
    with open(f"{home}/.hushlogin", "w"):
        pass


def start_sshd(procs, root):
    """A private sshd on a free port that takes one ed25519 client key;
    answers (process, port, client key path, known_hosts line)."""
    ensure_bench_account()
    os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    # sshd reads authorized_keys as the login account.
    os.chmod(root, 0o755)
    d = os.path.join(root, "sshd")
    os.makedirs(d)
    host_key = os.path.join(d, "ssh_host_ed25519_key")
    client_key = os.path.join(d, "id_ed25519")
    run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", host_key])
    run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", client_key])
    os.replace(client_key + ".pub", os.path.join(d, "authorized_keys"))
    port = free_port()
    config = os.path.join(d, "sshd_config")
    with open(config, "w") as f:
        f.write(f"""Port {port}
ListenAddress 127.0.0.1
HostKey {host_key}
PidFile {d}/sshd.pid
AuthorizedKeysFile {d}/authorized_keys
UsePAM no
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin no
AllowUsers {BENCH_USER}
UseDNS no
PrintMotd no
PrintLastLog no
MaxStartups 100
""")
    os.chmod(os.path.join(d, "authorized_keys"), 0o644)
    os.chmod(d, 0o755)
    proc = procs.start(["/usr/sbin/sshd", "-D", "-f", config, "-E", os.path.join(d, "sshd.log")])
    wait_port(port, 10)
    with open(host_key + ".pub") as f:
        known = f"[127.0.0.1]:{port} " + " ".join(f.read().split()[:2]) + "\n"
    return proc, port, client_key, known


def private_home(root, name, display, client_key, known_hosts):
    """A fresh HOME with its XDG directories, the client key as the default
    identity and the sshd's host key already known; answers the environment."""
    home = os.path.join(root, "home-" + name)
    for sub in (".config", ".local/share", ".cache", ".ssh", "run"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.chmod(home, 0o700)
    os.chmod(os.path.join(home, "run"), 0o700)
    os.chmod(os.path.join(home, ".ssh"), 0o700)
    with open(client_key) as src, open(os.path.join(home, ".ssh", "id_ed25519"), "w") as dst:
        dst.write(src.read())
    os.chmod(os.path.join(home, ".ssh", "id_ed25519"), 0o600)
    with open(os.path.join(home, ".ssh", "known_hosts"), "w") as f:
        f.write(known_hosts)
    # No blinking cursor: it would draw by itself between key presses.
    os.makedirs(os.path.join(home, ".config", "gtk-3.0"), exist_ok=True)
    with open(os.path.join(home, ".config", "gtk-3.0", "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n")
    env = {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": home,
        "USER": BENCH_USER,
        "LANG": "C.UTF-8",
        "DISPLAY": display,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local/state"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        # No accessibility bus runs here; without this GTK waits for one.
        "NO_AT_BRIDGE": "1",
    }
    return home, env
