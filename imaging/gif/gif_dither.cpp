// Error diffusion tuned for photos shown as a few-frame loop: serpentine Floyd-Steinberg at reduced
// strength (EncodeOptions), carried error clamped, and guided by each pixel's neighbourhood: smooth
// areas are dithered fully, as a gentle gradient left undithered shows as bands, while texture and
// edges, which hide small errors, pass on less of theirs and drop the smallest. A pixel of a later
// frame whose picture has not changed keeps the colour on screen, so still areas do not sparkle.
#include "imaging/gif/gif_dither.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/gif/gif_transparency.h"

namespace gif {
namespace detail {

namespace {

// Floyd-Steinberg's sixteenths of the error for the neighbours: ahead, behind below, below and
// ahead below. Diffused error is kept in 1/64 units, each share scaled by the dither strength.
const int kSixteenthsAhead = 7;
const int kSixteenthsBehindBelow = 3;
const int kSixteenthsBelow = 5;
const int kSixteenthsAheadBelow = 1;
const int kMaxCarried = 24;  // per channel, in colour levels
// Outside smooth areas, smaller carried errors (weighted squared distance, in levels) are dropped:
// flat areas stay flat. Weighted, so a small error in brightness still moves a pixel where one in
// blue alone does not.
const int kDeadZone = 40;
// A pixel's activity: over its three channels, the sum of its absolute differences from its four
// neighbours (each channel's sum saturating at 255). Below kSmoothActivity the area is smooth and
// has no dead zone; elsewhere a pixel passes on kTextureScale / (kTextureScale + activity) of its
// error. Measured on photos against butteraugli, ssimulacra and the bytes: a smooth gradient needs
// every bit of its error diffused, and texture loses nothing visible for dithering less.
const int kSmoothActivity = 4;
const int kTextureScale = 40;
const int kMaxActivity = 3 * 255;
const int kFullShare = 64;  // a pixel's share of its error passed on, in 1/64
// A pixel of a later frame whose picture differs from the frame before's by at most this (weighted
// squared distance, in levels) keeps the colour on screen and passes on no error.
const int kStillDistance = 8;
const int kMemoBits = 12;
static_assert(size_t(1) << kMemoBits == kMemoEntries, "memo size and its bits agree");

inline int DistanceTo(int r, int g, int b, const Rgb& c) { return WeightedDistance(r - c.r, g - c.g, b - c.b); }

// The nearest index through a small direct-mapped memo of recent colours (a photo repeats its
// colours locally), falling back to the grid. Slots start as white with white's nearest index,
// which is a true entry, so an empty slot needs no marker.
inline int MemoNearest(const BandJob& job, int r, int g, int b) {
    uint32_t colour = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    uint32_t slot = (colour * 0x9E3779B1u) >> (32 - kMemoBits);
    uint32_t entry = job.memo[slot];
    if (entry >> 8 == colour) return int(entry & 255);
    int index = NearestIndex(*job.grid, r, g, b);
    job.memo[slot] = colour << 8 | uint32_t(index);
    return index;
}

// Picks the index to show for (r, g, b) given its nearest: that one, unless the colour already on
// screen is nearly as close, in which case keeping it lets the pixel be sent as "unchanged".
inline int ChooseIndex(const BandJob& job, int r, int g, int b, int nearest, const uint8_t* shownRow, int x) {
    if (!shownRow) return nearest;
    int shown = shownRow[x];
    if (shown == nearest || shown == job.transparentIndex) return nearest;
    int nearestDistance = DistanceTo(r, g, b, job.palette->colours[nearest]);
    int shownDistance = DistanceTo(r, g, b, job.palette->colours[shown]);
    return shownDistance <= nearestDistance + job.keepTolerance ? shown : nearest;
}

void MapRowPlain(const BandJob& job, int y) {
    const Frame& f = *job.frame;
    const uint8_t* src = f.firstRow + ptrdiff_t(y) * f.stride;
    uint8_t* out = job.indices + ptrdiff_t(y - job.firstRow) * job.indexStride;
    const uint8_t* shownRow = job.shown ? job.shown + ptrdiff_t(y - job.firstRow) * job.shownStride : nullptr;
    for (int x = 0; x < f.width; ++x) {
        if (IsKeyPixel(src + 3 * x, f.transparentKey)) {
            out[x] = uint8_t(job.transparentIndex);
            continue;
        }
        int r = src[3 * x + 2], g = src[3 * x + 1], b = src[3 * x];
        out[x] = uint8_t(ChooseIndex(job, r, g, b, MemoNearest(job, r, g, b), shownRow, x));
    }
}

// ---- Error diffusion, a pixel's three channels at once in the low four 16-bit lanes of an SSE2
// register (red, green, blue, 0; the upper four stay zero unless said otherwise). All error sums
// stay within 16 bits: even at full strength at most 36 * 255 arrives from the row above and
// 28 * 255 from behind.

inline __m128i Lanes(const int16_t* values) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)); }

inline void StoreLanes(int16_t* values, __m128i lanes) { _mm_storel_epi64(reinterpret_cast<__m128i*>(values), lanes); }

// How a pixel of some activity is dithered: its dead zone in the two low 32-bit lanes, to compare
// with a squared length as LowPairSum leaves it, and the share (in 1/64) of its error it passes on
// in four 16-bit lanes, both loaded as they are used.
struct Guide {
    int32_t deadZone[2];
    int16_t share[kErrorLanes];
};

struct GuideTable {
    Guide guides[kMaxActivity + 1];
};

// What every pixel of a band needs besides its row. Copied into each pass over the rows, so that
// the compiler keeps it in registers: it cannot tell the indices stored from the band's job.
struct DitherTables {
    const int16_t* paletteLanes;  // 256 entries: the colour's lanes, then the same weighted
    const uint16_t* centreMap;
    const Guide* guides;          // by activity
    uint32_t key;                 // the frame's transparent colour, as PackedColour gives it
    int transparentIndex;
    __m128i tolerance;            // the keep tolerance in every 32-bit lane
    // In 1/64 of the error: ahead, and for the low and high halves of a register holding the
    // error twice, behind below | below and (only the high half used) ahead below.
    __m128i shareAhead, sharesBelow, sharesAheadBelow;
};

// A neighbour's share of the error in 1/64 units: its sixteenths scaled by the strength (percent).
int16_t Share(int sixteenths, int strength) { return int16_t((sixteenths * strength * 4 + 50) / 100); }

inline __m128i ShareHalves(int lowSixteenths, int highSixteenths, int strength) {
    __m128i low = _mm_set1_epi16(Share(lowSixteenths, strength)), high = _mm_set1_epi16(Share(highSixteenths, strength));
    return _mm_unpacklo_epi64(low, high);
}

const size_t kPaletteEntryLanes = 2 * kErrorLanes;

// A palette entry: its colour as lanes | the colour weighted (see WeightLanes).
inline __m128i PaletteEntry(const DitherTables& t, int index) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.paletteLanes + index * kPaletteEntryLanes));
}

// The channel weights as lanes: madd(v, v * weights) gives the weighted squared length in pairs.
inline __m128i WeightLanes() {
    return _mm_setr_epi16(kWeightRed, kWeightGreen, kWeightBlue, 0, kWeightRed, kWeightGreen, kWeightBlue, 0);
}

inline __m128i WeightedSquares(__m128i v) { return _mm_madd_epi16(v, _mm_mullo_epi16(v, WeightLanes())); }

// Each of the low two 32-bit lanes gets their sum: with a squared length from madd in them
// (r*r + g*g, b*b + 0), both hold the whole, which then masks all four 16-bit lanes alike; the
// high two likewise.
inline __m128i LowPairSum(__m128i v) { return _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1))); }

// Where the low 64 bits of the mask are set, the high half of v, elsewhere the low; the high half
// of the result is v's.
inline __m128i PickHalf(__m128i mask, __m128i v) {
    return _mm_xor_si128(v, _mm_and_si128(mask, _mm_xor_si128(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)))));
}

// The error left by the colour to show for a pixel held as lanes (pixel minus colour), and the
// colour's index in *index: the nearer of the two the map offers, unless the colour on screen
// (`shown`, with kShown) is nearly as close (see ChooseIndex). Settled by masks rather than
// branches: the choice sits on the chain of error from pixel to pixel, so the comparisons run side
// by side. `both` is the pixel | the pixel weighted, so an offset's weighted lanes are a
// subtraction away and its squared length one madd.
template <bool kShown>
inline __m128i ChooseColourError(const DitherTables& t, __m128i both, uint32_t pair, int shown, int* index) {
    int first = int(pair & 255), second = int(pair >> 8);
    __m128i firstEntry = PaletteEntry(t, first), secondEntry = PaletteEntry(t, second);
    __m128i offsets = _mm_sub_epi16(_mm_unpacklo_epi64(both, both), _mm_unpacklo_epi64(firstEntry, secondEntry));
    __m128i weighted = _mm_sub_epi16(_mm_unpackhi_epi64(both, both), _mm_unpackhi_epi64(firstEntry, secondEntry));
    __m128i distances = LowPairSum(_mm_madd_epi16(offsets, weighted));  // first, first, second, second
    __m128i swapped = _mm_shuffle_epi32(distances, _MM_SHUFFLE(1, 0, 3, 2));
    __m128i takeSecond = _mm_cmpgt_epi32(distances, swapped);  // in the low two lanes
    int nearest = first ^ ((first ^ second) & _mm_cvtsi128_si32(takeSecond));
    __m128i nearestError = PickHalf(takeSecond, offsets);
    if (!kShown) {
        *index = nearest;
        return _mm_move_epi64(nearestError);
    }
    // Keeping the shown colour needs it within the tolerance of the nearer, so of both.
    __m128i shownError = _mm_sub_epi16(both, PaletteEntry(t, shown));  // the offset | weighted
    __m128i shownDistance = LowPairSum(_mm_madd_epi16(shownError, _mm_shuffle_epi32(shownError, _MM_SHUFFLE(1, 0, 3, 2))));
    __m128i beyond = _mm_sub_epi32(shownDistance, t.tolerance);
    __m128i takeNearest = _mm_or_si128(_mm_cmpgt_epi32(beyond, distances), _mm_cmpgt_epi32(beyond, swapped));
    *index = shown ^ ((shown ^ nearest) & _mm_cvtsi128_si32(takeNearest));
    __m128i error = _mm_xor_si128(shownError, _mm_and_si128(takeNearest, _mm_xor_si128(shownError, nearestError)));
    return _mm_move_epi64(error);
}

// The state of one serpentine row being dithered. `carried` holds the row's incoming error and
// `below` receives the next row's, both kErrorLanes values per pixel at (x + 1) * kErrorLanes. The
// error for the pixel ahead and the partial sums for the row below stay in registers, so each entry
// of `below` is written exactly once (the entry just past the row's start is padding for the first
// pixel).
struct RowChain {
    const uint8_t* src;
    uint8_t* out;
    const uint8_t* shownRow;          // with kShown
    const uint8_t* activity;          // 3 bytes a pixel, summed for its guide
    const uint8_t* still;             // with kShown: byte 3 * x is set where pixel x is unchanged
    const int16_t* carried;
    int16_t* below;
    __m128i ahead;                    // in 1/64 levels
    __m128i pending;                  // in 1/64 levels: for the entry behind below | the one below
};

const int kRounding = 32;
// Where the page shows, in every lane: a pixel's offset from it, weighted, still fits 16 bits and
// its distance (near 8 * 5800^2) the 32-bit sums, far beyond the nearest colour plus any tolerance.
const int16_t kPageLane = 6000;

inline __m128i RoundingLanes() { return _mm_setr_epi16(kRounding, kRounding, kRounding, 0, 0, 0, 0, 0); }

// The pixel's colour as PackedColour gives it, read as four bytes (x86 order, the fourth the next
// pixel's) where the row goes on, as three at its end.
template <bool kWhole>
inline uint32_t ColourAt(const uint8_t* bgr) {
    if (!kWhole) return uint32_t(bgr[0]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[2]) << 16;
    uint32_t bytes;
    std::memcpy(&bytes, bgr, sizeof bytes);
    return bytes & 0xFFFFFF;
}

inline __m128i SourceLanes(uint32_t colour) {
    __m128i bgr = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(colour)), _mm_setzero_si128());
    return _mm_shufflelo_epi16(bgr, _MM_SHUFFLE(3, 0, 1, 2));
}

// The index for a pixel of the given colour and guide, in *index, and the error it leaves (pixel
// minus colour): the carried error in whole levels, clamped, and dropped when it is too small to
// matter, moves the pixel before its colour is chosen.
template <bool kShown>
inline __m128i MapOpaquePixel(const DitherTables& t, const RowChain& row, int x, uint32_t colour, const Guide& guide,
                              int* index) {
    // The rounding joins the carried error first: the error from behind comes last, on the chain.
    __m128i sum = _mm_add_epi16(_mm_add_epi16(Lanes(row.carried + (x + 1) * kErrorLanes), RoundingLanes()), row.ahead);
    __m128i levels = _mm_srai_epi16(sum, 6);
    levels = _mm_min_epi16(_mm_max_epi16(levels, _mm_set1_epi16(-kMaxCarried)), _mm_set1_epi16(kMaxCarried));
    __m128i deadZone = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(guide.deadZone));
    __m128i small = _mm_cmplt_epi32(LowPairSum(WeightedSquares(levels)), deadZone);
    __m128i moved = _mm_add_epi16(SourceLanes(colour), _mm_andnot_si128(small, levels));
    __m128i pixel = _mm_min_epi16(_mm_max_epi16(moved, _mm_setzero_si128()), _mm_set1_epi16(255));
    // CentreMapCell of the three lanes: (r >> 2) * 4096 + (g >> 2) * 64 + (b >> 2).
    __m128i cellParts = _mm_madd_epi16(_mm_srli_epi16(pixel, 2), _mm_setr_epi16(4096, 64, 1, 0, 0, 0, 0, 0));
    int cell = _mm_cvtsi128_si32(LowPairSum(cellParts));
    __m128i both = _mm_unpacklo_epi64(pixel, _mm_mullo_epi16(pixel, WeightLanes()));
    return ChooseColourError<kShown>(t, both, t.centreMap[cell], kShown ? row.shownRow[x] : 0, index);
}

// Passes on the error a pixel leaves, `error` in 1/64 of its share of it, to the pixel ahead and
// the three below.
inline void Diffuse(const DitherTables& t, RowChain& row, int x, int step, __m128i error) {
    row.ahead = _mm_mullo_epi16(error, t.shareAhead);
    __m128i twice = _mm_unpacklo_epi64(error, error);
    __m128i below = _mm_add_epi16(row.pending, _mm_mullo_epi16(twice, t.sharesBelow));
    StoreLanes(row.below + (x + 1 - step) * kErrorLanes, below);
    row.pending = _mm_unpackhi_epi64(below, _mm_mullo_epi16(twice, t.sharesAheadBelow));
}

// Maps pixel x and diffuses its error. A key pixel (looked for only in a keyed frame) takes the
// transparent index, drops the error that reached it and passes none on; so does a still pixel
// (one of a later frame showing what the frame before showed there, on a colour of its own), with
// the colour on screen.
template <bool kKeyed, bool kShown, bool kWhole>
inline void DitherPixel(const DitherTables& t, RowChain& row, int x, int step) {
    uint32_t colour = ColourAt<kWhole>(row.src + 3 * x);
    bool key = kKeyed && colour == t.key;
    if (key || (kShown && row.still[3 * x] && row.shownRow[x] != t.transparentIndex)) {
        row.out[x] = uint8_t(key ? t.transparentIndex : row.shownRow[x]);
        StoreLanes(row.below + (x + 1 - step) * kErrorLanes, row.pending);
        row.pending = _mm_srli_si128(row.pending, 8);
        row.ahead = _mm_setzero_si128();
        return;
    }
    const uint8_t* a = row.activity + 3 * x;
    const Guide& guide = t.guides[a[0] + a[1] + a[2]];
    int index;
    __m128i error = MapOpaquePixel<kShown>(t, row, x, colour, guide, &index);
    row.out[x] = uint8_t(index);
    // Its share (in 1/64, rounded) of what it left.
    __m128i share = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(guide.share));
    Diffuse(t, row, x, step,
            _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(error, share), _mm_set1_epi16(kFullShare / 2)), 6));
}

void FinishRow(RowChain& row, int lastX) { StoreLanes(row.below + (lastX + 1) * kErrorLanes, row.pending); }

// A run of rows dithered as one chain of error: its own two error rows, restarting at zero, and
// for its current row each byte's activity and, in a later frame, whether each pixel is still.
struct Strip {
    int firstRow, endRow;
    int16_t* carried;
    int16_t* below;
    uint8_t* activity;
    uint8_t* still;
};

Strip StartStrip(int firstRow, int endRow, int16_t* errorRows, size_t rowValues, uint8_t* rowBytes, size_t width) {
    std::memset(errorRows, 0, rowValues * sizeof(int16_t));
    return Strip{firstRow, endRow, errorRows, errorRows + rowValues, rowBytes, rowBytes + 3 * width};
}

// ---- Guides: a row's activity, byte by byte (each channel's four absolute differences, summed
// with saturation), summed per pixel where it is used.

inline uint8_t AbsoluteDifference(uint8_t a, uint8_t b) { return uint8_t(a > b ? a - b : b - a); }

inline __m128i AbsoluteDifferences(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Byte i of the row: its differences from the same channel left and right (the pixel itself at
// the row's ends) and above and under.
uint8_t ByteActivity(const uint8_t* row, const uint8_t* above, const uint8_t* under, size_t i, size_t rowBytes) {
    size_t left = i >= 3 ? i - 3 : i, right = i + 3 < rowBytes ? i + 3 : i;
    int sum = AbsoluteDifference(row[i], row[left]) + AbsoluteDifference(row[i], row[right]) +
              AbsoluteDifference(row[i], above[i]) + AbsoluteDifference(row[i], under[i]);
    return uint8_t(std::min(sum, 255));
}

// activity[0, 3 * width) of row y; the rows above and under are taken within the band (the row
// itself at the band's edges), which other threads may be mapping.
void RowActivity(const BandJob& job, int y, uint8_t* activity) {
    const Frame& f = *job.frame;
    const uint8_t* row = f.firstRow + ptrdiff_t(y) * f.stride;
    const uint8_t* above = y > job.firstRow ? row - f.stride : row;
    const uint8_t* under = y + 1 < job.endRow ? row + f.stride : row;
    const size_t rowBytes = size_t(f.width) * 3;
    size_t i = 0;
    for (; i < std::min<size_t>(3, rowBytes); ++i) activity[i] = ByteActivity(row, above, under, i, rowBytes);
    for (; i + 16 + 3 <= rowBytes; i += 16) {
        __m128i c = Load(row + i);
        __m128i sides = _mm_adds_epu8(AbsoluteDifferences(c, Load(row + i - 3)), AbsoluteDifferences(c, Load(row + i + 3)));
        __m128i ends = _mm_adds_epu8(AbsoluteDifferences(c, Load(above + i)), AbsoluteDifferences(c, Load(under + i)));
        Store(activity + i, _mm_adds_epu8(sides, ends));
    }
    for (; i < rowBytes; ++i) activity[i] = ByteActivity(row, above, under, i, rowBytes);
}

// The guide for each activity: the share of its error a pixel passes on, and its dead zone.
void FillGuideTable(GuideTable* table) {
    for (int a = 0; a <= kMaxActivity; ++a) {
        int share = (kFullShare * kTextureScale + (kTextureScale + a) / 2) / (kTextureScale + a);
        int deadZone = a < kSmoothActivity ? 0 : kDeadZone;
        Guide& guide = table->guides[a];
        guide.deadZone[0] = guide.deadZone[1] = deadZone;
        for (size_t lane = 0; lane < kErrorLanes; ++lane) guide.share[lane] = int16_t(share);
    }
}

// ---- Still pixels: a pixel is still where its picture differs from the frame before's by at
// most kStillDistance. Worked out for a whole row 16 bytes at a time: per byte, its channel's
// weighted squared difference, capped where one channel alone is too far; then per byte the sum of
// it and the next two, which at a pixel's first byte is the pixel's distance.

// Where the channel differences d (per byte) are capped at 3, which alone is beyond the distance
// for every channel, d * d is d + 2 * (e + (e - 1)) with e = d - 1, both saturating at 0.
inline __m128i CappedSquares(__m128i d) {
    __m128i capped = _mm_min_epu8(d, _mm_set1_epi8(3));
    __m128i less = _mm_subs_epu8(capped, _mm_set1_epi8(1));
    __m128i twice = _mm_add_epi8(less, _mm_subs_epu8(less, _mm_set1_epi8(1)));
    return _mm_add_epi8(capped, _mm_add_epi8(twice, twice));
}

// The channel weights of 16 bytes starting at a byte whose channel is `phase` (0 blue, 1 green,
// 2 red), as masks: w * s is s + 4 s where green + s where red.
struct ChannelMasks {
    __m128i green, red;
};

ChannelMasks MasksOf(int phase) {
    alignas(16) uint8_t green[16], red[16];
    for (int j = 0; j < 16; ++j) {
        int channel = (phase + j) % 3;
        green[j] = channel == 1 ? 0xFF : 0;
        red[j] = channel == 2 ? 0xFF : 0;
    }
    return ChannelMasks{_mm_load_si128(reinterpret_cast<const __m128i*>(green)),
                        _mm_load_si128(reinterpret_cast<const __m128i*>(red))};
}

static_assert(kWeightBlue == 1 && kWeightGreen == 5 && kWeightRed == 2, "the masks weigh the channels");
static_assert(kStillDistance < 9, "a difference of 3 in any channel is beyond the still distance");

inline __m128i WeightedCappedSquares(__m128i now, __m128i before, const ChannelMasks& masks) {
    __m128i squares = CappedSquares(AbsoluteDifferences(now, before));
    __m128i fourfold = _mm_add_epi8(_mm_add_epi8(squares, squares), _mm_add_epi8(squares, squares));
    return _mm_add_epi8(_mm_add_epi8(squares, _mm_and_si128(masks.green, fourfold)), _mm_and_si128(masks.red, squares));
}

inline bool IsStillPixel(const uint8_t* now, const uint8_t* before) {
    return WeightedDistance(now[2] - before[2], now[1] - before[1], now[0] - before[0]) <= kStillDistance;
}

// still[3 * x] of row y is set where pixel x is still (the other bytes are left undefined).
void RowStill(const BandJob& job, const ChannelMasks* masks, int y, uint8_t* still) {
    const Frame& f = *job.frame;
    const uint8_t* now = f.firstRow + ptrdiff_t(y) * f.stride;
    const uint8_t* before = job.previous->firstRow + ptrdiff_t(y) * job.previous->stride;
    const size_t rowBytes = size_t(f.width) * 3;
    size_t done = 0;
    if (rowBytes >= 18) {
        // Each byte's weighted square, the last 16 overlapping those before them; then, in place,
        // the sums of three, whose blocks read only bytes not yet overwritten.
        size_t i = 0;
        for (int phase = 0; i + 16 <= rowBytes; i += 16, phase = phase == 2 ? 0 : phase + 1) {
            Store(still + i, WeightedCappedSquares(Load(now + i), Load(before + i), masks[phase]));
        }
        const size_t last = rowBytes - 16;
        if (i < rowBytes) Store(still + last, WeightedCappedSquares(Load(now + last), Load(before + last), masks[last % 3]));
        for (; done + 18 <= rowBytes; done += 16) {
            __m128i sums = _mm_adds_epu8(_mm_adds_epu8(Load(still + done), Load(still + done + 1)), Load(still + done + 2));
            Store(still + done, _mm_cmpeq_epi8(_mm_subs_epu8(sums, _mm_set1_epi8(kStillDistance)), _mm_setzero_si128()));
        }
    }
    for (size_t i = (done + 2) / 3 * 3; i < rowBytes; i += 3) still[i] = IsStillPixel(now + i, before + i) ? 0xFF : 0;
}

// Pixels x, x + step, ... (`count` of them) of a row of both chains, or of `first` alone.
template <bool kKeyed, bool kShown, bool kWhole, bool kBoth>
inline void DitherSpan(const DitherTables& t, RowChain& first, RowChain& second, int x, int count, int step) {
    for (int n = 0; n < count; ++n, x += step) {
        DitherPixel<kKeyed, kShown, kWhole>(t, first, x, step);
        if (kBoth) DitherPixel<kKeyed, kShown, kWhole>(t, second, x, step);
    }
}

// A whole row, serpentine: the last pixel of the frame's row, whose colour is read as three
// bytes, goes first or last.
template <bool kKeyed, bool kShown, bool kBoth>
inline void DitherRowPixels(const DitherTables& t, RowChain& first, RowChain& second, int width, bool leftToRight) {
    if (leftToRight) {
        DitherSpan<kKeyed, kShown, true, kBoth>(t, first, second, 0, width - 1, 1);
        DitherSpan<kKeyed, kShown, false, kBoth>(t, first, second, width - 1, 1, 1);
    } else {
        DitherSpan<kKeyed, kShown, false, kBoth>(t, first, second, width - 1, 1, -1);
        DitherSpan<kKeyed, kShown, true, kBoth>(t, first, second, width - 2, width - 1, -1);
    }
}

// Dithers row `i` of each strip (when it has one) in the same pass. The chains of error are
// independent, so the processor overlaps one's memory and nearest-colour latency with the others'.
template <bool kKeyed, bool kShown>
void DitherRows(const BandJob& job, const DitherTables& tables, const ChannelMasks* masks, Strip* strips, int i) {
    const DitherTables t = tables;
    int width = job.frame->width;
    bool leftToRight = i % 2 == 0;
    bool live[kStripsPerBand];
    bool allLive = true;
    RowChain rows[kStripsPerBand];
    for (int k = 0; k < kStripsPerBand; ++k) {
        const Strip& strip = strips[k];
        int y = strip.firstRow + i;
        live[k] = y < strip.endRow;
        allLive = allLive && live[k];
        if (!live[k]) continue;
        RowActivity(job, y, strip.activity);
        if (kShown) RowStill(job, masks, y, strip.still);
        const Frame& f = *job.frame;
        RowChain& row = rows[k];
        row.src = f.firstRow + ptrdiff_t(y) * f.stride;
        row.out = job.indices + ptrdiff_t(y - job.firstRow) * job.indexStride;
        row.shownRow = kShown ? job.shown + ptrdiff_t(y - job.firstRow) * job.shownStride : nullptr;
        row.activity = strip.activity;
        row.still = strip.still;
        row.carried = strip.carried;
        row.below = strip.below;
        row.ahead = _mm_setzero_si128();
        row.pending = _mm_setzero_si128();
    }
    static_assert(kStripsPerBand == 2, "the rows of both strips are dithered side by side");
    if (allLive) {
        RowChain first = rows[0], second = rows[1];
        DitherRowPixels<kKeyed, kShown, true>(t, first, second, width, leftToRight);
        rows[0] = first;
        rows[1] = second;
    } else {
        for (int k = 0; k < kStripsPerBand; ++k) {
            if (!live[k]) continue;
            RowChain row = rows[k];
            DitherRowPixels<kKeyed, kShown, false>(t, row, row, width, leftToRight);
            rows[k] = row;
        }
    }
    int lastX = leftToRight ? width - 1 : 0;
    for (int k = 0; k < kStripsPerBand; ++k) {
        if (!live[k]) continue;
        FinishRow(rows[k], lastX);
        std::swap(strips[k].carried, strips[k].below);
    }
}

template <bool kKeyed, bool kShown>
void DitherBand(const BandJob& job, const DitherTables& tables, const ChannelMasks* masks, Strip* strips, int stripRows) {
    for (int i = 0; i < stripRows; ++i) DitherRows<kKeyed, kShown>(job, tables, masks, strips, i);
}

}  // namespace

void MapBand(const BandJob& job) {
    if (job.ditherStrength <= 0) {
        int white = NearestIndex(*job.grid, 255, 255, 255);
        for (size_t k = 0; k < kMemoEntries; ++k) job.memo[k] = 0xFFFFFF00u | uint32_t(white);
        for (int y = job.firstRow; y < job.endRow; ++y) MapRowPlain(job, y);
        return;
    }
    // Palette entries past the size are never chosen. Where the page shows, the screen's "colour"
    // lies so far off that keeping it never comes within the tolerance.
    int16_t paletteLanes[256 * kPaletteEntryLanes] = {};
    const int weights[3] = {kWeightRed, kWeightGreen, kWeightBlue};
    for (int k = 0; k < 256; ++k) {
        const Rgb& c = job.palette->colours[k];
        const int lanes[3] = {c.r, c.g, c.b};
        bool page = k == job.transparentIndex, used = k < job.palette->size;
        for (size_t lane = 0; lane < 3; ++lane) {
            int value = page ? kPageLane : used ? lanes[lane] : 0;
            paletteLanes[k * kPaletteEntryLanes + lane] = int16_t(value);
            paletteLanes[k * kPaletteEntryLanes + kErrorLanes + lane] = int16_t(value * weights[lane]);
        }
    }
    const int strength = std::min(job.ditherStrength, kMaxDitherStrength);
    GuideTable guideTable;
    FillGuideTable(&guideTable);
    const ChannelMasks masks[3] = {MasksOf(0), MasksOf(1), MasksOf(2)};
    DitherTables tables{paletteLanes,
                        job.centreMap->cells.data(),
                        guideTable.guides,
                        uint32_t(job.frame->transparentKey),
                        job.transparentIndex,
                        _mm_set1_epi32(job.keepTolerance),
                        _mm_set1_epi16(Share(kSixteenthsAhead, strength)),
                        ShareHalves(kSixteenthsBehindBelow, kSixteenthsBelow, strength),
                        ShareHalves(kSixteenthsAheadBelow, kSixteenthsAheadBelow, strength)};
    // The scratch: each strip's two error rows, then each strip's activity and still bytes.
    const size_t width = size_t(job.frame->width);
    const size_t rowValues = (width + 2) * kErrorLanes;
    uint8_t* rowBytes = reinterpret_cast<uint8_t*>(job.errorRows + kErrorRowsPerBand * rowValues);
    // The band is dithered as kStripsPerBand strips of consecutive rows, side by side.
    int rows = job.endRow - job.firstRow, stripRows = (rows + kStripsPerBand - 1) / kStripsPerBand;
    Strip strips[kStripsPerBand];
    for (int k = 0; k < kStripsPerBand; ++k) {
        int first = std::min(job.endRow, job.firstRow + k * stripRows);
        int end = std::min(job.endRow, first + stripRows);
        strips[k] = StartStrip(first, end, job.errorRows + 2 * k * rowValues, rowValues, rowBytes + k * kStripRowBytes * width,
                               width);
    }
    bool keyed = job.frame->transparentKey != kOpaque, shown = job.shown != nullptr;
    if (keyed && shown) DitherBand<true, true>(job, tables, masks, strips, stripRows);
    if (keyed && !shown) DitherBand<true, false>(job, tables, masks, strips, stripRows);
    if (!keyed && shown) DitherBand<false, true>(job, tables, masks, strips, stripRows);
    if (!keyed && !shown) DitherBand<false, false>(job, tables, masks, strips, stripRows);
}

}  // namespace detail
}  // namespace gif
