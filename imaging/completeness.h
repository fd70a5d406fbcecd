// Detects files cut short in the formats whose decoders quietly fill the missing part in (PNG and
// WebP return the rows they had): the container must be complete. A JPEG is judged by the walk
// through its scans (jpeg_scans.h), which also tells whether its blocks are all there.
#pragma once

#include <cstdint>
#include <cstdio>

namespace imaging::detail {

// Reads `file` from its start. False when it is a PNG that ends before its IEND chunk, whose
// critical chunks fail their CRC, or which is interlaced and whose image data does not inflate to
// every row; or a RIFF (WebP) file shorter than its header says. True for these when complete and
// for every other format (their decoders report truncation).
bool ContainerComplete(std::FILE* file, uint64_t fileBytes);

}  // namespace imaging::detail
