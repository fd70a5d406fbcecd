#!/usr/bin/python3
"""scripts/setup for a user who is not root: every package command goes through sudo with apt's
non-interactive front end on sudo's own command line (sudo gives its command a fresh environment),
and without sudo it says that it needs root and stops. sudo and dpkg are stand-ins that note their
calls, so nothing is installed; as root the script runs as nobody.

usage: setup_script_test.py SCRIPTS_SETUP
"""
import os
import pwd
import subprocess
import sys
import tempfile
import unittest

from script_stand_ins import calls_of, link_tools, make_stand_ins, open_to_all

SETUP = sys.argv.pop(1)
NOBODY = pwd.getpwnam("nobody")


def not_root():
    """In the child: as root, become nobody; any other user stays itself."""
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(NOBODY.pw_gid)
        os.setuid(NOBODY.pw_uid)


class SetupScript(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="wobzy-setup-script-")
        open_to_all(self.dir.name)
        self.calls = os.path.join(self.dir.name, "calls")
        # dpkg lists no foreign architecture, so i386 is added; no npm: gifski is left out.
        self.tools = link_tools(os.path.join(self.dir.name, "tools"), ["bash", "id", "grep", "dirname"])
        self.dpkg = make_stand_ins(os.path.join(self.dir.name, "dpkg"), ["dpkg"], self.calls, status=0)
        self.sudo = make_stand_ins(os.path.join(self.dir.name, "sudo"), ["sudo"], self.calls, status=0)

    def tearDown(self):
        self.dir.cleanup()

    def run_setup(self, with_sudo):
        folders = [self.tools, self.dpkg] + ([self.sudo] if with_sudo else [])
        env = {"PATH": ":".join(folders), "HOME": self.dir.name}
        return subprocess.run([SETUP], env=env, capture_output=True, text=True, timeout=60, preexec_fn=not_root)

    def test_through_sudo_apt_runs_without_questions(self):
        result = self.run_setup(with_sudo=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("setup: done", result.stdout)
        through_sudo = [call.split(" ", 1)[1] for call in calls_of(self.calls) if call.startswith("sudo ")]
        commands = [call.split(" ")[1] for call in through_sudo]
        self.assertEqual(commands, ["dpkg", "apt-get", "apt-get"], through_sudo)
        for call in through_sudo:
            self.assertTrue(call.startswith("DEBIAN_FRONTEND=noninteractive "), call)
        self.assertIn("apt-get install -y", through_sudo[-1])

    def test_without_root_or_sudo_it_says_what_it_needs(self):
        result = self.run_setup(with_sudo=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("setup: installing packages needs root", result.stderr)
        self.assertEqual([call for call in calls_of(self.calls) if not call.startswith("dpkg --print")], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
