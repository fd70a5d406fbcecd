// The LZW encoder, resumable so that a frame is encoded band by band while later bands are still
// being mapped: a small hashed string table (see LzwTables), the symbols worked out a chunk at a
// time without branches, and a 64-bit bit buffer.
#include "imaging/gif/gif_lzw.h"

#include <algorithm>
#include <cstring>

namespace gif {
namespace detail {

namespace {

const uint32_t kMaxCode = 4095;  // the table restarts before this code would be assigned...
const uint32_t kTableCodes = 4096;  // ...or, kept full, once every code is
// Measured on photos: a full table is worth keeping until a window of this many pixels costs more
// bits than the first window after it filled; that saves 2 to 4 % of a dithered photo's bytes.
const size_t kFullTableWindow = 8192;
const size_t kRunStart = kLzwRunStart;  // measured: 1.6% smaller than marking every unchanged pixel
const size_t kChunk = kLzwChunk;
const size_t kSubBlock = 255;
const size_t kStreamBytes = kLzwStreamBytes;
const uint32_t kSlotMask = uint32_t(kLzwSlots - 1);
const int kCodeBits = 12;
static_assert(kLzwSlots >= 4 * kLzwCodes, "the table stays at most a quarter full");
static_assert(kTableCodes <= 1u << kCodeBits, "every code fits an entry");

// Where the search for the string `key` (code << 8 | symbol) starts: the top bits of a
// multiplicative hash, which spreads the keys of a code's few children apart.
inline uint32_t FirstSlot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kLzwSlotBits); }

// Sends the whole sub-blocks among stream[0, length) (and the last, shorter one too when `all`),
// moves the rest to the front and returns its length.
size_t PutSubBlocks(uint8_t* stream, size_t length, SinkWriter* writer, bool all) {
    size_t at = 0;
    while (length - at >= kSubBlock || (all && at < length)) {
        uint8_t size = uint8_t(std::min(kSubBlock, length - at));
        Put(writer, &size, 1);
        Put(writer, stream + at, size);
        at += size;
    }
    std::memmove(stream, stream + at, length - at);
    return length - at;
}

// The packer's address never escapes, so a caller's copy of it lives in registers.
inline void EmitCode(BitPacker* p, uint32_t code, int size) {
    p->bits |= uint64_t(code) << p->bitCount;
    p->bitCount += size;
    if (p->bitCount < 32) return;
    uint8_t* out = p->stream + p->length;
    out[0] = uint8_t(p->bits);
    out[1] = uint8_t(p->bits >> 8);
    out[2] = uint8_t(p->bits >> 16);
    out[3] = uint8_t(p->bits >> 24);
    p->length += 4;
    p->bits >>= 32;
    p->bitCount -= 32;
    if (p->length >= kStreamBytes) p->length = PutSubBlocks(p->stream, p->length, p->writer, false);
}

void FinishBlocks(BitPacker* p) {
    for (; p->bitCount > 0; p->bitCount -= 8, p->bits >>= 8) p->stream[p->length++] = uint8_t(p->bits);
    p->length = PutSubBlocks(p->stream, p->length, p->writer, true);
    const uint8_t terminator = 0;
    Put(p->writer, &terminator, 1);
}

// Copies pixels [first, first + count) of `rows` to out.
void Gather(const IndexRows& rows, size_t width, size_t first, size_t count, uint8_t* out) {
    size_t y = first / width, x = first % width;
    while (count > 0) {
        size_t n = std::min(count, width - x);
        std::memcpy(out, rows.first + ptrdiff_t(y) * rows.stride + ptrdiff_t(x), n);
        out += n;
        count -= n;
        x = 0;
        ++y;
    }
}

// The symbols sent for a frame. A pixel that shows what is already on screen may be sent either
// way. Sending "unchanged" only within runs (continuing one, or with the next kRunStart pixels
// unchanged too) keeps isolated marks out of dithered areas, where they would break up the strings
// LZW has learnt. Which is a run of at least kRunStart + 1 same pixels, found here with flags
// rather than branches, which dithered areas would make unpredictable.
// Fills image->symbols with those of pixels [first, first + count), count <= kChunk; pixels up
// to first + count + kRunStart must be final.
void FillSymbols(LzwImage* image, size_t first, size_t count) {
    const LzwInput& in = image->input;
    if (!in.previous.first) {
        Gather(in.shown, in.width, first, count, image->symbols);
        std::memcpy(image->others, image->symbols, count);
        return;
    }
    size_t known = std::min(count + kRunStart, in.pixelCount - first);  // none lies past the end
    const uint8_t* shown = image->shown;
    const uint8_t* previous = image->previous;
    Gather(in.shown, in.width, first, known, image->shown);
    Gather(in.previous, in.width, first, known, image->previous);
    for (size_t k = 0; k < known; ++k) image->same[k] = shown[k] == previous[k];
    for (size_t k = known; k < count + kRunStart; ++k) image->same[k] = 0;
    uint8_t run = image->run, unchanged = uint8_t(in.unchangedIndex);
    for (size_t k = 0; k < count; ++k) {
        uint8_t startsRun = 1;
        for (size_t ahead = 1; ahead <= kRunStart; ++ahead) startsRun &= image->same[k + ahead];
        run = image->same[k] & (run | startsRun);
        uint8_t mask = uint8_t(-run);
        image->symbols[k] = uint8_t((shown[k] & ~mask) | (unchanged & mask));
        image->others[k] = image->same[k] ? uint8_t((shown[k] & mask) | (unchanged & ~mask)) : image->symbols[k];
    }
    image->run = run;
}

// Empties the table by clearing the entries of codes [firstCode, endCode).
void ClearCodes(const LzwTables& tables, uint32_t firstCode, uint32_t endCode) {
    for (uint32_t code = firstCode; code < endCode; ++code) tables.entries[tables.slotOfCode[code]] = 0;
}

}  // namespace

void StartLzwImage(const LzwInput& input, SinkWriter* writer, LzwImage* image) {
    image->input = input;
    image->packer.bits = 0;
    image->packer.bitCount = 0;
    image->packer.length = 0;
    image->packer.stream = image->stream;
    image->packer.writer = writer;
    image->encoded = 0;
    image->prefix = 0;
    image->nextCode = (1u << input.minCodeSize) + 2;
    image->codeSize = input.minCodeSize + 1;
    image->run = 0;
    image->bitsWritten = 0;
    const uint8_t minCodeSize = uint8_t(input.minCodeSize);
    Put(writer, &minCodeSize, 1);
    EmitCode(&image->packer, 1u << input.minCodeSize, image->codeSize);
}

namespace {

// The slot of the string `key` (code << 8 | symbol), or the empty slot where it would go; *entry
// is what the slot holds, 0 when empty (a stored code is at least firstCode, so no entry is 0).
inline uint32_t FindString(const LzwTables& tables, uint32_t key, uint32_t* entry) {
    uint32_t slot = FirstSlot(key);
    while ((*entry = tables.entries[slot]) != 0 && *entry >> kCodeBits != key) slot = (slot + 1) & kSlotMask;
    return slot;
}

void StartFullTable(LzwImage* image, size_t pixelsRead) {
    image->windowStart = pixelsRead;
    image->windowStartBits = image->bitsWritten;
    image->firstWindowPixels = 0;
}

// With the table full, ends a window when it is long enough: true when the table should restart,
// as the window cost more bits a pixel than the first one did.
bool FullTableWorsened(LzwImage* image, size_t pixelsRead) {
    const uint64_t pixels = pixelsRead - image->windowStart;
    if (pixels < kFullTableWindow) return false;
    const uint64_t bits = image->bitsWritten - image->windowStartBits;
    image->windowStart = pixelsRead;
    image->windowStartBits = image->bitsWritten;
    if (image->firstWindowPixels == 0) {
        image->firstWindowBits = bits;
        image->firstWindowPixels = pixels;
        return false;
    }
    return bits * image->firstWindowPixels > image->firstWindowBits * pixels;
}

// Encodes the symbols of pixels [first, first + count), count <= kChunk. Where a pixel may be sent
// either way and the string so far goes on with the other symbol only, that one is sent.
void EncodeChunk(LzwImage* image, size_t first, size_t count) {
    FillSymbols(image, first, count);
    const LzwTables& tables = image->input.tables;
    const uint32_t clearCode = 1u << image->input.minCodeSize;
    const uint32_t firstCode = clearCode + 2;
    BitPacker local = image->packer;
    BitPacker* packer = &local;
    uint32_t prefix = image->prefix, nextCode = image->nextCode;
    int codeSize = image->codeSize;
    size_t k = 0;
    if (first == 0) prefix = image->symbols[k++];
    const bool keepFullTable = image->input.keepFullTable;
    uint64_t bitsWritten = image->bitsWritten;
    for (; k < count; ++k) {
        uint32_t symbol = image->symbols[k];
        uint32_t key = prefix << 8 | symbol;
        uint32_t entry;
        uint32_t slot = FindString(tables, key, &entry);
        if (entry == 0 && image->others[k] != symbol) FindString(tables, prefix << 8 | image->others[k], &entry);
        if (entry != 0) {
            prefix = entry & ((1u << kCodeBits) - 1);
            continue;
        }
        EmitCode(packer, prefix, codeSize);
        bitsWritten += uint32_t(codeSize);
        bool restart = false;
        if (nextCode < kTableCodes) {
            tables.entries[slot] = key << kCodeBits | nextCode;
            tables.slotOfCode[nextCode] = slot;
            // A decoder learns each code one step later, so it widens its reads once the code just
            // assigned no longer fits: the same moment here (a 12-bit code is the widest).
            if (nextCode == (1u << codeSize) && codeSize < 12) codeSize++;
            nextCode++;
            if (!keepFullTable) {
                restart = nextCode == kMaxCode;
            } else if (nextCode == kTableCodes) {
                image->bitsWritten = bitsWritten;
                StartFullTable(image, first + k);
            }
        } else {
            image->bitsWritten = bitsWritten;
            restart = FullTableWorsened(image, first + k);
        }
        if (restart) {
            EmitCode(packer, clearCode, codeSize);
            bitsWritten += uint32_t(codeSize);
            ClearCodes(tables, firstCode, nextCode);
            nextCode = firstCode;
            codeSize = image->input.minCodeSize + 1;
        }
        prefix = symbol;
    }
    image->bitsWritten = bitsWritten;
    image->packer = local;
    image->prefix = prefix;
    image->nextCode = nextCode;
    image->codeSize = codeSize;
    image->encoded = first + count;
}

void FinishImage(LzwImage* image) {
    const uint32_t clearCode = 1u << image->input.minCodeSize;
    ClearCodes(image->input.tables, clearCode + 2, image->nextCode);
    EmitCode(&image->packer, image->prefix, image->codeSize);
    // Reading that last code makes a decoder assign nextCode, and widen if it does not fit.
    int codeSize = image->codeSize;
    if (image->nextCode == (1u << codeSize) && codeSize < 12) codeSize++;
    EmitCode(&image->packer, clearCode + 1, codeSize);
    FinishBlocks(&image->packer);
}

}  // namespace

void ContinueLzwImage(LzwImage* image, size_t readyPixels) {
    size_t total = image->input.pixelCount;
    bool all = readyPixels >= total;
    // Symbols look kRunStart pixels ahead, so until the end they stop that far short of the ready ones.
    size_t end = all ? total : (readyPixels > kRunStart ? readyPixels - kRunStart : 0);
    while (image->encoded < end) {
        size_t first = image->encoded;
        EncodeChunk(image, first, std::min(kChunk, end - first));
    }
    if (all) FinishImage(image);
}

}  // namespace detail
}  // namespace gif
