// Checks made on a file's bytes before a decoder sees it: the size its header claims against the
// memory limit (claims.h; decoders may allocate the whole picture before they ask), a BMP info
// header larger than the file, and the first frame of a GIF, whose LZW data is walked so that a damaged or cut frame is refused and
// the decoder need not see (and hold) the frames after it.
#pragma once

#include <cstdint>
#include <cstdio>

namespace imaging::detail {

struct SniffResult {
    bool acceptable = true;    // false: refuse the file without decoding it
    // A GIF: how many leading bytes hold its first frame, which is all a decoder is given (then
    // kGifTrailer), so that it never holds the frames after it; else 0.
    uint64_t decodeBytes = 0;
};

// The byte that ends a GIF.
constexpr uint8_t kGifTrailer = 0x3B;

// Reads `file` from its start.
SniffResult SniffFile(std::FILE* file, uint64_t fileBytes);

}  // namespace imaging::detail
