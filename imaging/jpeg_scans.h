// Proves a JPEG's entropy-coded data whole before a decoder that pads quietly sees it (WIC fills a
// scan that stops early with grey and shows a progressive file blurred when its last scans are
// missing; every arithmetic decoder reads zeros past a scan's data without a word). Every scan is
// decoded, Huffman or arithmetic, just far enough to walk its blocks, without coefficients or
// pixels, and the file is refused on the damage libjpeg-turbo warns about, and where its data ends
// before its blocks do, so that both platforms refuse the same files.
#pragma once

#include <cstdint>
#include <cstdio>

namespace imaging::detail {

enum class JpegScanVerdict {
    kWhole,       // every block of every scan is there, every code valid, every coefficient sent
                  // (the end-of-image marker may still be missing: see endOfImage)
    kDamaged,     // a scan cut, an invalid code or table, restart markers out of order, a
                  // progression libjpeg-turbo calls bogus, or a component or band never fully sent
    kUnchecked,   // a coding this check does not read (lossless, hierarchical, not 8-bit)
    kOutOfMemory, // the refinement history would pass the memory limit, or could not be had
    kTimedOut,    // the walk ran past the decoding time limit (a huge frame of empty scans)
};

struct JpegScanReport {
    JpegScanVerdict verdict = JpegScanVerdict::kUnchecked;
    uint32_t scans = 0;        // scans walked to their end
    // Bytes of entropy-coded data past the last block of a scan or a restart interval, which
    // decoders skip; an encoder leaves none, so a walk that miscounted bits shows up here.
    uint64_t unusedBytes = 0;
    // The file reaches its end-of-image marker (for an unchecked coding, through its markers alone).
    bool endOfImage = false;
};

// Reads `file` (`fileBytes` long) from its start. Holds at most a bit per coefficient of a
// progressive frame, within CurrentLimits().memoryBytes, and gives up after
// CurrentLimits().decodeSeconds.
JpegScanReport CheckJpegScans(std::FILE* file, uint64_t fileBytes);

// Whether a JPEG may go to a decoder after its walk: every block of every scan is there (a missing
// end-of-image marker then changes no pixel, and the decoder is handed one), or a coding the walk
// does not read reaches its end-of-image marker. Records why not: damaged or cut short, out of
// memory, timed out.
bool JpegScansAcceptable(const JpegScanReport& report);

}  // namespace imaging::detail
