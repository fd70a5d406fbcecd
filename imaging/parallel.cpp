// RunInParallel: a few threads take pieces in turn from a shared counter.
#include "imaging/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace imaging {

namespace {

struct Pieces {
    std::atomic<int> next{0};
    int count;
    void (*work)(void* context, int piece);
    void* context;
};

void TakePieces(Pieces* pieces) {
    for (int piece = pieces->next++; piece < pieces->count; piece = pieces->next++) pieces->work(pieces->context, piece);
}

}  // namespace

int DefaultThreadCount() { return std::max(1, std::min(int(std::thread::hardware_concurrency()), kMaxThreads)); }

void RunInParallel(int threads, int pieces, void (*work)(void* context, int piece), void* context) {
    Pieces shared;
    shared.count = pieces;
    shared.work = work;
    shared.context = context;
    std::vector<std::thread> helpers;
    try {
        const int helperCount = std::min({threads, pieces, kMaxThreads}) - 1;
        if (helperCount > 0) helpers.reserve(size_t(helperCount));
        for (int t = 0; t < helperCount; ++t) helpers.emplace_back(TakePieces, &shared);
    } catch (...) {
        // Fewer threads (or none) only take longer: the calling thread takes what is left.
    }
    TakePieces(&shared);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace imaging
