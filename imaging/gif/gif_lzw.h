// GIF's variable-length LZW: codes grow from min+1 to 12 bits, a clear code restarts the table
// before it fills, and the code stream goes out in sub-blocks of at most 255 bytes. An image is
// encoded in stretches of pixels that each start with an empty table, so that stretches can be
// encoded on several threads at once and their bits joined in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/gif/gif_palette.h"
#include "imaging/gif/gif_sink.h"

namespace gif {
namespace detail {

// The string table (code, next symbol) -> code, hashed with linear probing into kLzwSlots entries
// of key << 12 | code, the key being code << 8 | symbol (0: empty). At most a quarter full, so a
// lookup rarely probes twice, and 64 KB where a direct map takes 2 MB: its lookups, one per pixel
// and each waiting for the last, stay in the nearer caches. Zero between stretches; a stretch
// clears only the entries it set, which it finds through `slotOfCode`.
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
    // Where the string so far does not go on with a pixel's colour, it may go on with one of the
    // colours listed for that colour here instead: kLzwNearbyColours palette indices for each of
    // the 256 indices, nearest first, the list ending early where it repeats the index itself.
    // Null to send every pixel's colour as it is.
    const uint8_t* nearbyColours;
};

const int kLzwNearbyColours = 8;

// The nearby colours of LzwInput for `palette`: its other colours within `tolerance` (a
// WeightedDistance) of each colour, nearest first, ties to the lower index. Throws std::bad_alloc.
void ListNearbyColours(const Palette& palette, int tolerance, std::vector<uint8_t>* nearby);

const size_t kLzwChunk = 4096;            // symbols worked out at a time
const size_t kLzwRunStart = 3;            // see FillSymbols
const size_t kLzwStreamBytes = 255 * 16;  // code stream held before it goes on

// The codes of a stretch: bitCount bits, the first in the lowest bit of the first block's first
// byte. Blocks of the packer's stream size rather than one growing buffer: a stretch never holds
// twice its size while it grows, and a freed block serves the next stretch as it is.
struct LzwBits {
    std::vector<std::vector<uint8_t>> blocks;  // a multiple of 4 bytes each, but the last
    uint64_t bitCount;
};

// Codes on their way out: a 64-bit bit buffer emptied four bytes at a time into `stream`
// (kLzwStreamBytes + 4 bytes), which goes on to `writer` cut into 255-byte sub-blocks or, when
// `writer` is null, as a block to the end of `bitsOut`.
struct BitPacker {
    uint64_t bits;
    int bitCount;  // below 32 between codes
    size_t length; // bytes in `stream`
    uint8_t* stream;
    SinkWriter* writer;
    LzwBits* bitsOut;
};

// What one thread needs to encode stretches: a string table and room for a chunk's symbols.
struct LzwScratch {
    LzwTables tables;
    uint8_t stream[kLzwStreamBytes + 4];
    uint8_t shown[kLzwChunk + kLzwRunStart];  // a chunk's pixels and those it looks ahead at,
    uint8_t previous[kLzwChunk + kLzwRunStart];  // gathered from their rows
    uint8_t same[kLzwChunk + kLzwRunStart];
    uint8_t symbols[kLzwChunk];
    uint8_t others[kLzwChunk];  // a pixel that may be sent either way: the symbol not chosen
};

// Encodes pixels [first, end) of the image as a stretch of its own into *out: the table is empty
// at its start (a clear code comes before every stretch), and it ends with a clear code, or with
// the end code when `end` is the image's pixel count. Pixels past `end` are not read. Throws
// std::bad_alloc when *out cannot grow.
void EncodeLzwStretch(const LzwInput& input, size_t first, size_t end, LzwScratch* scratch, LzwBits* out);

// An image's data as it goes to the writer: the minimum code size, the first clear code, the
// stretches' bits one after another, then the last sub-block and the empty one that ends them.
void StartLzwImage(int minCodeSize, SinkWriter* writer, uint8_t* stream, BitPacker* packer);
void AppendLzwBits(BitPacker* packer, const LzwBits& bits);
void FinishLzwImage(BitPacker* packer);

}  // namespace detail
}  // namespace gif
