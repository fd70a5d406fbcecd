// The command line's file operations on POSIX systems, where a name is bytes.
#include "cli/cli_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool MakeFolders(const std::string& path) {
    int firstError = 0;  // of a folder that could not be made, other than one that exists
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (mkdir(path.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST && firstError == 0) firstError = errno;
    }
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST && firstError == 0) firstError = errno;
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (firstError != 0) errno = firstError;
    return false;
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void UseBinaryStandardStreams() {}

const char* FileNameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}
