#!/usr/bin/python3
"""How a transparent picture's anti-aliased edge looks on a light and on a dark page.

usage: bench/edge_fringe.py [PICTURE.png ...] [--cli WOBZY_CLI]

Converts each picture (default: the test data's yellow_rose.png and toucan.png) with --shake 0,
so that frame 1 is the picture itself with one-bit transparency, and composes that frame onto a
white and a black page beside the original composed with its full alpha: what the page should
show. Luminance differences (shown minus should, in levels of 255; a light fringe is positive, a
dark one negative) are given as signed mean / mean absolute over three sets of pixels:
  edge      the pixels partly transparent in the original, wherever the cut put them;
  outline   the outermost opaque ring of the frame (opaque pixels with a transparent
            neighbour, of the eight), the line a fringe is seen along;
  cut away  the transparent pixels next to the outline, where the page now shows in full.
For comparison the same figures are given for the picture composited onto white before the
cut, which is what putting a transparent picture on a white background does: on a dark page it
leaves a light fringe.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PHOTOS = os.path.join(ROOT, "build/testdata/photo")
PAGES = (("white page", 255.0), ("black page", 0.0))
OPAQUE_ALPHA = 128  # the cut: pixels at least this opaque are shown


def luminance(rgb):
    return rgb @ numpy.array([0.2126, 0.7152, 0.0722])


def over(rgb, alpha, page):
    """Luminance of rgb (HxWx3) with alpha (HxW, 0..255) composed onto a grey page."""
    a = alpha[..., None] / 255.0
    return luminance(rgb * a + page * (1 - a))


def outline_and_cut_away(opaque):
    """The opaque pixels with a transparent 8-neighbour, and the transparent ones with an opaque
    8-neighbour (outside the picture counts as transparent)."""
    padded = numpy.pad(opaque, 1, constant_values=False)
    height, width = opaque.shape
    any_opaque = numpy.zeros_like(opaque)
    any_transparent = numpy.zeros_like(opaque)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            if dy or dx:
                neighbour = padded[1 + dy:1 + dy + height, 1 + dx:1 + dx + width]
                any_opaque |= neighbour
                any_transparent |= ~neighbour
    return opaque & any_transparent, ~opaque & any_opaque


def figures(original_rgb, original_alpha, shown_rgb, shown_alpha, sets):
    """{set name: [(signed mean, mean absolute) per page]}"""
    result = {}
    for name, where in sets.items():
        row = []
        for _, page in PAGES:
            shown = over(shown_rgb, shown_alpha, page)
            difference = (shown - over(original_rgb, original_alpha, page))[where]
            row.append((difference.mean(), numpy.abs(difference).mean()) if difference.size
                       else (0.0, 0.0))
        result[name] = row
    return result


def frame_of(cli, picture, work):
    subprocess.run([cli, "-q", "--shake", "0", "--frames", work, "-o",
                    os.path.join(work, "out.gif"), picture], check=True)
    with Image.open(os.path.join(work, os.path.basename(picture) + "_frame1.png")) as frame:
        rgba = numpy.asarray(frame.convert("RGBA")).astype(numpy.float64)
    return rgba[..., :3], rgba[..., 3]


def report(picture, cli):
    with Image.open(picture) as image:
        source = numpy.asarray(image.convert("RGBA")).astype(numpy.float64)
    rgb, alpha = source[..., :3], source[..., 3]
    with tempfile.TemporaryDirectory() as work:
        cut_rgb, cut_alpha = frame_of(cli, picture, work)
    # Composited onto white with the full alpha, then cut at the same opacity.
    onto_white = rgb * (alpha[..., None] / 255.0) + 255.0 * (1 - alpha[..., None] / 255.0)
    white_alpha = numpy.where(alpha >= OPAQUE_ALPHA, 255.0, 0.0)
    white_rgb = numpy.where(white_alpha[..., None] > 0, numpy.round(onto_white), 255.0)

    edge = (alpha > 0) & (alpha < 255)
    print(f"\n{os.path.basename(picture)}: {alpha.shape[1]}x{alpha.shape[0]}, {int(edge.sum())} "
          f"partly transparent pixels of {alpha.size}")
    print(f"{'':<48}" + "".join(f"{name:>19}" for name, _ in PAGES))
    for method, shown_rgb, shown_alpha in (
            ("kept colour, cut at half (Wobzy)", cut_rgb, cut_alpha),
            ("composited onto white, then cut", white_rgb, white_alpha)):
        outline, cut_away = outline_and_cut_away(shown_alpha > 0)
        sets = {"edge": edge, "outline": outline, "cut away": cut_away}
        for k, (name, row) in enumerate(figures(rgb, alpha, shown_rgb, shown_alpha, sets).items()):
            label = f"{name} ({int(sets[name].sum())})"
            print(f"{method if k == 0 else '':<33}{label:<15}"
                  + "".join(f"{signed:>+11.2f} / {absolute:5.2f}" for signed, absolute in row))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pictures", nargs="*", default=[os.path.join(PHOTOS, "yellow_rose.png"),
                                                        os.path.join(PHOTOS, "toucan.png")])
    parser.add_argument("--cli", default=os.path.join(ROOT, "build/linux/cli/wobzy-cli"))
    args = parser.parse_args()
    for picture in args.pictures:
        report(picture, args.cli)
    print("\n(signed mean / mean absolute luminance difference, shown minus what the full alpha "
          "shows, in levels of 255; pixel counts in brackets)")


if __name__ == "__main__":
    sys.exit(main())
