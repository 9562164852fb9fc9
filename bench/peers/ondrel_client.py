"""Ondrel's side of the peers benchmark: the `ondrel` executable in a window
on the benchmark's Xvfb, its saved connections written into its document by
bench_peers (the application's own document code), and its sessions opened
through the automation bridge (`--automation`, JSON lines on stdin/stdout)."""

import json
import os
import select
import subprocess

import xwatch


class Ondrel:
    name = "ondrel"

    @classmethod
    def if_it_runs(cls, bench, env):
        """The client when the executable opens a window, else None."""
        exe = os.path.join(bench.build_dir, "ondrel")
        if not os.access(exe, os.X_OK):
            return None
        client = cls(bench, env, exe)
        bench.screen.drain()
        t0 = xwatch.now()
        proc = bench.procs.start([exe], env=env, stderr=bench.log("ondrel"))
        try:
            while xwatch.now() - t0 < 10:
                if proc.poll() is not None:
                    return None
                try:
                    bench.screen.wait_map(xwatch.now(), 0.2)
                    return client
                except TimeoutError:
                    continue
            return None
        finally:
            bench.procs.stop(proc)

    def __init__(self, bench, env, exe):
        self.bench = bench
        self.exe = exe
        self.env = dict(env)
        self.env["ONDREL_LIVE_SESSIONS"] = "1"
        self.env["ONDREL_SSH_KEY"] = os.path.join(env["HOME"], ".ssh", "id_ed25519")
        self.seeder = os.path.join(bench.build_dir, "bench_peers")
        self.ids = {}

    def document_path(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "vorn", "ondrel", "document.vdoc")

    def save_profiles(self, count):
        path = self.document_path()
        for suffix in ("", ".lock"):
            if os.path.exists(path + suffix):
                os.remove(path + suffix)
        if count == 0:
            return
        out = subprocess.run([self.seeder, path, str(count), "ondrel-bench", str(self.bench.ssh_port),
                              str(self.bench.vnc_port)], check=True, capture_output=True, text=True, timeout=120)
        self.ids = dict(line.split() for line in out.stdout.splitlines())

    def list_argv(self):
        return [self.exe]

    # -- sessions through the automation bridge ---------------------------------
    def start_automated(self):
        """`ondrel --automation` in its window: (process, window id)."""
        bench = self.bench
        bench.screen.drain()
        t0 = xwatch.now()
        proc = bench.procs.start([self.exe, "--automation"], env=self.env, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=bench.log("ondrel"))
        try:
            wid, _ = bench.screen.wait_map(t0, 60)
        except Exception:
            bench.procs.stop(proc)
            raise
        return proc, wid

    @staticmethod
    def command(proc, cmd, timeout=60.0):
        """One bridge command and its answer (a dict); raises when the bridge
        answers with an error or not in time."""
        proc.stdin.write((json.dumps(cmd) + "\n").encode())
        proc.stdin.flush()
        ready, _, _ = select.select([proc.stdout], [], [], timeout)
        if not ready:
            raise TimeoutError(f"no answer to {cmd['cmd']}")
        line = proc.stdout.readline()
        if not line:
            raise RuntimeError("ondrel closed its automation bridge")
        answer = json.loads(line)
        if not answer.get("ok"):
            raise RuntimeError(f"{cmd}: {answer.get('error')}")
        return answer

    def connect(self, kind):
        """Ondrel with the benchmark's document, connected to the sshd
        ("ssh") or the Xvnc screen ("vnc"): (process, window id). An SSH host
        key seen for the first time is trusted through the session's own
        action, as a user confirms it, and the connect is repeated."""
        profile = self.ids[kind]
        proc, wid = self.start_automated()
        try:
            for _ in range(2):
                answer = self.command(proc, {"cmd": "invoke", "resource": f"ondrel.connection:{profile}",
                                             "action": "connect", "timeout_ms": 30000}, timeout=40)
                if answer.get("outcome") in ("succeeded", "completed"):
                    return proc, wid
                trust = {"cmd": "invoke", "resource": f"ondrel.session:{profile}", "action": "trust-host-key",
                         "timeout_ms": 30000}
                if kind != "ssh" or not self.command(proc, trust, timeout=40).get("outcome") in (
                        "succeeded", "completed"):
                    raise RuntimeError(f"ondrel did not connect: {answer}")
            raise RuntimeError("ondrel did not connect after trusting the host key")
        except Exception:
            self.bench.procs.stop(proc)
            raise

    def vnc_connect(self):
        return self.connect("vnc")

    def ssh_connect(self):
        return self.connect("ssh")
