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
