// Spreads the work on every frame over threads: mapping its bands to palette indices, encoding
// its stretches of bands with LZW, each on its own, and writing the stretches' codes in order.
//
// The palette indices live in the frames' own rows. Mapping a band of frame f reads the pixels of
// that band in frames f and f - 1 (the colours on screen before it), so a band's pixels in frame
// f are free once the band of frame f + 1 is mapped. A row of 3 * width bytes then holds three
// frames' indices: frame f's go into bytes [f % 3 * width, (f % 3 + 1) * width) of the rows of
// frame f / 3. For f >= 2 that frame is at most f - 2, whose band is free once frame f - 1's is
// mapped, which frame f waits for anyway: its indices are the colours on screen. Frames 0 and 1
// have no such frame; one worker maps a band of both into rows of its own and moves them into
// frame 0's rows when done. The bytes are the same in any order, as bands are independent.
#include "imaging/gif/gif_schedule.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/gif/gif_blocks.h"
#include "imaging/gif/gif_dither.h"
#include "imaging/gif/gif_lzw.h"
#include "imaging/parallel.h"

namespace gif {
namespace detail {

namespace {

const int kFramesPerRow = 3;  // a row of 3 * width bytes holds three frames' indices
const int kPairBands = 2;     // a worker's own rows: a band of frame 0 and one of frame 1
// A stretch restarts the string table, which costs little at this many pixels: 0.01 % of a
// dithered photo's bytes, whose table fills every few thousand pixels anyway, and 0.5 % of a
// graphic's, whose long strings take far longer to learn.
const int64_t kMinStretchPixels = 1 << 20;
// Stretches are encoded at most this far ahead of the one being written, so that few wait with
// their codes; more threads than that map bands meanwhile.
const int kStretchesAhead = 3;

struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint8_t> bandClaimed, bandDone;  // [frame * bandCount + band]; done: in its rows
    std::vector<int> bandsClaimed;               // [frame]
    std::vector<uint8_t> stretchClaimed, stretchEncoded;  // [frame * stretchCount + stretch]
    std::vector<LzwBits> stretchBits;                     // encoded and not yet written
    int mapFrom;       // the first frame with a band not yet claimed
    int framesWritten;
    int stretchesWritten;  // leading stretches of frame framesWritten written
    bool writing;
    bool failed;
};

// Stretches of whole bands, each at least kMinStretchPixels (or the whole image).
struct Stretches {
    int bands;  // per stretch; the last may have fewer
    int count;
};

Stretches StretchesOf(int64_t width, int64_t height) {
    if (width < 1 || height < 1) return Stretches{1, 0};
    int64_t bandRows = BandRows(height), bandCount = (height + bandRows - 1) / bandRows;
    int64_t bandPixels = bandRows * width;
    int bands = int(std::min<int64_t>(bandCount, (kMinStretchPixels + bandPixels - 1) / bandPixels));
    return Stretches{bands, int((bandCount + bands - 1) / bands)};
}

struct Work {
    const FramePlan* plan;
    Stretches stretches;
    Progress* progress;
    SinkWriter* writer;
    BitPacker* packer;  // the frame being written
};

// What a worker owns: error rows, the nearest-colour memo, the rows it maps a band of frames 0
// and 1 into, width bytes apart, and its LZW table.
struct Scratch {
    int16_t* errorRows;
    uint32_t* memo;
    uint8_t* pair[kPairBands];
    LzwScratch* lzw;
};

// Map band `band` of `frame` (of frames 0 and 1 together for frame 0), encode stretch `band` of
// `frame`, or write `frame`'s stretches [from, band).
struct Task {
    enum Kind { kNone, kMap, kEncode, kWrite, kStop } kind;
    int frame, band, from;
};

// Where frame `frame`'s indices are kept: in the rows of frame frame / 3 (see above).
struct Rows {
    uint8_t* first;  // row 0
    ptrdiff_t stride;
    uint8_t* Row(int y) const { return first + ptrdiff_t(y) * stride; }
};

Rows IndicesOf(const FramePlan& plan, int frame) {
    const Frame& host = plan.frames[frame / kFramesPerRow];
    return Rows{host.firstRow + ptrdiff_t(frame % kFramesPerRow) * plan.width, host.stride};
}

// A frame after one left in place may send pixels already on screen as "unchanged"; after a
// cleared one the screen shows only the page.
bool SendsUnchanged(const FramePlan& plan, int frame) {
    return plan.unchanged && frame > 0 && !plan.transparency[frame - 1].clearAfter;
}

// Frame 1's bands are claimed and done with frame 0's.
void Claim(const FramePlan& plan, Progress& p, int frame, int band) {
    int last = frame == 0 ? std::min(1, plan.count - 1) : frame;
    for (int f = frame; f <= last; ++f) {
        p.bandClaimed[f * plan.bandCount + band] = 1;
        p.bandsClaimed[f]++;
    }
    while (p.mapFrom < plan.count && p.bandsClaimed[p.mapFrom] == plan.bandCount) p.mapFrom++;
}

void MarkDone(const FramePlan& plan, Progress& p, int frame, int band) {
    int last = frame == 0 ? std::min(1, plan.count - 1) : frame;
    for (int f = frame; f <= last; ++f) p.bandDone[f * plan.bandCount + band] = 1;
}

bool StretchMapped(const Work& work, int frame, int stretch) {
    const FramePlan& plan = *work.plan;
    int first = stretch * work.stretches.bands, end = std::min(plan.bandCount, first + work.stretches.bands);
    for (int b = first; b < end; ++b) {
        if (!work.progress->bandDone[frame * plan.bandCount + b]) return false;
    }
    return true;
}

// The lowest stretch of the frame being written that is mapped and not yet claimed, as a task.
// Only that frame's, and not too far ahead: a later stretch's codes would wait long to be written.
Task NextEncoding(const Work& work) {
    const Progress& p = *work.progress;
    const int f = p.framesWritten;
    for (int s = p.stretchesWritten; s < std::min(work.stretches.count, p.stretchesWritten + kStretchesAhead); ++s) {
        if (!p.stretchClaimed[f * work.stretches.count + s] && StretchMapped(work, f, s)) {
            return Task{Task::kEncode, f, s, 0};
        }
    }
    return Task{Task::kNone, 0, 0, 0};
}

// Called with the mutex held. Writing comes first, as it is cheap and frees the stretches' codes;
// then encoding, earliest first, so that few stretches wait to be written; then the lowest frame's
// lowest band that can be mapped: one whose band in the frame before is done.
Task NextTask(const Work& work) {
    const FramePlan& plan = *work.plan;
    Progress& p = *work.progress;
    if (p.failed || p.framesWritten == plan.count) return Task{Task::kStop, 0, 0, 0};
    if (!p.writing) {
        int leading = p.stretchesWritten, first = p.framesWritten * work.stretches.count;
        while (leading < work.stretches.count && p.stretchEncoded[first + leading]) leading++;
        if (leading > p.stretchesWritten) return Task{Task::kWrite, p.framesWritten, leading, p.stretchesWritten};
    }
    Task encoding = NextEncoding(work);
    if (encoding.kind != Task::kNone) return encoding;
    for (int f = p.mapFrom; f < plan.count; ++f) {
        if (f == 1) continue;  // mapped with frame 0
        for (int b = 0; b < plan.bandCount; ++b) {
            int slot = f * plan.bandCount + b;
            if (p.bandClaimed[slot]) continue;
            if (f == 0 || p.bandDone[slot - plan.bandCount]) return Task{Task::kMap, f, b, 0};
        }
        // No band of a later frame can be mapped before some band of this one is.
        if (p.bandsClaimed[f] == 0) break;
    }
    return Task{Task::kNone, 0, 0, 0};
}

// Maps band `band` of `frame` into `indices` (row firstRow first), the band of frame - 1 being
// on screen at `shown` when the frame sends unchanged pixels.
void MapInto(const FramePlan& plan, int frame, int band, const uint8_t* shown, ptrdiff_t shownStride,
             uint8_t* indices, ptrdiff_t indexStride, const Scratch& scratch) {
    BandJob job;
    job.frame = &plan.frames[frame];
    job.firstRow = band * plan.bandRows;
    job.endRow = std::min(plan.height, job.firstRow + plan.bandRows);
    job.palette = plan.palette;
    job.grid = plan.grid;
    job.centreMap = plan.centreMap;
    bool sendsUnchanged = SendsUnchanged(plan, frame);
    job.shown = sendsUnchanged ? shown : nullptr;
    job.shownStride = sendsUnchanged ? shownStride : 0;
    job.previous = sendsUnchanged ? &plan.frames[frame - 1] : nullptr;
    job.transparentIndex = plan.transparentIndex;
    job.keepTolerance = plan.keepTolerance;
    job.ditherStrength = plan.ditherStrength;
    job.indices = indices;
    job.indexStride = indexStride;
    job.errorRows = scratch.errorRows;
    job.memo = scratch.memo;
    MapBand(job);
}

// Frames 0 and 1: both mapped into the worker's rows, then moved into frame 0's.
void MapFirstPair(const FramePlan& plan, int band, const Scratch& scratch) {
    int firstRow = band * plan.bandRows, endRow = std::min(plan.height, firstRow + plan.bandRows);
    ptrdiff_t width = plan.width;
    MapInto(plan, 0, band, nullptr, 0, scratch.pair[0], width, scratch);
    int frames = std::min(kPairBands, plan.count);
    if (frames == 2) MapInto(plan, 1, band, scratch.pair[0], width, scratch.pair[1], width, scratch);
    for (int f = 0; f < frames; ++f) {
        Rows rows = IndicesOf(plan, f);
        for (int y = firstRow; y < endRow; ++y) {
            std::memcpy(rows.Row(y), scratch.pair[f] + (y - firstRow) * width, size_t(width));
        }
    }
}

void MapTask(const Work& work, const Task& task, const Scratch& scratch) {
    const FramePlan& plan = *work.plan;
    if (task.frame == 0) {
        MapFirstPair(plan, task.band, scratch);
        return;
    }
    int firstRow = task.band * plan.bandRows;
    Rows shown = IndicesOf(plan, task.frame - 1), indices = IndicesOf(plan, task.frame);
    MapInto(plan, task.frame, task.band, shown.Row(firstRow), shown.stride, indices.Row(firstRow), indices.stride,
            scratch);
}

LzwInput LzwInputOf(const FramePlan& plan, int frame) {
    Rows shown = IndicesOf(plan, frame);
    LzwInput input;
    input.shown = IndexRows{shown.first, shown.stride};
    input.previous = IndexRows{nullptr, 0};
    if (SendsUnchanged(plan, frame)) {
        Rows previous = IndicesOf(plan, frame - 1);
        input.previous = IndexRows{previous.first, previous.stride};
    }
    input.width = size_t(plan.width);
    input.unchangedIndex = plan.transparentIndex;
    input.pixelCount = size_t(plan.width) * size_t(plan.height);
    input.minCodeSize = plan.minCodeSize;
    input.keepFullTable = plan.ditherStrength > 0;
    input.nearbyColours = plan.nearbyColours;
    return input;
}

// False when the stretch's codes found no memory.
bool EncodeTask(const Work& work, const Task& task, const Scratch& scratch) {
    const FramePlan& plan = *work.plan;
    LzwInput input = LzwInputOf(plan, task.frame);
    size_t stretchPixels = size_t(work.stretches.bands) * size_t(plan.bandRows) * size_t(plan.width);
    size_t first = size_t(task.band) * stretchPixels;
    size_t end = std::min(input.pixelCount, first + stretchPixels);
    LzwBits& out = work.progress->stretchBits[size_t(task.frame) * size_t(work.stretches.count) + size_t(task.band)];
    try {
        EncodeLzwStretch(input, first, end, scratch.lzw, &out);
        return true;
    } catch (...) {
        return false;  // std::bad_alloc
    }
}

void StartFrame(const Work& work, int frame) {
    const FramePlan& plan = *work.plan;
    // In a keyed animation every frame names the transparent entry, used or not: some decoders
    // give the screen an alpha channel only when the first frame names one, and clear a frame to
    // its transparent entry rather than to the page.
    bool namesTransparent = SendsUnchanged(plan, frame) || plan.keyed;
    WriteFrameHeader(work.writer, plan.width, plan.height, plan.delayCs, namesTransparent ? plan.transparentIndex : -1,
                     plan.transparency[frame].clearAfter);
    StartLzwImage(plan.minCodeSize, work.writer, work.packer->stream, work.packer);
}

// Writes the stretches and frees their codes; only one thread writes at a time, and the stretches
// are encoded and no other thread touches them.
void WriteTask(const Work& work, const Task& task) {
    if (task.from == 0) StartFrame(work, task.frame);
    for (int s = task.from; s < task.band; ++s) {
        LzwBits& bits = work.progress->stretchBits[size_t(task.frame) * size_t(work.stretches.count) + size_t(s)];
        AppendLzwBits(work.packer, bits);
        std::vector<std::vector<uint8_t>>().swap(bits.blocks);
    }
    if (task.band == work.stretches.count) FinishLzwImage(work.packer);
}

// Called with the mutex held after a task is done.
void RecordDone(const Work& work, const Task& task, bool succeeded) {
    const FramePlan& plan = *work.plan;
    Progress& p = *work.progress;
    if (!succeeded) p.failed = true;
    if (task.kind == Task::kMap) {
        MarkDone(plan, p, task.frame, task.band);
    } else if (task.kind == Task::kEncode) {
        p.stretchEncoded[task.frame * work.stretches.count + task.band] = 1;
    } else {
        p.writing = false;
        p.stretchesWritten = task.band;
        if (task.band == work.stretches.count) {
            p.framesWritten++;
            p.stretchesWritten = 0;
        }
        if (work.writer->failed) p.failed = true;
    }
}

void RunWorker(const Work& work, Scratch scratch) {
    const FramePlan& plan = *work.plan;
    Progress& p = *work.progress;
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        Task task = NextTask(work);
        if (task.kind == Task::kStop) break;
        if (task.kind == Task::kNone) {
            p.changed.wait(lock);
            continue;
        }
        if (task.kind == Task::kMap) Claim(plan, p, task.frame, task.band);
        if (task.kind == Task::kEncode) p.stretchClaimed[task.frame * work.stretches.count + task.band] = 1;
        if (task.kind == Task::kWrite) p.writing = true;
        lock.unlock();
        bool succeeded = true;
        if (task.kind == Task::kMap) MapTask(work, task, scratch);
        if (task.kind == Task::kEncode) succeeded = EncodeTask(work, task, scratch);
        if (task.kind == Task::kWrite) WriteTask(work, task);
        lock.lock();
        RecordDone(work, task, succeeded);
        p.changed.notify_all();
    }
}

// The bytes of one band of a worker's rows for frames 0 and 1.
uint64_t PairBandBytes(uint32_t width, uint32_t height) {
    return uint64_t(std::min<int64_t>(BandRows(height), height)) * width;
}

}  // namespace

bool EncodeFrames(const FramePlan& plan, int threadCount, SinkWriter* writer) {
    size_t errorValues = DitherScratchValues(plan.width);
    std::vector<int16_t> errorRows(errorValues * size_t(threadCount));
    std::vector<uint32_t> memos(kMemoEntries * size_t(threadCount));
    size_t pairBandBytes = size_t(PairBandBytes(uint32_t(plan.width), uint32_t(plan.height)));
    std::vector<uint8_t> pairRows(pairBandBytes * kPairBands * size_t(threadCount));
    std::vector<uint32_t> lzwEntries(kLzwSlots * size_t(threadCount), 0);
    std::vector<uint32_t> lzwSlots(kLzwCodes * size_t(threadCount));
    std::unique_ptr<LzwScratch[]> lzwScratch(new LzwScratch[size_t(threadCount)]);
    auto scratchOf = [&](int t) {
        uint8_t* pair = pairRows.data() + pairBandBytes * kPairBands * t;
        LzwScratch* lzw = &lzwScratch[size_t(t)];
        lzw->tables = LzwTables{lzwEntries.data() + kLzwSlots * size_t(t), lzwSlots.data() + kLzwCodes * size_t(t)};
        return Scratch{errorRows.data() + errorValues * t, memos.data() + kMemoEntries * t,
                       {pair, pair + pairBandBytes}, lzw};
    };

    Stretches stretches = StretchesOf(plan.width, plan.height);
    Progress progress;
    progress.bandClaimed.assign(size_t(plan.count) * plan.bandCount, 0);
    progress.bandDone.assign(size_t(plan.count) * plan.bandCount, 0);
    progress.bandsClaimed.assign(size_t(plan.count), 0);
    progress.stretchClaimed.assign(size_t(plan.count) * stretches.count, 0);
    progress.stretchEncoded.assign(size_t(plan.count) * stretches.count, 0);
    progress.stretchBits.resize(size_t(plan.count) * stretches.count);
    progress.mapFrom = 0;
    progress.framesWritten = 0;
    progress.stretchesWritten = 0;
    progress.writing = false;
    progress.failed = false;
    std::unique_ptr<uint8_t[]> stream(new uint8_t[kLzwStreamBytes + 4]);
    BitPacker packer{0, 0, 0, stream.get(), writer, nullptr};
    Work work{&plan, stretches, &progress, writer, &packer};

    std::vector<std::thread> helpers;
    helpers.reserve(threadCount - 1);
    for (int t = 1; t < threadCount; ++t) {
        try {
            helpers.emplace_back(RunWorker, std::cref(work), scratchOf(t));
        } catch (...) {
            break;  // fewer threads only make it slower
        }
    }
    RunWorker(work, scratchOf(0));
    for (std::thread& helper : helpers) helper.join();
    return !progress.failed && progress.framesWritten == plan.count;
}

int BandRows(int64_t height) { return int(std::max<int64_t>(8, (std::min<int64_t>(height, INT32_MAX) + 15) / 16)); }

}  // namespace detail

uint64_t WorkingBytes(uint32_t width, uint32_t height, int threads) {
    const uint64_t pairRows = uint64_t(std::max(1, std::min(threads, imaging::kMaxThreads))) * detail::kPairBands *
                              detail::PairBandBytes(width, height);
    // The codes of the stretches encoded and not yet written: at most a 12-bit code a pixel.
    const detail::Stretches stretches = detail::StretchesOf(width, height);
    const uint64_t stretchRows = std::min<uint64_t>(uint64_t(stretches.bands) * uint64_t(detail::BandRows(height)), height);
    const uint64_t stretchPixels = stretchRows * width;
    const uint64_t waitingCodes = uint64_t(std::min(stretches.count, detail::kStretchesAhead)) * stretchPixels * 3 / 2;
    return pairRows + waitingCodes;
}

}  // namespace gif
