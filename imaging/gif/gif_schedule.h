// The frames' images, mapped and encoded on several threads: each frame is mapped to palette
// indices in bands of rows, kept in the frames' own rows once nothing reads their pixels; stretches
// of bands are LZW-encoded each on its own once mapped, and written in order, frame after frame.
// The bytes never depend on the number of threads.
#pragma once

#include <cstdint>

#include "imaging/gif/gif_encoder.h"
#include "imaging/gif/gif_nearest.h"
#include "imaging/gif/gif_palette.h"
#include "imaging/gif/gif_sink.h"
#include "imaging/gif/gif_transparency.h"

namespace gif {
namespace detail {

// Everything the images of an animation are made from, decided before the first is mapped.
struct FramePlan {
    const Frame* frames;
    int count;
    int delayCs;
    int width, height;
    int bandRows, bandCount;  // error diffusion restarts at every band, so bands are independent
    const Palette* palette;
    const NearestGrid* grid;
    const CentreMap* centreMap;
    const FrameTransparency* transparency;  // [count]
    bool keyed;           // some frame has transparent pixels
    int ditherStrength;   // percent of full Floyd-Steinberg; 0 maps every pixel to its nearest
    bool unchanged;       // frames after the first send pixels that stay as "unchanged"
    int transparentIndex; // the entry after the palette: key pixels, and "unchanged" ones
    int keepTolerance;
    int minCodeSize;
    const uint8_t* nearbyColours;  // for LZW (see LzwInput), or null
};

// Writes every frame's image (graphic control, descriptor, LZW data) in order, using the frames'
// pixels as working memory (see EncodeAnimation). False when memory runs out or a write fails.
bool EncodeFrames(const FramePlan& plan, int threadCount, SinkWriter* writer);

// The rows of a band for a picture `height` rows high (the last band may have fewer).
int BandRows(int64_t height);

}  // namespace detail
}  // namespace gif
