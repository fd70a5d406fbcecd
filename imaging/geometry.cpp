// Size rules of the image library: accepted picture sizes, the memory a conversion needs, and
// resize target sizes.
#include "imaging/geometry.h"

#include <algorithm>

#include "imaging/failure.h"
#include "imaging/gif/gif_encoder.h"
#include "imaging/imaging.h"
#include "imaging/parallel.h"

namespace imaging {

namespace {

// Measured peaks of whole conversions sit a few MB above the per-pixel terms: the GIF encoder's
// colour tables and LZW dictionary, the decoder's working rows, the program itself.
constexpr uint64_t kFixedBytes = uint64_t(8) << 20;
constexpr uint64_t kDecodedBytesPerPixel = 4;  // the widest rows a decoder hands over (RGBA)
constexpr uint64_t kPreparedAndCopies = 6;
constexpr uint64_t kKeyedResizePixels = 2 * 4;  // a transparent copy's pixels and the result's, 4 bytes each

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

uint64_t ConversionBytes(int64_t width, int64_t height, bool transparent) {
    const uint64_t w = uint64_t(std::clamp<int64_t>(width, 0, INT32_MAX));
    const uint64_t h = uint64_t(std::clamp<int64_t>(height, 0, INT32_MAX));
    const uint64_t pixels = w * h;  // below 2^62
    // Up to 2^59 pixels the DIB stays below 2^61 bytes, so no term below passes 2^64.
    if (pixels > uint64_t(1) << 59) return UINT64_MAX;
    const uint64_t dib = uint64_t(DibStride(int64_t(w))) * h;
    const uint64_t decoding = pixels * kDecodedBytesPerPixel + dib;
    // The GIF encoder keeps most of its work in the copies' own pixels; its rows beside them are
    // counted for as many threads as it may use, full size without a limit.
    const uint64_t gifRows = gif::WorkingBytes(uint32_t(w), uint32_t(h), imaging::kMaxThreads);
    const uint64_t frames = dib * kPreparedAndCopies + gifRows;
    // Resizing a transparent copy: the six DIBs, the new DIB (at most as large) and the 4-byte
    // pixels it is resampled through (the result's at most as many as the copy's).
    const uint64_t keyedResize =
        transparent ? SaturatingAdd(dib * (kPreparedAndCopies + 1), pixels * kKeyedResizePixels) : 0;
    return SaturatingAdd(std::max({decoding, frames, keyedResize}), kFixedBytes);
}

namespace detail {

bool DibSizeAcceptable(int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return false;
    // Divided rather than multiplied: a stride near 2^33 times a height near 2^31 overflows 64 bits.
    return DibStride(width) <= INT32_MAX / height;
}

bool SizeAcceptable(int64_t width, int64_t height) {
    return DibSizeAcceptable(width, height) && ConversionBytes(width, height) <= CurrentLimits().memoryBytes;
}

bool AcceptSize(int64_t width, int64_t height) {
    if (SizeAcceptable(width, height)) return true;
    if (width < 1 || height < 1) {
        SetFailure(Failure::kDamaged);
    } else {
        SetTooLarge(width, height, ConversionBytes(width, height));
    }
    return false;
}

namespace {

int32_t FixedSide(int32_t requested) { return requested <= 0 ? 1 : requested; }

// other * fixed / side, rounded to the nearest pixel and at least 1; clamped into 32 bits so a
// huge result is refused later by the DIB size check rather than wrapping here.
int32_t FollowingSide(int32_t other, int32_t fixed, int32_t side) {
    const int64_t scaled = (int64_t(other) * fixed * 2 + side) / (int64_t(side) * 2);
    return int32_t(std::clamp<int64_t>(scaled, 1, INT32_MAX));
}

}  // namespace

Size ResizeTarget(Size current, int32_t width, int32_t height) {
    if (width == -1 && height == -1) return current;
    if (width == -1) {
        const int32_t h = FixedSide(height);
        return {FollowingSide(current.width, h, current.height), h};
    }
    if (height == -1) {
        const int32_t w = FixedSide(width);
        return {w, FollowingSide(current.height, w, current.width)};
    }
    return {FixedSide(width), FixedSide(height)};
}

}  // namespace detail
}  // namespace imaging
