// A test tool that reads the warning box of a running wobzy.exe from outside, as a screen reader
// would: it finds the dialog-class window owned by the panel and prints its title and its text
// as two UTF-8 lines. Exit status 1 while there is no such box. With --ansi-code-page it prints
// the ANSI code page that Wine gives programs started as it was, instead.
#include <windows.h>

#include <string>

static HWND foundBox;

static BOOL CALLBACK FindBoxOwnedByThePanel(HWND window, LPARAM) {
    char className[32] = {};
    GetClassNameA(window, className, sizeof(className));
    HWND owner = GetWindow(window, GW_OWNER);
    char ownerClass[32] = {};
    if (owner != nullptr) GetClassNameA(owner, ownerClass, sizeof(ownerClass));
    if (lstrcmpA(className, "#32770") == 0 && lstrcmpA(ownerClass, "WobzyClass") == 0 && IsWindowVisible(window)) {
        foundBox = window;
        return FALSE;
    }
    return TRUE;
}

static std::string Utf8Text(HWND window) {
    wchar_t text[2048] = {};
    const int length = GetWindowTextW(window, text, 2048);
    std::string utf8(static_cast<size_t>(length) * 4 + 1, '\0');
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, &utf8[0], int(utf8.size()), nullptr, nullptr);
    utf8.resize(static_cast<size_t>(bytes > 0 ? bytes : 0));
    return utf8;
}

static void Print(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
}

int main(int argc, char** argv) {
    if (argc > 1 && lstrcmpA(argv[1], "--ansi-code-page") == 0) {
        Print(std::to_string(GetACP()) + "\n");
        return 0;
    }
    EnumWindows(FindBoxOwnedByThePanel, 0);
    if (foundBox == nullptr) return 1;
    Print(Utf8Text(foundBox) + "\n" + Utf8Text(GetDlgItem(foundBox, 0xFFFF)) + "\n");
    return 0;
}
