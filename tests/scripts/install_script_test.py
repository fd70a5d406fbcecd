#!/usr/bin/python3
"""scripts/install into a temporary prefix: the installed wobzy-cli runs, and the script says
when the prefix's bin folder is not on the PATH. The first build announces itself and a failed
one shows its log (cmake is then a stand-in that fails at once).

usage: install_script_test.py SCRIPTS_INSTALL NATIVE_BUILD_TREE
The tree is this test's own, already built: the script's build of it has nothing left to do.
"""
import os
import subprocess
import sys
import tempfile
import unittest

from script_stand_ins import calls_of, make_stand_ins

INSTALL = sys.argv.pop(1)
TREE = os.path.abspath(sys.argv.pop(1))


class InstallScript(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="wobzy-install-script-")
        self.prefix = os.path.join(self.dir.name, "prefix")

    def tearDown(self):
        self.dir.cleanup()

    def install(self, build_root, path=os.environ["PATH"]):
        env = dict(os.environ, WOBZY_BUILD_ROOT=build_root, PATH=path)
        return subprocess.run([INSTALL, self.prefix], env=env, capture_output=True, text=True, timeout=600)

    def test_installs_a_command_line_that_runs(self):
        build_root = os.path.join(self.dir.name, "build")
        os.mkdir(build_root)
        os.symlink(TREE, os.path.join(build_root, "linux"))  # the tree scripts/build knows as linux
        result = self.install(build_root)
        self.assertEqual(result.returncode, 0, result.stderr)
        installed = os.path.join(self.prefix, "bin", "wobzy-cli")
        self.assertIn("install: " + installed, result.stdout)
        self.assertNotIn("first use", result.stderr, "the tree was built already")
        self.assertIn(os.path.join(self.prefix, "bin") + " is not on your PATH", result.stderr)
        version = subprocess.run([installed, "-V"], capture_output=True, text=True, timeout=60)
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertTrue(version.stdout.startswith("wobzy-cli "), version.stdout)

        on_path = self.install(build_root, path=os.path.join(self.prefix, "bin") + ":" + os.environ["PATH"])
        self.assertEqual(on_path.returncode, 0, on_path.stderr)
        self.assertNotIn("not on your PATH", on_path.stderr)

    def test_the_first_build_announces_itself_and_a_failed_one_shows_why(self):
        calls = os.path.join(self.dir.name, "calls")
        stand_ins = make_stand_ins(os.path.join(self.dir.name, "stand-ins"), ["cmake"], calls,
                                   output="stand-in cmake: no compiler here\n")
        result = self.install(os.path.join(self.dir.name, "fresh"), path=stand_ins + ":" + os.environ["PATH"])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("install: first use: building the linux programs", result.stderr)
        self.assertIn("install: the linux build failed", result.stderr)
        self.assertIn("stand-in cmake: no compiler here", result.stderr)
        self.assertEqual(len(calls_of(calls)), 1, "nothing is installed after a failed build")
        self.assertFalse(os.path.exists(self.prefix))


if __name__ == "__main__":
    unittest.main(verbosity=2)
