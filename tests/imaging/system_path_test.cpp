// The paths the Windows file calls get (SystemPathOf, WideSystemPath): as given while the full
// path fits MAX_PATH, the \\?\ form of the full path beyond, separators of a path already in that
// form normalised; and the whole-or-nothing writer saving into folders named in that form, its
// temporary files hidden.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/atomic_file.h"
#include "imaging/imaging.h"
#include "imaging/system_path.h"
#include "tests/support/wide_text.h"

namespace {

using wide_text::Utf8;
using wide_text::Wide;

std::wstring Taken(wchar_t* path) {
    std::wstring result = path != nullptr ? path : L"(null)";
    std::free(path);
    return result;
}

std::wstring SystemPath(const std::wstring& path) { return Taken(imaging::SystemPathOf(path.c_str())); }

const std::wstring kLong(150, L'l');  // one folder name; two of them make a path over MAX_PATH
const std::wstring kPrefix = L"\\\\?\\";

// The names of a folder, "." and ".." left out, sorted; read through the long form.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(SystemPath(folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of its own under the temporary folder, with a folder inside whose path is about 200
// characters long as the current folder: a relative name of 100 characters has a full path over
// MAX_PATH there. Everything made is removed afterwards, the current folder restored.
class SystemPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        base_ = std::wstring(temp) + L"wobzy-paths-" + std::to_wstring(GetCurrentProcessId());
        deep_ = base_ + L"\\" + std::wstring(200 - base_.size() - 1, L'd');
        ASSERT_TRUE(MakeFolder(base_));
        ASSERT_TRUE(MakeFolder(deep_));
        GetCurrentDirectoryW(MAX_PATH, previous_);
        ASSERT_TRUE(SetCurrentDirectoryW(deep_.c_str()));
        wchar_t current[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, current);
        current_ = current;
        ASSERT_EQ(current_.size(), 200u);
    }
    void TearDown() override {
        SetCurrentDirectoryW(previous_);
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
            for (const std::wstring& name : NamesIn(*folder)) DeleteFileW(SystemPath(*folder + L"\\" + name).c_str());
            RemoveDirectoryW(SystemPath(*folder).c_str());
        }
    }
    bool MakeFolder(const std::wstring& folder) {
        if (!CreateDirectoryW(SystemPath(folder).c_str(), nullptr)) return false;
        made_.push_back(folder);
        return true;
    }
    std::wstring base_, deep_, current_;
    std::vector<std::wstring> made_;
    wchar_t previous_[MAX_PATH] = {};
};

struct PathCase {
    const char* name;
    std::wstring given;
    std::wstring expected;
};

TEST_F(SystemPathTest, LongFormExactlyWhereTheFullPathIsTooLongForMaxPath) {
    const std::wstring drive = current_.substr(0, 2);  // the current folder's "C:"
    const std::wstring parent = current_.substr(0, current_.rfind(L'\\'));
    const std::wstring relative(100, L'r');
    const PathCase cases[] = {
        {"drive letter, short", L"C:\\pics\\cat.jpg", L"C:\\pics\\cat.jpg"},
        {"drive letter, long", L"C:\\" + kLong + L"\\" + kLong + L".png", kPrefix + L"C:\\" + kLong + L"\\" + kLong + L".png"},
        {"258 characters stay", L"C:\\" + std::wstring(255, L'a'), L"C:\\" + std::wstring(255, L'a')},
        {"259 characters are too many", L"C:\\" + std::wstring(256, L'a'), kPrefix + L"C:\\" + std::wstring(256, L'a')},
        {"forward slashes, short", L"C:/pics/cat.jpg", L"C:/pics/cat.jpg"},
        {"forward slashes, long", L"C:/" + kLong + L"/" + kLong, kPrefix + L"C:\\" + kLong + L"\\" + kLong},
        {"dot dot, long", L"C:\\" + kLong + L"\\x\\..\\.\\" + kLong, kPrefix + L"C:\\" + kLong + L"\\" + kLong},
        {"UNC, short", L"\\\\server\\share\\a.png", L"\\\\server\\share\\a.png"},
        {"UNC, long", L"\\\\server\\share\\" + kLong + L"\\" + kLong, kPrefix + L"UNC\\server\\share\\" + kLong + L"\\" + kLong},
        {"UNC with forward slashes, long", L"//server/share/" + kLong + L"/" + kLong,
         kPrefix + L"UNC\\server\\share\\" + kLong + L"\\" + kLong},
        {"relative, full path short", L"a.png", L"a.png"},
        {"relative and short, full path long", relative, kPrefix + current_ + L"\\" + relative},
        {"relative with dot dot, full path long", L"..\\" + std::wstring(240, L'r'),
         kPrefix + parent + L"\\" + std::wstring(240, L'r')},
        {"rooted on the current drive, long", L"\\" + kLong + L"\\" + kLong, kPrefix + drive + L"\\" + kLong + L"\\" + kLong},
        {"already long form, short, joined with /", L"\\\\?\\C:\\pics/cat.jpg", L"\\\\?\\C:\\pics\\cat.jpg"},
        {"already long form, root joined with /", L"\\\\?\\C:\\/cat.jpg", L"\\\\?\\C:\\cat.jpg"},
        {"already long form, UNC", L"\\\\?\\UNC\\server\\share//a.png", L"\\\\?\\UNC\\server\\share\\a.png"},
        {"already long form, long", L"\\\\?\\C:\\" + kLong + L"/" + kLong, kPrefix + L"C:\\" + kLong + L"\\" + kLong},
        {"device path, short", L"\\\\.\\COM1", L"\\\\.\\COM1"},
        {"device path to a file, short", L"\\\\.\\C:\\pics\\cat.jpg", L"\\\\.\\C:\\pics\\cat.jpg"},
        {"device path, long", L"\\\\.\\C:\\" + kLong + L"\\" + kLong, kPrefix + L"C:\\" + kLong + L"\\" + kLong},
        {"device path with forward slashes, long", L"//./C:/" + kLong + L"/" + kLong,
         kPrefix + L"C:\\" + kLong + L"\\" + kLong},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8(SystemPath(c.given)), Utf8(c.expected));
    }
}

TEST_F(SystemPathTest, Utf8PathsTakeTheSameFormAndInvalidOnesNone) {
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
    const std::string longName = "C:\\" + Utf8(kLong) + "\\" + japanese + Utf8(kLong) + ".png";
    EXPECT_EQ(Taken(imaging::WideSystemPath(longName.c_str())), kPrefix + Wide(longName));
    EXPECT_EQ(Taken(imaging::WideSystemPath(("C:\\" + japanese + ".png").c_str())), Wide("C:\\" + japanese + ".png"));
    EXPECT_EQ(imaging::WideSystemPath("C:\\\xFF.png"), nullptr);
}

std::string ReadAll(const std::wstring& path) {
    HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    char bytes[256];
    DWORD read = 0;
    ReadFile(file, bytes, sizeof bytes, &read, nullptr);
    CloseHandle(file);
    return std::string(bytes, read);
}

bool WriteAll(const std::wstring& path, const std::string& text, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
    return written == text.size();
}

// The writer joins names to the target's folder with '/' and lists it as "folder/*": a target
// given in the \\?\ form, short or long, is saved, and the stale temporary file of an ended
// writer in its folder is found and removed, as for a target given without the prefix.
TEST_F(SystemPathTest, SavesIntoAFolderGivenInTheLongForm) {
    const std::wstring longFolder = deep_ + L"\\" + kLong;
    ASSERT_TRUE(MakeFolder(longFolder));
    const struct {
        const char* name;
        std::wstring folder;  // where the file lands
        std::wstring target;  // as the writer is given it
    } cases[] = {
        {"short, long form", base_, kPrefix + base_ + L"\\out.gif"},
        {"long, long form", longFolder, kPrefix + longFolder + L"\\out.gif"},
        {"long, forward slashes", longFolder, longFolder + L"/out.gif"},
        {"long, relative", longFolder, kLong + L"\\out.gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteAll(c.folder + L"\\.wobzy-999999996-1.tmp", "left by a writer that was killed"));
        imaging::detail::PendingFile file;
        ASSERT_TRUE(imaging::detail::BeginFile(Utf8(c.target).c_str(), &file));
        const std::string text = std::string("saved as ") + c.name;
        ASSERT_TRUE(imaging::detail::WriteToFile(&file, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        ASSERT_TRUE(imaging::detail::CommitFile(&file));
        EXPECT_EQ(ReadAll(c.folder + L"\\out.gif"), text);
        // Beside the file only what the test made there: the base holds the deep folder.
        std::vector<std::wstring> expected = {L"out.gif"};
        if (c.folder == base_) expected.insert(expected.begin(), deep_.substr(base_.size() + 1));
        EXPECT_EQ(NamesIn(c.folder), expected);
        DeleteFileW(SystemPath(c.folder + L"\\out.gif").c_str());
    }
}

// A named pipe is no picture, and reading one may never end: refused at once, with its reason.
TEST_F(SystemPathTest, NamedPipeIsRefusedAsNotAFile) {
    const std::wstring name = L"\\\\.\\pipe\\wobzy-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    uint64_t bytes = 0;
    std::FILE* file = imaging::detail::OpenPictureFile(Utf8(name).c_str(), &bytes);
    EXPECT_EQ(file, nullptr);
    if (file != nullptr) std::fclose(file);
    EXPECT_EQ(imaging::LastFailure().failure, imaging::Failure::kNotAFile);
    CloseHandle(pipe);
}

bool IsHidden(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// A temporary file is hidden while it is written, so that one a crash leaves is out of the user's
// way; the saved file is not, and a hidden leftover of an ended writer goes with the next save.
TEST_F(SystemPathTest, TemporaryFilesAreHiddenAndTheSavedFileIsNot) {
    ASSERT_TRUE(WriteAll(base_ + L"\\.wobzy-999999996-2.tmp", "left by a crash", FILE_ATTRIBUTE_HIDDEN));
    imaging::detail::PendingFile file;
    ASSERT_TRUE(imaging::detail::BeginFile(Utf8(base_ + L"\\out.gif").c_str(), &file));
    ASSERT_FALSE(file.tempPath.empty());
    EXPECT_TRUE(IsHidden(Wide(file.tempPath)));
    const std::string text = "GIF89a";
    ASSERT_TRUE(imaging::detail::WriteToFile(&file, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(imaging::detail::CommitFile(&file));
    EXPECT_EQ(ReadAll(base_ + L"\\out.gif"), text);
    EXPECT_FALSE(IsHidden(base_ + L"\\out.gif"));
    EXPECT_EQ(NamesIn(base_), (std::vector<std::wstring>{deep_.substr(base_.size() + 1), L"out.gif"}));
}

}  // namespace
