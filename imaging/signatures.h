// The leading bytes that name a file's format, for the checks that tell formats apart before a
// decoder sees the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging::detail {

// A JPEG stream: the start-of-image marker, then the 0xFF of the next marker.
inline bool StartsAsJpeg(const uint8_t* bytes, uint64_t count) {
    return count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// A PNG file's eight-byte signature.
inline bool StartsAsPng(const uint8_t* bytes, uint64_t count) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (count < 8) return false;
    for (int i = 0; i < 8; ++i) {
        if (bytes[i] != kSignature[i]) return false;
    }
    return true;
}

}  // namespace imaging::detail
