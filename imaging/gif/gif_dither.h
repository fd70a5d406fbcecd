// Maps a band of rows of one frame to palette indices, with or without error diffusion, and
// optionally keeping the colour already on screen where it is close enough. Key pixels take the
// transparent index, and error diffusion passes no error into or out of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/gif/gif_encoder.h"
#include "imaging/gif/gif_nearest.h"
#include "imaging/gif/gif_palette.h"

namespace gif {
namespace detail {

struct BandJob {
    const Frame* frame;
    const Frame* previous;       // the frame before, whose colours `shown` holds; null with `shown`
    int firstRow;
    int endRow;                  // exclusive
    const Palette* palette;
    const NearestGrid* grid;
    const CentreMap* centreMap;  // nearest colours for error diffusion; needed only when dithering
    const uint8_t* shown;        // indices on screen before this frame (row firstRow first), or null
    ptrdiff_t shownStride;       // from one row of `shown` to the next
    int transparentIndex;        // given to the frame's key pixels; in `shown`, the page shows there
    int keepTolerance;           // squared distance the shown colour may exceed the nearest by
    int ditherStrength;          // percent of full Floyd-Steinberg; 0 maps to the nearest colours
    uint8_t* indices;            // this frame's indices (row firstRow first)
    ptrdiff_t indexStride;       // from one row of `indices` to the next
    int16_t* errorRows;          // scratch: DitherScratchValues(width) values
    uint32_t* memo;              // scratch: kMemoEntries values (exact mapping without dithering)
};

const size_t kMemoEntries = 4096;
const int kStripsPerBand = 2;
const size_t kErrorRowsPerBand = 2 * kStripsPerBand;
const size_t kErrorLanes = 4;  // red, green, blue and an unused zero: one 8-byte load per pixel
// Stronger diffusion would overflow the 16-bit error sums.
const int kMaxDitherStrength = 100;

// A strip's bytes per pixel of its current row: each channel's activity and whether it is still.
const size_t kStripRowBytes = 6;

// The scratch one thread needs to dither a band of a frame `width` pixels wide: the error rows of
// its strips and, for each strip's current row, how each pixel is dithered.
inline size_t DitherScratchValues(int width) {
    const size_t rowValues = (kStripsPerBand * kStripRowBytes * size_t(width) + 1) / 2;
    return kErrorRowsPerBand * kErrorLanes * (size_t(width) + 2) + rowValues;
}

void MapBand(const BandJob& job);

}  // namespace detail
}  // namespace gif
