// Test pictures for the GIF encoder, and the encoder run into memory.
#include "gif_test_frames.h"

#include <set>

namespace giftest {

// Rows are packed at 3 bytes per pixel, and each 0xRRGGBB colour is stored as blue, green, red.
std::vector<Picture> DrawFrames(int frames, int width, int height, uint32_t (*colourAt)(int, int, int)) {
    std::vector<Picture> pictures;
    for (int f = 0; f < frames; ++f) {
        Picture p{width, height, ptrdiff_t(width) * 3, std::vector<uint8_t>(size_t(width) * height * 3)};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint32_t c = colourAt(f, x, y);
                uint8_t* px = &p.bgr[(size_t(y) * width + x) * 3];
                px[0] = uint8_t(c);
                px[1] = uint8_t(c >> 8);
                px[2] = uint8_t(c >> 16);
            }
        }
        pictures.push_back(std::move(p));
    }
    return pictures;
}

namespace {

// Shared state: FewColourFrames sets it before DrawFrames runs, because DrawFrames takes a plain
// function pointer that cannot carry the limit.
int g_colourLimit = 16;

uint32_t FewColourAt(int f, int x, int y) {
    // The block index is taken modulo the limit, so no frame uses more than g_colourLimit colours.
    // Shifting x by f moves the blocks one pixel per frame.
    int block = ((x + f) / 5 * 7 + (y / 4) * 3 + (x * y % 11 == 0 ? 1 : 0)) % g_colourLimit;
    // Multiplying by a large odd constant scatters neighbouring indices across the colour cube,
    // and the mask keeps 24 bits.
    return uint32_t(block * 2654435761u) & 0xFFFFFFu;
}

uint32_t PhotoLikeAt(int f, int x, int y) {
    // Smooth ramps that wrap every ~100 pixels, blue following them with a little texture: like a
    // photo, the colours lie near a surface in the cube rather than filling it.
    int sx = x + f, r = (sx * 255) / 97 % 256, g = (y * 255) / 61 % 256;
    int b = (r + g) / 2 * 9 / 10 + (sx * 31 + y * 17) % 9;
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

}  // namespace

std::vector<Picture> FewColourFrames(int frames, int width, int height, int colours) {
    g_colourLimit = colours;
    return DrawFrames(frames, width, height, FewColourAt);
}

std::vector<Picture> PhotoLikeFrames(int frames, int width, int height) {
    return DrawFrames(frames, width, height, PhotoLikeAt);
}

namespace {

uint32_t ColourAt(const Picture& picture, int x, int y) {
    // Steps rows by stride, so padded pictures are read correctly.
    const uint8_t* px = &picture.bgr[size_t(y) * size_t(picture.stride) + size_t(x) * 3];
    return uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
}

}  // namespace

void MakeTransparent(std::vector<Picture>* pictures, bool (*transparentAt)(int, int, int)) {
    // Gathers every colour any frame keeps opaque, so the key cannot collide with a visible pixel.
    std::set<uint32_t> opaque;
    for (size_t f = 0; f < pictures->size(); ++f) {
        const Picture& p = (*pictures)[f];
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                if (!transparentAt(int(f), x, y)) opaque.insert(ColourAt(p, x, y));
            }
        }
    }
    // The search starts at 0xFF00FF and steps upward, wrapping within 24 bits, until it finds a
    // colour the set lacks.
    uint32_t key = 0xFF00FF;
    while (opaque.count(key)) key = (key + 1) & 0xFFFFFF;
    for (size_t f = 0; f < pictures->size(); ++f) {
        Picture& p = (*pictures)[f];
        // Every frame gets the key, even a frame with no pixel painted in it.
        p.transparentKey = int32_t(key);
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                if (!transparentAt(int(f), x, y)) continue;
                uint8_t* px = &p.bgr[size_t(y) * size_t(p.stride) + size_t(x) * 3];
                px[0] = uint8_t(key);
                px[1] = uint8_t(key >> 8);
                px[2] = uint8_t(key >> 16);
            }
        }
    }
}

namespace {

// A 20x20 square that starts at column left and covers rows 10 to 29.
bool InHole(int x, int y, int left) { return x >= left && x < left + 20 && y >= 10 && y < 30; }

}  // namespace

std::vector<TransparencyCase> TransparencyCases() {
    return {
        {"KeyColourNowhere", [](int, int, int) { return false; }, {1, 1, 1, 1, 1}},
        {"SameHoleInEveryFrame", [](int, int x, int y) { return InHole(x, y, 20); }, {1, 1, 1, 1, 1}},
        {"HoleOpensInFrameThree", [](int f, int x, int y) { return f >= 2 && InHole(x, y, 20); }, {1, 2, 1, 1, 1}},
        {"HoleOnlyInFirstFrame", [](int f, int x, int y) { return f == 0 && InHole(x, y, 20); }, {1, 1, 1, 1, 2}},
        {"HoleMovesEveryFrame", [](int f, int x, int y) { return InHole(x, y, 4 + 7 * f); }, {2, 2, 2, 2, 2}},
        {"AllOfFrameTwo", [](int f, int, int) { return f == 1; }, {2, 1, 1, 1, 1}},
        {"AllOfEveryFrame", [](int, int, int) { return true; }, {1, 1, 1, 1, 1}},
    };
}

bool IsTransparentPixel(const Picture& picture, int x, int y) {
    // A picture marked opaque has no transparent pixels, whatever its colours.
    return picture.transparentKey != gif::kOpaque && ColourAt(picture, x, y) == uint32_t(picture.transparentKey);
}

std::vector<gif::Frame> FramesOf(std::vector<Picture>* pictures) {
    std::vector<gif::Frame> frames;
    // The frames point into the pictures' pixel buffers and share them. They stay usable only
    // while those vectors are neither resized nor destroyed.
    for (Picture& p : *pictures) frames.push_back(gif::Frame{p.width, p.height, p.stride, p.bgr.data(), p.transparentKey});
    return frames;
}

std::vector<uint8_t> Encode(const std::vector<Picture>& pictures, const gif::EncodeOptions& options) {
    // Works on a copy, because an encoding consumes the pixels it is given.
    std::vector<Picture> consumed = pictures;
    std::vector<gif::Frame> frames = FramesOf(&consumed);
    std::vector<uint8_t> out;
    if (!gif::EncodeAnimationWithOptions(frames.data(), int(frames.size()), 6, gif::VectorSink(&out), options)) {
        // Clearing the output turns a failure, even after a partial write, into an empty result.
        out.clear();
    }
    return out;
}

}  // namespace giftest
