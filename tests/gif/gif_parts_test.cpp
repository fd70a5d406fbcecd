// The GIF encoder's inner parts on their own: the nearest-colour pairs behind the dithering, and
// an LZW image encoded in stretches, losslessly and with nearby colours; the nearby lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "imaging/gif/gif_lzw.h"
#include "imaging/gif/gif_nearest.h"

namespace {

using namespace gif::detail;

// ---- Centre map.

Palette RandomPalette(int size, unsigned seed) {
    std::mt19937 random(seed);
    Palette palette{};
    palette.size = size;
    for (int k = 0; k < size; ++k) {
        palette.colours[k] = Rgb{uint8_t(random()), uint8_t(random()), uint8_t(random())};
    }
    return palette;
}

// Weighted squared distance, in half levels, from the centre of 4-level cell `cell` to a palette colour.
int CentreDistance(int cell, const Rgb& c) {
    return WeightedDistance(8 * (cell >> 12) + 3 - 2 * c.r, 8 * ((cell >> 6) & 63) + 3 - 2 * c.g,
                            8 * (cell & 63) + 3 - 2 * c.b);
}

bool SameColour(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

int SquaredDistance(int r, int g, int b, const Rgb& c) { return WeightedDistance(r - c.r, g - c.g, b - c.b); }

int ExactNearest(const Palette& palette, int r, int g, int b) {
    int nearest = 0;
    for (int k = 1; k < palette.size; ++k) {
        if (SquaredDistance(r, g, b, palette.colours[k]) < SquaredDistance(r, g, b, palette.colours[nearest])) nearest = k;
    }
    return nearest;
}

struct PaletteCase {
    const char* name;
    Palette palette;
    int cellStep;          // every cell for small palettes; a spread sample for large ones
    int minExactPercent;   // of colours whose nearer of the pair is the exact nearest
};

void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

class GifCentreMapPairs : public testing::TestWithParam<PaletteCase> {};

CentreMap MapOf(const Palette& palette) {
    NearestGrid grid;
    BuildNearestGrid(palette, palette.size, 2, &grid);
    CentreMap map;
    BuildCentreMap(grid, 2, &map);
    return map;
}

// The first of each pair is the exact nearest entry to the cell's centre (lowest index on a tie).
TEST_P(GifCentreMapPairs, FirstIsTheNearestEntryToEachCellsCentre) {
    const Palette& palette = GetParam().palette;
    CentreMap map = MapOf(palette);
    ASSERT_EQ(map.cells.size(), size_t(64 * 64 * 64));
    for (int cell = 0; cell < 64 * 64 * 64; cell += GetParam().cellStep) {
        int first = map.cells[cell] & 255, second = map.cells[cell] >> 8;
        ASSERT_LT(second, palette.size);
        int nearest = 0;
        for (int k = 1; k < palette.size; ++k) {
            if (CentreDistance(cell, palette.colours[k]) < CentreDistance(cell, palette.colours[nearest])) nearest = k;
        }
        ASSERT_EQ(first, nearest) << "cell " << cell;
        if (second != first) {
            EXPECT_FALSE(SameColour(palette.colours[second], palette.colours[first])) << "cell " << cell;
        }
    }
}

// What the dithering takes, the nearer of the pair, is the exact nearest for nearly every colour
// (less often only where entries crowd closer than a cell's width), and never more than the cell's
// reach (twice its weighted half diagonal, 2 * sqrt(8 * 1.5^2) = 8.5) farther from it.
TEST_P(GifCentreMapPairs, NearerOfThePairIsAlmostAlwaysTheExactNearest) {
    const Palette& palette = GetParam().palette;
    CentreMap map = MapOf(palette);
    std::mt19937 random(5);
    int samples = 20000, exact = 0;
    for (int n = 0; n < samples; ++n) {
        int r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
        uint16_t pair = map.cells[CentreMapCell(r, g, b)];
        const Rgb& first = palette.colours[pair & 255];
        const Rgb& second = palette.colours[pair >> 8];
        int chosen = std::min(SquaredDistance(r, g, b, first), SquaredDistance(r, g, b, second));
        int best = SquaredDistance(r, g, b, palette.colours[ExactNearest(palette, r, g, b)]);
        exact += chosen == best;
        ASSERT_LE(std::sqrt(double(chosen)), std::sqrt(double(best)) + 8.5) << r << " " << g << " " << b;
    }
    EXPECT_GE(exact, samples / 100 * GetParam().minExactPercent);
}

Palette RepeatedColours() {
    Palette palette = RandomPalette(12, 7);
    palette.colours[5] = palette.colours[2];  // the later copy never wins
    palette.colours[11] = palette.colours[0];
    return palette;
}

Palette GreyRamp() {
    Palette palette{};
    palette.size = 256;
    for (int k = 0; k < 256; ++k) palette.colours[k] = Rgb{uint8_t(k), uint8_t(k), uint8_t(k)};
    return palette;
}

INSTANTIATE_TEST_SUITE_P(Palettes, GifCentreMapPairs,
                         testing::Values(PaletteCase{"OneColour", RandomPalette(1, 1), 1, 100},
                                         PaletteCase{"ThreeColours", RandomPalette(3, 2), 1, 99},
                                         PaletteCase{"RepeatedColours", RepeatedColours(), 1, 99},
                                         PaletteCase{"Random256", RandomPalette(256, 3), 61, 99},
                                         // Green weighs 5, so a cell reaches farther among entries a level apart.
                                         PaletteCase{"GreyRampOneLevelApart", GreyRamp(), 59, 75}),
                         [](const testing::TestParamInfo<PaletteCase>& info) { return std::string(info.param.name); });

// ---- LZW in stretches.

struct LzwScratchSpace {
    std::vector<uint32_t> entries = std::vector<uint32_t>(kLzwSlots, 0);
    std::vector<uint32_t> slots = std::vector<uint32_t>(kLzwCodes, 0);
    std::unique_ptr<LzwScratch> scratch{new LzwScratch};
};

// Encodes one image as stretches ending at each of `ends` (the last being the pixel count),
// encoded in reverse order, as threads may finish them, and joined in order.
std::vector<uint8_t> EncodeInStretches(const LzwInput& input, const std::vector<size_t>& ends,
                                       LzwScratchSpace* space) {
    space->scratch->tables = LzwTables{space->entries.data(), space->slots.data()};
    std::vector<LzwBits> stretches(ends.size());
    for (size_t i = ends.size(); i-- > 0;) {
        EncodeLzwStretch(input, i == 0 ? 0 : ends[i - 1], ends[i], space->scratch.get(), &stretches[i]);
    }
    std::vector<uint8_t> out;
    SinkWriter writer;
    InitSinkWriter(&writer, gif::VectorSink(&out));
    std::vector<uint8_t> stream(kLzwStreamBytes + 4);
    BitPacker packer;
    StartLzwImage(input.minCodeSize, &writer, stream.data(), &packer);
    for (const LzwBits& bits : stretches) AppendLzwBits(&packer, bits);
    FinishLzwImage(&packer);
    Flush(&writer);
    return out;
}

// Indices like a dithered frame over the one before: short runs of equal pixels, long enough to
// fill the code table many times, with patches where the frame repeats the one before.
void DrawIndices(size_t count, std::vector<uint8_t>* shown, std::vector<uint8_t>* previous) {
    std::mt19937 random(11);
    shown->resize(count);
    previous->resize(count);
    for (size_t i = 0; i < count; ++i) {
        (*previous)[i] = uint8_t(random() % 40);
        bool repeats = (i / 300) % 3 == 0 || random() % 4 == 0;
        (*shown)[i] = repeats ? (*previous)[i] : uint8_t(random() % 40);
    }
}

// The symbols of an image's sub-blocks (after the minimum code size byte), decoded as a GIF
// decoder does: a table of up to 4096 strings that stops growing when full until a clear code.
std::vector<uint8_t> DecodeLzw(const std::vector<uint8_t>& encoded) {
    std::vector<uint8_t> data;
    const int minCodeSize = encoded.at(0);
    for (size_t at = 1; at < encoded.size() && encoded[at] != 0; at += encoded[at] + 1u) {
        data.insert(data.end(), encoded.begin() + ptrdiff_t(at) + 1, encoded.begin() + ptrdiff_t(at) + 1 + encoded[at]);
    }
    const int clear = 1 << minCodeSize, end = clear + 1;
    std::vector<std::vector<uint8_t>> table;
    std::vector<uint8_t> out, last;
    int codeSize = minCodeSize + 1;
    size_t bit = 0;
    while (bit + size_t(codeSize) <= data.size() * 8) {
        int code = 0;
        for (int b = 0; b < codeSize; ++b, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << b;
        if (code == end) break;
        if (code == clear) {
            table.clear();
            for (int c = 0; c < clear + 2; ++c) table.push_back({uint8_t(c)});
            codeSize = minCodeSize + 1;
            last.clear();
            continue;
        }
        std::vector<uint8_t> entry;
        if (code < int(table.size())) {
            entry = table[size_t(code)];
        } else {
            EXPECT_EQ(code, int(table.size())) << "a code the decoder cannot know yet";
            if (last.empty() || code != int(table.size())) return out;
            entry = last;
            entry.push_back(last[0]);
        }
        if (!last.empty() && table.size() < 4096) {
            table.push_back(last);
            table.back().push_back(entry[0]);
        }
        if (table.size() == (size_t(1) << codeSize) && codeSize < 12) codeSize++;
        out.insert(out.end(), entry.begin(), entry.end());
        last = entry;
    }
    return out;
}

// Indices laid out in rows of `width` (the last one maybe short) `stride` bytes apart, the rows
// stored last first when the stride is negative, the bytes between rows filled with junk.
struct RowLayout {
    size_t width;
    ptrdiff_t stride;
};

IndexRows LayOut(const std::vector<uint8_t>& indices, RowLayout layout, std::vector<uint8_t>* storage) {
    size_t rows = (indices.size() + layout.width - 1) / layout.width;
    size_t step = size_t(layout.stride < 0 ? -layout.stride : layout.stride);
    storage->assign(rows * step, 0xEE);
    uint8_t* first = storage->data() + (layout.stride < 0 ? (rows - 1) * step : 0);
    for (size_t i = 0; i < indices.size(); ++i) {
        first[ptrdiff_t(i / layout.width) * layout.stride + ptrdiff_t(i % layout.width)] = indices[i];
    }
    return IndexRows{first, layout.stride};
}

TEST(GifLzwInStretches, AnyRowsGiveTheSameBytesWhichDecodeToThePixelsAndLeaveTheTableEmpty) {
    std::vector<uint8_t> shown, previous, shownRows, previousRows;
    for (bool keepFullTable : {false, true})
    for (size_t count : {size_t(1), size_t(3), size_t(5000), size_t(100003)}) {
        DrawIndices(count, &shown, &previous);
        LzwInput input{IndexRows{shown.data(), 0}, IndexRows{previous.data(), 0}, count, 40, count, 6, keepFullTable, nullptr};
        // Stretches of one pixel, ones that end within a run of unchanged pixels or a pixel past a
        // chunk, and ones of thousands of pixels, whose codes take every width.
        std::vector<std::vector<size_t>> splits = {{count}};
        if (count > 1) splits.push_back({1, count});
        if (count > 4099) splits.push_back({301, 4097, count});
        if (count > 50000) splits.push_back({977, 2000, 50000, 50001, count});
        LzwScratchSpace space;
        for (const std::vector<size_t>& ends : splits) {
            std::vector<uint8_t> whole = EncodeInStretches(input, ends, &space);
            ASSERT_GT(whole.size(), 2u);
            EXPECT_EQ(whole.front(), 6) << "the minimum code size comes first";
            EXPECT_EQ(whole.back(), 0) << "and the empty block last";
            // Rows shorter than the look-ahead, rows that hold a chunk and a bit, rows stored upwards.
            for (RowLayout layout : {RowLayout{1, 3}, RowLayout{2, 2}, RowLayout{7, 9}, RowLayout{4100, -4103}}) {
                LzwInput rows = input;
                rows.shown = LayOut(shown, layout, &shownRows);
                rows.previous = LayOut(previous, {layout.width, -layout.stride}, &previousRows);
                rows.width = layout.width;
                EXPECT_EQ(EncodeInStretches(rows, ends, &space), whole)
                    << count << " pixels in rows of " << layout.width << " in " << ends.size() << " stretches";
            }
            for (uint32_t entry : space.entries) ASSERT_EQ(entry, 0u) << count << " pixels";
            // What a decoder reads back: each pixel as shown, or as unchanged where it shows the same.
            std::vector<uint8_t> decoded = DecodeLzw(whole);
            ASSERT_EQ(decoded.size(), count) << keepFullTable << " in " << ends.size() << " stretches";
            for (size_t i = 0; i < count; ++i) {
                const bool either = shown[i] == previous[i];
                ASSERT_TRUE(decoded[i] == shown[i] || (either && decoded[i] == 40)) << "pixel " << i << " of " << count;
            }
        }
    }
}

TEST(GifNearbyColours, ListsTheOtherColoursWithinTheToleranceNearestFirst) {
    Palette palette{};
    palette.size = 5;
    // Distances from entry 0: 2 * 2^2 = 8 (entry 1), 5 * 2^2 = 20 (entry 2), 1 * 5^2 = 25 (entry 3);
    // entry 4 repeats entry 2's distance from entry 0 and comes after it.
    palette.colours[0] = Rgb{100, 100, 100};
    palette.colours[1] = Rgb{102, 100, 100};
    palette.colours[2] = Rgb{100, 102, 100};
    palette.colours[3] = Rgb{100, 100, 105};
    palette.colours[4] = Rgb{100, 98, 100};
    std::vector<uint8_t> nearby;
    ListNearbyColours(palette, 20, &nearby);
    ASSERT_EQ(nearby.size(), 256u * kLzwNearbyColours);
    auto listOf = [&](int index) {
        std::vector<int> list;
        for (int n = 0; n < kLzwNearbyColours && nearby[size_t(index) * kLzwNearbyColours + n] != index; ++n) {
            list.push_back(nearby[size_t(index) * kLzwNearbyColours + n]);
        }
        return list;
    };
    EXPECT_EQ(listOf(0), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(listOf(1), (std::vector<int>{0})) << "entry 2 is 8 + 20 away";
    EXPECT_EQ(listOf(3), (std::vector<int>{})) << "25 is past the tolerance";
    EXPECT_EQ(listOf(4), (std::vector<int>{0})) << "entry 2 is 80 away";
    EXPECT_EQ(listOf(5), (std::vector<int>{})) << "past the palette";
    EXPECT_EQ(listOf(255), (std::vector<int>{}));
}

// Pixels of a graphic whose flat areas shimmer between colours a level apart.
TEST(GifLzwWithNearbyColours, SendsANearbyColourWhereItMakesLongerStringsAndNothingFarther) {
    const size_t count = 60000;
    std::mt19937 random(5);
    std::vector<uint8_t> shown(count), previous(count);
    for (size_t i = 0; i < count; ++i) {
        int area = int(i / 700) % 3;  // pairs of near colours: 0 and 1, 2 and 3, 4 and 5
        shown[i] = uint8_t(2 * area + random() % 2);
        previous[i] = (i / 5000) % 2 == 0 ? shown[i] : uint8_t(6 + random() % 2);
    }
    Palette palette{};
    palette.size = 8;
    for (int k = 0; k < 8; ++k) palette.colours[k] = Rgb{uint8_t(40 * (k / 2)), uint8_t(40 * (k / 2) + k % 2), 0};
    std::vector<uint8_t> nearby;
    ListNearbyColours(palette, 5, &nearby);
    LzwInput input{IndexRows{shown.data(), 0}, IndexRows{previous.data(), 0}, count, 8, count, 4, false, nullptr};
    LzwScratchSpace space;
    std::vector<uint8_t> exact = EncodeInStretches(input, {count}, &space);
    input.nearbyColours = nearby.data();
    std::vector<uint8_t> lossy = EncodeInStretches(input, {20000, count}, &space);
    EXPECT_LT(lossy.size() * 3, exact.size()) << "strings run on through the shimmer";
    for (uint32_t entry : space.entries) ASSERT_EQ(entry, 0u);
    std::vector<uint8_t> decoded = DecodeLzw(lossy);
    ASSERT_EQ(decoded.size(), count);
    size_t substituted = 0;
    for (size_t i = 0; i < count; ++i) {
        if (decoded[i] == 8) {
            ASSERT_EQ(shown[i], previous[i]) << "unchanged only where it is, at pixel " << i;
            continue;
        }
        ASSERT_EQ(decoded[i] / 2, shown[i] / 2) << "a near colour at most, at pixel " << i;
        substituted += decoded[i] != shown[i];
    }
    EXPECT_GT(substituted, 0u);
}

}  // namespace
