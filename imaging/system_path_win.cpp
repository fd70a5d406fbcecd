// UTF-8 paths as the wide Windows file calls take them.
#include "imaging/system_path.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "imaging/failure.h"
#include "imaging/unicode.h"

namespace imaging {

namespace {

// Full paths this long or longer need the \\?\ form (MAX_PATH counts the terminating NUL). The
// limit applies to the full path, so a short relative path in a deep current folder needs it too.
constexpr size_t kClassicPathLimit = MAX_PATH - 1;

constexpr size_t kLongestPrefix = 8;  // "\\?\UNC\"

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// "\\?\" exactly: the system takes the rest as it is, without turning '/' into '\' or resolving
// "." and "..". ("//?/" and "\\.\" are device paths that it does normalise.)
bool HasLongPrefix(const wchar_t* path) {
    return path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\';
}

wchar_t* Copy(const wchar_t* path, size_t length) {
    wchar_t* copy = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
    if (copy != nullptr) {
        std::wmemcpy(copy, path, length);
        copy[length] = L'\0';
    }
    return copy;
}

// A path in the \\?\ form with every run of '/' and '\' after the prefix made one '\': a folder
// joined to a name with '/' (or a root "\\?\C:\" joined with another separator) names the file
// the system would find for the same path without the prefix.
wchar_t* NormalisedLongForm(const wchar_t* path) {
    wchar_t* result = Copy(path, std::wcslen(path));
    if (result == nullptr) return nullptr;
    size_t out = 4;
    for (size_t in = 4; path[in] != L'\0'; ++in) {
        if (!IsSlash(path[in])) {
            result[out++] = path[in];
        } else if (!IsSlash(result[out - 1])) {
            result[out++] = L'\\';
        }
    }
    result[out] = L'\0';
    return result;
}

// The full path of `path` as GetFullPathNameW gives it, or null (nothing to free) when the
// system cannot make one or memory runs out; *length is its length.
wchar_t* FullPath(const wchar_t* path, size_t* length) {
    const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (needed == 0 || needed > SIZE_MAX / sizeof(wchar_t) - kLongestPrefix) return nullptr;
    wchar_t* full = static_cast<wchar_t*>(std::malloc(size_t(needed) * sizeof(wchar_t)));
    if (full == nullptr) return nullptr;
    const DWORD written = GetFullPathNameW(path, needed, full, nullptr);
    if (written == 0 || written >= needed) {
        std::free(full);
        return nullptr;
    }
    *length = written;
    return full;
}

// The \\?\ form of a full path: a drive path gets the prefix, a UNC path ("\\server\share")
// becomes "\\?\UNC\server\share", and a device path ("\\.\C:\a", or "\\?\" that a "//?/" given
// by the user became) has its prefix replaced, since both name the same object; never
// "\\?\UNC\.\".
wchar_t* LongFormOfFull(const wchar_t* full, size_t length) {
    const bool twoSlashes = full[0] == L'\\' && full[1] == L'\\';
    const bool device = twoSlashes && (full[2] == L'.' || full[2] == L'?') && full[3] == L'\\';
    const wchar_t* prefix = device ? L"\\\\?\\" : twoSlashes ? L"\\\\?\\UNC\\" : L"\\\\?\\";
    const size_t skipped = device ? 4 : twoSlashes ? 2 : 0;
    const size_t prefixLength = std::wcslen(prefix);
    wchar_t* result = static_cast<wchar_t*>(std::malloc((prefixLength + length - skipped + 1) * sizeof(wchar_t)));
    if (result == nullptr) return nullptr;
    std::wmemcpy(result, prefix, prefixLength);
    std::wmemcpy(result + prefixLength, full + skipped, length - skipped + 1);
    return result;
}

}  // namespace

wchar_t* SystemPathOf(const wchar_t* path) {
    if (HasLongPrefix(path)) return NormalisedLongForm(path);
    size_t fullLength = 0;
    wchar_t* full = FullPath(path, &fullLength);
    // A path the system cannot make full is passed on as it is: the call then fails with the
    // system's own reason.
    if (full == nullptr || fullLength < kClassicPathLimit) {
        std::free(full);
        return Copy(path, std::wcslen(path));
    }
    wchar_t* longForm = LongFormOfFull(full, fullLength);
    std::free(full);
    return longForm;
}

wchar_t* WideSystemPath(const char* utf8Path) {
    wchar_t* wide = Utf8ToWide(utf8Path);
    if (wide == nullptr) return nullptr;
    wchar_t* systemPath = SystemPathOf(wide);
    std::free(wide);
    return systemPath;
}

}  // namespace imaging

namespace imaging::detail {

namespace {

Failure FailureOfSystemError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: return Failure::kNoSuchFile;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return Failure::kAccessDenied;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return Failure::kOutOfMemory;
        // A named pipe (\\.\pipe\...): Wine's GetFileAttributesW refuses it as a device.
        case ERROR_BAD_DEV_TYPE:
        case ERROR_PIPE_BUSY: return Failure::kNotAFile;
        default: return Failure::kReadError;
    }
}

// The open file as a CRT stream, or null (the handle closed) with the reason recorded.
std::FILE* StreamOfHandle(HANDLE handle) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        SetFailure(Failure::kOutOfMemory);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "rb");
    if (file == nullptr) {
        _close(descriptor);
        SetFailure(Failure::kOutOfMemory);
    }
    return file;
}

}  // namespace

std::FILE* OpenPictureFile(const char* utf8Path, uint64_t* fileBytes) {
    wchar_t* wide = WideSystemPath(utf8Path);
    if (wide == nullptr) {
        SetFailure(Failure::kNoSuchFile);
        return nullptr;
    }
    const DWORD attributes = GetFileAttributesW(wide);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        handle = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    const DWORD error = GetLastError();
    std::free(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetFailure(Failure::kIsFolder);
        return nullptr;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        SetFailure(FailureOfSystemError(error));
        return nullptr;
    }
    LARGE_INTEGER size;
    // A device ("NUL", "CON", a pipe) is never read: it may never end.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
        CloseHandle(handle);
        SetFailure(Failure::kNotAFile);
        return nullptr;
    }
    *fileBytes = uint64_t(size.QuadPart);
    return StreamOfHandle(handle);
}

std::FILE* OpenScratchFile() {
    static LONG counter = 0;
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        SetFailure(Failure::kWriteError);
        return nullptr;
    }
    wchar_t name[MAX_PATH + 64];
    for (int attempt = 0; attempt < 64; ++attempt) {
        _snwprintf(name, sizeof name / sizeof name[0], L"%swobzy-stream-%lu-%ld.tmp", folder,
                   GetCurrentProcessId(), InterlockedIncrement(&counter));
        // Gone when the last handle closes, however the process ends; WIC may open it again.
        HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
        if (handle == INVALID_HANDLE_VALUE) break;
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(handle);
            break;
        }
        std::FILE* file = _fdopen(descriptor, "w+b");
        if (file == nullptr) _close(descriptor);
        if (file != nullptr) return file;
        break;
    }
    SetFailure(Failure::kWriteError);
    return nullptr;
}

}  // namespace imaging::detail
