#!/usr/bin/python3
"""wobzy-cli end to end: real pictures in, GIFs read back by Pillow and ImageMagick, and a table of
cases for the options and messages: each gives the exit status, the key words of the message and
the files written.

usage: cli_test.py WOBZY_CLI            the native program
       cli_test.py --wine WOBZY_CLI_EXE  the Windows program under Wine (WINEPREFIX from
                                         scripts/wine-env): part of the table, standard input and
                                         output through pipes, Windows paths, a transparent photo
The transparent photo comes from the test images (scripts/fetch-test-images), in WOBZY_TESTDATA
or build/testdata.
"""
import os
import pty
import pwd
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

from PIL import Image, ImageSequence

WINE = sys.argv[1] == "--wine"
if WINE:
    sys.argv.pop(1)
CLI = os.path.abspath(sys.argv.pop(1))
HERE = os.path.dirname(os.path.abspath(__file__))
READ_GIF = os.path.join(HERE, "..", "support", "read_gif.py")
TESTDATA = os.environ.get("WOBZY_TESTDATA", os.path.join(HERE, "..", "..", "build", "testdata"))
ROSE = os.path.join(TESTDATA, "photo", "yellow_rose.png")  # a photo cut out on a transparent background


def run(*args, cwd=None, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, preexec_fn=None, prefix=(), input=None):
    program = ["wine", CLI] if WINE else [CLI]
    return subprocess.run([*prefix, *program, *args], cwd=cwd, stdin=None if input is not None else stdin,
                          input=input, stdout=stdout, stderr=subprocess.PIPE, timeout=120, preexec_fn=preexec_fn)


def native_path(path):
    """The path as the program under test names it: as it is, or under Wine its Windows form."""
    return "Z:" + path.replace("/", "\\") if WINE else path


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


NOBODY = pwd.getpwnam("nobody")


def unprivileged():
    """In the child, before the program starts: as root, become nobody, so that the files'
    permissions hold as they do for any user (root passes them all). Other users stay themselves."""
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(NOBODY.pw_gid)
        os.setuid(NOBODY.pw_uid)


def address_space(megabytes):
    """In the child: at most this much address space, as `ulimit -v` gives."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (megabytes << 20, megabytes << 20))
    return limit


def read_only_prefix(folder):
    """A command prefix that runs the rest with `folder` mounted read-only (EROFS), in a mount
    namespace of its own so that nothing else sees it: as root, or as any user in a user namespace
    of its own. None where the system allows neither."""
    remount = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"'
    for unshare in (["unshare", "--mount"], ["unshare", "--user", "--map-root-user", "--mount"]):
        prefix = [*unshare, "--", "sh", "-c", remount, folder]
        probe = subprocess.run([*prefix, "sh", "-c", 'touch "$0"/probe', folder], capture_output=True, text=True)
        if probe.returncode != 0 and "Read-only file system" in probe.stderr:
            return prefix
    return None


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_claiming(width, height):
    """A PNG whose header claims width x height over a few bytes of pixel data."""
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(b"\0" * 64))
            + png_chunk(b"IEND", b""))


def edge_shift(image, mask):
    """How far the colours at the edge of the opaque area stray from those just inside it: for each
    opaque pixel with a transparent one among its 8 neighbours, its colour minus the mean of the
    inner opaque pixels (all 8 neighbours opaque) in its 5 x 5 window; the mean of that difference
    per channel (red, green, blue). A colour that leaks from the transparent pixels (their hidden
    colour, or the transparent key) shows as a light or dark shift at the edge."""
    width, height = image.size
    pixels = image.convert("RGB").load()

    def opaque(x, y):
        return 0 <= x < width and 0 <= y < height and mask[y * width + x]

    edge = [[opaque(x, y) and not all(opaque(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1))
             for x in range(width)] for y in range(height)]
    sums, count = [0.0, 0.0, 0.0], 0
    for y in range(height):
        for x in range(width):
            if not edge[y][x]:
                continue
            inner = [pixels[x + dx, y + dy] for dx in range(-2, 3) for dy in range(-2, 3)
                     if opaque(x + dx, y + dy) and not edge[y + dy][x + dx]]
            if inner:
                for c in range(3):
                    sums[c] += pixels[x, y][c] - sum(p[c] for p in inner) / len(inner)
                count += 1
    return [total / count for total in sums] if count else None


class Pictures(unittest.TestCase):
    """A folder of its own with two opaque pictures, and the helpers that read results back."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.photo = self.path("a photo.png")
        # A smooth picture with detail: more than 256 colours, so the encoder has to work.
        img = Image.new("RGB", (320, 200))
        img.putdata([(x * 255 // 319, y * 255 // 199, (x * y) % 256) for y in range(200) for x in range(320)])
        img.save(self.photo)
        self.other = self.path("other.png")
        img.resize((64, 40)).save(self.other)

    def tearDown(self):
        self.dir.cleanup()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def frames(self, path):
        with Image.open(path) as gif:
            self.assertEqual(gif.info.get("loop"), 0)
            return [(f.info.get("duration"), f.convert("RGB").copy()) for f in ImageSequence.Iterator(gif)]

    def read_back(self, decoder, gif):
        """Every frame as a viewer shows it, RGBA (alpha 0 where the page shows), by `decoder`."""
        raw = gif + "." + decoder + ".rgba"
        report = subprocess.run(["/usr/bin/python3", READ_GIF, decoder, gif, raw, "rgba"], check=True,
                                capture_output=True, text=True).stdout.split()
        frames, width, height = int(report[0]), int(report[1]), int(report[2])
        data = read_bytes(raw)
        size = width * height * 4
        return [Image.frombytes("RGBA", (width, height), data[n * size:(n + 1) * size]) for n in range(frames)]

    def check_cases(self, cases, cwd):
        """Runs a table of cases: args, exit status, words on stdout, words on stderr, files that
        must exist, files that must not, and optionally how it runs (run's keywords; None: this
        system cannot run it)."""
        for args, status, out_words, err_words, written, absent, *how in cases:
            with self.subTest(args=args):
                if how == [None]:
                    self.skipTest("this system lets no process mount a folder read-only")
                for f in written + [self.photo + "_wob.gif", self.other + "_wob.gif"]:
                    if os.path.exists(f):
                        os.remove(f)
                result = run(*args, cwd=cwd, **(how[0] if how else {}))
                out, err = result.stdout.decode(), result.stderr.decode()
                self.assertEqual(result.returncode, status, err)
                for word in out_words:
                    self.assertIn(word, out)
                for word in err_words:
                    self.assertIn(word, err)
                if "-q" in args:
                    self.assertEqual(out, "")
                if status == 2:
                    self.assertIn("see --help", err)
                for f in written:
                    self.assertTrue(os.path.exists(f), f)
                for f in absent:
                    self.assertFalse(os.path.exists(f), f)
                # One line per failed file, naming it and its code.
                failures = [line for line in err.splitlines() if "not converted" in line]
                self.assertEqual(len(failures), sum(1 for word in err_words if word.startswith("code ")))
                # A file is either converted or reported, never both.
                reported = [line.split(": ")[0] for line in err.splitlines() if "written" in line or "not converted" in line]
                for name in reported:
                    self.assertNotIn(name + " -> ", out)

    def check_transparent_photo(self, *options):
        """The rose, cut out on a transparent background, converted with `options`: every frame of
        the GIF, as Pillow and ImageMagick show it, lets the page show exactly where the frame's
        --frames PNG is transparent, and its edge has no light or dark fringe: its colours stray
        from those just inside no more than the rose's own do at the frames' size (resized by
        Pillow, which weighs colours by their opacity). The colour the transparent pixels hide must
        not matter: hidden white and hidden black give the same GIF. Returns the frames' size."""
        with Image.open(ROSE) as rose:
            rose = rose.convert("RGBA")
        outputs = {}
        for hidden in ((255, 255, 255, 0), (0, 0, 0, 0)):
            variant = Image.new("RGBA", rose.size)
            variant.putdata([p if p[3] else hidden for p in rose.getdata()])
            name = "rose hidden %d.png" % hidden[0]
            variant.save(self.path(name))
            frames_dir = self.path("frames %d" % hidden[0])
            result = run(*options, "--frames", native_path(frames_dir), native_path(self.path(name)), cwd=self.root)
            self.assertEqual(result.returncode, 0, result.stderr)
            pngs = [read_bytes(os.path.join(frames_dir, name + "_frame%d.png" % n)) for n in range(1, 6)]
            outputs[hidden] = (read_bytes(self.path(name + "_wob.gif")), pngs, self.path(name + "_wob.gif"), frames_dir)
        (white_gif, white_pngs, gif, frames_dir), (black_gif, black_pngs, _, _) = outputs.values()
        self.assertEqual(white_pngs, black_pngs, "the hidden colour changes the frames")
        self.assertEqual(white_gif, black_gif, "the hidden colour changes the GIF")

        exact = [Image.open(os.path.join(frames_dir, "rose hidden 255.png_frame%d.png" % n)) for n in range(1, 6)]
        self.assertTrue(all(frame.mode == "RGBA" for frame in exact))
        reference = rose.resize(exact[0].size, Image.BOX)
        own_shift = edge_shift(reference, [a >= 128 for a in reference.getchannel("A").getdata()])
        masks = [[0 if a == 0 else 255 for a in frame.getchannel("A").getdata()] for frame in exact]
        self.assertNotEqual(masks[0], masks[1], "the transparency moves with the picture")
        for decoder in ("pillow", "imagemagick"):
            with self.subTest(decoder=decoder):
                shown = self.read_back(decoder, gif)
                self.assertEqual(len(shown), 5)
                for n, (frame, png, mask) in enumerate(zip(shown, exact, masks), 1):
                    self.assertEqual(frame.size, png.size)
                    alpha = [0 if a == 0 else 255 for a in frame.getchannel("A").getdata()]
                    self.assertEqual(alpha, mask, "frame %d shows the page exactly where its PNG is transparent" % n)
                    shift = edge_shift(frame, alpha)
                    self.assertTrue(all(abs(c - own) < 5 for c, own in zip(shift, own_shift)),
                                    "frame %d: the edge strays by %s, the rose's own by %s" % (n, shift, own_shift))
        return exact[0].size


@unittest.skipIf(WINE, "the native program")
class CommandLine(Pictures):
    def test_converts_with_limit_and_writes_exact_frames(self):
        frames_dir = self.path("frames", "made", "here")  # made by the command line
        result = run("--limit", "100", "--frames", frames_dir, self.photo)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn((self.photo + "_wob.gif").encode(), result.stdout)
        frames = self.frames(self.photo + "_wob.gif")
        self.assertEqual(len(frames), 5)
        for n, (duration, frame) in enumerate(frames, 1):
            self.assertEqual(duration, 60)
            self.assertEqual(frame.size, (100, 63))  # 200 * 100 / 320 = 62.5, rounded
            with Image.open(os.path.join(frames_dir, "a photo.png_frame%d.png" % n)) as exact:
                self.assertEqual(exact.size, (100, 63))

    def test_same_inputs_give_the_same_gif(self):
        copy = self.write("copy.png", open(self.photo, "rb").read())
        self.assertEqual(run(self.photo).returncode, 0)
        self.assertEqual(run(copy).returncode, 0)
        with open(self.photo + "_wob.gif", "rb") as a, open(copy + "_wob.gif", "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_options_and_messages(self):
        os.mkdir(self.path("folder"))
        self.write("note.png", b"just some text, not a picture\n")
        self.write("cut.png", open(self.photo, "rb").read()[:2000])
        self.write("huge.png", png_claiming(30000, 30000))
        self.write("mid.png", png_claiming(3000, 3000))  # within the default budget: its data is what fails
        self.write("old.png_wob.gif", b"GIF89a")
        self.write("plain file", b"x")
        self.write("secret.png", open(self.photo, "rb").read())
        os.chmod(self.path("secret.png"), 0)
        for folder in ("locked", "read-only"):
            os.mkdir(self.path(folder))
            self.write(os.path.join(folder, "in.png"), open(self.other, "rb").read())
        os.chmod(self.path("locked"), 0o555)
        os.chmod(self.root, 0o777)  # nobody converts here too
        locked = self.path("locked")
        read_only = self.path("read-only")
        ro_prefix = read_only_prefix(read_only)
        as_nobody = {"preexec_fn": unprivileged}
        on_read_only = {"prefix": ro_prefix} if ro_prefix else None
        photo, other = self.photo, self.other
        # args, exit status, words on stdout, words on stderr, files that must exist, files that must not,
        # and optionally how it runs: as nobody, with the folder "read-only" read-only, with little memory
        cases = [
            (["--version"], 0, ["wobzy-cli 1.0.0.1"], [], [], []),
            (["-V"], 0, ["wobzy-cli"], [], [], []),
            (["--help"], 0, ["--output-dir", "0 to 1000", "1 to 65535", "-q"], [], [], []),
            (["--bogus", photo], 2, [], ["unknown option '--bogus'"], [], [photo + "_wob.gif"]),
            (["-x", photo], 2, [], ["unknown option '-x'"], [], []),
            (["-qx", photo], 2, [], ["unknown option '-x'"], [], []),
            (["--quiet=1", photo], 2, [], ["--quiet takes no value"], [], [photo + "_wob.gif"]),
            (["--help=x"], 2, [], ["--help takes no value"], [], []),
            (["--vers=1"], 2, [], ["--version takes no value"], [], []),
            (["--out", "x.gif", photo], 2, [], ["'--out' is ambiguous", "--output or --output-dir"], [],
             [self.path("x.gif")]),
            (["--sha"], 2, [], ["'--shake' needs a value"], [], []),
            (["--frames=", photo], 2, [], ["--frames: the folder name is empty"], [], [photo + "_wob.gif"]),
            (["-o", "", photo], 2, [], ["-o: the file name is empty"], [], []),
            (["--output-dir=", photo], 2, [], ["--output-dir: the folder name is empty"], [], []),
            (["--limit", "0", photo], 2, [], ["--limit", "'0'", "1 to 65535"], [], [photo + "_wob.gif"]),
            (["--limit", "-5", photo], 2, [], ["--limit", "'-5'"], [], [photo + "_wob.gif"]),
            (["--limit=70000", photo], 2, [], ["'70000'"], [], []),
            (["--shake", "12x", photo], 2, [], ["--shake", "'12x'", "0 to 1000"], [], []),
            (["--shake", "-1", photo], 2, [], ["--shake", "'-1'"], [], []),
            (["--shake"], 2, [], ["'--shake' needs a value"], [], []),
            (["--max-memory", "8", photo], 2, [], ["--max-memory", "'8'", "16 to 1048576"], [], []),
            (["--time-limit", "0", photo], 2, [], ["--time-limit", "'0'", "1 to 3600"], [], []),
            (["--max-memory", "16", self.path("mid.png")], 1, [], ["code 0: too large: 3000 \u00d7 3000 needs", " MB"],
             [], [self.path("mid.png_wob.gif")]),
            (["--max-memory=4096", self.path("mid.png")], 1, [], ["code 0: damaged or cut short"], [], []),
            (["-o"], 2, [], ["'-o' needs a value"], [], []),
            ([], 2, [], ["no file given"], [], []),
            (["-o", "x.gif", photo, other], 2, [], ["-o", "--output-dir"], [], [self.path("x.gif")]),
            (["-o", "x.gif", "--output-dir", "d", photo], 2, [], ["exclude"], [], []),
            (["--shake=0", "--limit=50", photo], 0, ["a photo.png -> "], [], [photo + "_wob.gif"], []),
            (["-o", self.path("out", "..", "named.gif"), photo], 1, [], ["code 7: no such folder"], [],
             [photo + "_wob.gif"]),
            (["-o", self.path("named.gif"), photo], 0, ["named.gif"], [], [self.path("named.gif")],
             [photo + "_wob.gif"]),
            (["--output-dir", self.path("new", "dir"), photo, other], 0, ["new/dir/other.png_wob.gif"], [],
             [self.path("new", "dir", "a photo.png_wob.gif"), self.path("new", "dir", "other.png_wob.gif")],
             [photo + "_wob.gif"]),
            (["--output-dir", self.path("plain file", "sub"), photo], 1, [],
             ["--output-dir: cannot make the folder", "plain file/sub: not a folder"], [], []),
            (["--output-dir", self.path("locked", "sub"), photo], 1, [],
             ["--output-dir: cannot make the folder", "locked/sub: permission denied"], [], [], as_nobody),
            (["--output-dir", "d", "-"], 2, [], ["standard input ('-') has no name for --output-dir"], [],
             [self.path("d")]),
            (["--frames", self.path("plain file"), other], 1, [],
             ["--frames: cannot make the folder", "plain file: not a folder"], [], [other + "_wob.gif"]),
            (["--frames", locked, other], 1, [],
             ["other.png: the GIF was written to " + other + "_wob.gif, but frames 1 to 5 were not written (",
              "locked/other.png_frame1.png: permission denied)"], [other + "_wob.gif"],
             [os.path.join(locked, "other.png_frame1.png")], as_nobody),
            (["--frames", read_only, other], 1, [],
             ["but frames 1 to 5 were not written", "read-only/other.png_frame1.png: the disk is read-only"],
             [other + "_wob.gif"], [os.path.join(read_only, "other.png_frame1.png")], on_read_only),
            ([self.path("secret.png")], 1, [], ["secret.png: not converted", "code 0: permission denied"], [],
             [self.path("secret.png_wob.gif")], as_nobody),
            ([os.path.join(locked, "in.png")], 1, [], ["code 7: permission denied"], [],
             [os.path.join(locked, "in.png_wob.gif")], as_nobody),
            ([os.path.join(read_only, "in.png")], 1, [], ["code 7: the disk is read-only"], [],
             [os.path.join(read_only, "in.png_wob.gif")], on_read_only),
            (["-o", self.path("folder"), photo], 1, [], ["code 7: the GIF's name is taken by a folder"], [],
             [photo + "_wob.gif"]),
            ([photo], 1, [], ["code 0: out of memory"], [], [photo + "_wob.gif"], {"preexec_fn": address_space(1024)}),
            (["--frames", self.path("f", "g"), other], 0, [], [], [self.path("f", "g", "other.png_frame5.png")], []),
            ([self.path("missing.jpg"), other], 1, ["other.png -> "], ["missing.jpg", "code 0: no such file"],
             [other + "_wob.gif"], [self.path("missing.jpg_wob.gif")]),
            ([self.path("folder")], 1, [], ["code 0: is a folder"], [], [self.path("folder_wob.gif")]),
            ([self.path("note.png")], 1, [], ["code 0: not a picture the loader recognises"], [], []),
            ([self.path("cut.png")], 1, [], ["code 0: damaged or cut short"], [], [self.path("cut.png_wob.gif")]),
            ([self.path("huge.png")], 1, [], ["code 0: too large: 30000 \u00d7 30000 needs", " MB"], [],
             [self.path("huge.png_wob.gif")]),
            ([self.path("old.png_wob.gif"), other], 0, ["old.png_wob.gif: skipped", "other.png -> "], [], [],
             [self.path("old.png_wob.gif_wob.gif")]),
            (["-q", self.path("old.png_wob.gif"), self.path("missing.jpg"), other], 1, [], ["code 0: no such file"],
             [other + "_wob.gif"], []),
        ]
        self.check_cases(cases, self.root)

    def test_transparent_sticker_stays_transparent_in_every_frame(self):
        # A disc with an anti-aliased edge on a transparent background, whose hidden colour is white.
        size, radius = 160, 60
        sticker = Image.new("RGBA", (size, size), (255, 255, 255, 0))
        sticker.putdata([(200, 40 + x // 4, 60, max(0, min(255, int((radius - ((x - 80) ** 2 + (y - 80) ** 2) ** 0.5) * 128 + 128))))
                         for y in range(size) for x in range(size)])
        path = self.path("sticker.png")
        sticker.save(path)
        frames_dir = self.path("sticker frames")
        result = run("--shake", "60", "--frames", frames_dir, path)
        self.assertEqual(result.returncode, 0, result.stderr)
        exact = [Image.open(os.path.join(frames_dir, "sticker.png_frame%d.png" % n)) for n in range(1, 6)]
        self.assertTrue(all(frame.mode == "RGBA" for frame in exact))
        masks = [list(frame.getchannel("A").getdata()) for frame in exact]
        self.assertNotEqual(masks[0], masks[1], "the transparency moves with the picture")
        for decoder in ("pillow", "imagemagick"):
            with self.subTest(decoder=decoder):
                shown = self.read_back(decoder, path + "_wob.gif")
                self.assertEqual(len(shown), 5)
                for n, (frame, mask) in enumerate(zip(shown, masks)):
                    alpha = [0 if a == 0 else 255 for a in frame.getchannel("A").getdata()]
                    self.assertEqual(alpha, mask, "frame %d shows the page exactly where it is transparent" % (n + 1))
                    colours = [p for p, a in zip(frame.getdata(), mask) if a]
                    self.assertTrue(all(abs(p[0] - 200) < 24 and abs(p[2] - 60) < 24 for p in colours),
                                    "no white from the hidden background reaches the edge")

    def test_limit_on_a_transparent_photo_keeps_its_mask_and_edge(self):
        # The frames are resized before they are saved: 400 x 301 to 200 x 150.5, rounded.
        self.assertEqual(self.check_transparent_photo("--limit", "200"), (200, 151))

    def test_opaque_picture_gives_a_gif_without_transparency(self):
        self.assertEqual(run(self.photo).returncode, 0)
        for decoder in ("pillow", "imagemagick"):
            for frame in self.read_back(decoder, self.photo + "_wob.gif"):
                self.assertEqual(frame.getchannel("A").getextrema(), (255, 255), decoder)
        with Image.open(self.photo + "_wob.gif") as gif:
            self.assertNotIn("transparency", gif.info, "no colour is spent on transparency in the first frame")

    def test_full_disk_is_named(self):
        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        result = run(self.photo, preexec_fn=small_files)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"code 7: disk full", result.stderr)
        self.assertEqual(sorted(os.listdir(self.root)), ["a photo.png", "other.png"])  # no GIF, no temporary file

    def test_special_files_are_refused_without_waiting(self):
        fifo = self.path("pipe.png")
        os.mkfifo(fifo)
        result = run(fifo, "/dev/zero")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.count(b"code 0: not a regular file"), 2)

    def test_standard_input_to_standard_output(self):
        with open(self.other, "rb") as picture:
            result = run("-", stdin=picture)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"standard input -> standard output", result.stderr)
        frames = self.frames(self.write("piped.gif", result.stdout))
        self.assertEqual([frame.size for _, frame in frames], [(64, 40)] * 5)
        run(self.other)
        with open(self.other + "_wob.gif", "rb") as beside:
            self.assertEqual(beside.read(), result.stdout)  # the same picture gives the same GIF
        with open(self.path("note"), "wb") as note:
            note.write(b"not a picture")
        with open(self.path("note"), "rb") as note:
            result = run("-", "-o", self.path("x.gif"), stdin=note)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"standard input: not converted (code 0: not a picture the loader recognises)", result.stderr)
        self.assertFalse(os.path.exists(self.path("x.gif")))
        self.assertEqual(run("-", "-", stdin=subprocess.DEVNULL).returncode, 2)

    def test_frames_of_standard_input_are_named_stdin(self):
        frames_dir = self.path("piped frames")
        with open(self.other, "rb") as picture:
            result = run("-", "-o", self.path("x.gif"), "--frames", frames_dir, stdin=picture)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(frames_dir)), ["stdin_frame%d.png" % n for n in range(1, 6)])

    def test_inputs_of_one_name_do_not_overwrite_each_other(self):
        for folder, picture in (("a", self.photo), ("b", self.other)):
            os.mkdir(self.path(folder))
            self.write(os.path.join(folder, "x.png"), read_bytes(picture))
        first, second = self.path("a", "x.png"), self.path("b", "x.png")
        out, frames_dir = self.path("out"), self.path("frames")
        for options, clash in ((["--output-dir", out], "its GIF %s would replace the one made from %s" % (
                                   os.path.join(out, "x.png_wob.gif"), first)),
                               (["--frames", frames_dir], "its frames %s would replace those made from %s" % (
                                   os.path.join(frames_dir, "x.png_frame1.png"), first))):
            with self.subTest(options=options):
                result = run(*options, first, second, first)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(second + ": refused: " + clash, result.stderr.decode())
                self.assertIn(first + ": skipped, named twice", result.stdout.decode())
                self.assertEqual(result.stdout.decode().count(" -> "), 1)
                gif = os.path.join(out, "x.png_wob.gif") if "--output-dir" in options else first + "_wob.gif"
                self.assertEqual(self.frames(gif)[0][1].size, (320, 200), "the first file's GIF stays")
                if "--frames" in options:
                    with Image.open(os.path.join(frames_dir, "x.png_frame5.png")) as kept:
                        self.assertEqual(kept.size, (320, 200), "the first file's frames stay")
                self.assertFalse(os.path.exists(second + "_wob.gif"))
        self.assertEqual(run(first, first).returncode, 0, "a file named twice is no failure")

    def test_standard_output_gets_the_gif_and_a_terminal_does_not(self):
        result = run("-o", "-", self.other)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"other.png -> standard output", result.stderr)  # progress stays off the GIF
        gif = self.write("from-stdout.gif", result.stdout)
        frames = self.frames(gif)
        self.assertEqual(len(frames), 5)
        self.assertEqual(frames[0][1].size, (64, 40))
        with open(self.other + "_wob.gif", "wb"):
            pass
        run(self.other)
        with open(self.other + "_wob.gif", "rb") as beside:
            self.assertEqual(beside.read(), result.stdout)

        parent, child = pty.openpty()
        try:
            result = run("-o", "-", self.other, stdout=child)
        finally:
            os.close(child)
            os.close(parent)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"terminal", result.stderr)


@unittest.skipUnless(WINE, "the Windows program under Wine")
class UnderWine(Pictures):
    def test_options_and_messages(self):
        photo, other = self.photo, self.other
        cases = [
            (["-V"], 0, ["wobzy-cli 1.0.0.1"], [], [], []),
            (["--limit", "0", native_path(photo)], 2, [], ["--limit", "'0'", "1 to 65535"], [], [photo + "_wob.gif"]),
            (["--shake=12x", native_path(photo)], 2, [], ["--shake", "'12x'", "0 to 1000"], [], []),
            (["--bogus", native_path(photo)], 2, [], ["unknown option '--bogus'"], [], [photo + "_wob.gif"]),
            (["-x", native_path(photo)], 2, [], ["unknown option '-x'"], [], []),
            (["--quiet=1", native_path(photo)], 2, [], ["--quiet takes no value"], [], [photo + "_wob.gif"]),
            (["--out", "x.gif", native_path(photo)], 2, [], ["'--out' is ambiguous", "--output or --output-dir"], [],
             [self.path("x.gif")]),
            (["-o"], 2, [], ["'-o' needs a value"], [], []),
            (["--output-dir", native_path(self.path("new", "dir")), native_path(photo), native_path(other)], 0,
             ["other.png_wob.gif"], [],
             [self.path("new", "dir", "a photo.png_wob.gif"), self.path("new", "dir", "other.png_wob.gif")],
             [photo + "_wob.gif"]),
            (["--output-dir", "rel\\sub", native_path(other)], 0, ["other.png_wob.gif"], [],
             [self.path("rel", "sub", "other.png_wob.gif")], [other + "_wob.gif"]),
            (["-q", native_path(self.path("missing.png")), native_path(other)], 1, [], ["code 0: no such file"],
             [other + "_wob.gif"], []),
        ]
        self.check_cases(cases, self.root)

    def test_gif_to_a_pipe_is_the_file_byte_for_byte(self):
        piped = run("-o", "-", native_path(self.other))
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertIn(b"other.png -> standard output", piped.stderr)  # progress stays off the GIF
        beside = run(native_path(self.other))
        self.assertEqual(beside.returncode, 0, beside.stderr)
        self.assertEqual(piped.stdout, read_bytes(self.other + "_wob.gif"))  # no byte translated
        self.assertEqual([frame.size for _, frame in self.frames(self.write("piped.gif", piped.stdout))],
                         [(64, 40)] * 5)

    def test_picture_from_a_pipe(self):
        picture = read_bytes(self.other)
        to_file = run("-", "-o", native_path(self.path("from pipe.gif")), input=picture)
        self.assertEqual(to_file.returncode, 0, to_file.stderr)
        self.assertIn(b"standard input -> ", to_file.stdout)
        through = run("-", input=picture)  # standard input to standard output
        self.assertEqual(through.returncode, 0, through.stderr)
        self.assertEqual(run(native_path(self.other)).returncode, 0)
        beside = read_bytes(self.other + "_wob.gif")
        self.assertEqual(read_bytes(self.path("from pipe.gif")), beside)
        self.assertEqual(through.stdout, beside)

    def test_transparent_photo(self):
        self.assertEqual(self.check_transparent_photo(), (400, 301))


if __name__ == "__main__":
    unittest.main(verbosity=2)
