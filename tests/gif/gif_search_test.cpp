// The encoder's pruned searches against plain searches of every palette entry: the palette's
// k-means (which compares each point only with the centres that can be nearest in its cell) and
// the nearest-colour grid. Both must give exactly what the plain search gives, ties included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "imaging/gif/gif_nearest.h"
#include "imaging/gif/gif_palette.h"

namespace {

using namespace gif::detail;

// ---- k-means.

// The plain k-means the encoder's must equal: every point against every centre, in quarter levels,
// the lowest index on ties.
Palette PlainKMeans(const std::vector<WeightedColour>& points, int passes, Palette palette) {
    int32_t centre[256][3];
    for (int k = 0; k < palette.size; ++k) {
        centre[k][0] = palette.colours[k].r * 4;
        centre[k][1] = palette.colours[k].g * 4;
        centre[k][2] = palette.colours[k].b * 4;
    }
    for (int pass = 0; pass < passes; ++pass) {
        int64_t sum[256][3] = {}, weight[256] = {};
        for (const WeightedColour& p : points) {
            int nearest = 0, nearestDistance = INT32_MAX;
            for (int k = 0; k < palette.size; ++k) {
                int d = WeightedDistance(p.r - centre[k][0], p.g - centre[k][1], p.b - centre[k][2]);
                if (d < nearestDistance) {
                    nearest = k;
                    nearestDistance = d;
                }
            }
            sum[nearest][0] += int64_t(p.r) * p.count;
            sum[nearest][1] += int64_t(p.g) * p.count;
            sum[nearest][2] += int64_t(p.b) * p.count;
            weight[nearest] += p.count;
        }
        bool moved = false;
        for (int k = 0; k < palette.size; ++k) {
            if (weight[k] == 0) continue;
            for (int c = 0; c < 3; ++c) {
                int32_t mean = int32_t((sum[k][c] + weight[k] / 2) / weight[k]);
                moved = moved || mean != centre[k][c];
                centre[k][c] = mean;
            }
        }
        if (!moved) break;
    }
    for (int k = 0; k < palette.size; ++k) {
        palette.colours[k] = Rgb{uint8_t(std::min(255, (centre[k][0] + 2) >> 2)), uint8_t(std::min(255, (centre[k][1] + 2) >> 2)),
                                 uint8_t(std::min(255, (centre[k][2] + 2) >> 2))};
    }
    return palette;
}

struct KMeansCase {
    std::string name;
    std::vector<WeightedColour> points;
    Palette palette;
};

void PrintTo(const KMeansCase& c, std::ostream* os) { *os << c.name; }

Palette RandomPalette(int size, int lo, int hi, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(lo, hi);
    Palette palette{};
    palette.size = size;
    for (int k = 0; k < size; ++k) palette.colours[k] = Rgb{uint8_t(level(random)), uint8_t(level(random)), uint8_t(level(random))};
    return palette;
}

// Points with coordinates in [lo, hi] quarter levels and weights 1..maxWeight.
std::vector<WeightedColour> RandomPoints(int count, int lo, int hi, uint32_t maxWeight, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(lo, hi);
    std::uniform_int_distribution<uint32_t> weight(1, maxWeight);
    std::vector<WeightedColour> points;
    for (int n = 0; n < count; ++n) points.push_back(WeightedColour{level(random), level(random), level(random), weight(random)});
    return points;
}

// Greys two levels apart, the darkest last, and grey points on every level: each odd level lies
// exactly between two entries, and the tie goes to the lower index, the lighter one.
KMeansCase GreyTies() {
    KMeansCase c{"GreyTies", {}, Palette{}};
    c.palette.size = 128;
    for (int k = 0; k < 128; ++k) c.palette.colours[k] = Rgb{uint8_t(254 - 2 * k), uint8_t(254 - 2 * k), uint8_t(254 - 2 * k)};
    for (int level = 0; level < 256; ++level) c.points.push_back(WeightedColour{4 * level, 4 * level, 4 * level, uint32_t(1 + level % 7)});
    return c;
}

// The same colour at several indices: only the first of them can win.
KMeansCase RepeatedCentres() {
    KMeansCase c{"RepeatedCentres", RandomPoints(6000, 0, 1020, 40, 11), RandomPalette(64, 0, 255, 12)};
    c.palette.size = 256;
    for (int k = 64; k < 256; ++k) c.palette.colours[k] = c.palette.colours[(k * 37) % 64];
    return c;
}

// Many centres crowded where the points are: long candidate lists in every cell.
KMeansCase Crowded() { return KMeansCase{"Crowded", RandomPoints(8000, 400, 520, 100, 13), RandomPalette(256, 100, 130, 14)}; }

// Points on the cube's faces and corners, where the cells and their bounds end.
KMeansCase Edges() {
    KMeansCase c{"Edges", {}, RandomPalette(200, 0, 255, 15)};
    const int ends[] = {0, 1, 1019, 1020};
    std::mt19937 random(16);
    for (int a : ends) {
        for (int b : ends) {
            for (int n = 0; n < 40; ++n) {
                int free = int(random() % 1021);
                c.points.push_back(WeightedColour{a, b, free, 1 + uint32_t(random() % 9)});
                c.points.push_back(WeightedColour{free, a, b, 1 + uint32_t(random() % 9)});
                c.points.push_back(WeightedColour{b, free, a, 1 + uint32_t(random() % 9)});
            }
        }
    }
    c.palette.colours[0] = Rgb{0, 0, 0};
    c.palette.colours[1] = Rgb{255, 255, 255};
    return c;
}

// Points and centres on the borders of the cells (multiples of 64 quarter levels, 16 levels),
// where a centre just across a border is the nearest.
KMeansCase CellBorders() {
    KMeansCase c{"CellBorders", {}, Palette{}};
    std::mt19937 random(17);
    auto nearBorder = [&](int step, int below, int limit) {
        return std::min(limit, std::max(0, step * int(1 + random() % 16) - int(random() % (below + 1))));
    };
    for (int n = 0; n < 8000; ++n) {
        c.points.push_back(WeightedColour{nearBorder(64, 2, 1020), nearBorder(64, 2, 1020), nearBorder(64, 2, 1020),
                                          1 + uint32_t(random() % 20)});
    }
    c.palette.size = 256;
    for (int k = 0; k < 256; ++k) {
        c.palette.colours[k] = Rgb{uint8_t(nearBorder(16, 1, 255)), uint8_t(nearBorder(16, 1, 255)), uint8_t(nearBorder(16, 1, 255))};
    }
    return c;
}

std::vector<KMeansCase> KMeansCases() {
    return {
        KMeansCase{"Random256", RandomPoints(20000, 0, 1020, 60, 1), RandomPalette(256, 0, 255, 2)},
        KMeansCase{"OneCentre", RandomPoints(500, 0, 1020, 5, 3), RandomPalette(1, 0, 255, 4)},
        KMeansCase{"ThreeCentres", RandomPoints(3000, 0, 1020, 5, 5), RandomPalette(3, 0, 255, 6)},
        KMeansCase{"FewerPointsThanChunks", RandomPoints(5, 0, 1020, 1000, 7), RandomPalette(40, 0, 255, 8)},
        KMeansCase{"NoPoints", {}, RandomPalette(10, 0, 255, 9)},
        KMeansCase{"HeavyPoints", RandomPoints(3000, 0, 1020, 1u << 20, 10), RandomPalette(256, 0, 255, 10)},
        GreyTies(),
        RepeatedCentres(),
        Crowded(),
        Edges(),
        CellBorders(),
    };
}

class GifKMeans : public testing::TestWithParam<KMeansCase> {};

TEST_P(GifKMeans, EqualsThePlainSearchOfEveryCentreOnAnyThreadCount) {
    const KMeansCase& c = GetParam();
    for (int passes : {1, 3, 16}) {
        Palette expected = PlainKMeans(c.points, passes, c.palette);
        for (int threads : {1, 3}) {
            Palette palette = c.palette;
            KMeans(c.points, passes, threads, &palette);
            ASSERT_EQ(palette.size, expected.size);
            for (int k = 0; k < palette.size; ++k) {
                const Rgb &got = palette.colours[k], &want = expected.colours[k];
                ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
                    << "entry " << k << " after " << passes << " passes on " << threads << " threads: " << int(got.r) << ","
                    << int(got.g) << "," << int(got.b) << " instead of " << int(want.r) << "," << int(want.g) << ","
                    << int(want.b);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PointSets, GifKMeans, testing::ValuesIn(KMeansCases()),
                         [](const testing::TestParamInfo<KMeansCase>& info) { return info.param.name; });

// ---- The nearest-colour grid.

struct GridCase {
    std::string name;
    Palette palette;
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

Palette WithRepeats() {
    Palette palette = RandomPalette(40, 0, 255, 21);
    palette.colours[7] = palette.colours[3];
    palette.colours[39] = palette.colours[0];
    palette.colours[20] = palette.colours[19];
    return palette;
}

Palette Greys() {
    Palette palette{};
    palette.size = 256;
    for (int k = 0; k < 256; ++k) palette.colours[k] = Rgb{uint8_t(255 - k), uint8_t(255 - k), uint8_t(255 - k)};
    return palette;
}

std::vector<GridCase> GridCases() {
    return {
        GridCase{"OneColour", RandomPalette(1, 0, 255, 22)},
        GridCase{"TwoColours", RandomPalette(2, 0, 255, 23)},
        GridCase{"Random256", RandomPalette(256, 0, 255, 24)},
        GridCase{"Crowded256", RandomPalette(256, 90, 120, 25)},
        GridCase{"RepeatedColours", WithRepeats()},
        GridCase{"GreysDarkestLast", Greys()},
    };
}

class GifNearestGrid : public testing::TestWithParam<GridCase> {};

// Every colour of a lattice that meets every grid cell at several points, corners included, and
// random colours besides.
TEST_P(GifNearestGrid, NearestIndexIsThePlainSearchsLowestIndexNearest) {
    const Palette& palette = GetParam().palette;
    NearestGrid grid;
    BuildNearestGrid(palette, palette.size, 2, &grid);
    auto check = [&](int r, int g, int b) {
        int nearest = 0, nearestDistance = INT32_MAX;
        for (int k = 0; k < palette.size; ++k) {
            const Rgb& c = palette.colours[k];
            int d = WeightedDistance(r - c.r, g - c.g, b - c.b);
            if (d < nearestDistance) {
                nearest = k;
                nearestDistance = d;
            }
        }
        return NearestIndex(grid, r, g, b) == nearest;
    };
    const int levels[] = {0, 3, 4, 7, 8, 11, 13, 16, 18, 21, 23, 24, 26, 29, 31};
    for (int r = 0; r < 256; r += 32) {
        for (int g = 0; g < 256; g += 8) {
            for (int b = 0; b < 256; b += 8) {
                for (int dr : levels) {
                    for (int o : {0, 5, 7}) {
                        int rr = r + dr, gg = g + (dr + o) % 8, bb = b + (3 * dr + o) % 8;
                        ASSERT_TRUE(check(rr, gg, bb)) << rr << "," << gg << "," << bb;
                    }
                }
            }
        }
    }
    std::mt19937 random(26);
    for (int n = 0; n < 100000; ++n) {
        int r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
        ASSERT_TRUE(check(r, g, b)) << r << "," << g << "," << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, GifNearestGrid, testing::ValuesIn(GridCases()),
                         [](const testing::TestParamInfo<GridCase>& info) { return info.param.name; });

}  // namespace
