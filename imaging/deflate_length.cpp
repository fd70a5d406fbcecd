// A deflate walk (RFC 1950 and 1951) that decodes every code but keeps no output, only its length.
#include "imaging/deflate_length.h"

namespace imaging::detail {

namespace {

constexpr int kMaxBits = 15;
constexpr int kLiteralCodes = 288;
constexpr int kDistanceCodes = 30;

struct BitReader {
    const DeflateInput* input;
    uint32_t bits = 0;
    int count = 0;
    bool ended = false;  // the data ran out
};

// `n` bits (n <= 16), first bit lowest; the data running out sets `ended`.
uint32_t Bits(BitReader* r, int n) {
    while (r->count < n) {
        const int byte = r->input->next(r->input->context);
        if (byte < 0) {
            r->ended = true;
            return 0;
        }
        r->bits |= uint32_t(byte) << r->count;
        r->count += 8;
    }
    const uint32_t value = r->bits & ((uint32_t(1) << n) - 1);
    r->bits >>= n;
    r->count -= n;
    return value;
}

// A canonical Huffman code as deflate builds it from code lengths.
struct Code {
    uint16_t counts[kMaxBits + 1] = {};  // codes of each length
    uint16_t symbols[kLiteralCodes] = {};
};

// False for lengths that over-subscribe the code (more codes than their lengths can hold); an
// incomplete code is allowed, as zlib allows it, and a code that reaches no symbol is refused
// when it is read.
bool Build(Code* code, const uint8_t* lengths, int count) {
    *code = Code{};
    for (int i = 0; i < count; ++i) ++code->counts[lengths[i]];
    code->counts[0] = 0;
    int left = 1;
    for (int length = 1; length <= kMaxBits; ++length) {
        left = left * 2 - code->counts[length];
        if (left < 0) return false;
    }
    uint16_t offsets[kMaxBits + 1] = {};
    for (int length = 1; length < kMaxBits; ++length) offsets[length + 1] = uint16_t(offsets[length] + code->counts[length]);
    for (int i = 0; i < count; ++i) {
        if (lengths[i] != 0) code->symbols[offsets[lengths[i]]++] = uint16_t(i);
    }
    return true;
}

// The next symbol, read a bit at a time (codes are stored first bit highest); -1 for bits that
// begin no code or data that ran out.
int Decode(BitReader* r, const Code& code) {
    int value = 0, first = 0, index = 0;
    for (int length = 1; length <= kMaxBits; ++length) {
        value |= int(Bits(r, 1));
        if (r->ended) return -1;
        const int count = code.counts[length];
        if (value - count < first) return code.symbols[index + (value - first)];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The codes of one compressed block, counting what they make into `made`; false on damage.
bool CountCodes(BitReader* r, const Code& literals, const Code& distances, uint64_t* made, uint64_t enough) {
    while (*made < enough) {
        const int symbol = Decode(r, literals);
        if (symbol < 0) return false;
        if (symbol < 256) {
            ++*made;
            continue;
        }
        if (symbol == 256) return true;
        if (symbol > 285) return false;
        const int length = kLengthBase[symbol - 257] + int(Bits(r, kLengthExtra[symbol - 257]));
        const int distanceSymbol = Decode(r, distances);
        if (distanceSymbol < 0 || distanceSymbol >= kDistanceCodes) return false;
        const uint64_t distance = kDistanceBase[distanceSymbol] + Bits(r, kDistanceExtra[distanceSymbol]);
        if (r->ended || distance > *made) return false;
        *made += uint64_t(length);
    }
    return true;
}

void FixedCodes(Code* literals, Code* distances) {
    uint8_t lengths[kLiteralCodes];
    for (int i = 0; i < kLiteralCodes; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Build(literals, lengths, kLiteralCodes);
    for (int i = 0; i < kDistanceCodes; ++i) lengths[i] = 5;
    Build(distances, lengths, kDistanceCodes);
}

// A dynamic block's code lengths, themselves coded.
bool DynamicCodes(BitReader* r, Code* literals, Code* distances) {
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int literalCount = int(Bits(r, 5)) + 257;
    const int distanceCount = int(Bits(r, 5)) + 1;
    const int lengthCount = int(Bits(r, 4)) + 4;
    if (r->ended || literalCount > 286 || distanceCount > kDistanceCodes) return false;
    uint8_t lengths[kLiteralCodes + kDistanceCodes] = {};
    for (int i = 0; i < lengthCount; ++i) lengths[kOrder[i]] = uint8_t(Bits(r, 3));
    Code lengthCode;
    if (r->ended || !Build(&lengthCode, lengths, 19)) return false;
    for (int i = 0; i < literalCount + distanceCount;) {
        const int symbol = Decode(r, lengthCode);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[i++] = uint8_t(symbol);
            continue;
        }
        int repeat = 0;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + int(Bits(r, 2));
        } else {
            repeat = symbol == 17 ? 3 + int(Bits(r, 3)) : 11 + int(Bits(r, 7));
        }
        if (r->ended || i + repeat > literalCount + distanceCount) return false;
        while (repeat-- > 0) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false;  // a block must be able to end
    return Build(literals, lengths, literalCount) && Build(distances, lengths + literalCount, distanceCount);
}

}  // namespace

int64_t DeflatedLength(const DeflateInput& input, uint64_t enough) {
    BitReader reader{&input};
    BitReader* r = &reader;
    const uint32_t header = Bits(r, 8) << 8 | Bits(r, 8);
    // Deflate with a window of at most 32 KB, a check that holds, no preset dictionary.
    if (r->ended || (header >> 8 & 15) != 8 || (header >> 12) > 7 || header % 31 != 0 || (header & 0x20) != 0) return -1;
    uint64_t made = 0;
    Code literals, distances;
    for (bool last = false; !last && made < enough;) {
        last = Bits(r, 1) != 0;
        const uint32_t type = Bits(r, 2);
        if (r->ended) return int64_t(made);
        if (type == 0) {
            r->bits = 0;  // to the next byte
            r->count = 0;
            const uint32_t length = Bits(r, 16);
            const uint32_t check = Bits(r, 16);
            if (r->ended) return int64_t(made);
            if ((length ^ 0xFFFF) != check) return -1;
            for (uint32_t i = 0; i < length && made < enough; ++i, ++made) {
                if (input.next(input.context) < 0) return int64_t(made);
            }
            continue;
        }
        if (type == 3) return -1;
        if (type == 1) {
            FixedCodes(&literals, &distances);
        } else if (!DynamicCodes(r, &literals, &distances)) {
            return r->ended ? int64_t(made) : -1;
        }
        if (!CountCodes(r, literals, distances, &made, enough)) return r->ended ? int64_t(made) : -1;
    }
    return int64_t(made < enough ? made : enough);
}

}  // namespace imaging::detail
