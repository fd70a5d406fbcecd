// The one thread pool of the image library and the GIF encoder: independent pieces of work (the
// warp's rows of cells, the bands of the resize, the DIB conversion and the copies, the encoder's
// palette passes, tables and frame scans) spread over a few threads. Nothing escapes: when no thread can be
// started the pieces run one after another on the calling thread, and the result is the same
// either way.
#pragma once

namespace imaging {

// The most threads any work is spread over.
const int kMaxThreads = 8;

// The machine's cores, 1..kMaxThreads.
int DefaultThreadCount();

// Calls work(context, piece) once for each piece in [0, pieces) on up to `threads` threads (the
// caller's among them, never more than kMaxThreads) and returns when all are done. The pieces
// must not depend on one another or on their order, and must not throw.
void RunInParallel(int threads, int pieces, void (*work)(void* context, int piece), void* context);

// The same on DefaultThreadCount() threads.
inline void RunInParallel(int pieces, void (*work)(void* context, int piece), void* context) {
    RunInParallel(DefaultThreadCount(), pieces, work, context);
}

// The same with a callable taking the piece, such as a lambda.
template <typename Work>
void RunInParallel(int threads, int pieces, const Work& work) {
    RunInParallel(threads, pieces, [](void* context, int piece) { (*static_cast<const Work*>(context))(piece); },
                  const_cast<Work*>(&work));
}

}  // namespace imaging
