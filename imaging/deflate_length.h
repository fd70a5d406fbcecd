// How many bytes a zlib stream inflates to, told without inflating it: a PNG whose image data is
// cut short but whose chunks are whole decodes without a word from some decoders.
#pragma once

#include <cstdint>

namespace imaging::detail {

// Where the stream's bytes come from: the next byte, or -1 at the end of the data.
struct DeflateInput {
    int (*next)(void* context);
    void* context;
};

// Walks the zlib stream's blocks and codes, counting the bytes they make; stops once `enough`
// were made or the stream ends. Returns the count (at most `enough`), or -1 for a header, block or
// code that is not valid deflate data (a back-reference before the start included).
int64_t DeflatedLength(const DeflateInput& input, uint64_t enough);

}  // namespace imaging::detail
