// The LZW encoder: one stretch of an image at a time, with a small hashed string table (see
// LzwTables), the symbols worked out a chunk at a time without branches and a 64-bit bit buffer;
// and the joining of the stretches' bits into the image's sub-blocks.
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

// Passes the packer's stream on: to the writer (all of it when `all`, else whole sub-blocks), or to
// the stretch's bits.
void Drain(BitPacker* p, bool all) {
    if (p->writer) {
        p->length = PutSubBlocks(p->stream, p->length, p->writer, all);
        return;
    }
    if (p->length > 0) p->bitsOut->blocks.emplace_back(p->stream, p->stream + p->length);
    p->bitsOut->bitCount += uint64_t(p->length) * 8;
    p->length = 0;
}

// The packer's address never escapes, so a caller's copy of it lives in registers. `size` is at
// most 32.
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
    if (p->length >= kStreamBytes) Drain(p, false);
}

// Puts the bits still in the buffer into the stream, the last byte padded with zeros.
void EmptyBuffer(BitPacker* p) {
    for (; p->bitCount > 0; p->bitCount -= 8, p->bits >>= 8) p->stream[p->length++] = uint8_t(p->bits);
    p->bitCount = 0;
    p->bits = 0;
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

// The state of the stretch being encoded.
struct Stretch {
    const LzwInput* input;
    LzwScratch* scratch;
    BitPacker packer;
    size_t end;        // the stretch's pixels end here
    uint32_t prefix;   // the string matched so far (valid once a pixel is read)
    uint32_t nextCode;
    int codeSize;
    uint8_t run;       // the last pixel read was sent as "unchanged"
    uint64_t bitsWritten;
    // While the table is full (input.keepFullTable): where the window being measured began, and
    // the bits and pixels of the first window after the table filled (0 pixels until measured).
    size_t windowStart;
    uint64_t windowStartBits;
    uint64_t firstWindowBits, firstWindowPixels;
};

// The symbols sent for a frame. A pixel that shows what is already on screen may be sent either
// way. Sending "unchanged" only within runs (continuing one, or with the next kRunStart pixels
// unchanged too) keeps isolated marks out of dithered areas, where they would break up the strings
// LZW has learnt. Which is a run of at least kRunStart + 1 same pixels, found here with flags
// rather than branches, which dithered areas would make unpredictable. A run does not look past
// the stretch's end.
// Fills the scratch's symbols with those of pixels [first, first + count), count <= kChunk.
void FillSymbols(Stretch* stretch, size_t first, size_t count) {
    const LzwInput& in = *stretch->input;
    LzwScratch* s = stretch->scratch;
    if (!in.previous.first) {
        Gather(in.shown, in.width, first, count, s->symbols);
        std::memcpy(s->others, s->symbols, count);
        return;
    }
    size_t known = std::min(count + kRunStart, stretch->end - first);
    const uint8_t* shown = s->shown;
    const uint8_t* previous = s->previous;
    Gather(in.shown, in.width, first, known, s->shown);
    Gather(in.previous, in.width, first, known, s->previous);
    for (size_t k = 0; k < known; ++k) s->same[k] = shown[k] == previous[k];
    for (size_t k = known; k < count + kRunStart; ++k) s->same[k] = 0;
    uint8_t run = stretch->run, unchanged = uint8_t(in.unchangedIndex);
    for (size_t k = 0; k < count; ++k) {
        uint8_t startsRun = 1;
        for (size_t ahead = 1; ahead <= kRunStart; ++ahead) startsRun &= s->same[k + ahead];
        run = s->same[k] & (run | startsRun);
        uint8_t mask = uint8_t(-run);
        s->symbols[k] = uint8_t((shown[k] & ~mask) | (unchanged & mask));
        s->others[k] = s->same[k] ? uint8_t((shown[k] & mask) | (unchanged & ~mask)) : s->symbols[k];
    }
    stretch->run = run;
}

// Empties the table by clearing the entries of codes [firstCode, endCode).
void ClearCodes(const LzwTables& tables, uint32_t firstCode, uint32_t endCode) {
    for (uint32_t code = firstCode; code < endCode; ++code) tables.entries[tables.slotOfCode[code]] = 0;
}

// The slot of the string `key` (code << 8 | symbol), or the empty slot where it would go; *entry
// is what the slot holds, 0 when empty (a stored code is at least firstCode, so no entry is 0).
inline uint32_t FindString(const LzwTables& tables, uint32_t key, uint32_t* entry) {
    uint32_t slot = FirstSlot(key);
    while ((*entry = tables.entries[slot]) != 0 && *entry >> kCodeBits != key) slot = (slot + 1) & kSlotMask;
    return slot;
}

// Where the string `prefix` goes on with none of pixel k's own symbols: the entry of the nearest
// colour to pixel k's that it goes on with, or 0.
uint32_t FindNearbyString(const LzwTables& tables, const uint8_t* nearbyColours, const LzwScratch& s,
                          uint32_t unchanged, size_t k, uint32_t prefix) {
    uint32_t symbol = s.symbols[k];
    uint32_t colour = symbol == unchanged ? s.others[k] : symbol;  // the unchanged index has no colour
    const uint8_t* nearby = nearbyColours + size_t(colour) * kLzwNearbyColours;
    uint32_t entry = 0;
    for (int i = 0; i < kLzwNearbyColours && nearby[i] != colour && entry == 0; ++i) {
        FindString(tables, prefix << 8 | nearby[i], &entry);
    }
    return entry;
}

void StartFullTable(Stretch* stretch, size_t pixelsRead) {
    stretch->windowStart = pixelsRead;
    stretch->windowStartBits = stretch->bitsWritten;
    stretch->firstWindowPixels = 0;
}

// With the table full, ends a window when it is long enough: true when the table should restart,
// as the window cost more bits a pixel than the first one did.
bool FullTableWorsened(Stretch* stretch, size_t pixelsRead) {
    const uint64_t pixels = pixelsRead - stretch->windowStart;
    if (pixels < kFullTableWindow) return false;
    const uint64_t bits = stretch->bitsWritten - stretch->windowStartBits;
    stretch->windowStart = pixelsRead;
    stretch->windowStartBits = stretch->bitsWritten;
    if (stretch->firstWindowPixels == 0) {
        stretch->firstWindowBits = bits;
        stretch->firstWindowPixels = pixels;
        return false;
    }
    return bits * stretch->firstWindowPixels > stretch->firstWindowBits * pixels;
}

// Encodes the symbols of pixels [first, first + count), count <= kChunk, `first` being the
// stretch's first pixel or one after a chunk. Where a pixel may be sent either way and the string
// so far goes on with the other symbol only, that one is sent.
void EncodeChunk(Stretch* stretch, size_t first, bool atStart, size_t count) {
    FillSymbols(stretch, first, count);
    const LzwScratch& s = *stretch->scratch;
    const LzwTables& tables = s.tables;
    const uint32_t clearCode = 1u << stretch->input->minCodeSize;
    const uint32_t firstCode = clearCode + 2;
    BitPacker local = stretch->packer;
    BitPacker* packer = &local;
    uint32_t prefix = stretch->prefix, nextCode = stretch->nextCode;
    int codeSize = stretch->codeSize;
    size_t k = 0;
    if (atStart) prefix = s.symbols[k++];
    const bool keepFullTable = stretch->input->keepFullTable;
    const uint8_t* nearbyColours = stretch->input->nearbyColours;
    const uint32_t unchanged = uint32_t(stretch->input->unchangedIndex);
    uint64_t bitsWritten = stretch->bitsWritten;
    for (; k < count; ++k) {
        uint32_t symbol = s.symbols[k];
        uint32_t key = prefix << 8 | symbol;
        uint32_t entry;
        uint32_t slot = FindString(tables, key, &entry);
        if (entry == 0 && s.others[k] != symbol) FindString(tables, prefix << 8 | s.others[k], &entry);
        if (entry == 0 && nearbyColours) entry = FindNearbyString(tables, nearbyColours, s, unchanged, k, prefix);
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
                stretch->bitsWritten = bitsWritten;
                StartFullTable(stretch, first + k);
            }
        } else {
            stretch->bitsWritten = bitsWritten;
            restart = FullTableWorsened(stretch, first + k);
        }
        if (restart) {
            EmitCode(packer, clearCode, codeSize);
            bitsWritten += uint32_t(codeSize);
            ClearCodes(tables, firstCode, nextCode);
            nextCode = firstCode;
            codeSize = stretch->input->minCodeSize + 1;
        }
        prefix = symbol;
    }
    stretch->bitsWritten = bitsWritten;
    stretch->packer = local;
    stretch->prefix = prefix;
    stretch->nextCode = nextCode;
    stretch->codeSize = codeSize;
}

// The last string's code, then the end code after the image's last stretch or a clear code, which
// empties the decoder's table for the next one.
void FinishStretch(Stretch* stretch, bool last) {
    const uint32_t clearCode = 1u << stretch->input->minCodeSize;
    ClearCodes(stretch->scratch->tables, clearCode + 2, stretch->nextCode);
    EmitCode(&stretch->packer, stretch->prefix, stretch->codeSize);
    // Reading that last code makes a decoder assign nextCode, and widen if it does not fit.
    int codeSize = stretch->codeSize;
    if (stretch->nextCode == (1u << codeSize) && codeSize < 12) codeSize++;
    EmitCode(&stretch->packer, last ? clearCode + 1 : clearCode, codeSize);
    LzwBits* out = stretch->packer.bitsOut;
    uint64_t padding = uint64_t(-stretch->packer.bitCount & 7);
    EmptyBuffer(&stretch->packer);
    Drain(&stretch->packer, true);
    out->bitCount -= padding;
}

}  // namespace

void EncodeLzwStretch(const LzwInput& input, size_t first, size_t end, LzwScratch* scratch, LzwBits* out) {
    out->blocks.clear();
    out->bitCount = 0;
    Stretch stretch;
    stretch.input = &input;
    stretch.scratch = scratch;
    stretch.packer = BitPacker{0, 0, 0, scratch->stream, nullptr, out};
    stretch.end = end;
    stretch.prefix = 0;
    stretch.nextCode = (1u << input.minCodeSize) + 2;
    stretch.codeSize = input.minCodeSize + 1;
    stretch.run = 0;
    stretch.bitsWritten = 0;
    for (size_t at = first; at < end; at += kChunk) EncodeChunk(&stretch, at, at == first, std::min(kChunk, end - at));
    FinishStretch(&stretch, end == input.pixelCount);
}

void ListNearbyColours(const Palette& palette, int tolerance, std::vector<uint8_t>* nearby) {
    nearby->assign(256 * size_t(kLzwNearbyColours), 0);
    for (int i = 0; i < 256; ++i) {
        std::pair<int, int> near[256];  // (distance, index)
        int count = 0;
        for (int j = 0; i < palette.size && j < palette.size; ++j) {
            const Rgb& a = palette.colours[i];
            const Rgb& b = palette.colours[j];
            int distance = WeightedDistance(a.r - b.r, a.g - b.g, a.b - b.b);
            if (j != i && distance <= tolerance) near[count++] = {distance, j};
        }
        std::sort(near, near + count);
        for (int n = 0; n < kLzwNearbyColours; ++n) {
            (*nearby)[size_t(i) * kLzwNearbyColours + size_t(n)] = uint8_t(n < count ? near[n].second : i);
        }
    }
}

void StartLzwImage(int minCodeSize, SinkWriter* writer, uint8_t* stream, BitPacker* packer) {
    *packer = BitPacker{0, 0, 0, stream, writer, nullptr};
    PutByte(writer, minCodeSize);
    EmitCode(packer, 1u << minCodeSize, minCodeSize + 1);
}

void AppendLzwBits(BitPacker* packer, const LzwBits& bits) {
    uint64_t left = bits.bitCount;
    for (const std::vector<uint8_t>& block : bits.blocks) {
        const uint8_t* bytes = block.data();
        for (size_t at = 0; at + 4 <= block.size() && left >= 32; at += 4, left -= 32) {
            EmitCode(packer, uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                                 uint32_t(bytes[at + 3]) << 24,
                     32);
        }
    }
    // The last block's bytes after its whole words: fewer than 32 bits.
    if (left == 0) return;
    const std::vector<uint8_t>& last = bits.blocks.back();
    uint32_t tail = 0;
    size_t from = last.size() - size_t((left + 7) / 8);
    for (size_t b = from; b < last.size(); ++b) tail |= uint32_t(last[b]) << (8 * (b - from));
    EmitCode(packer, tail & uint32_t((uint64_t(1) << left) - 1), int(left));
}

void FinishLzwImage(BitPacker* packer) {
    EmptyBuffer(packer);
    Drain(packer, true);
    PutByte(packer->writer, 0);
}

}  // namespace detail
}  // namespace gif
