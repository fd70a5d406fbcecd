// Reasons for failed files in words a user of image tools expects.
#include "cli/failure_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "imaging/failure.h"

namespace {

constexpr uint64_t kMegabyte = uint64_t(1) << 20;

std::string TooLarge(const imaging::FailureReport& report) {
    char text[96];
    std::snprintf(text, sizeof text, "too large: %d \xC3\x97 %d needs %llu MB", int(report.width), int(report.height),
                  static_cast<unsigned long long>((report.bytesNeeded + kMegabyte - 1) / kMegabyte));
    return text;
}

// When the library recorded no reason, the step says what went wrong.
const char* StepReason(ConversionFailure failure) {
    if (failure == kLoadFailed) return "cannot be read as an image";
    if (failure == kPrepareFailed) return "cannot be prepared";
    if (failure == kSaveFailed) return "the GIF could not be written";
    return "out of memory for the frames";
}

// The words for the failures of writing a file or making a folder, some of which a read meets
// too; null for the failures of reading alone.
const char* WriteWords(imaging::Failure failure) {
    switch (failure) {
        case imaging::Failure::kNoSuchFile: return "no such folder";
        case imaging::Failure::kIsFolder: return "the name is taken by a folder";
        case imaging::Failure::kAccessDenied: return "permission denied";
        case imaging::Failure::kReadOnly: return "the disk is read-only";
        case imaging::Failure::kDiskFull: return "disk full";
        case imaging::Failure::kOutOfMemory: return "out of memory";
        case imaging::Failure::kWriteError: return "write error";
        case imaging::Failure::kNameTooLong: return "name too long";
        case imaging::Failure::kNotAFile:
        case imaging::Failure::kReadError:
        case imaging::Failure::kUnknownFormat:
        case imaging::Failure::kDamaged:
        case imaging::Failure::kTooLarge:
        case imaging::Failure::kTimedOut:
        case imaging::Failure::kInvalidArgument:
        case imaging::Failure::kNone: break;
    }
    return nullptr;
}

}  // namespace

std::string FailureReason(ConversionFailure failure, const imaging::FailureReport& report) {
    const bool saving = failure == kSaveFailed;
    switch (report.failure) {
        case imaging::Failure::kNoSuchFile:
            if (!saving) return "no such file";
            break;
        case imaging::Failure::kIsFolder: return saving ? "the GIF's name is taken by a folder" : "is a folder";
        case imaging::Failure::kNotAFile: return "not a regular file";
        case imaging::Failure::kReadError: return "read error";
        case imaging::Failure::kUnknownFormat: return "not a picture the loader recognises";
        case imaging::Failure::kDamaged: return "damaged or cut short";
        case imaging::Failure::kTooLarge: return TooLarge(report);
        case imaging::Failure::kTimedOut: return "decoding took too long";
        default: break;
    }
    if (const char* words = WriteWords(report.failure)) return words;
    return StepReason(failure);
}

std::string WriteFailureReason(const imaging::FailureReport& report) {
    const char* words = WriteWords(report.failure);
    return words != nullptr ? words : "write error";
}

std::string FolderFailureReason(int error) {
    if (error == ENOTDIR || error == EEXIST) return "not a folder";
    const imaging::Failure failure = imaging::detail::FailureOfWrite(error);
    // A failure the writer has no words of its own for keeps the system's.
    if (failure == imaging::Failure::kWriteError) return std::strerror(error);
    return WriteWords(failure);
}
