#!/usr/bin/python3
"""scripts/wine-env and the Wine prefixes it makes: it uses the project's own prefix, never a
WINEPREFIX the user exported, and it deletes a prefix only when it made it itself. Wine itself
is replaced by shell functions that note their calls, so no prefix is really booted."""
import os
import subprocess
import sys
import tempfile
import unittest

WINE_ENV = sys.argv.pop(1)

# Stand-ins for the Wine programs: each call is noted in $CALLS; wineboot leaves a file behind, as
# the real one fills the prefix.
FAKE_WINE = r'''
wine() { echo "wine $*" >>"$CALLS"; [ "$1" = wineboot ] && mkdir -p "$WINEPREFIX/drive_c" && : >"$WINEPREFIX/system.reg"; return 0; }
wineserver() { echo "wineserver $*" >>"$CALLS"; }
'''


def read(path):
    with open(path) as f:
        return f.read()


class WineEnv(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="wobzy-wine-env-")
        self.root = self.dir.name
        self.calls = os.path.join(self.root, "calls")

    def tearDown(self):
        self.dir.cleanup()

    def shell(self, script, **variables):
        """Runs `script` after sourcing wine-env with WOBZY_ROOT in the test's folder."""
        env = {k: v for k, v in os.environ.items() if not k.startswith(("WINE", "WOBZY_"))}
        env.update(WOBZY_ROOT=self.root, CALLS=self.calls, **variables)
        return subprocess.run(["bash", "-c", 'source "$1"\n' + FAKE_WINE + script, "bash", WINE_ENV],
                              env=env, capture_output=True, text=True, timeout=60)

    def user_prefix(self, name="users-wine"):
        """A folder as a user's own Wine prefix looks, with a file of theirs in it."""
        prefix = os.path.join(self.root, name)
        os.makedirs(os.path.join(prefix, "drive_c", "Program Files", "Theirs"))
        for path in ("system.reg", "user.reg", os.path.join("drive_c", "Program Files", "Theirs", "their.exe")):
            with open(os.path.join(prefix, path), "w") as f:
                f.write("theirs")
        return prefix

    def files_under(self, folder):
        return sorted(os.path.relpath(os.path.join(d, n), folder) for d, _, names in os.walk(folder) for n in names)

    def test_an_exported_wineprefix_is_not_used(self):
        theirs = self.user_prefix()
        before = self.files_under(theirs)
        result = self.shell('echo "$WINEPREFIX"; wine_env_make_prefix', WINEPREFIX=theirs)
        self.assertEqual(result.returncode, 0, result.stderr)
        ours = os.path.join(self.root, "build", "wineprefix")
        self.assertEqual(result.stdout.strip(), ours)
        self.assertEqual(self.files_under(theirs), before)
        self.assertTrue(os.path.exists(os.path.join(ours, "system.reg")))

    def test_a_folder_it_did_not_make_is_never_deleted(self):
        ours = os.path.join(self.root, "ours")
        theirs = self.user_prefix("ours")
        scaled_theirs = self.user_prefix("ours-scaled-192")
        # wine_env_start also brings up a virtual display, which wine_env_stop ends.
        for script, folder in (("wine_env_make_prefix", theirs), ("wine_env_start", theirs),
                               ("wine_env_scaled_start 192", scaled_theirs)):
            with self.subTest(script):
                before = self.files_under(folder)
                result = self.shell(script + "; status=$?; wine_env_stop; exit $status", WOBZY_WINEPREFIX=ours)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("was not made by these scripts", result.stderr)
                self.assertEqual(self.files_under(folder), before)
                self.assertNotIn("wineboot", read(self.calls) if os.path.exists(self.calls) else "")

    def test_a_file_in_place_of_the_prefix_is_left_alone(self):
        path = os.path.join(self.root, "a-file")
        with open(path, "w") as f:
            f.write("not a folder")
        result = self.shell("wine_env_make_prefix", WOBZY_WINEPREFIX=path)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(read(path), "not a folder")

    def test_its_own_prefixes_are_made_anew_when_outdated_or_unfinished(self):
        version = self.shell('echo "$WOBZY_PREFIX_VERSION"').stdout.strip()
        cases = {
            "missing": None,
            "empty": [],
            "of an older version": [(".wobzy-ready", "1"), ("system.reg", "old")],
            "left unfinished": [(".wobzy-made", ""), ("system.reg", "half")],
        }
        for name, files in cases.items():
            with self.subTest(name):
                prefix = os.path.join(self.root, "ours " + name)
                if files is not None:
                    os.makedirs(prefix)
                    for file, text in files:
                        with open(os.path.join(prefix, file), "w") as f:
                            f.write(text)
                result = self.shell("wine_env_make_prefix", WOBZY_WINEPREFIX=prefix)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(os.path.join(prefix, ".wobzy-ready")).strip(), version)
                self.assertEqual(read(os.path.join(prefix, "system.reg")), "")  # booted afresh
                # Nothing of the old one is left beside what a new one holds (fonts are copied to drive_c).
                self.assertEqual([f for f in self.files_under(prefix) if not f.startswith("drive_c/")],
                                 [".wobzy-made", ".wobzy-ready", "system.reg"])

    def test_a_current_prefix_is_kept_as_it_is(self):
        prefix = os.path.join(self.root, "current")
        version = self.shell('echo "$WOBZY_PREFIX_VERSION"').stdout.strip()
        os.makedirs(prefix)
        for file, text in ((".wobzy-ready", version), ("system.reg", "in use")):
            with open(os.path.join(prefix, file), "w") as f:
                f.write(text + "\n")
        result = self.shell("wine_env_make_prefix", WOBZY_WINEPREFIX=prefix)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(os.path.join(prefix, "system.reg")), "in use\n")
        self.assertFalse(os.path.exists(self.calls))

    def test_each_scaled_screen_has_a_prefix_of_its_own_beside_the_first(self):
        prefix = os.path.join(self.root, "ours")
        result = self.shell("wine_env_scaled_start 144 && wine_env_scaled_start 192", WOBZY_WINEPREFIX=prefix)
        self.assertEqual(result.returncode, 0, result.stderr)
        calls = read(self.calls)
        for dpi in (144, 192):
            self.assertTrue(os.path.exists(os.path.join(prefix + "-scaled-%d" % dpi, ".wobzy-ready")))
            self.assertIn("/d %d /f" % dpi, calls)
        self.assertFalse(os.path.exists(prefix))


if __name__ == "__main__":
    unittest.main(verbosity=2)
