#!/usr/bin/python3
"""What a browser shows of a wobbling sticker: headless Chromium plays the GIF on a coloured page.

usage: bench/browser_transparency.py [PICTURE.png] [--cli WOBZY_CLI] [--seconds S] [--keep DIR]

Converts a transparent picture (default: the test data's yellow_rose.png) with wobzy-cli, writing
its five frames too, puts the GIF on a page of a colour no frame uses, and while Chromium plays it
in real time takes screenshots through the DevTools protocol (over a pipe, so nothing listens on
a port). Each screenshot must equal, in every pixel, one of the five frames as it should show: the
GIF's own colours where the frame is opaque and the page wherever the frame written by --frames
is transparent, the pixels that change between frames included. It passes when every screenshot
matches a frame, all five frames have been seen and the animation has looped back from frame 5
to frame 1; it exits 1 when a screenshot matches no frame or the frames are not all reached in
the time given. Needs Debian's chromium.
"""
import argparse
import base64
import io
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import numpy
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE = (23, 161, 89)  # a green that no frame of the rose holds (checked below for any picture)
TOLERANCE = 2         # levels of 255 a screenshot's pixel may differ from the frame's
FRAME_COUNT = 5
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--hide-scrollbars", "--force-device-scale-factor=1"]


class DevTools:
    """Chromium started with --remote-debugging-pipe: commands go in on its descriptor 3 and
    answers come out on 4, JSON messages each ended by a NUL byte."""

    def __init__(self, arguments, log):
        commands_read, self.commands = os.pipe()
        self.answers, answers_write = os.pipe()

        def descriptors_3_and_4():
            os.dup2(commands_read, 3)
            os.dup2(answers_write, 4)

        self.process = subprocess.Popen(["chromium", *arguments, "--remote-debugging-pipe"],
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                        pass_fds=(3, 4), preexec_fn=descriptors_3_and_4,
                                        start_new_session=True)
        os.close(commands_read)
        os.close(answers_write)
        self.pending = b""
        self.last_id = 0

    def call(self, method, params=None, session=None):
        """Sends one command and returns its result, passing over the events that come between."""
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.pending:
                chunk = os.read(self.answers, 1 << 20)
                if not chunk:
                    raise RuntimeError(f"Chromium closed its DevTools pipe during {method}")
                self.pending += chunk
            raw, self.pending = self.pending.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self.last_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer["result"]

    def close(self):
        try:
            self.call("Browser.close")
            self.process.wait(timeout=20)
        except (RuntimeError, OSError, subprocess.TimeoutExpired):
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        os.close(self.commands)
        os.close(self.answers)


def frames_as_shown(gif_path, page):
    """The GIF's frames as a viewer composes them (Pillow), on the page colour: (RGB arrays,
    transparency masks)."""
    shown, masks = [], []
    with Image.open(gif_path) as gif:
        for index in range(gif.n_frames):
            gif.seek(index)
            rgba = gif.convert("RGBA")
            masks.append(numpy.asarray(rgba.getchannel("A")) == 0)
            background = Image.new("RGBA", rgba.size, page + (255,))
            shown.append(numpy.asarray(Image.alpha_composite(background, rgba).convert("RGB"))
                         .astype(numpy.int16))
    return shown, masks


def open_page(devtools, url, width, height):
    """Attaches to the browser's page, loads `url` and waits until its image is decoded; returns
    the session."""
    page = next(target for target in devtools.call("Target.getTargets")["targetInfos"]
                if target["type"] == "page")
    session = devtools.call("Target.attachToTarget",
                            {"targetId": page["targetId"], "flatten": True})["sessionId"]
    devtools.call("Page.navigate", {"url": url}, session)
    probe = ("document.readyState == 'complete' && document.images.length == 1 && "
             "document.images[0].complete && [innerWidth, innerHeight].join()")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        value = devtools.call("Runtime.evaluate", {"expression": probe, "returnByValue": True},
                              session)["result"].get("value")
        if value:
            view_width, view_height = map(int, value.split(","))
            if view_width < width or view_height < height:
                raise RuntimeError(f"the page's view is {value}, smaller than the GIF")
            return session
        time.sleep(0.05)
    raise RuntimeError("the page and its GIF did not load in 30 s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("picture", nargs="?",
                        default=os.path.join(ROOT, "build/testdata/photo/yellow_rose.png"))
    parser.add_argument("--cli", default=os.path.join(ROOT, "build/linux/cli/wobzy-cli"))
    parser.add_argument("--seconds", type=float, default=30,
                        help="how long to watch for all five frames and the loop (default 30)")
    parser.add_argument("--keep", help="keep the GIF, the page and the screenshots in this folder")
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="wobzy-browser-")
    os.makedirs(work, exist_ok=True)
    gif = os.path.join(work, "sticker.gif")
    subprocess.run([args.cli, "-q", "--frames", work, "-o", gif, args.picture], check=True)
    name = os.path.basename(args.picture)
    exact_masks = []
    for n in range(1, FRAME_COUNT + 1):
        with Image.open(os.path.join(work, f"{name}_frame{n}.png")) as frame:
            alpha = frame.getchannel("A") if "A" in frame.getbands() else None
            exact_masks.append(numpy.asarray(alpha) == 0 if alpha else
                               numpy.zeros(frame.size[::-1], bool))
    expected, gif_masks = frames_as_shown(gif, PAGE)
    height, width = exact_masks[0].shape

    # The references are only sound if the GIF is transparent exactly where the frames are, and
    # if no opaque pixel could pass for the page.
    problems = []
    if len(expected) != FRAME_COUNT:
        problems.append(f"the GIF holds {len(expected)} frames")
    for n, (exact, decoded, shown) in enumerate(zip(exact_masks, gif_masks, expected), start=1):
        if not numpy.array_equal(exact, decoded):
            problems.append(f"frame {n}: the GIF's transparency differs from the frame's in "
                            f"{int((exact != decoded).sum())} pixels")
        near_page = (numpy.abs(shown - PAGE).max(axis=2) <= TOLERANCE) & ~exact
        if near_page.any():
            problems.append(f"frame {n}: {int(near_page.sum())} opaque pixels have the page's "
                            "colour; choose another PAGE")
    if not any(mask.any() for mask in exact_masks):
        problems.append("no frame has a transparent pixel: give a transparent picture")
    if problems:
        print("\n".join(problems))
        return 1

    page = os.path.join(work, "page.html")
    with open(page, "w") as f:
        f.write('<html><body style="margin:0;background:rgb(%d,%d,%d)"><img src="sticker.gif" '
                'style="display:block"></body></html>' % PAGE)
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    clip = {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}
    seen = []          # the frame each screenshot shows, 0 for none
    unmatched = []     # (screenshot index, nearest frame, pixels off there)
    with open(os.path.join(work, "chromium.log"), "w") as log:
        devtools = DevTools(CHROMIUM_FLAGS + ["--user-data-dir=" + profile,
                                              "--window-size=%d,%d" % (width + 100, height + 300),
                                              "about:blank"], log)
        try:
            session = open_page(devtools, "file://" + page, width, height)
            deadline = time.monotonic() + args.seconds
            while time.monotonic() < deadline and not looped(seen):
                data = devtools.call("Page.captureScreenshot", {"format": "png", "clip": clip},
                                     session)["data"]
                shot = Image.open(io.BytesIO(base64.b64decode(data))).convert("RGB")
                pixels = numpy.asarray(shot).astype(numpy.int16)
                off = [int((numpy.abs(pixels - frame).max(axis=2) > TOLERANCE).sum())
                       for frame in expected]
                nearest = min(range(FRAME_COUNT), key=off.__getitem__)
                if off[nearest] == 0:
                    seen.append(nearest + 1)
                else:
                    seen.append(0)
                    unmatched.append((len(seen), nearest + 1, off[nearest]))
                if args.keep and (seen[-1] == 0 or seen.count(seen[-1]) == 1):
                    shot.save(os.path.join(work, "shot%03d-frame%d.png" % (len(seen), seen[-1])))
        finally:
            devtools.close()

    changes = [n for i, n in enumerate(seen) if i == 0 or n != seen[i - 1]]
    print(f"{len(seen)} screenshots of a {width}x{height} GIF on an rgb{PAGE} page, each compared "
          f"in all {width * height} pixels (within {TOLERANCE} levels) with the five frames as "
          "they should show")
    print("frames in the order shown: " + " ".join(str(n) if n else "?" for n in changes))
    for index, frame, count in unmatched[:5]:
        print(f"screenshot {index} matches no frame: nearest is frame {frame}, {count} pixels off")
    missing = sorted(set(range(1, FRAME_COUNT + 1)) - set(seen))
    if missing:
        print("never seen: frame " + ", ".join(map(str, missing)))
    broken = bool(unmatched) or not looped(seen)
    print("BROKEN" if broken else "every screenshot is one frame, the page showing exactly where "
          "it is transparent; all five frames shown and looped back to frame 1")
    return 1 if broken else 0


def looped(seen):
    """All five frames shown, and frame 1 shown again after frame 5."""
    if not set(range(1, FRAME_COUNT + 1)) <= set(seen):
        return False
    return FRAME_COUNT in seen and 1 in seen[seen.index(FRAME_COUNT):]


if __name__ == "__main__":
    sys.exit(main())
