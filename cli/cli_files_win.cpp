// The command line's file operations on Windows: UTF-8 names through the wide calls, in the
// \\?\ form where they are too long for MAX_PATH, as the image library's own files.
#include "cli/cli_files.h"

#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/system_path.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsFolder(const std::string& path) {
    wchar_t* wide = imaging::WideSystemPath(path.c_str());
    const DWORD attributes = wide != nullptr ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
    std::free(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes one folder; 0, or the errno value of the failure (EEXIST when the name is taken).
int MakeFolder(const std::string& path) {
    wchar_t* wide = imaging::WideSystemPath(path.c_str());
    const int error = wide == nullptr ? ENOMEM : _wmkdir(wide) == 0 ? 0 : errno;
    std::free(wide);
    return error;
}

}  // namespace

// Each folder on the way is made in turn; for one that exists already, or a part of the root
// ("C:", "\\server", "\\?"), the call simply fails. On failure errno tells why the first folder
// that is still missing, below the deepest one there, could not be made: a name taken by a file
// (EEXIST) is reported as not a folder.
bool MakeFolders(const std::string& path) {
    std::vector<std::pair<size_t, int>> attempts;  // (length of the folder's name, its errno or 0)
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && (!IsSeparator(path[i]) || path[i - 1] == ':')) continue;
        attempts.emplace_back(i, MakeFolder(path.substr(0, i)));
    }
    if (IsFolder(path)) return true;
    size_t missing = 0;  // the first attempt below the deepest folder that exists
    for (size_t k = attempts.size(); k-- > 0;) {
        if (IsFolder(path.substr(0, attempts[k].first))) {
            missing = k + 1;
            break;
        }
    }
    int error = missing < attempts.size() ? attempts[missing].second : 0;
    errno = error == 0 || error == EEXIST ? ENOTDIR : error;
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
