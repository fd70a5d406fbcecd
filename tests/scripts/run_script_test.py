#!/usr/bin/python3
"""scripts/run as a newcomer meets it: without a display it explains itself and ends, with a
DISPLAY that has no server behind it it fails with a message (and says so when it has no way to
check), with files it is the command line, built first when it is not yet. Every case runs under
a time limit, with cmake and wine replaced by stand-ins that note their call and fail, so that a
run that would build or open the panel where it should not shows it.

usage: run_script_test.py SCRIPTS_RUN WOBZY_CLI   (WOBZY_CLI: the built command line)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from script_stand_ins import calls_of, link_tools, make_stand_ins

RUN = sys.argv.pop(1)
CLI = os.path.abspath(sys.argv.pop(1))

# What scripts/run and the scripts it sources use before they build anything or start Wine.
TOOLS = ["bash", "dirname", "cat", "timeout", "mkdir", "tail"]


def unused_display():
    n = 977
    while os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
        n += 1
    return ":%d" % n


class RunScript(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="wobzy-run-script-")
        self.calls = os.path.join(self.dir.name, "calls")
        self.stand_ins = make_stand_ins(os.path.join(self.dir.name, "stand-ins"),
                                        ["cmake", "ninja", "wine", "wineserver", "Xvfb"], self.calls,
                                        output="stand-in: no build here\n")
        self.tools = link_tools(os.path.join(self.dir.name, "tools"), TOOLS)
        self.xdpyinfo = (link_tools(os.path.join(self.dir.name, "xdpyinfo"), ["xdpyinfo"])
                         if shutil.which("xdpyinfo") else None)
        # A build root whose native tree holds the command line already built: nothing to build.
        self.built = os.path.join(self.dir.name, "built")
        os.makedirs(os.path.join(self.built, "linux", "cli"))
        os.symlink(CLI, os.path.join(self.built, "linux", "cli", "wobzy-cli"))

    def tearDown(self):
        self.dir.cleanup()

    def run_script(self, *args, display, xdpyinfo=True, build_root=None):
        tools = [self.stand_ins, self.tools] + ([self.xdpyinfo] if xdpyinfo and self.xdpyinfo else [])
        env = {"PATH": ":".join(tools), "HOME": self.dir.name, "WOBZY_BUILD_ROOT": build_root or self.built}
        if display is not None:
            env["DISPLAY"] = display
        return subprocess.run([RUN, *args], env=env, capture_output=True, text=True, timeout=60)

    def test_without_a_display_it_points_to_the_command_line_and_ends(self):
        result = self.run_script(display=None)
        self.assertEqual(result.returncode, 2)
        self.assertIn("no X display", result.stderr)
        self.assertIn("scripts/run [--shake N] [--limit N] FILE...", result.stderr)
        self.assertIn("--virtual", result.stderr)
        self.assertEqual(calls_of(self.calls), [])

    def test_a_display_without_a_server_is_an_error(self):
        self.assertIsNotNone(self.xdpyinfo, "checking a display needs xdpyinfo (x11-utils; scripts/setup installs it)")
        display = unused_display()
        result = self.run_script(display=display)
        self.assertEqual(result.returncode, 1)
        self.assertIn("DISPLAY=%s names no running X server" % display, result.stderr)
        self.assertEqual(calls_of(self.calls), [], "nothing is built, Wine is not started")

    def test_a_display_with_a_server_passes_the_check(self):
        display = unused_display()
        server = subprocess.Popen(["Xvfb", display, "-screen", "0", "320x240x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            socket = "/tmp/.X11-unix/X" + display[1:]
            for _ in range(100):
                if os.path.exists(socket):
                    break
                time.sleep(0.1)
            # The panel's tree is not built here: the run goes on to build it (a stand-in that fails).
            result = self.run_script(display=display, build_root=os.path.join(self.dir.name, "fresh"))
        finally:
            server.terminate()
            server.wait()
        self.assertNotIn("names no running X server", result.stderr)
        self.assertIn("run: first use: building the windows programs", result.stderr)
        self.assertNotEqual(result.returncode, 0)

    def test_without_xdpyinfo_it_says_it_cannot_check_the_display(self):
        result = self.run_script(display=unused_display(), xdpyinfo=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("xdpyinfo is missing", result.stderr)
        self.assertNotIn("names no running X server", result.stderr)
        self.assertEqual(calls_of(self.calls), [])

    def test_with_arguments_it_is_the_command_line(self):
        result = self.run_script("--version", display=None)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("wobzy-cli "))
        self.assertNotIn("building", result.stderr)
        self.assertEqual(calls_of(self.calls), [], "the command line was built already")

    def test_the_first_use_announces_the_build_and_shows_a_failed_one(self):
        result = self.run_script("photo.png", display=None, build_root=os.path.join(self.dir.name, "fresh"))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("run: first use: building the linux programs", result.stderr)
        self.assertIn("run: the linux build failed", result.stderr)
        self.assertIn("stand-in: no build here", result.stderr)
        self.assertTrue(calls_of(self.calls)[0].startswith("cmake "))

    def test_virtual_takes_no_files(self):
        result = self.run_script("--virtual", "photo.png", display=None)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--virtual opens the panel and takes no files", result.stderr)
        self.assertEqual(calls_of(self.calls), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
