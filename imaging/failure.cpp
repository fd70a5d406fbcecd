// The library's last failure, like errno: one record, since one thread calls the library.
#include "imaging/failure.h"

#include <cerrno>
#include <cstdint>

namespace imaging {

namespace {
// Starts as no failure with zero sizes; each setter below replaces the whole record, so no field
// from an earlier failure survives.
FailureReport g_lastFailure = {Failure::kNone, 0, 0, 0};
}

FailureReport LastFailure() { return g_lastFailure; }

namespace detail {

void ClearFailure() { g_lastFailure = FailureReport{Failure::kNone, 0, 0, 0}; }

void SetFailure(Failure failure) { g_lastFailure = FailureReport{failure, 0, 0, 0}; }

// Keeps the first failure recorded since the last ClearFailure, so a later and more general
// failure does not hide it.
void SetFailureUnlessSet(Failure failure) {
    if (g_lastFailure.failure == Failure::kNone) SetFailure(failure);
}

void SetFailureReport(const FailureReport& report) { g_lastFailure = report; }

void SetTooLarge(int64_t width, int64_t height, uint64_t bytesNeeded) {
    // Clamps each side into 0..INT32_MAX for the 32-bit report fields: a width of 5,000,000,000 is
    // reported as 2147483647, while bytesNeeded stays exact.
    const auto side = [](int64_t v) { return int32_t(v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : v); };
    g_lastFailure = FailureReport{Failure::kTooLarge, side(width), side(height), bytesNeeded};
}

// ENOTDIR joins ENOENT because a path part that is not a folder also means the file cannot be
// found; any unlisted errno becomes kReadError.
Failure FailureOfOpen(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return Failure::kNoSuchFile;
        case EISDIR: return Failure::kIsFolder;
        case ENAMETOOLONG: return Failure::kNameTooLong;
        case EACCES:
        case EPERM: return Failure::kAccessDenied;
        case ENOMEM: return Failure::kOutOfMemory;
        default: return Failure::kReadError;
    }
}

// EDQUOT (where the platform defines it) and EFBIG count as a full disk; any unlisted errno
// becomes kWriteError.
Failure FailureOfWrite(int error) {
    switch (error) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
        case EFBIG: return Failure::kDiskFull;
        case EROFS: return Failure::kReadOnly;
        case EACCES:
        case EPERM: return Failure::kAccessDenied;
        case ENOENT:
        case ENOTDIR: return Failure::kNoSuchFile;
        case EISDIR: return Failure::kIsFolder;
        case ENAMETOOLONG: return Failure::kNameTooLong;
        case ENOMEM: return Failure::kOutOfMemory;
        default: return Failure::kWriteError;
    }
}

}  // namespace detail
}  // namespace imaging
