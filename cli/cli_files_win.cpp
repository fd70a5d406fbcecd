// The command line's file operations on Windows: UTF-8 names through the wide calls.
#include "cli/cli_files.h"

#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "imaging/unicode.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsFolder(const std::string& path) {
    wchar_t* wide = imaging::Utf8ToWide(path.c_str());
    const DWORD attributes = wide != nullptr ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
    std::free(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes one folder; 0, or the errno value of the failure (EEXIST when the name is taken).
int MakeFolder(const std::string& path) {
    wchar_t* wide = imaging::Utf8ToWide(path.c_str());
    const int error = wide == nullptr ? ENOMEM : _wmkdir(wide) == 0 ? 0 : errno;
    std::free(wide);
    return error;
}

}  // namespace

bool MakeFolders(const std::string& path) {
    int firstError = 0;  // of a folder that could not be made, other than one that exists
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && (!IsSeparator(path[i]) || path[i - 1] == ':')) continue;
        const int error = MakeFolder(path.substr(0, i));
        if (error != 0 && error != EEXIST && firstError == 0) firstError = error;
    }
    if (IsFolder(path)) return true;
    errno = firstError != 0 ? firstError : ENOTDIR;  // only names that exist were met: one is a file
    return false;
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

const char* FileNameOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (IsSeparator(*p) || *p == ':') name = p + 1;
    }
    return name;
}
