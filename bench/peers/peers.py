"""Ondrel beside the clients its users know, on the same work in one run:
Remmina (its list, its VNC plugin, its SSH terminal), TigerVNC's vncviewer
and xterm running `ssh -tt`.

  peers.py BUILD_DIR [vnc]

With "vnc", only the VNC turns run (the other figures print as n/a).

Starts an Xvfb (1280 x 800, no window manager) for the clients, an Xvnc
(1920 x 1080, no security) as the remote screen and a private sshd, gives
every client a private home, and has the clients take turns on each
measurement. Prints "figure: NAME VALUE UNIT" lines.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import servers  # noqa: E402
import xwatch  # noqa: E402
from animate import CALIBRATION, FRAME_COLOURS, RATE  # noqa: E402
from ondrel_client import Ondrel  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
COUNTS = (0, 1000, 10000)
LAUNCH_ROUNDS = 5
VNC_SECONDS = 10.0
VNC_TURNS = 3
KEYS = 40
CLK_TCK = os.sysconf("SC_CLK_TCK")


def figure(name, value, unit):
    if value is None:
        print(f"figure: {name} n/a {unit}", flush=True)
    elif isinstance(value, float):
        print(f"figure: {name} {value:.3g} {unit}" if abs(value) < 100 else f"figure: {name} {value:.0f} {unit}",
              flush=True)
    else:
        print(f"figure: {name} {value} {unit}", flush=True)


def note(text):
    print(f"# {text}", file=sys.stderr, flush=True)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def ratio(a, b):
    return a / b if a is not None and b else None


# -- the peers ------------------------------------------------------------------

class Remmina:
    """Remmina 1.4 from Debian: its saved connections are one .remmina file
    each in $XDG_DATA_HOME/remmina."""

    name = "remmina"

    def __init__(self, env, port_ssh, port_vnc):
        self.env = env
        self.home = env["HOME"]
        self.port_ssh = port_ssh
        self.port_vnc = port_vnc

    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "remmina")

    def save_profiles(self, count):
        d = self.data_dir()
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        for i, text in enumerate(profile_texts(count, self.port_ssh, self.port_vnc)):
            with open(os.path.join(d, f"profile-{i:05}.remmina"), "w") as f:
                f.write(text)

    def list_argv(self):
        return ["remmina"]

    def profile_file(self, name, text):
        path = os.path.join(self.home, name + ".remmina")
        with open(path, "w") as f:
            f.write(text)
        return path

    def vnc_argv(self):
        return ["remmina", "-c", self.profile_file("vnc-scaled", vnc_profile(self.port_vnc, scaled=True))]

    def ssh_argv(self):
        return ["remmina", "-c", self.profile_file("ssh", ssh_profile(self.port_ssh, self.home))]


def vnc_profile(port, scaled):
    return f"""[remmina]
name=bench vnc
protocol=VNC
server=127.0.0.1:{port}
scale={1 if scaled else 0}
viewmode=1
window_width=1280
window_height=800
window_maximize=0
colordepth=32
quality=9
showcursor=0
disableencryption=1
disablepasswordstoring=1
"""


def ssh_profile(port, home):
    return f"""[remmina]
name=bench ssh
protocol=SSH
server=127.0.0.1:{port}
username={servers.BENCH_USER}
ssh_auth=1
ssh_privatekey={home}/.ssh/id_ed25519
window_width=1280
window_height=800
viewmode=1
"""


def profile_texts(count, port_ssh, port_vnc):
    """The same saved connections Ondrel's document gets (see
    seed_document.cpp): the sshd, the Xvnc screen, then hosts never met."""
    if count == 0:
        return []
    texts = [ssh_profile(port_ssh, "~"), vnc_profile(port_vnc, scaled=True)]
    for i in range(2, count):
        if i % 2 == 0:
            texts.append(f"[remmina]\nname=host {i}\nprotocol=SSH\nserver=host-{i}.example:22\nusername=admin\n")
        else:
            texts.append(f"[remmina]\nname=host {i}\nprotocol=VNC\nserver=host-{i}.example:5900\n")
    return texts


# -- measurements -----------------------------------------------------------------

class Bench:
    def __init__(self, build_dir, root):
        self.build_dir = build_dir
        self.root = root
        self.procs = servers.Processes()
        self.results = {}

    def put(self, key, value):
        self.results.setdefault(key, []).append(value)

    def get(self, key):
        return median(self.results.get(key, []))

    def setup(self):
        _, self.display = servers.start_xvfb(self.procs)
        self.screen = xwatch.Screen(self.display)
        self.vnc_port = servers.free_port()
        _, self.vnc_display = servers.start_xvnc(self.procs, self.vnc_port)
        servers.wait_port(self.vnc_port, 10)
        _, self.ssh_port, self.client_key, self.known_hosts = servers.start_sshd(self.procs, self.root)
        note(f"Xvfb {self.display}, Xvnc {self.vnc_display} on port {self.vnc_port}, sshd on port {self.ssh_port}")

    def home(self, name):
        return servers.private_home(self.root, name, self.display, self.client_key, self.known_hosts)[1]

    # Launch: exec to the window mapped and to its first settled frame, and
    # the resident memory once settled.
    def launch(self, argv, env, stdin=None):
        self.screen.drain()
        t0 = xwatch.now()
        proc = self.procs.start(argv, env=env, stdin=stdin, stderr=self.log(argv[0]))
        try:
            wid, mapped = self.screen.wait_map(t0, 60)
            settled = self.screen.settle(wid, mapped, quiet=1.0, timeout=60)
            return proc, wid, mapped - t0, settled - t0, xwatch.rss_kib(proc.pid)
        except Exception:
            self.procs.stop(proc)
            raise

    def log(self, name):
        return open(os.path.join(self.root, f"{name}.log"), "a")

    def measure_launches(self, ondrel, remmina):
        clients = [c for c in (ondrel, remmina) if c is not None]
        for count in COUNTS:
            for client in clients:
                client.save_profiles(count)
            # One launch each first, so both start with warm caches.
            for rnd in range(LAUNCH_ROUNDS + 1):
                for client in clients:
                    proc, _, mapped, settled, rss = self.launch(client.list_argv(), client.env,
                                                                stdin=getattr(client, "stdin", None))
                    self.procs.stop(proc)
                    if rnd == 0:
                        continue
                    self.put((client.name, "launch_mapped", count), mapped * 1000)
                    self.put((client.name, "launch_settled", count), settled * 1000)
                    self.put((client.name, "rss", count), rss / 1024)

    # VNC: resident memory connected to the still 1080p screen, then CPU and
    # frames shown over VNC_SECONDS while the screen changes RATE times a
    # second.
    def start_animation(self, mode):
        anim = self.procs.start(["/usr/bin/python3", os.path.join(HERE, "animate.py"), self.vnc_display, mode],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if anim.stdout.readline().strip() != "ready":
            raise RuntimeError("the animation did not start")
        return anim

    def find_marker(self, wid, timeout=30.0):
        """The centre of the calibration colour in the window (window
        coordinates), once the viewer shows it."""
        deadline = xwatch.now() + timeout
        while xwatch.now() < deadline:
            data, bx, by, bw, bh = self.screen.image(wid)
            xs, ys = [], []
            for y in range(0, bh, 2):
                row = y * bw * 4
                for x in range(0, bw, 2):
                    i = row + x * 4
                    b, g, r = data[i], data[i + 1], data[i + 2]
                    if r > 200 and b > 200 and g < 60:
                        xs.append(x)
                        ys.append(y)
            if len(xs) >= 16:
                return bx + (min(xs) + max(xs)) // 2, by + (min(ys) + max(ys)) // 2
            self.screen.pump(0.2)
        raise TimeoutError("the viewer never showed the remote screen")

    def frame_index(self, wid, at):
        data = self.screen.image(wid, at[0], at[1], 1, 1)[0]
        if len(data) < 4:
            return None
        colour = ((0xFF if data[2] > 127 else 0) << 16) | ((0xFF if data[1] > 127 else 0) << 8) | (
            0xFF if data[0] > 127 else 0)
        return FRAME_COLOURS.index(colour) if colour in FRAME_COLOURS else None

    def measure_vnc(self, name, proc_argv, env, connect=None, mode="scroll"):
        anim = self.start_animation(mode)
        proc = None
        try:
            self.screen.drain()
            t0 = xwatch.now()
            if connect is not None:
                proc, wid = connect()
            else:
                proc = self.procs.start(proc_argv, env=env, stderr=self.log(name))
                wid, _ = self.screen.wait_map(t0, 60)
            marker = self.find_marker(wid)
            self.screen.settle(wid, t0, quiet=1.0, timeout=30)
            rss = xwatch.rss_kib(proc.pid) / 1024
            anim.stdin.write("go\n")
            anim.stdin.flush()
            time.sleep(1.0)
            ticks0, start = xwatch.cpu_ticks(proc.pid), xwatch.now()
            shown, last = 0, None
            while xwatch.now() - start < VNC_SECONDS:
                index = self.frame_index(wid, marker)
                if index is not None and index != last:
                    if last is not None:
                        shown += 1
                    last = index
                time.sleep(0.002)
            ticks1, end = xwatch.cpu_ticks(proc.pid), xwatch.now()
            cpu = (ticks1 - ticks0) / CLK_TCK / (end - start) * 100
            frames = shown / (end - start)
            return rss, cpu, frames
        finally:
            anim.stdin.close()
            self.procs.stop(anim)
            if proc is not None:
                self.procs.stop(proc)

    # SSH: XTEST key press to the first changed pixel of its echo.
    def bench_shell_started(self, since):
        """Whether a shell of the benchmark account started after `since`
        (process start in clock ticks since boot)."""
        import pwd
        uid = pwd.getpwnam(servers.BENCH_USER).pw_uid
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                if os.stat(f"/proc/{pid}").st_uid != uid:
                    continue
                with open(f"/proc/{pid}/stat") as f:
                    text = f.read()
            except OSError:
                continue
            comm = text[text.index("(") + 1:text.rindex(")")]
            start = int(text.rsplit(")", 1)[1].split()[19])
            if comm == "bash" and start >= since:
                return True
        return False

    def boot_ticks(self):
        with open("/proc/uptime") as f:
            return int(float(f.read().split()[0]) * CLK_TCK) - 1

    def wait_shell(self, since, timeout=30.0):
        deadline = xwatch.now() + timeout
        while xwatch.now() < deadline:
            if self.bench_shell_started(since):
                return
            time.sleep(0.05)
        raise TimeoutError("the SSH login never reached a shell")

    def key_latencies(self, wid):
        sc = self.screen
        sc.watch_tree(wid)
        sc.focus(wid)
        sc.settle(wid, xwatch.now(), quiet=1.0, timeout=30)
        letters = "abcdefghijklmnopqrstuvwxyz"
        out = []
        for i in range(KEYS):
            code = sc.keycode(ord(letters[i % len(letters)]))
            # A client that redraws unchanged pixels while idle never gets
            # quiet; the comparison below ignores such redraws anyway.
            sc.wait_quiet(0.15, 1.0)
            before = sc.image(wid)
            t0 = xwatch.now()
            sc.key(code, True)
            t1 = sc.first_change(wid, before, 3.0)
            sc.key(code, False)
            out.append(None if t1 is None else (t1 - t0) * 1000)
        return out

    def method_resolution(self):
        """From a fill of our own (a mapped window of ours) to its damage
        event, as the key measurement sees an echo."""
        sc = self.screen
        win = sc.root.create_window(0, 0, 64, 64, 0, 0, 1, background_pixel=0, override_redirect=True)
        win.map()
        sc.d.sync()
        sc.watch(win.id)
        gc = win.create_gc(foreground=0)
        sc.wait_quiet(0.1, 2.0)
        out = []
        for i in range(KEYS):
            before = sc.image(win.id)
            gc.change(foreground=FRAME_COLOURS[i % len(FRAME_COLOURS)])
            t0 = xwatch.now()
            win.fill_rectangle(gc, 0, 0, 64, 64)
            sc.d.flush()
            t1 = sc.first_change(win.id, before, 2.0)
            out.append(None if t1 is None else (t1 - t0) * 1000)
        win.destroy()
        sc.d.sync()
        return out

    def measure_keys(self, name, argv, env, connect=None):
        since = self.boot_ticks()
        self.screen.drain()
        if connect is not None:
            proc, wid = connect()
        else:
            t0 = xwatch.now()
            proc = self.procs.start(argv, env=env, stderr=self.log(name))
            wid, _ = self.screen.wait_map(t0, 60)
        try:
            self.wait_shell(since)
            return self.key_latencies(wid)
        finally:
            self.procs.stop(proc)


def xterm_ssh_argv(bench, env):
    return ["xterm", "-e", "ssh", "-tt", "-F", "/dev/null", "-i", os.path.join(env["HOME"], ".ssh", "id_ed25519"),
            "-o", "UserKnownHostsFile=" + os.path.join(env["HOME"], ".ssh", "known_hosts"),
            "-o", "StrictHostKeyChecking=yes", "-o", "BatchMode=yes", "-p", str(bench.ssh_port),
            f"{servers.BENCH_USER}@127.0.0.1"]


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench")
    root = tempfile.mkdtemp(prefix="ondrel-peers-")
    bench = Bench(build_dir, root)
    try:
        bench.setup()
        remmina = Remmina(bench.home("remmina"), bench.ssh_port, bench.vnc_port)
        ondrel = Ondrel.if_it_runs(bench, bench.home("ondrel"))
        if ondrel is None:
            note("Ondrel's side is left out: build-bench/ondrel does not open a window yet")
        run_all(bench, ondrel, remmina, vnc_only=sys.argv[2:3] == ["vnc"])
    finally:
        bench.procs.stop_all()
        shutil.rmtree(root, ignore_errors=True)


def run_all(bench, ondrel, remmina, vnc_only=False):
    xterm_env = bench.home("xterm")
    if not vnc_only:
        run_launches(bench, ondrel, remmina, xterm_env)
    run_vnc(bench, ondrel, remmina)
    if not vnc_only:
        run_keys(bench, ondrel, remmina, xterm_env)
    report(bench, ondrel is not None)


def run_launches(bench, ondrel, remmina, xterm_env):
    note("launch with 0, 1,000 and 10,000 saved connections")
    bench.measure_launches(ondrel, remmina)
    for rnd in range(LAUNCH_ROUNDS + 1):
        proc, _, mapped, settled, rss = bench.launch(xterm_ssh_argv(bench, xterm_env), xterm_env)
        bench.procs.stop(proc)
        if rnd:
            bench.put(("xterm", "launch_mapped", 0), mapped * 1000)
            bench.put(("xterm", "launch_settled", 0), settled * 1000)
            bench.put(("xterm", "rss", 0), rss / 1024)


def run_vnc(bench, ondrel, remmina):
    note(f"VNC: connected to the 1080p screen, then 30 changes a second for 10 s, {VNC_TURNS} turns each")
    # Sessions start with just the two saved connections they use.
    for client in (ondrel, remmina):
        if client is not None:
            client.save_profiles(2)
    viewer_env = bench.home("vncviewer")
    viewer_argv = ["vncviewer", "-SecurityTypes", "None", f"127.0.0.1::{bench.vnc_port}"]
    turns = [("remmina_scaled", remmina.vnc_argv(), remmina.env, None),
             ("vncviewer", viewer_argv, viewer_env, None)]
    if ondrel is not None:
        turns.insert(0, ("ondrel_scaled", None, ondrel.env, ondrel.vnc_connect))
    for _ in range(VNC_TURNS):
        for mode in ("root", "scroll"):
            for name, argv, env, connect in turns:
                try:
                    rss, cpu, frames = bench.measure_vnc(name, argv, env, connect, mode)
                except Exception as e:  # one side failing leaves the others' figures
                    note(f"{name} VNC ({mode}) failed: {e}")
                    continue
                bench.put((name, "rss_vnc", mode), rss)
                bench.put((name, "cpu", mode), cpu)
                bench.put((name, "frames", mode), frames)


def run_keys(bench, ondrel, remmina, xterm_env):
    note("SSH: 40 keys each, XTEST press to the echo's first changed pixel")
    bench.put(("method", "resolution", 0), median(bench.method_resolution()))
    turns = [("remmina_ssh", remmina.ssh_argv(), remmina.env, None),
             ("xterm", xterm_ssh_argv(bench, xterm_env), xterm_env, None)]
    if ondrel is not None:
        turns.insert(0, ("ondrel", None, ondrel.env, ondrel.ssh_connect))
    for name, argv, env, connect in turns:
        try:
            latencies = bench.measure_keys(name, argv, env, connect)
        except Exception as e:
            note(f"{name} SSH keys failed: {e}")
            continue
        missed = sum(1 for v in latencies if v is None)
        bench.put((name, "key", 0), median(latencies))
        bench.put((name, "key_missed", 0), missed)


def report(bench, with_ondrel):
    g = bench.get
    sides = (["ondrel"] if with_ondrel else []) + ["remmina"]
    for count in COUNTS:
        for side in sides:
            figure(f"peer_{side}_launch_mapped_{count}_ms", g((side, "launch_mapped", count)), "ms")
            figure(f"peer_{side}_launch_settled_{count}_ms", g((side, "launch_settled", count)), "ms")
            figure(f"peer_{side}_rss_{count}_mib", g((side, "rss", count)), "MiB")
    figure("peer_xterm_ssh_launch_mapped_ms", g(("xterm", "launch_mapped", 0)), "ms")
    figure("peer_xterm_ssh_launch_settled_ms", g(("xterm", "launch_settled", 0)), "ms")
    figure("peer_xterm_ssh_rss_mib", g(("xterm", "rss", 0)), "MiB")
    viewers = (["ondrel_scaled"] if with_ondrel else []) + ["remmina_scaled", "vncviewer"]
    for side in viewers:
        figure(f"peer_{side}_rss_vnc_1080p_mib", g((side, "rss_vnc", "scroll")), "MiB")
        for mode in ("root", "scroll"):
            figure(f"peer_{side}_vnc_{mode}_cpu_pct", g((side, "cpu", mode)), "%")
            figure(f"peer_{side}_vnc_{mode}_frames_shown", g((side, "frames", mode)), f"of_{RATE:.0f}_per_s")
    figure("peer_key_method_resolution_ms", g(("method", "resolution", 0)), "ms")
    for side in (["ondrel"] if with_ondrel else []) + ["remmina_ssh", "xterm"]:
        figure(f"peer_{side}_ssh_key_ms", g((side, "key", 0)), "ms")
        figure(f"peer_{side}_ssh_keys_without_echo", g((side, "key_missed", 0)), f"of_{KEYS}")
    ratios = [
        ("peer_launch_10k_ratio", ratio(g(("ondrel", "launch_settled", 10000)),
                                        g(("remmina", "launch_settled", 10000))), 0.1, True),
        ("peer_rss_10k_ratio", ratio(g(("ondrel", "rss", 10000)), g(("remmina", "rss", 10000))), 0.5, True),
        # Counted as met only with every frame shown (30 of 30 a second,
        # give or take the sampling's own half frame).
        ("peer_vnc_cpu_ratio", ratio(g(("ondrel_scaled", "cpu", "scroll")), g(("vncviewer", "cpu", "scroll"))), 1.0,
         (g(("ondrel_scaled", "frames", "scroll")) or 0) >= RATE - 0.5),
        ("peer_ssh_key_ratio", ratio(g(("ondrel", "key", 0)), g(("remmina_ssh", "key", 0))), 0.35, True),
        ("peer_ssh_key_vs_xterm", ratio(g(("ondrel", "key", 0)), g(("xterm", "key", 0))), None, True),
    ]
    for name, value, _, _ in ratios:
        figure(name, value, "x")
    for name, value, goal, extra in ratios:
        if goal is None:
            continue
        verdict = "not measured" if value is None else ("met" if value <= goal and extra else "missed")
        print(f"# goal {name} <= {goal}: {verdict}", flush=True)


if __name__ == "__main__":
    main()
