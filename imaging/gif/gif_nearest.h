// Exact nearest palette colour through a 32x32x32 grid of cells, each listing only the palette
// entries that can be nearest somewhere inside it. Kept small (about half a megabyte) because
// the lookups jump around the colour cube and every cache miss costs more than a distance.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/gif/gif_palette.h"

namespace gif {
namespace detail {

struct Candidate {
    int16_t r, g, b;
    int16_t index;
};

// A box of colours, bounds inclusive, in the units of the candidates it is compared with.
struct ColourBox {
    int lo[3];
    int hi[3];
};

// Copies to `out`, in their order, the candidates of [first, last) that can be nearest (by
// WeightedDistance, ties to the lowest index) to some colour in the box, and returns how many: a
// candidate whose closest point is farther than another's farthest point never is. Filtering the
// list of an enclosing box gives the same list as filtering the whole set (a candidate that the
// enclosing box dropped is, all over it, farther than one that it kept), so a grid can be refined
// level by level. At most 256 candidates, coordinates 0..1023; `out` has room for all of them.
int KeepPossibleNearest(const Candidate* first, const Candidate* last, const ColourBox& box, Candidate* out);

// Colours laid out to be searched four at a time: 16-bit red and green pairs, then blue and zero
// pairs, for madd, and each colour's palette index. Coordinates up to 1023 (quarter levels),
// weighted, fit 16 bits; a weighted squared distance (below 2^23) << 8 | the index still fits 31
// bits, so a search is a plain minimum of keys, ties going to the lowest index. `count` is a
// multiple of 4: the padding's index is INT32_MAX, which makes its key the largest.
struct SearchLanes {
    int count;
    int16_t redGreen[2 * 256];
    int16_t blueZero[2 * 256];
    int32_t index[256];
};

inline void SetSearchLane(SearchLanes* lanes, int lane, int r, int g, int b, int index) {
    lanes->redGreen[2 * lane] = int16_t(r);
    lanes->redGreen[2 * lane + 1] = int16_t(g);
    lanes->blueZero[2 * lane] = int16_t(b);
    lanes->blueZero[2 * lane + 1] = 0;
    lanes->index[lane] = index;
}

// Pads lanes [size, next multiple of 4) and sets the count; size is 0..256.
void PadSearchLanes(SearchLanes* lanes, int size);

// The smallest key (weighted distance << 8 | index) of the lanes' colours from (r, g, b).
int NearestKey(const SearchLanes& lanes, int r, int g, int b);

// cells[c] is kSingleCell | index when one entry is nearest everywhere in cell c, otherwise the
// position in `lists` of a count (less one) followed by that many palette indices.
struct NearestGrid {
    std::vector<uint32_t> cells;
    std::vector<uint8_t> lists;
    Candidate colours[256];  // the palette, indexed by palette index
};

const uint32_t kSingleCell = 0x80000000u;

// Builds the grid for palette colours [0, size), on up to `threads` threads. Throws std::bad_alloc.
void BuildNearestGrid(const Palette& palette, int size, int threads, NearestGrid* grid);

inline int CellOf(int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// Index of the palette colour nearest (by WeightedDistance) to (r, g, b) (each 0..255); ties go to
// the lowest index.
inline int NearestIndex(const NearestGrid& grid, int r, int g, int b) {
    uint32_t cell = grid.cells[CellOf(r, g, b)];
    if (cell & kSingleCell) return int(cell & 255);
    const uint8_t* list = grid.lists.data() + cell;
    int count = list[0] + 1;
    int best = INT32_MAX;
    for (int k = 1; k <= count; ++k) {
        const Candidate& c = grid.colours[list[k]];
        int key = WeightedDistance(r - c.r, g - c.g, b - c.b) << 8 | c.index;
        best = key < best ? key : best;
    }
    return best & 255;
}

// The two palette entries nearest to the centre of every cell of a 64x64x64 grid (4 levels a
// side): one load and two distances per pixel where a nearly exact nearest colour is good enough.
// Under error diffusion it is: the error of whichever colour is chosen is carried on, and a
// dithered colour that falls between palette entries is where the exact search is slowest. The
// centre's nearest alone would cost a tenth of a dB; the nearer of the two is the exact nearest for
// almost every pixel.
struct CentreMap {
    // 64^3 pairs, 512 KB: the entry nearest to the centre | the next nearest of the grid cell's
    // candidates << 8 (the same entry twice where the grid cell has only one).
    std::vector<uint16_t> cells;
};

// Fills the map from the grid, on up to `threads` threads. Throws std::bad_alloc.
void BuildCentreMap(const NearestGrid& grid, int threads, CentreMap* map);

inline int CentreMapCell(int r, int g, int b) { return (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2); }

}  // namespace detail
}  // namespace gif
