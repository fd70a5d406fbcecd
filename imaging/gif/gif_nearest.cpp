// Builds the nearest-colour grid level by level (8, 16 then 32 cells a side): each cell tests only
// its parent cell's candidates, which always include its own, so no level tests every entry. The
// tests and searches take four candidates at a time (SSE2).
#include "imaging/gif/gif_nearest.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "imaging/parallel.h"

namespace gif {
namespace detail {

namespace {

inline __m128i Minimum(__m128i a, __m128i b) {
    __m128i aLarger = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(aLarger, b), _mm_andnot_si128(aLarger, a));
}

// Per lane, keeps the two smallest of the values seen in *lowest and *next.
inline void KeepTwoSmallest(__m128i values, __m128i* lowest, __m128i* next) {
    __m128i lowestLarger = _mm_cmpgt_epi32(*lowest, values);
    __m128i larger = _mm_or_si128(_mm_and_si128(lowestLarger, *lowest), _mm_andnot_si128(lowestLarger, values));
    *lowest = _mm_or_si128(_mm_and_si128(lowestLarger, values), _mm_andnot_si128(lowestLarger, *lowest));
    *next = Minimum(*next, larger);
}

// The two smallest of the values that the lanes' pairs hold (equal values count twice).
inline void TwoSmallest(__m128i lowest, __m128i next, int* first, int* second) {
    __m128i otherLowest = _mm_shuffle_epi32(lowest, _MM_SHUFFLE(1, 0, 3, 2));
    KeepTwoSmallest(otherLowest, &lowest, &next);
    next = Minimum(next, _mm_shuffle_epi32(next, _MM_SHUFFLE(1, 0, 3, 2)));
    otherLowest = _mm_shuffle_epi32(lowest, _MM_SHUFFLE(2, 3, 0, 1));
    KeepTwoSmallest(otherLowest, &lowest, &next);
    next = Minimum(next, _mm_shuffle_epi32(next, _MM_SHUFFLE(2, 3, 0, 1)));
    *first = _mm_cvtsi128_si32(lowest);
    *second = _mm_cvtsi128_si32(next);
}

int Smallest(__m128i values) {
    values = Minimum(values, _mm_shuffle_epi32(values, _MM_SHUFFLE(1, 0, 3, 2)));
    values = Minimum(values, _mm_shuffle_epi32(values, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(values);
}

// ---- Which candidates can be nearest in a box. Candidates are taken four at a time, two to a
// register as their (r, g, b, index) lanes, the index lane weighted zero. Differences up to 1023,
// weighted, fit 16 bits.

// The weighted squared lengths of four candidates' (two registers') per-lane differences.
inline __m128i FourDistances(__m128i d01, __m128i d23) {
    const __m128i weights = _mm_setr_epi16(kWeightRed, kWeightGreen, kWeightBlue, 0, kWeightRed, kWeightGreen, kWeightBlue, 0);
    __m128 s01 = _mm_castsi128_ps(_mm_madd_epi16(d01, _mm_mullo_epi16(d01, weights)));  // red+green, blue; twice
    __m128 s23 = _mm_castsi128_ps(_mm_madd_epi16(d23, _mm_mullo_epi16(d23, weights)));
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(s01, s23, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(s01, s23, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Per channel, the difference from each of two candidates to the nearest point of the box
// (*closest) and to the farthest one (*farthest, negated): the weighted distance grows with each
// channel's difference alone, so both are found channel by channel.
inline void Reaches(__m128i candidates, __m128i lo, __m128i hi, __m128i* closest, __m128i* farthest) {
    __m128i below = _mm_sub_epi16(lo, candidates);  // positive where the candidate is below the box
    __m128i above = _mm_sub_epi16(candidates, hi);  // positive where it is above
    *closest = _mm_max_epi16(_mm_max_epi16(below, above), _mm_setzero_si128());
    *farthest = _mm_min_epi16(below, above);
}

__m128i BoxBound(const int* bound) {
    return _mm_setr_epi16(int16_t(bound[0]), int16_t(bound[1]), int16_t(bound[2]), 0, int16_t(bound[0]), int16_t(bound[1]),
                          int16_t(bound[2]), 0);
}

}  // namespace

int KeepPossibleNearest(const Candidate* first, const Candidate* last, const ColourBox& box, Candidate* out) {
    static_assert(sizeof(Candidate) == 8, "two candidates to a register");
    const int count = int(last - first);
    if (count == 0) return 0;
    const __m128i lo = BoxBound(box.lo), hi = BoxBound(box.hi);
    // The last group of four is completed with copies of the first candidate, which change no
    // bound and are not kept.
    Candidate tail[4];
    const int whole = count & ~3;
    for (int k = 0; k < 4; ++k) tail[k] = first[whole + k < count ? whole + k : 0];
    alignas(16) int32_t closest[256 + 4];
    __m128i bound = _mm_set1_epi32(INT32_MAX);
    for (int k = 0; k < count; k += 4) {
        const Candidate* group = k < whole ? first + k : tail;
        __m128i near01, far01, near23, far23;
        Reaches(_mm_loadu_si128(reinterpret_cast<const __m128i*>(group)), lo, hi, &near01, &far01);
        Reaches(_mm_loadu_si128(reinterpret_cast<const __m128i*>(group + 2)), lo, hi, &near23, &far23);
        _mm_store_si128(reinterpret_cast<__m128i*>(closest + k), FourDistances(near01, near23));
        bound = Minimum(bound, FourDistances(far01, far23));
    }
    // Every point of the box has a candidate no farther than `bound`, so one whose closest point is
    // farther is never the nearest there.
    const __m128i bounds = _mm_set1_epi32(Smallest(bound));
    int kept = 0;
    for (int k = 0; k < count; k += 4) {
        __m128i beyond = _mm_cmpgt_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(closest + k)), bounds);
        for (int keep = ~_mm_movemask_ps(_mm_castsi128_ps(beyond)) & 15; keep != 0; keep &= keep - 1) {
            int j = k + __builtin_ctz(unsigned(keep));
            if (j < count) out[kept++] = first[j];
        }
    }
    return kept;
}

namespace {

// ---- Searching lanes of colours.

// The keys of lanes [k, k + 4) from the point, given as (r, g) and (b, 0) pairs in every lane.
inline __m128i FourKeys(const SearchLanes& lanes, int k, __m128i pointRedGreen, __m128i pointBlue) {
    const __m128i weightRedGreen = _mm_set1_epi32(kWeightGreen << 16 | kWeightRed);
    const __m128i weightBlue = _mm_set1_epi32(kWeightBlue);
    __m128i rg = _mm_sub_epi16(pointRedGreen, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.redGreen + 2 * k)));
    __m128i b = _mm_sub_epi16(pointBlue, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.blueZero + 2 * k)));
    __m128i distances = _mm_add_epi32(_mm_madd_epi16(rg, _mm_mullo_epi16(rg, weightRedGreen)),
                                      _mm_madd_epi16(b, _mm_mullo_epi16(b, weightBlue)));
    return _mm_or_si128(_mm_slli_epi32(distances, 8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.index + k)));
}

inline __m128i PointRedGreen(int r, int g) { return _mm_set1_epi32(int32_t(uint32_t(uint16_t(g)) << 16 | uint16_t(r))); }

}  // namespace

void PadSearchLanes(SearchLanes* lanes, int size) {
    lanes->count = (size + 3) & ~3;
    for (int k = size; k < lanes->count; ++k) SetSearchLane(lanes, k, 0, 0, 0, INT32_MAX);
}

int NearestKey(const SearchLanes& lanes, int r, int g, int b) {
    const __m128i pointRedGreen = PointRedGreen(r, g), pointBlue = _mm_set1_epi32(b);
    __m128i best = _mm_set1_epi32(INT32_MAX);
    for (int k = 0; k < lanes.count; k += 4) best = Minimum(best, FourKeys(lanes, k, pointRedGreen, pointBlue));
    return Smallest(best);
}

namespace {

// One level of the grid: `cellsPerSide`^3 cells, each listing (in candidates[start[c], start[c+1]))
// the entries of its parent cell, one level coarser, that can be nearest inside it.
struct Level {
    int cellsPerSide;
    std::vector<uint32_t> start;
    std::vector<Candidate> candidates;
};

ColourBox CubeOf(int r, int g, int b, int side) {
    return ColourBox{{r * side, g * side, b * side}, {r * side + side - 1, g * side + side - 1, b * side + side - 1}};
}

// The cells of one red slab of a level: slab.start[i] is where cell i of the slab starts in
// slab.candidates.
void RefineSlab(const Level& parent, int cellsPerSide, int r, Level* slab) {
    int side = 256 / cellsPerSide, ratio = cellsPerSide / parent.cellsPerSide;
    int slabCells = cellsPerSide * cellsPerSide;
    slab->start.assign(size_t(slabCells), 0);
    slab->candidates.clear();
    slab->candidates.reserve(size_t(slabCells) * 4);
    for (int cell = 0; cell < slabCells; ++cell) {
        int g = cell / cellsPerSide, b = cell % cellsPerSide;
        int p = ((r / ratio) * parent.cellsPerSide + g / ratio) * parent.cellsPerSide + b / ratio;
        slab->start[size_t(cell)] = uint32_t(slab->candidates.size());
        Candidate kept[256];
        int count = KeepPossibleNearest(parent.candidates.data() + parent.start[p],
                                        parent.candidates.data() + parent.start[p + 1], CubeOf(r, g, b, side), kept);
        slab->candidates.insert(slab->candidates.end(), kept, kept + count);
    }
}

// The slabs are worked out side by side and then laid end to end, the same whatever the threads.
void RefineLevel(const Level& parent, int cellsPerSide, int threads, Level* level) {
    std::vector<Level> slabs(static_cast<size_t>(cellsPerSide));
    std::atomic<bool> outOfMemory{false};
    imaging::RunInParallel(threads, cellsPerSide, [&](int r) {
        try {
            RefineSlab(parent, cellsPerSide, r, &slabs[size_t(r)]);
        } catch (...) {
            outOfMemory = true;
        }
    });
    if (outOfMemory) throw std::bad_alloc();
    level->cellsPerSide = cellsPerSide;
    level->start.clear();
    level->candidates.clear();
    level->start.reserve(size_t(cellsPerSide) * cellsPerSide * cellsPerSide + 1);
    for (const Level& slab : slabs) {
        uint32_t offset = uint32_t(level->candidates.size());
        for (uint32_t start : slab.start) level->start.push_back(offset + start);
        level->candidates.insert(level->candidates.end(), slab.candidates.begin(), slab.candidates.end());
    }
    level->start.push_back(uint32_t(level->candidates.size()));
}

}  // namespace

void BuildNearestGrid(const Palette& palette, int size, int threads, NearestGrid* grid) {
    Level whole;
    whole.cellsPerSide = 1;
    for (int k = 0; k < size; ++k) {
        // A repeated colour never wins: ties go to the entry with the lower index.
        const Rgb& c = palette.colours[k];
        bool repeated = false;
        for (const Candidate& seen : whole.candidates) repeated = repeated || (seen.r == c.r && seen.g == c.g && seen.b == c.b);
        if (!repeated) whole.candidates.push_back(Candidate{c.r, c.g, c.b, int16_t(k)});
    }
    whole.start = {0, uint32_t(whole.candidates.size())};
    Level coarse, middle, fine;
    RefineLevel(whole, 8, threads, &coarse);
    RefineLevel(coarse, 16, threads, &middle);
    RefineLevel(middle, 32, threads, &fine);

    for (int k = 0; k < 256; ++k) {
        const Rgb& c = palette.colours[k < size ? k : 0];
        grid->colours[k] = Candidate{c.r, c.g, c.b, int16_t(k)};
    }
    grid->cells.assign(fine.start.size() - 1, 0);
    grid->lists.clear();
    grid->lists.reserve(fine.candidates.size() + fine.start.size());
    for (size_t cell = 0; cell + 1 < fine.start.size(); ++cell) {
        uint32_t first = fine.start[cell], count = fine.start[cell + 1] - first;
        if (count == 1) {
            grid->cells[cell] = kSingleCell | uint32_t(fine.candidates[first].index);
            continue;
        }
        grid->cells[cell] = uint32_t(grid->lists.size());
        grid->lists.push_back(uint8_t(count - 1));  // 2..256 entries, as count - 1
        for (uint32_t k = first; k < first + count; ++k) grid->lists.push_back(uint8_t(fine.candidates[k].index));
    }
}

namespace {

// The smallest key of the lanes' colours from (r, g, b) and the next smallest.
inline void NearestTwoKeys(const SearchLanes& lanes, int r, int g, int b, int* first, int* second) {
    const __m128i pointRedGreen = PointRedGreen(r, g), pointBlue = _mm_set1_epi32(b);
    __m128i lowest = _mm_set1_epi32(INT32_MAX), next = lowest;
    for (int k = 0; k < lanes.count; k += 4) KeepTwoSmallest(FourKeys(lanes, k, pointRedGreen, pointBlue), &lowest, &next);
    TwoSmallest(lowest, next, first, second);
}

// The map's cells inside the grid's cells of red cell `gridRed` (8 levels wide): two red cells of
// the map, each grid cell's list serving the 2x2x2 map cells inside it.
void FillCentreSlab(const NearestGrid& grid, int gridRed, CentreMap* map) {
    SearchLanes lanes;
    for (int gridCell = gridRed << 10; gridCell < (gridRed + 1) << 10; ++gridCell) {
        int gr = gridCell >> 10, gg = (gridCell >> 5) & 31, gb = gridCell & 31;
        uint32_t parent = grid.cells[size_t(gridCell)];
        if (!(parent & kSingleCell)) {
            const uint8_t* list = grid.lists.data() + parent;
            int size = list[0] + 1;
            for (int k = 0; k < size; ++k) {
                const Candidate& c = grid.colours[list[1 + k]];
                SetSearchLane(&lanes, k, 2 * c.r, 2 * c.g, 2 * c.b, c.index);  // in half levels
            }
            PadSearchLanes(&lanes, size);
        }
        for (int inside = 0; inside < 8; ++inside) {
            int r = 2 * gr + (inside >> 2), g = 2 * gg + (inside >> 1 & 1), b = 2 * gb + (inside & 1);
            int cell = r << 12 | g << 6 | b;
            if (parent & kSingleCell) {
                map->cells[size_t(cell)] = uint16_t((parent & 255) * 0x101);
                continue;
            }
            int first, second;
            NearestTwoKeys(lanes, 8 * r + 3, 8 * g + 3, 8 * b + 3, &first, &second);
            map->cells[size_t(cell)] = uint16_t((first & 255) | (second & 255) << 8);
        }
    }
}

}  // namespace

// Each 4-level cell lies inside one 8-level cell of the grid, whose list holds every entry that can
// be nearest anywhere in it, the cell's centre included. Distances are taken in half levels so
// that the centre (4c + 1.5) is a whole number.
void BuildCentreMap(const NearestGrid& grid, int threads, CentreMap* map) {
    map->cells.resize(64 * 64 * 64);
    imaging::RunInParallel(threads, 32, [&](int gridRed) { FillCentreSlab(grid, gridRed, map); });
}

}  // namespace detail
}  // namespace gif
