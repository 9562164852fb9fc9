"""The remote screen's motion: run on the Xvnc display.

  animate.py DISPLAY root|scroll

Shows the calibration colour (magenta) where the frame marker is, prints
"ready" and waits for a line on standard input; then changes the screen 30
times a second until standard input ends. "root" fills the whole root window
with the frame's colour; "scroll" scrolls a 640 x 360 striped picture by 8
rows a frame with a 64 x 64 marker of the frame's colour at its top left.
The frame colours cycle through six pure colours, so a viewer's shown frames
are told apart by thresholding each channel.
"""

import os
import select
import sys
import time

from Xlib import X, display as xdisplay

FRAME_COLOURS = [0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFFFFFF]
CALIBRATION = 0xFF00FF
PICTURE = (100, 100, 640, 360)  # x, y, width, height on the remote screen
MARKER = (16, 16, 64, 64)       # inside the picture
STEP = 8
RATE = 30.0


def stripe_colour(row):
    # Green never falls below 96, so no stripe looks like the calibration.
    shade = (row * 7) % 256
    return (shade << 16) | ((96 + shade % 160) << 8) | ((row * 3) % 256)


def main():
    d = xdisplay.Display(sys.argv[1])
    mode = sys.argv[2]
    root = d.screen().root
    gc = root.create_gc(foreground=0)
    if mode == "root":
        target = root
        root.change_attributes(background_pixel=CALIBRATION)
        root.clear_area()
    else:
        root.change_attributes(background_pixel=0x202020)
        root.clear_area()
        x, y, w, h = PICTURE
        target = root.create_window(x, y, w, h, 0, X.CopyFromParent, X.InputOutput,
                                    background_pixel=0, override_redirect=True)
        target.map()
        d.sync()
        for row in range(0, h, STEP):
            gc.change(foreground=stripe_colour(row))
            target.fill_rectangle(gc, 0, row, w, STEP)
        gc.change(foreground=CALIBRATION)
        target.fill_rectangle(gc, *MARKER)
    d.sync()
    print("ready", flush=True)
    sys.stdin.readline()

    frame = 0
    start = time.monotonic()
    while True:
        colour = FRAME_COLOURS[frame % len(FRAME_COLOURS)]
        if mode == "root":
            root.change_attributes(background_pixel=colour)
            root.clear_area()
        else:
            x, y, w, h = PICTURE
            target.copy_area(gc, target, 0, STEP, w, h - STEP, 0, 0)
            gc.change(foreground=stripe_colour((frame + h // STEP) * STEP))
            target.fill_rectangle(gc, 0, h - STEP, w, STEP)
            gc.change(foreground=colour)
            target.fill_rectangle(gc, *MARKER)
        d.sync()
        frame += 1
        next_at = start + frame / RATE
        left = next_at - time.monotonic()
        ready, _, _ = select.select([sys.stdin], [], [], max(0.0, left))
        if ready and not os.read(sys.stdin.fileno(), 64):
            break
    print(f"frames {frame}", flush=True)


if __name__ == "__main__":
    main()
