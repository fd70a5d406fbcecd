# The benchmark's printed tables: per picture and tool, our ratios to each peer, and the targets.
import os
import platform
from dataclasses import dataclass, field

# Above this many pixels a picture is large: its peers run once, they take 10-90 s each there.
LARGE_PIXELS = 4_000_000
# djpeg's runs per round of wobzy-cli's: its times are tens of milliseconds, so it gets more.
DJPEG_PER_ROUND = 4

# Targets, all measured in one run on the pictures named ("detailed": the 1.8 MP photo, "large":
# the 13 MP phone photo). Times are ratios to djpeg decoding the same JPEG, timed in the same
# rounds as ours, and to Pillow's save call alone on the same frames.
DJPEG_RATIO = {"detailed": 3.5, "large": 12.0}  # wobzy-cli end to end
LIMIT = 400                                     # the longer side of the --limit row
LIMIT_DJPEG_RATIO = {"large": 4.0}              # wobzy-cli --limit LIMIT end to end
PILLOW_RATIO = {"large": 0.1}                   # wobzy-cli end to end / Pillow's save alone
PEAK_MB = {"large": 260}                        # wobzy-cli end to end
QUALITY_PEER = "gifski"  # on every picture: bytes, PSNR, butteraugli and ssimulacra against it


@dataclass
class Row:
    label: str
    how: str
    peer_key: str = None
    timing: object = None   # timed_command.Timing, None when it did not run
    gif: str = None
    bytes: int = None
    quality: dict = None    # from gif_metrics.measure_gif
    notes: list = field(default_factory=list)
    failed: bool = False    # the tool broke (not merely missed a target)
    save_seconds: float = None  # Pillow: its save call alone, best of the runs

    @property
    def peak_mb(self):
        return self.timing.peak_kib * 1024 / 1e6 if self.timing else None

    def measure(self, name):
        return self.quality.get(name) if self.quality else None


@dataclass
class Case:
    key: str      # the picture's name in --pictures and in the targets
    title: str
    photo_name: str
    width: int
    height: int
    rows: list
    our_runs: int
    peer_runs: int

    @property
    def ours(self):
        return self.rows[0]

    def peer(self, key):
        return next((row for row in self.rows if row.peer_key == key), None)


def print_header(cli, pictures, versions):
    print(f"Wobzy benchmark on {platform.node()}: {os.cpu_count()} CPUs, "
          f"load average {_load()} at start")
    print(f"  ours:     {cli}")
    print("  pictures: " + ", ".join(f"{p.key} ({p.package})" for p in pictures))
    print("  peers:    " + (", ".join(f"{label} {version}" for label, version in versions) or "none"))


COLUMNS = [("seconds", 8), ("cpu s", 7), ("peak MB", 8), ("bytes", 12), ("PSNR dB", 8),
           ("butteraugli", 12), ("ssimulacra", 11)]


def print_case(case):
    megapixels = case.width * case.height / 1e6
    print(f"\n== {case.key}: {case.title}: {case.photo_name}, frames {case.width}x{case.height} "
          f"({megapixels:.1f} MP); wobzy-cli best of {case.our_runs}, "
          f"others best of {case.peer_runs} ==")
    print(f"{'tool':<16} " + " ".join(f"{name:>{width}}" for name, width in COLUMNS))
    for row in case.rows:
        timing = row.timing
        print(f"{row.label:<16} {_number(timing and timing.seconds, 8, 3)} "
              f"{_number(timing and timing.cpu_seconds, 7, 2)} {_number(row.peak_mb, 8, 1)} "
              f"{_number(row.bytes, 12, 0, grouped=True)} {_number(row.measure('psnr'), 8, 2)} "
              f"{_number(row.measure('butteraugli'), 12, 3)} {_number(row.measure('ssimulacra'), 11, 4)}")
    for row in case.rows:
        notes = "; ".join([row.how] + row.notes)
        print(f"  {row.label}: {notes}")
    _print_ratios(case)


def _print_ratios(case):
    ours = case.ours
    others = [row for row in case.rows if row.peer_key not in (None, "ours", "encoder")
              and row.timing and row.measure("psnr") is not None]
    if not others or ours.timing is None or ours.measure("psnr") is None:
        return
    print(f"\n{ours.label + ' vs':<16} {'time x':>8} {'memory x':>9} {'bytes x':>8} "
          f"{'PSNR dB':>8} {'butteraugli':>12} {'ssimulacra':>11}")
    for row in others:
        print(f"{row.label:<16} {_ratio(ours.timing.seconds, row.timing.seconds, 8)} "
              f"{_ratio(ours.timing.peak_kib, row.timing.peak_kib, 9)} "
              f"{_ratio(ours.bytes, row.bytes, 8)} "
              f"{_difference(ours.measure('psnr'), row.measure('psnr'), 8, 2)} "
              f"{_difference(ours.measure('butteraugli'), row.measure('butteraugli'), 12, 3)} "
              f"{_difference(ours.measure('ssimulacra'), row.measure('ssimulacra'), 11, 4)}")


@dataclass
class Target:
    picture: str
    what: str
    measured: str  # as printed
    target: str    # as printed
    met: bool      # None when it could not be judged (a tool missing or broken)


def targets(cases):
    """Every target of the cases, judged: a list of Target."""
    found = []
    for case in cases:
        ours, djpeg = case.ours, case.peer("djpeg")
        if case.key in DJPEG_RATIO:
            found.append(_ratio_target(case.key, "time / djpeg", ours, djpeg,
                                       DJPEG_RATIO[case.key], "djpeg"))
        if case.key in PILLOW_RATIO:
            pillow = case.peer("pillow")
            found.append(_ratio_target(case.key, "time / Pillow save", ours, pillow,
                                       PILLOW_RATIO[case.key], "Pillow save"))
        if case.key in LIMIT_DJPEG_RATIO:
            found.append(_ratio_target(case.key, f"--limit {LIMIT} / djpeg", case.peer("limit"),
                                       djpeg, LIMIT_DJPEG_RATIO[case.key], "djpeg"))
        if case.key in PEAK_MB:
            limit = PEAK_MB[case.key]
            peak = ours.peak_mb if ours.timing else None
            found.append(Target(case.key, "peak memory", _shown(peak, "{:.0f} MB"),
                                f"<= {limit} MB", None if peak is None else peak <= limit))
        gifski = case.peer(QUALITY_PEER)
        for what, relation, form in (("bytes", "<=", "{:,.0f}"), ("psnr", ">=", "{:.2f} dB"),
                                     ("butteraugli", "<=", "{:.3f}"),
                                     ("ssimulacra", "<=", "{:.4f}")):
            mine, theirs = _value(ours, what), _value(gifski, what)
            met = None
            if mine is not None and theirs is not None:
                met = mine <= theirs if relation == "<=" else mine >= theirs
            found.append(Target(case.key, what, _shown(mine, form),
                                f"{relation} {QUALITY_PEER} {_shown(theirs, form)}", met))
    return found


def _ratio_target(picture, what, row, floor, limit, floor_name):
    """row's best time over floor's (Pillow: its save call alone) against `limit`."""
    mine = row.timing.seconds if row is not None and row.timing else None
    if floor is None:
        theirs = None
    elif floor.peer_key == "pillow":
        theirs = floor.save_seconds
    else:
        theirs = floor.timing.seconds if floor.timing else None
    target = f"<= {limit:g} x"
    if mine is None or not theirs:
        return Target(picture, what, "-", f"{target} ({floor_name} or ours did not run)", None)
    ratio = mine / theirs
    return Target(picture, what, f"{ratio:.2f} x", f"{target} ({mine:.3f} s / {theirs:.4f} s)",
                  ratio <= limit)


def _value(row, what):
    if row is None:
        return None
    return row.bytes if what == "bytes" else row.measure(what)


def _shown(value, form):
    return "-" if value is None else form.format(value)


def print_targets(cases):
    print(f"\n== targets: wobzy-cli end to end; times as ratios within this run (djpeg timed in "
          f"the same rounds); quality against {QUALITY_PEER} ==")
    for target in targets(cases):
        verdict = "n/a" if target.met is None else ("met" if target.met else "MISSED")
        print(f"{target.picture:<9} {target.what:<19} {target.measured:>11}   "
              f"{target.target:<36} {verdict}")


def print_footer(start_up_seconds):
    print("\nseconds: wall clock to the microsecond, best run, process start-up included (an "
          f"empty program takes {start_up_seconds * 1000:.1f} ms here); cpu s: user + system of "
          "that run; peak MB: the largest maximum resident set over the runs (10^6 bytes, "
          "/usr/bin/time).")
    print("wobzy-cli is timed end to end from the picture, in rounds with djpeg decoding the same "
          f"JPEG (the floor; {DJPEG_PER_ROUND} runs a round) and, where a target names it, with "
          f"wobzy-cli --limit {LIMIT}, so that load falls on all alike; the other tools from the "
          "five PNG frames wobzy-cli --frames wrote (their PNG decoding is in their time; "
          "Pillow's save call alone is in its notes).")
    print("Quality: means over the 5 frames against those exact frames, every GIF decoded by "
          "Pillow (frames composited as shown, on a white page where transparent): PSNR, "
          "butteraugli's 3-norm and ssimulacra (lower is better for both).")
    print(f"load average {_load()} at end.")
    if _busy():
        print("warning: more runnable processes than CPUs during the run; the wall times are "
              "inflated and noisy, the cpu s column less so.")


def _busy():
    try:
        return os.getloadavg()[1] > (os.cpu_count() or 1)
    except OSError:
        return False


def _load():
    try:
        return " ".join(f"{value:.2f}" for value in os.getloadavg())
    except OSError:
        return "?"


def _number(value, width, decimals, grouped=False):
    if value is None:
        return f"{'-':>{width}}"
    return f"{value:>{width},.{decimals}f}" if grouped else f"{value:>{width}.{decimals}f}"


def _ratio(mine, theirs, width):
    if not mine or not theirs:
        return f"{'-':>{width}}"
    return f"{mine / theirs:>{width}.2f}"


def _difference(mine, theirs, width, decimals):
    if mine is None or theirs is None:
        return f"{'-':>{width}}"
    return f"{mine - theirs:>+{width}.{decimals}f}"
