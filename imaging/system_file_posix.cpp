// The writer's file operations on POSIX systems.
#include "imaging/system_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace imaging::detail {

int CurrentProcessId() { return int(getpid()); }

bool IsPathSeparator(char c) { return c == '/'; }

size_t FileNameUnits(const char* name) { return std::strlen(name); }

int64_t StreamPosition(std::FILE* stream) { return int64_t(ftello(stream)); }

// The offset is cast to off_t, so offsets past 2 GiB need a 64-bit off_t.
bool SeekStream(std::FILE* stream, int64_t offset, int whence) { return fseeko(stream, off_t(offset), whence) == 0; }

// O_EXCL makes open fail with EEXIST instead of reusing a taken name; O_CLOEXEC keeps the
// descriptor out of programs this process starts.
int CreateNewFile(const char* path) { return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

// When fdopen fails the descriptor stays open, and the caller must close it.
std::FILE* StreamOf(int descriptor) { return fdopen(descriptor, "wb"); }
void CloseDescriptor(int descriptor) { close(descriptor); }
// fsync reaches only bytes already handed to the system, so the stream must be flushed first.
bool SyncToDisk(std::FILE* stream) { return fsync(fileno(stream)) == 0; }
bool RenameOver(const char* from, const char* to) { return std::rename(from, to) == 0; }
void DeleteTemporary(const char* path) { unlink(path); }

int CreateUnnamedFile(const char* folder) {
#ifdef O_TMPFILE
    return open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Without privileges a descriptor is linked through its /proc entry.
bool NameUnnamedFile(std::FILE* stream, const char* path) {
    // For descriptor 5 this gives "/proc/self/fd/5".
    const std::string self = "/proc/self/fd/" + std::to_string(fileno(stream));
    // AT_SYMLINK_FOLLOW links the file that the /proc entry points to, not the entry itself. An
    // existing `path` is never replaced.
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

// Signal 0 only probes. EPERM means the process exists under another user, so it counts as
// running. An id of 0 or less would address a process group, so it is refused.
bool ProcessGone(int processId) { return processId > 0 && kill(pid_t(processId), 0) != 0 && errno == ESRCH; }

void ForEachEntry(const char* folder, void (*visit)(void* context, const char* name), void* context) {
    DIR* entries = opendir(folder);
    if (entries == nullptr) return;
    while (const dirent* entry = readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) visit(context, entry->d_name);
    }
    closedir(entries);
}

}  // namespace imaging::detail
