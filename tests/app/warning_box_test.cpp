// The warning box of a file that could not be converted: which call shows it and with which
// texts, at code page 932 and at others; and its widening hook, which must not outlive its box
// when boxes are opened one inside another.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/panel_state.h"
#include "convert/shift_jis.h"
#include "convert/warning_box.h"
#include "tests/app/panel_test_support.h"

namespace {

// "このファイルは変換できませんでした(code:" in Shift_JIS, as the title's bytes must be.
const std::string kShiftJisTitle =
    "\x82\xB1\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCD\x95\xCF\x8A\xB7\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"
    "\x82\xC5\x82\xB5\x82\xBD(code:";
const std::wstring kWideTitle = L"\u3053\u306e\u30d5\u30a1\u30a4\u30eb\u306f\u5909\u63db\u3067\u304d\u307e\u305b"
                                L"\u3093\u3067\u3057\u305f(code:";

struct CallCase {
    const char* name;
    unsigned codePage;
    std::string path;          // UTF-8, as the conversion job passes it
    bool ansi;
    std::string ansiText;      // for MessageBoxA: the bytes
    std::wstring wideText;     // for MessageBoxW
};

// The Shift_JIS bytes are those of the JIS tables (写 8E CA, 真 90 5E, 日 93 FA, 本 96 7B, 語 8C EA).
const CallCase kCallCases[] = {
    {"Shift_JIS system, Japanese name", kShiftJisCodePage, "C:\\\xE5\x86\x99\xE7\x9C\x9F\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.png", true,
     "C:\\\x8E\xCA\x90\x5E\\\x93\xFA\x96\x7B\x8C\xEA.png", L""},
    {"Shift_JIS system, ASCII name", kShiftJisCodePage, "D:\\a\\photo.png", true, "D:\\a\\photo.png", L""},
    {"Shift_JIS system, accented name", kShiftJisCodePage, "C:\\\xC3\xBC" "ber.png", false, "", L"C:\\\u00fcber.png"},
    {"Shift_JIS system, emoji", kShiftJisCodePage, "C:\\\xF0\x9F\x98\x80.png", false, "", L"C:\\\U0001F600.png"},
    {"Shift_JIS system, Korean name", kShiftJisCodePage, "C:\\\xED\x95\x9C.png", false, "", L"C:\\\ud55c.png"},
    {"Western system, Japanese name", 1252, "C:\\\xE6\x97\xA5.png", false, "", L"C:\\\u65e5.png"},
    {"Western system, ASCII name", 1252, "D:\\a\\photo.png", false, "", L"D:\\a\\photo.png"},
    {"Shift_JIS system, not UTF-8", kShiftJisCodePage, "C:\\\xFF.png", true, "C:\\\xFF.png", L""},
    {"Western system, not UTF-8", 1252, "C:\\\xFF.png", true, "C:\\\xFF.png", L""},
};

TEST(WarningBoxCallTest, AtCodePage932ANameShiftJisHoldsGoesToTheAnsiCallElseTheWideOne) {
    for (const CallCase& c : kCallCases) {
        SCOPED_TRACE(c.name);
        WarningBoxCall call;
        ChooseWarningBoxCall(7, c.path.c_str(), c.codePage, &call);
        EXPECT_EQ(call.ansi, c.ansi);
        if (call.ansi && c.ansi) {
            EXPECT_EQ(std::string(call.ansiText), c.ansiText);
            EXPECT_EQ(std::string(call.ansiCaption), kShiftJisTitle + "7)");
        }
        if (!call.ansi && !c.ansi) {
            EXPECT_EQ(std::wstring(call.wideText), c.wideText);
            EXPECT_EQ(std::wstring(call.wideCaption), kWideTitle + L"7)");
        }
        ReleaseWarningBoxCall(&call);
    }
}

// The width the system gives a box with a short text and the long title, no hook of ours present.
LONG PlainBoxWidth() {
    capturedBoxes.clear();
    MessageBoxW(panelWindow, L"x", (kWideTitle + L"0)").c_str(), MB_ICONWARNING);
    return capturedBoxes.size() == 1 ? capturedBoxes[0].window.right - capturedBoxes[0].window.left : -1;
}

// A drop that reaches the panel while a box is open is handled inside that box's loop: its file
// fails, and its box opens inside the first. The capture answers each box as it shows.
TEST(WarningBoxNestingTest, ABoxInsideAnotherLeavesNoHookBehind) {
    ASSERT_NE(CreateTestPanel(), nullptr);
    MessageBoxCapture capture;
    const LONG plain = PlainBoxWidth();
    ASSERT_GT(plain, 0);
    failingPaths = {{"C:\\inner.png", kLoadFailed}};
    capturedBoxes.clear();
    PostMessageA(panelWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({"C:\\inner.png"})), 0);
    ReportConversionError(panelWindow, ConversionFailure(kFirstCopyFailed + 1), "C:\\outer.png");
    DrainThreadMessages();
    failingPaths.clear();
    ASSERT_EQ(capturedBoxes.size(), 2u);
    EXPECT_EQ(capturedBoxes[0].text, L"C:\\outer.png");
    EXPECT_EQ(capturedBoxes[1].text, L"C:\\inner.png");
    // Both were widened for their titles; a box shown afterwards, by anyone, is not.
    for (const CapturedBox& box : capturedBoxes) EXPECT_GT(box.window.right - box.window.left, plain);
    EXPECT_EQ(PlainBoxWidth(), plain);
    DestroyTestPanel();
}

}  // namespace
