"""What the peers benchmark sees of a window: X events, damage and pixels.

Everything here talks to one X display through python-xlib: the window a
launched client maps, the damage it draws (one DamageNotify per drawn
rectangle), its pixels, and keys sent through XTEST.
"""

import hashlib
import select
import time

from Xlib import X, display as xdisplay, error as xerror
from Xlib.ext import damage, xtest


def now():
    return time.monotonic()


class Screen:
    def __init__(self, name):
        self.d = xdisplay.Display(name)
        if not self.d.has_extension("DAMAGE") or not self.d.has_extension("XTEST"):
            raise RuntimeError(f"display {name} lacks DAMAGE or XTEST")
        self.d.damage_query_version()
        self.damage_event = self.d.query_extension("DAMAGE").first_event + damage.DamageNotifyCode
        # Windows come and go while they are watched; their errors are no news.
        self.d.set_error_handler(lambda *args: None)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()
        self.damages = {}  # window id -> damage id
        self.events = []   # (arrival time, kind, window id, area, server ms)
        # A window of our own, never mapped: its property changes give the
        # server's clock, and its damage measures the method itself.
        self.own = self.root.create_window(0, 0, 64, 64, 0, X.CopyFromParent, X.InputOutput,
                                           event_mask=X.PropertyChangeMask)
        self.gc = self.own.create_gc(foreground=0)
        self.d.sync()
        self.clock_offset = self._clock_offset()

    # -- events ---------------------------------------------------------------
    def pump(self, timeout):
        """Reads every event that arrives within `timeout` seconds (at least
        the ones already queued), stamping each with its arrival time."""
        deadline = now() + timeout
        got = []
        while True:
            while self.d.pending_events():
                got.append(self._record(self.d.next_event()))
            left = deadline - now()
            if left <= 0:
                return got
            ready, _, _ = select.select([self.d.fileno()], [], [], left)
            if not ready:
                return got
            # Reads the socket; events, if any, land in the queue.
            self.d.pending_events()
            while self.d.pending_events():
                got.append(self._record(self.d.next_event()))
            if got:
                return got

    def _record(self, event):
        t = now()
        if event.type == self.damage_event:
            a = event.area
            item = (t, "damage", event.drawable.id, (a.x, a.y, a.width, a.height), event.timestamp)
        elif event.type == X.CreateNotify:
            item = (t, "create", event.window.id, None, None)
            self.watch(event.window.id)
        elif event.type == X.MapNotify:
            item = (t, "map", event.window.id, None, None)
        elif event.type == X.DestroyNotify:
            item = (t, "destroy", event.window.id, None, None)
            self.damages.pop(event.window.id, None)
        else:
            item = (t, "other", 0, None, None)
        self.events.append(item)
        return item

    def _clock_offset(self):
        """monotonic seconds minus the server's millisecond clock."""
        atom = self.d.intern_atom("ONDREL_PEERS_CLOCK")
        self.own.change_property(atom, atom, 8, b"x")
        self.d.sync()
        t = now()
        deadline = t + 5
        while now() < deadline:
            while self.d.pending_events():
                event = self.d.next_event()
                if event.type == X.PropertyNotify:
                    return t - event.time / 1000.0
                self._record(event)
            self.pump(0.05)
        raise TimeoutError("no PropertyNotify")

    def server_time(self, ms):
        return self.clock_offset + ms / 1000.0

    def drain(self):
        self.pump(0.05)
        self.events.clear()

    def watch(self, wid):
        """Damage reports (every rectangle) for the window, from now on."""
        if wid in self.damages:
            return
        self.damages[wid] = self.window(wid).damage_create(damage.DamageReportRawRectangles)

    def watch_tree(self, wid):
        self.watch(wid)
        try:
            for child in self.d.create_resource_object("window", wid).query_tree().children:
                self.watch_tree(child.id)
        except xerror.XError:
            pass

    def window(self, wid):
        return self.d.create_resource_object("window", wid)

    def geometry(self, wid):
        g = self.window(wid).get_geometry()
        return g.x, g.y, g.width, g.height

    def wait_map(self, t0, timeout, min_size=(200, 100)):
        """The first top-level window mapped since t0 that is at least
        min_size and not override-redirect: (window id, map time)."""
        deadline = t0 + timeout
        seen = 0
        while now() < deadline:
            self.pump(min(0.2, max(0.0, deadline - now())))
            while seen < len(self.events):
                t, kind, wid = self.events[seen][:3]
                seen += 1
                if kind != "map":
                    continue
                try:
                    attrs = self.window(wid).get_attributes()
                    _, _, w, h = self.geometry(wid)
                except xerror.XError:
                    continue
                if attrs.override_redirect or w < min_size[0] or h < min_size[1]:
                    continue
                return wid, t
        raise TimeoutError("no window was mapped")

    # -- pixels ---------------------------------------------------------------
    def image(self, wid, x=0, y=0, w=None, h=None):
        """BGRx bytes of the area (window coordinates) as the screen shows it,
        clipped to the screen: (data, x, y, width, height) of what was read."""
        gx, gy, gw, gh = self.window_on_screen(wid)
        w = gw if w is None else w
        h = gh if h is None else h
        rg = self.root.get_geometry()
        x0, y0 = max(0, gx + x), max(0, gy + y)
        x1, y1 = min(rg.width, gx + x + w), min(rg.height, gy + y + h)
        if x1 <= x0 or y1 <= y0:
            return b"", 0, 0, 0, 0
        img = self.root.get_image(x0, y0, x1 - x0, y1 - y0, X.ZPixmap, 0xFFFFFFFF)
        return img.data, x0 - gx, y0 - gy, x1 - x0, y1 - y0

    def window_on_screen(self, wid):
        win = self.window(wid)
        g = win.get_geometry()
        pos = win.translate_coords(self.root, 0, 0)
        return -pos.x, -pos.y, g.width, g.height

    def digest(self, wid):
        data = self.image(wid)[0]
        return hashlib.blake2b(data, digest_size=16).digest()

    def settle(self, wid, t_from, quiet=1.0, timeout=60.0, poll=0.05):
        """Waits until the window's pixels stay the same for `quiet` seconds
        and answers when the final picture was drawn: the server time of the
        last damage reported before the first look that saw it."""
        self.watch_tree(wid)
        looks = []  # (time, digest, number of events recorded before it)
        deadline = now() + timeout
        while now() < deadline:
            t = now()
            dg = self.digest(wid)
            # Events queued while the image was read were drawn before it.
            self.pump(0)
            looks.append((t, dg, len(self.events)))
            first = len(looks) - 1
            while first > 0 and looks[first - 1][1] == dg:
                first -= 1
            if t - looks[first][0] >= quiet:
                last = None
                for event in self.events[:looks[first][2]]:
                    if event[1] == "damage" and event[2] in self.damages and event[0] >= t_from:
                        last = self.server_time(event[4])
                return max(t_from, last) if last is not None else max(t_from, looks[first][0])
            self.pump(poll)
        raise TimeoutError("the window never settled")

    # -- input ----------------------------------------------------------------
    def focus(self, wid):
        win = self.window(wid)
        x, y, w, h = self.window_on_screen(wid)
        xtest.fake_input(self.d, X.MotionNotify, x=x + w // 2, y=y + h // 2)
        win.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.d.sync()

    def keycode(self, keysym):
        return self.d.keysym_to_keycode(keysym)

    def key(self, code, press):
        xtest.fake_input(self.d, X.KeyPress if press else X.KeyRelease, code)
        self.d.flush()

    def wait_quiet(self, quiet, timeout):
        """Until no damage for `quiet` seconds (or timeout); whether it got quiet."""
        deadline = now() + timeout
        last = now()
        while now() < deadline:
            got = self.pump(min(quiet, deadline - now()))
            if any(e[1] == "damage" for e in got):
                last = now()
            elif now() - last >= quiet:
                return True
        return False

    def first_change(self, wid, before, timeout):
        """After an input: the arrival time of the first damage event whose
        rectangle shows pixels that differ from `before` (an image of the
        window taken while it was quiet)."""
        data, bx, by, bw, bh = before
        gx, gy, _, _ = self.window_on_screen(wid)
        deadline = now() + timeout
        seen = len(self.events)
        while now() < deadline:
            self.pump(max(0.0, deadline - now()))
            while seen < len(self.events):
                t, kind, w, area = self.events[seen][:4]
                seen += 1
                if kind != "damage" or w not in self.damages:
                    continue
                wx, wy, _, _ = self.window_on_screen(w)
                ax, ay, aw, ah = area
                # The rectangle in the top-level window's coordinates, inside
                # what `before` holds.
                rx0, ry0 = max(bx, wx - gx + ax), max(by, wy - gy + ay)
                rx1, ry1 = min(bx + bw, wx - gx + ax + aw), min(by + bh, wy - gy + ay + ah)
                if rx1 <= rx0 or ry1 <= ry0:
                    continue
                cur, cx, cy, cw, ch = self.image(wid, rx0, ry0, rx1 - rx0, ry1 - ry0)
                for row in range(ch):
                    start = ((cy + row - by) * bw + (cx - bx)) * 4
                    if cur[row * cw * 4:(row + 1) * cw * 4] != data[start:start + cw * 4]:
                        return t
        return None


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
