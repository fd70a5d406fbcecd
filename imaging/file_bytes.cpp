// Positions in files of any size on both platforms.
#include "imaging/file_bytes.h"

#include "imaging/system_file.h"

namespace imaging::detail {

int64_t FilePosition(std::FILE* file) { return StreamPosition(file); }

bool SeekTo(std::FILE* file, uint64_t offset) {
    // Offsets above INT64_MAX are refused before the cast, which would turn them negative.
    return offset <= uint64_t(INT64_MAX) && SeekStream(file, int64_t(offset), SEEK_SET);
}

bool SkipBytes(std::FILE* file, uint64_t count, uint64_t fileBytes) {
    const int64_t position = FilePosition(file);
    // Position 90, count 20, fileBytes 100 gives 110 > 100, so false; ending exactly at the end is
    // allowed.
    if (position < 0 || uint64_t(position) + count > fileBytes) return false;
    return SeekStream(file, int64_t(count), SEEK_CUR);
}

}  // namespace imaging::detail
