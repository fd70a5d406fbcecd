"""What the tests of the scripts share: a folder of stand-ins for the programs a script must not
reach in a case (cmake, wine, sudo...), each noting its call, and a folder holding only the real
tools a case lets a script use, so that a script that does more than it should shows it at once."""
import os
import shutil
import stat


def make_stand_ins(folder, names, calls, output="", status=1):
    """Writes executables `names` into `folder`: each appends its name and arguments to the file
    `calls`, prints `output` on stderr and exits with `status`."""
    os.makedirs(folder, exist_ok=True)
    for name in names:
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write('#!/bin/sh\necho "${0##*/} $*" >>"%s"\nprintf "%%s" "%s" >&2\nexit %d\n' % (calls, output, status))
        os.chmod(path, 0o755)
    return folder


def link_tools(folder, names):
    """A folder with links to the real programs `names` and nothing else: a PATH without the
    others."""
    os.makedirs(folder, exist_ok=True)
    for name in names:
        real = shutil.which(name)
        if real is None:
            raise RuntimeError("%s is not installed" % name)
        os.symlink(real, os.path.join(folder, name))
    return folder


def calls_of(calls):
    """The stand-ins' calls so far, one "name arguments" line each."""
    if not os.path.exists(calls):
        return []
    with open(calls) as f:
        return f.read().splitlines()


def open_to_all(path):
    """Lets any user enter and write `path` (a test's own temporary folder)."""
    os.chmod(path, os.stat(path).st_mode | stat.S_IRWXU | stat.S_IRWXG | stat.S_IRWXO)
