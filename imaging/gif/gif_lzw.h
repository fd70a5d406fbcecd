// GIF's variable-length LZW: codes grow from min+1 to 12 bits, a clear code restarts the table
// before it fills, and the code stream goes out in sub-blocks of at most 255 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/gif/gif_sink.h"

namespace gif {
namespace detail {

// The string table (code, next symbol) -> code, hashed with linear probing into kLzwSlots entries
// of key << 12 | code, the key being code << 8 | symbol (0: empty). At most a quarter full, so a
// lookup rarely probes twice, and 64 KB where a direct map takes 2 MB: its lookups, one per pixel
// and each waiting for the last, stay in the nearer caches. Zero between images; an image clears
// only the entries it set, which it finds through `slotOfCode`.
struct LzwTables {
    uint32_t* entries;     // kLzwSlots values, all zero
    uint32_t* slotOfCode;  // kLzwCodes values
};

const size_t kLzwCodes = 4096;
const int kLzwSlotBits = 14;
const size_t kLzwSlots = size_t(1) << kLzwSlotBits;

// Palette indices in rows of `width`: pixel x of row y at first[y * stride + x].
struct IndexRows {
    const uint8_t* first;  // row 0
    ptrdiff_t stride;      // negative for rows stored last first
};

// The pixels of one image, pixels [0, pixelCount) taken row after row: this frame's index in
// `shown`, or `unchangedIndex` where `previous` (when its `first` is not null) already shows the
// same index.
struct LzwInput {
    IndexRows shown;
    IndexRows previous;
    size_t width;
    int unchangedIndex;
    size_t pixelCount;
    int minCodeSize;  // 2..8
    // A full table is kept while it serves as well as when it filled, rather than restarted at once:
    // it pays on a dithered photo, whose strings stay alike all over, and not on a graphic.
    bool keepFullTable;
    LzwTables tables;
};

const size_t kLzwChunk = 4096;                 // symbols worked out at a time
const size_t kLzwRunStart = 3;                 // see FillSymbols
const size_t kLzwStreamBytes = 255 * 16;       // code stream held before whole sub-blocks go out

// Codes on their way out: a 64-bit bit buffer emptied four bytes at a time into `stream`
// (kLzwStreamBytes + 4 bytes), which is cut into 255-byte sub-blocks.
struct BitPacker {
    uint64_t bits;
    int bitCount;   // below 32 between codes
    size_t length;  // bytes in `stream`
    uint8_t* stream;
    SinkWriter* writer;
};

// One image being encoded while its pixels are still being mapped: everything that carries over
// from one call to the next.
struct LzwImage {
    LzwInput input;
    BitPacker packer;
    size_t encoded;      // pixels read so far
    uint32_t prefix;     // the string matched so far (valid once a pixel is read)
    uint32_t nextCode;
    int codeSize;
    uint8_t run;         // the last pixel read was sent as "unchanged"
    uint64_t bitsWritten;
    // While the table is full (input.keepFullTable): where the window being measured began, and
    // the bits and pixels of the first window after the table filled (0 pixels until measured).
    size_t windowStart;
    uint64_t windowStartBits;
    uint64_t firstWindowBits, firstWindowPixels;
    uint8_t stream[kLzwStreamBytes + 4];
    uint8_t shown[kLzwChunk + kLzwRunStart];     // a chunk's pixels and those it looks ahead at,
    uint8_t previous[kLzwChunk + kLzwRunStart];  // gathered from their rows
    uint8_t same[kLzwChunk + kLzwRunStart];
    uint8_t symbols[kLzwChunk];
    uint8_t others[kLzwChunk];  // a pixel that may be sent either way: the symbol not chosen
};

// Writes the minimum code size byte and the first clear code.
void StartLzwImage(const LzwInput& input, SinkWriter* writer, LzwImage* image);

// Encodes what it can once pixels [0, readyPixels) are final: all of them when readyPixels is the
// image's pixel count, which also ends the image (last codes, sub-blocks, terminating empty block).
// Whatever the steps, the bytes are the same.
void ContinueLzwImage(LzwImage* image, size_t readyPixels);

}  // namespace detail
}  // namespace gif
