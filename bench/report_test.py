#!/usr/bin/python3
# Checks the benchmark's target verdicts on made-up figures: which side of each ratio is ours,
# that Pillow is held to its save call alone, that a missing tool gives no verdict rather than a
# pass, and which way each quality measure counts. Run: bench/report_test.py
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report  # noqa: E402
from timed_command import Timing  # noqa: E402


def row(key, seconds=None, peak_mb=100, bytes_=None, save_seconds=None, **quality):
    timing = Timing(seconds, seconds, int(peak_mb * 1e6 / 1024), 1) if seconds is not None else None
    return report.Row(key, "", key, timing=timing, bytes=bytes_, save_seconds=save_seconds,
                      quality=quality or None)


def verdicts(key, rows):
    case = report.Case(key, "", "", 1, 1, rows, 1, 1)
    return {target.what: target.met for target in report.targets([case])}


class Targets(unittest.TestCase):
    def test_times_are_ours_over_the_floor(self):
        limit = report.DJPEG_RATIO["detailed"]
        for ours_seconds, djpeg_seconds, met in ((limit * 0.01 - 1e-4, 0.01, True),
                                                 (limit * 0.01 + 1e-4, 0.01, False),
                                                 (0.01, limit * 0.01, True),
                                                 (0.5, None, None)):
            rows = [row("ours", ours_seconds), row("djpeg", djpeg_seconds)]
            with self.subTest(ours=ours_seconds, djpeg=djpeg_seconds):
                self.assertIs(verdicts("detailed", rows)["time / djpeg"], met)

    def test_large_photo_limits_pillow_and_memory(self):
        pillow_limit = report.PILLOW_RATIO["large"]
        for ours, limited, pillow_save, pillow_whole, peak, expected in (
                (1.0, 0.3, 1.0 / pillow_limit + 1, 1.0, 100, (True, True, True)),
                # Pillow's whole run is slower, but only its save call counts.
                (1.0, 0.5, 1.0 / pillow_limit - 1, 1e6, report.PEAK_MB["large"] + 1,
                 (False, False, False)),
                (1.0, None, None, 20.0, 100, (None, None, True))):
            rows = [row("ours", ours, peak_mb=peak), row("djpeg", 0.1),
                    row("limit", limited), row("pillow", pillow_whole, save_seconds=pillow_save)]
            with self.subTest(ours=ours, limited=limited, pillow_save=pillow_save, peak=peak):
                found = verdicts("large", rows)
                self.assertEqual((found["time / Pillow save"],
                                  found[f"--limit {report.LIMIT} / djpeg"], found["peak memory"]),
                                 expected)

    def test_quality_against_gifski(self):
        gifski = row("gifski", 1.0, bytes_=1000, psnr=35.0, butteraugli=2.0, ssimulacra=0.05)
        for ours, expected in (
                (dict(bytes_=1000, psnr=35.0, butteraugli=2.0, ssimulacra=0.05), True),
                (dict(bytes_=999, psnr=35.1, butteraugli=1.9, ssimulacra=0.04), True),
                (dict(bytes_=1001, psnr=34.9, butteraugli=2.1, ssimulacra=0.06), False)):
            with self.subTest(ours=ours):
                found = verdicts("flat", [row("ours", 1.0, **ours), gifski])
                self.assertEqual({found[what] for what in
                                  ("bytes", "psnr", "butteraugli", "ssimulacra")}, {expected})
        found = verdicts("flat", [row("ours", 1.0, bytes_=1, psnr=99.0)])
        self.assertEqual(found["bytes"], None)
        self.assertNotIn("time / djpeg", found)


if __name__ == "__main__":
    unittest.main()
