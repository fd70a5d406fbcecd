// The shared palette: an exact colour census for pictures with few colours, otherwise Wu's
// variance-minimising split of a sampled colour histogram followed by k-means passes.
#include "imaging/gif/gif_palette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "imaging/gif/gif_nearest.h"
#include "imaging/gif/gif_transparency.h"
#include "imaging/parallel.h"

namespace gif {
namespace detail {

namespace {

const uint8_t* RowStart(const Frame& frame, int y) { return frame.firstRow + ptrdiff_t(y) * frame.stride; }


// A small open-addressed set of packed colours; 0xFFFFFFFF marks an empty slot.
struct ColourSet {
    static const int kSlots = 1024;
    uint32_t slots[kSlots];
    int size;
};

// Returns false when the set already holds `limit` colours and `colour` would be one more.
bool InsertColour(ColourSet* set, uint32_t colour, int limit) {
    uint32_t slot = (colour * 2654435761u) >> 22;
    while (set->slots[slot] != 0xFFFFFFFFu) {
        if (set->slots[slot] == colour) return true;
        slot = (slot + 1) & (ColourSet::kSlots - 1);
    }
    if (set->size == limit) return false;
    set->slots[slot] = colour;
    set->size++;
    return true;
}

// ---- Wu's quantiser over a 33x33x33 table of cumulative moments (index 0 is the zero border).

const int kSide = 33;
const int kCells = kSide * kSide * kSide;

inline int CellIndex(int r, int g, int b) { return (r * kSide + g) * kSide + b; }

// All integer, so the palette is the same on every compiler and floating-point unit. The sample's
// total weight stays below 2^23 (see kSampleTarget), so a channel sum stays below 2^31 and its
// square, taken before any weight multiplies it, below 2^62.
struct Moments {
    std::vector<int64_t> weight, red, green, blue, square;
};

struct Box {
    int r0, r1, g0, g1, b0, b1;  // exclusive lower, inclusive upper bounds
    int volume;
};

template <typename T>
T Volume(const Box& box, const std::vector<T>& m) {
    return m[CellIndex(box.r1, box.g1, box.b1)] - m[CellIndex(box.r1, box.g1, box.b0)] -
           m[CellIndex(box.r1, box.g0, box.b1)] + m[CellIndex(box.r1, box.g0, box.b0)] -
           m[CellIndex(box.r0, box.g1, box.b1)] + m[CellIndex(box.r0, box.g1, box.b0)] +
           m[CellIndex(box.r0, box.g0, box.b1)] - m[CellIndex(box.r0, box.g0, box.b0)];
}

enum Axis { kRed, kGreen, kBlue };

// The part of the box's moment below the box's lower bound along `axis` (to be subtracted).
int64_t Bottom(const Box& box, Axis axis, const std::vector<int64_t>& m) {
    switch (axis) {
        case kRed:
            return -m[CellIndex(box.r0, box.g1, box.b1)] + m[CellIndex(box.r0, box.g1, box.b0)] +
                   m[CellIndex(box.r0, box.g0, box.b1)] - m[CellIndex(box.r0, box.g0, box.b0)];
        case kGreen:
            return -m[CellIndex(box.r1, box.g0, box.b1)] + m[CellIndex(box.r1, box.g0, box.b0)] +
                   m[CellIndex(box.r0, box.g0, box.b1)] - m[CellIndex(box.r0, box.g0, box.b0)];
        default:
            return -m[CellIndex(box.r1, box.g1, box.b0)] + m[CellIndex(box.r1, box.g0, box.b0)] +
                   m[CellIndex(box.r0, box.g1, box.b0)] - m[CellIndex(box.r0, box.g0, box.b0)];
    }
}

// The moment of the slab of the box at `position` along `axis`, cumulative from the origin.
int64_t Top(const Box& box, Axis axis, int position, const std::vector<int64_t>& m) {
    switch (axis) {
        case kRed:
            return m[CellIndex(position, box.g1, box.b1)] - m[CellIndex(position, box.g1, box.b0)] -
                   m[CellIndex(position, box.g0, box.b1)] + m[CellIndex(position, box.g0, box.b0)];
        case kGreen:
            return m[CellIndex(box.r1, position, box.b1)] - m[CellIndex(box.r1, position, box.b0)] -
                   m[CellIndex(box.r0, position, box.b1)] + m[CellIndex(box.r0, position, box.b0)];
        default:
            return m[CellIndex(box.r1, box.g1, position)] - m[CellIndex(box.r1, box.g0, position)] -
                   m[CellIndex(box.r0, box.g1, position)] + m[CellIndex(box.r0, box.g0, position)];
    }
}

// The weighted squared length of a sum of w colours, divided by w (each channel divided before it
// is weighted, which keeps the products in range).
int64_t WeightedSquareOver(int64_t r, int64_t g, int64_t b, int64_t w) {
    return kWeightRed * (r * r / w) + kWeightGreen * (g * g / w) + kWeightBlue * (b * b / w);
}

int64_t Variance(const Box& box, const Moments& m) {
    int64_t w = Volume(box, m.weight);
    if (w <= 0) return 0;
    return Volume(box, m.square) - WeightedSquareOver(Volume(box, m.red), Volume(box, m.green), Volume(box, m.blue), w);
}

struct Sums {
    int64_t r, g, b, w;
};

// Finds the cut along `axis` that leaves the two halves with the least total variance, which is
// the one maximising sum(|half sum|^2 / half weight), weighted. Returns the score; *cut is -1 if none.
int64_t BestCut(const Box& box, Axis axis, int first, int last, const Sums& whole, const Moments& m, int* cut) {
    Sums base{Bottom(box, axis, m.red), Bottom(box, axis, m.green), Bottom(box, axis, m.blue),
              Bottom(box, axis, m.weight)};
    int64_t best = 0;
    *cut = -1;
    for (int i = first; i < last; ++i) {
        Sums half{base.r + Top(box, axis, i, m.red), base.g + Top(box, axis, i, m.green),
                  base.b + Top(box, axis, i, m.blue), base.w + Top(box, axis, i, m.weight)};
        if (half.w == 0) continue;
        Sums rest{whole.r - half.r, whole.g - half.g, whole.b - half.b, whole.w - half.w};
        if (rest.w == 0) continue;
        int64_t score =
            WeightedSquareOver(half.r, half.g, half.b, half.w) + WeightedSquareOver(rest.r, rest.g, rest.b, rest.w);
        if (score > best) {
            best = score;
            *cut = i;
        }
    }
    return best;
}

int BoxVolume(const Box& b) { return (b.r1 - b.r0) * (b.g1 - b.g0) * (b.b1 - b.b0); }

bool SplitBox(Box* box, Box* other, const Moments& m) {
    Sums whole{Volume(*box, m.red), Volume(*box, m.green), Volume(*box, m.blue), Volume(*box, m.weight)};
    int cutR, cutG, cutB;
    int64_t bestR = BestCut(*box, kRed, box->r0 + 1, box->r1, whole, m, &cutR);
    int64_t bestG = BestCut(*box, kGreen, box->g0 + 1, box->g1, whole, m, &cutG);
    int64_t bestB = BestCut(*box, kBlue, box->b0 + 1, box->b1, whole, m, &cutB);
    *other = *box;
    if (bestR >= bestG && bestR >= bestB) {
        if (cutR < 0) return false;
        box->r1 = other->r0 = cutR;
    } else if (bestG >= bestR && bestG >= bestB) {
        if (cutG < 0) return false;
        box->g1 = other->g0 = cutG;
    } else {
        if (cutB < 0) return false;
        box->b1 = other->b0 = cutB;
    }
    box->volume = BoxVolume(*box);
    other->volume = BoxVolume(*other);
    return true;
}

template <typename T>
void Accumulate(std::vector<T>* table) {
    std::vector<T>& v = *table;
    for (int r = 1; r < kSide; ++r) {
        T area[kSide] = {};
        for (int g = 1; g < kSide; ++g) {
            T line = 0;
            for (int b = 1; b < kSide; ++b) {
                line += v[CellIndex(r, g, b)];
                area[b] += line;
                v[CellIndex(r, g, b)] = v[CellIndex(r - 1, g, b)] + area[b];
            }
        }
    }
}

// ---- The sample the palette is built from: whole rows spread evenly over all frames, binned at
// 6 bits per channel (count and colour sums per bin) for k-means, and at 5 bits for Wu. Each pixel
// counts more the smoother its neighbourhood: banding in a smooth area shows, while noise and
// texture hide small errors, so smooth areas earn more of the palette.

// Pixels sampled, about (at most twice, as rows are whole). Measured: as good a palette as two
// million, at a fifth of the time. With weights up to kMaxPixelWeight, the total stays below 2^23.
const int kSampleTarget = 400000;
// A pixel's weight: 1 + kSmoothBonus * scale / (scale + activity), where the activity is the sum of
// its absolute differences from its four neighbours, all channels. A photo's smooth areas keep
// their say up to a higher activity (kPhotoActivityScale) than a graphic's flat colours do
// (kGraphicActivityScale): measured, the photo's gradients band less, and a graphic's few exact
// colours stay where its flat areas need them.
const int kSmoothBonus = 6;
const int kPhotoActivityScale = 30;
const int kGraphicActivityScale = 10;
const int kMaxPixelWeight = 1 + kSmoothBonus;
static_assert(int64_t(2 * kSampleTarget + 65535) * kMaxPixelWeight < (int64_t(1) << 23), "sample weight bound");

struct FineBin {
    uint32_t count, r, g, b;
};

// The sample's exact colours and their weights, while there are few: a graphic's flat colours,
// which the palette should hold exactly rather than a level or two off.
struct ExactCensus {
    static const int kLimit = 4096;
    static const int kSlots = 2 * kLimit;
    std::vector<uint32_t> colours;  // kSlots, 0xFFFFFFFF when empty
    std::vector<uint32_t> weights;
    int size;
    bool overflowed;  // more than kLimit colours: a photo, counted no further
};

void CountExactColour(ExactCensus* census, uint32_t colour, uint32_t weight) {
    if (census->overflowed) return;
    uint32_t slot = (colour * 2654435761u) >> 19;  // 13 bits: kSlots
    while (census->colours[slot] != colour) {
        if (census->colours[slot] == 0xFFFFFFFFu) {
            if (census->size == ExactCensus::kLimit) {
                census->overflowed = true;
                return;
            }
            census->colours[slot] = colour;
            census->size++;
            break;
        }
        slot = (slot + 1) & (ExactCensus::kSlots - 1);
    }
    census->weights[slot] += weight;
}

struct Sample {
    std::vector<FineBin> fine;  // 64x64x64 bins
    Moments coarse;             // 33x33x33 Wu tables, not yet cumulative
    ExactCensus census;
};

int AbsoluteDifference(const uint8_t* a, const uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The rows above and under are the row itself at the frame's edges, as are the pixels beside it.
struct SampleRow {
    const uint8_t* row;
    const uint8_t* above;
    const uint8_t* under;
    int width;
    int32_t key;
};

int PixelActivity(const SampleRow& s, int x) {
    const uint8_t* p = s.row + 3 * x;
    return AbsoluteDifference(p, p - (x > 0 ? 3 : 0)) + AbsoluteDifference(p, p + (x + 1 < s.width ? 3 : 0)) +
           AbsoluteDifference(p, s.above + 3 * x) + AbsoluteDifference(p, s.under + 3 * x);
}

uint32_t PixelWeight(int activity, int scale) { return uint32_t(1 + kSmoothBonus * scale / (scale + activity)); }

void AddSampleRow(const SampleRow& s, Sample* sample) {
    for (int x = 0; x < s.width; ++x) {
        const uint8_t* p = s.row + 3 * x;
        if (IsKeyPixel(p, s.key)) continue;
        int b = p[0], g = p[1], r = p[2];
        const int activity = PixelActivity(s, x);
        const uint32_t w = PixelWeight(activity, kPhotoActivityScale);
        FineBin& bin = sample->fine[(r >> 2) << 12 | (g >> 2) << 6 | (b >> 2)];
        bin.count += w;
        bin.r += r * w;
        bin.g += g * w;
        bin.b += b * w;
        int cell = CellIndex((r >> 3) + 1, (g >> 3) + 1, (b >> 3) + 1);
        sample->coarse.weight[cell] += w;
        sample->coarse.red[cell] += r * w;
        sample->coarse.green[cell] += g * w;
        sample->coarse.blue[cell] += b * w;
        sample->coarse.square[cell] += int64_t(WeightedDistance(r, g, b)) * w;
        CountExactColour(&sample->census, PackedColour(p), PixelWeight(activity, kGraphicActivityScale));
    }
}

void TakeSample(const Frame* frames, int count, Sample* sample) {
    sample->fine.assign(64 * 64 * 64, FineBin{0, 0, 0, 0});
    sample->census.colours.assign(ExactCensus::kSlots, 0xFFFFFFFFu);
    sample->census.weights.assign(ExactCensus::kSlots, 0);
    sample->census.size = 0;
    sample->census.overflowed = false;
    sample->coarse.weight.assign(kCells, 0);
    sample->coarse.red.assign(kCells, 0);
    sample->coarse.green.assign(kCells, 0);
    sample->coarse.blue.assign(kCells, 0);
    sample->coarse.square.assign(kCells, 0);
    int width = frames[0].width, height = frames[0].height;
    int64_t totalRows = int64_t(height) * count;
    int64_t rowsWanted = std::max<int64_t>(1, kSampleTarget / width);
    int64_t step = std::max<int64_t>(1, totalRows / rowsWanted);
    for (int64_t row = 0; row < totalRows; row += step) {
        const Frame& frame = frames[row / height];
        int y = int(row % height);
        SampleRow s{RowStart(frame, y), RowStart(frame, y > 0 ? y - 1 : y), RowStart(frame, y + 1 < height ? y + 1 : y),
                    width, frame.transparentKey};
        AddSampleRow(s, sample);
    }
}

std::vector<WeightedColour> OccupiedBins(const std::vector<FineBin>& fine) {
    std::vector<WeightedColour> points;
    for (const FineBin& bin : fine) {
        if (bin.count == 0) continue;
        uint32_t half = bin.count / 2;
        points.push_back(WeightedColour{int32_t((uint64_t(bin.r) * 4 + half) / bin.count),
                                        int32_t((uint64_t(bin.g) * 4 + half) / bin.count),
                                        int32_t((uint64_t(bin.b) * 4 + half) / bin.count), bin.count});
    }
    return points;
}

// The census as k-means points, in quarter levels like the bins.
std::vector<WeightedColour> CensusColours(const ExactCensus& census) {
    std::vector<WeightedColour> points;
    for (int slot = 0; slot < ExactCensus::kSlots; ++slot) {
        uint32_t c = census.colours[size_t(slot)];
        if (c == 0xFFFFFFFFu) continue;
        points.push_back(WeightedColour{int32_t(c >> 16 & 255) * 4, int32_t(c >> 8 & 255) * 4, int32_t(c & 255) * 4,
                                        census.weights[size_t(slot)]});
    }
    return points;
}

int WuSplit(Moments* m, int maxColours, Palette* palette) {
    Accumulate(&m->weight);
    Accumulate(&m->red);
    Accumulate(&m->green);
    Accumulate(&m->blue);
    Accumulate(&m->square);
    std::vector<Box> boxes(maxColours);
    std::vector<int64_t> variance(maxColours, 0);
    boxes[0] = Box{0, 32, 0, 32, 0, 32, 32 * 32 * 32};
    int made = 1, next = 0;
    while (made < maxColours) {
        if (SplitBox(&boxes[next], &boxes[made], *m)) {
            variance[next] = boxes[next].volume > 1 ? Variance(boxes[next], *m) : 0;
            variance[made] = boxes[made].volume > 1 ? Variance(boxes[made], *m) : 0;
            made++;
        } else {
            variance[next] = 0;
        }
        next = 0;
        for (int k = 1; k < made; ++k) {
            if (variance[k] > variance[next]) next = k;
        }
        if (variance[next] <= 0) break;
    }
    int size = 0;
    for (int k = 0; k < made; ++k) {
        int64_t w = Volume(boxes[k], m->weight);
        if (w <= 0) continue;
        palette->colours[size++] = Rgb{uint8_t((Volume(boxes[k], m->red) + w / 2) / w),
                                       uint8_t((Volume(boxes[k], m->green) + w / 2) / w),
                                       uint8_t((Volume(boxes[k], m->blue) + w / 2) / w)};
    }
    return size;
}

// Every centre of the palette, in index order.
void FillCentreLanes(const int32_t* cr, const int32_t* cg, const int32_t* cb, int size, SearchLanes* lanes) {
    for (int k = 0; k < size; ++k) SetSearchLane(lanes, k, cr[k], cg[k], cb[k], k);
    PadSearchLanes(lanes, size);
}

// Index of the centre nearest to the point; ties go to the lowest index.
int NearestCentre(const WeightedColour& p, const SearchLanes& lanes) { return NearestKey(lanes, p.r, p.g, p.b) & 255; }

// ---- k-means that compares each point only with the centres that can be nearest to it. The
// points are grouped by the cell of a grid over the quarter-level cube that they fall in; each
// pass lists, for every cell holding points, the centres that can be nearest somewhere in it
// (KeepPossibleNearest, refined through coarser cells), and searches those only. A point's nearest
// in its cell's list is its nearest of all centres, ties to the lowest index included, so every
// pass assigns exactly what a search of all centres would.

// Cells per side of each level of the grid, coarse to fine, over quarter levels [0, 1024); each
// level divides the one before it.
const int kGridLevels[] = {4, 8, 16};
const int kLevelCount = int(sizeof(kGridLevels) / sizeof(kGridLevels[0]));
const int kQuarterSpan = 1024;
const int kFineSide = kGridLevels[kLevelCount - 1];

// The points are split into this many chunks of whole cells, whatever the thread count; their sums
// are integers, so the result does not depend on which thread adds which chunk.
const int kKMeansChunks = 16;

struct GridCell {
    uint16_t r, g, b;  // on the finest level
    uint32_t first;    // its points are points[first, next cell's first)
};

// The points grouped by cell, the cells in an order that keeps each coarser cell's cells together
// (so a chunk refines each coarse cell's list once), then split into chunks of similar weight.
struct PointGrid {
    std::vector<WeightedColour> points;
    std::vector<GridCell> cells;  // and one more, whose `first` ends the last cell
    uint32_t chunkStart[kKMeansChunks + 1];  // into cells
};

int FineCoordinate(int32_t quarterLevel) { return quarterLevel * kFineSide / kQuarterSpan; }

// The cell's position when every coarser cell's cells come together: its coordinates' bits
// interleaved, highest first.
uint32_t NestingKey(int r, int g, int b) {
    uint32_t key = 0;
    for (int bit = kFineSide / 2; bit > 0; bit >>= 1) {
        key = key << 3 | uint32_t((r & bit) ? 4 : 0) | uint32_t((g & bit) ? 2 : 0) | uint32_t((b & bit) ? 1 : 0);
    }
    return key;
}

void GroupPoints(const std::vector<WeightedColour>& points, PointGrid* grid) {
    const int keys = kFineSide * kFineSide * kFineSide;
    std::vector<uint32_t> keyOf(points.size());
    std::vector<uint32_t> start(size_t(keys) + 1, 0);
    for (size_t i = 0; i < points.size(); ++i) {
        const WeightedColour& p = points[i];
        keyOf[i] = NestingKey(FineCoordinate(p.r), FineCoordinate(p.g), FineCoordinate(p.b));
        start[keyOf[i] + 1]++;
    }
    for (int key = 0; key < keys; ++key) start[size_t(key) + 1] += start[size_t(key)];
    grid->points.resize(points.size());
    grid->cells.clear();
    for (int key = 0; key < keys; ++key) {
        if (start[size_t(key) + 1] > start[size_t(key)]) grid->cells.push_back(GridCell{0, 0, 0, start[size_t(key)]});
    }
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (size_t i = 0; i < points.size(); ++i) grid->points[next[keyOf[i]]++] = points[i];
    for (GridCell& cell : grid->cells) {  // coordinates from any of the cell's points
        const WeightedColour& p = grid->points[cell.first];
        cell.r = uint16_t(FineCoordinate(p.r));
        cell.g = uint16_t(FineCoordinate(p.g));
        cell.b = uint16_t(FineCoordinate(p.b));
    }
    grid->cells.push_back(GridCell{0, 0, 0, uint32_t(points.size())});
    // Chunks of about equal point counts, of whole cells.
    size_t cellCount = grid->cells.size() - 1, cell = 0;
    for (int chunk = 0; chunk <= kKMeansChunks; ++chunk) {
        size_t target = points.size() * size_t(chunk) / kKMeansChunks;
        while (cell < cellCount && grid->cells[cell].first < target) ++cell;
        grid->chunkStart[chunk] = uint32_t(chunk == kKMeansChunks ? cellCount : cell);
    }
}

// Sums of the points nearest to each centre, over one chunk of the points.
struct ClusterSums {
    int64_t r[256], g[256], b[256], weight[256];
};

// A chunk's own lists, one per level, each for the cell it was last made for (-1: none yet).
struct ChunkLists {
    Candidate list[kLevelCount][256];
    int size[kLevelCount];
    int cell[kLevelCount];
    SearchLanes lanes;
};

void AddPoints(const WeightedColour* first, const WeightedColour* last, int k, ClusterSums* sums) {
    for (const WeightedColour* p = first; p != last; ++p) {
        sums->r[k] += int64_t(p->r) * p->count;
        sums->g[k] += int64_t(p->g) * p->count;
        sums->b[k] += int64_t(p->b) * p->count;
        sums->weight[k] += p->count;
    }
}

void SumChunk(const PointGrid& grid, int chunk, const Candidate* centres, int size, ChunkLists* lists,
              ClusterSums* sums) {
    std::memset(sums, 0, sizeof(*sums));
    for (int level = 0; level < kLevelCount; ++level) lists->cell[level] = -1;
    for (uint32_t c = grid.chunkStart[chunk]; c < grid.chunkStart[chunk + 1]; ++c) {
        const GridCell& cell = grid.cells[c];
        const Candidate* list = centres;
        int listSize = size;
        for (int level = 0; level < kLevelCount; ++level) {
            int cells = kGridLevels[level], shrink = kFineSide / cells, side = kQuarterSpan / cells;
            int r = cell.r / shrink, g = cell.g / shrink, b = cell.b / shrink;
            int id = (r * cells + g) * cells + b;
            if (lists->cell[level] != id) {
                ColourBox box{{r * side, g * side, b * side}, {r * side + side - 1, g * side + side - 1, b * side + side - 1}};
                lists->size[level] = KeepPossibleNearest(list, list + listSize, box, lists->list[level]);
                lists->cell[level] = id;
                for (int finer = level + 1; finer < kLevelCount; ++finer) lists->cell[finer] = -1;
            }
            list = lists->list[level];
            listSize = lists->size[level];
        }
        const WeightedColour* first = grid.points.data() + cell.first;
        const WeightedColour* last = grid.points.data() + grid.cells[c + 1].first;
        if (listSize == 1) {
            AddPoints(first, last, list[0].index, sums);
            continue;
        }
        for (int k = 0; k < listSize; ++k) SetSearchLane(&lists->lanes, k, list[k].r, list[k].g, list[k].b, list[k].index);
        PadSearchLanes(&lists->lanes, listSize);
        for (const WeightedColour* p = first; p != last; ++p) AddPoints(p, p + 1, NearestCentre(*p, lists->lanes), sums);
    }
}

// The palette's colours in quarter levels, as k-means holds its centres.
void QuarterLevels(const Palette& palette, int32_t* cr, int32_t* cg, int32_t* cb) {
    for (int k = 0; k < palette.size; ++k) {
        cr[k] = palette.colours[k].r * 4;
        cg[k] = palette.colours[k].g * 4;
        cb[k] = palette.colours[k].b * 4;
    }
}

}  // namespace

void KMeans(const std::vector<WeightedColour>& points, int passes, int threads, Palette* palette) {
    const int size = palette->size;
    if (size == 0) return;
    int32_t cr[256], cg[256], cb[256];
    QuarterLevels(*palette, cr, cg, cb);
    PointGrid grid;
    GroupPoints(points, &grid);
    std::vector<ChunkLists> lists(kKMeansChunks);
    std::vector<ClusterSums> chunks(kKMeansChunks);
    Candidate centres[256];
    for (int pass = 0; pass < passes; ++pass) {
        for (int k = 0; k < size; ++k) centres[k] = Candidate{int16_t(cr[k]), int16_t(cg[k]), int16_t(cb[k]), int16_t(k)};
        imaging::RunInParallel(threads, kKMeansChunks, [&](int chunk) {
            SumChunk(grid, chunk, centres, size, &lists[size_t(chunk)], &chunks[size_t(chunk)]);
        });
        int64_t sumR[256] = {}, sumG[256] = {}, sumB[256] = {}, weight[256] = {};
        for (const ClusterSums& c : chunks) {
            for (int k = 0; k < size; ++k) {
                sumR[k] += c.r[k];
                sumG[k] += c.g[k];
                sumB[k] += c.b[k];
                weight[k] += c.weight[k];
            }
        }
        bool moved = false;
        for (int k = 0; k < size; ++k) {
            if (weight[k] == 0) continue;  // keeps its colour; nothing is nearer to it
            int32_t r = int32_t((sumR[k] + weight[k] / 2) / weight[k]);
            int32_t g = int32_t((sumG[k] + weight[k] / 2) / weight[k]);
            int32_t b = int32_t((sumB[k] + weight[k] / 2) / weight[k]);
            moved = moved || r != cr[k] || g != cg[k] || b != cb[k];
            cr[k] = r;
            cg[k] = g;
            cb[k] = b;
        }
        if (!moved) break;
    }
    for (int k = 0; k < size; ++k) {
        palette->colours[k] = Rgb{uint8_t(std::min(255, (cr[k] + 2) >> 2)), uint8_t(std::min(255, (cg[k] + 2) >> 2)),
                                  uint8_t(std::min(255, (cb[k] + 2) >> 2))};
    }
}

namespace {

const int kKMeansPasses = 16;  // measured: passes 9 to 16 still lower butteraugli by a few hundredths

// A graphic's colours that each hold at least 1/kHeavyShare of the weight get an entry of their
// own, up to half the palette.
const int kHeavyShare = 1000;

int HeavyColourCount(const std::vector<WeightedColour>& points, int maxColours) {
    uint64_t total = 0;
    for (const WeightedColour& p : points) total += p.count;
    int heavy = 0;
    for (const WeightedColour& p : points) heavy += uint64_t(p.count) * kHeavyShare >= total ? 1 : 0;
    return std::min(heavy, maxColours / 2);
}

// The palette as the maxColours heaviest points (ties to the lower colour, so the order of the
// points does not matter).
void StartWithHeaviest(std::vector<WeightedColour> points, int maxColours, Palette* palette) {
    auto heavier = [](const WeightedColour& a, const WeightedColour& b) {
        if (a.count != b.count) return a.count > b.count;
        return std::make_tuple(a.r, a.g, a.b) < std::make_tuple(b.r, b.g, b.b);
    };
    size_t size = std::min(points.size(), size_t(maxColours));
    std::partial_sort(points.begin(), points.begin() + ptrdiff_t(size), points.end(), heavier);
    palette->size = int(size);
    for (size_t k = 0; k < size; ++k) {
        palette->colours[k] = Rgb{uint8_t(points[k].r / 4), uint8_t(points[k].g / 4), uint8_t(points[k].b / 4)};
    }
}

// Moves each entry onto the exact colour that holds at least half of the weight nearest to it: a
// flat area then maps to its own colour, with no error for the dithering to spread.
void SnapToDominantColours(const std::vector<WeightedColour>& points, Palette* palette) {
    int32_t cr[256], cg[256], cb[256];
    QuarterLevels(*palette, cr, cg, cb);
    SearchLanes lanes;
    FillCentreLanes(cr, cg, cb, palette->size, &lanes);
    uint64_t total[256] = {};
    const WeightedColour* heaviest[256] = {};
    for (const WeightedColour& p : points) {
        int k = NearestCentre(p, lanes);
        total[k] += p.count;
        if (!heaviest[k] || p.count > heaviest[k]->count) heaviest[k] = &p;
    }
    for (int k = 0; k < palette->size; ++k) {
        const WeightedColour* h = heaviest[k];
        if (!h || uint64_t(h->count) * 2 < total[k]) continue;
        palette->colours[k] = Rgb{uint8_t(h->r / 4), uint8_t(h->g / 4), uint8_t(h->b / 4)};
    }
}

// Drops every entry that repeats an earlier one: nearest-colour searches give ties to the lower
// index, so a repeat is never used, and it may make the colour table and the LZW codes a bit wider.
void RemoveRepeatedColours(Palette* palette) {
    int kept = 0;
    for (int k = 0; k < palette->size; ++k) {
        const Rgb& c = palette->colours[k];
        bool repeated = false;
        for (int j = 0; j < kept && !repeated; ++j) {
            const Rgb& d = palette->colours[j];
            repeated = c.r == d.r && c.g == d.g && c.b == d.b;
        }
        if (!repeated) palette->colours[kept++] = c;
    }
    palette->size = kept;
}

}  // namespace

bool CollectExactColours(const Frame* frames, int count, int maxColours, Palette* palette) {
    ColourSet set;
    std::memset(set.slots, 0xFF, sizeof(set.slots));
    set.size = 0;
    uint32_t last = 0xFFFFFFFFu;
    for (int f = 0; f < count; ++f) {
        const uint32_t key = uint32_t(frames[f].transparentKey);
        for (int y = 0; y < frames[f].height; ++y) {
            const uint8_t* row = RowStart(frames[f], y);
            for (int x = 0; x < frames[f].width; ++x) {
                uint32_t colour = PackedColour(row + 3 * x);
                if (colour == last || colour == key) continue;
                if (!InsertColour(&set, colour, maxColours)) return false;
                last = colour;
            }
        }
    }
    // Sorted, so the palette does not depend on where in the picture each colour first appears.
    std::vector<uint32_t> colours;
    for (uint32_t slot : set.slots) {
        if (slot != 0xFFFFFFFFu) colours.push_back(slot);
    }
    std::sort(colours.begin(), colours.end());
    palette->size = int(colours.size());
    for (size_t k = 0; k < colours.size(); ++k) {
        palette->colours[k] = Rgb{uint8_t(colours[k] >> 16), uint8_t(colours[k] >> 8), uint8_t(colours[k])};
    }
    return true;
}

bool BuildQuantisedPalette(const Frame* frames, int count, int maxColours, int threads, Palette* palette) {
    Sample sample;
    TakeSample(frames, count, &sample);
    if (sample.census.overflowed) {
        palette->size = WuSplit(&sample.coarse, maxColours, palette);
        KMeans(OccupiedBins(sample.fine), kKMeansPasses, threads, palette);
        RemoveRepeatedColours(palette);
        return false;
    }
    // A graphic: its heaviest colours (Wu's boxes, 8 levels wide, would merge steps between them)
    // and Wu's split for the rest, refined, then moved back onto the colours that dominate.
    std::vector<WeightedColour> points = CensusColours(sample.census);
    StartWithHeaviest(points, HeavyColourCount(points, maxColours), palette);
    Palette rest;
    rest.size = WuSplit(&sample.coarse, maxColours - palette->size, &rest);
    std::copy(rest.colours, rest.colours + rest.size, palette->colours + palette->size);
    palette->size += rest.size;
    KMeans(points, kKMeansPasses, threads, palette);
    SnapToDominantColours(points, palette);
    RemoveRepeatedColours(palette);
    return true;
}

}  // namespace detail
}  // namespace gif
