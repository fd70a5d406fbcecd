// The Windows report of a file that could not be converted: a warning box owned by the panel,
// its Shift_JIS title shown as Japanese and whole, and the path shown as the user named it,
// whatever the ANSI code page.
#include "convert/warning_box.h"

#include <windows.h>

#include <cstdlib>

#include "convert/shift_jis.h"
#include "imaging/unicode.h"

// The system sizes a message box for its text and its button only: a short path leaves it too
// narrow for the long Japanese title, and the caption bar cuts the title off at its end, where
// the code stands, the one clue to what went wrong. The box's width is known only once the system
// has made it, so a hook sees every box of this thread as it is activated, and widens one that is
// narrower than its title needs (text, close button, frame, and as much again as the close
// button for the caption's margins) about its centre, never beyond the screen, its contents
// moved along so that they stay centred. A box wide enough for its title, on any code page, is
// left exactly as the system made it.

static int32_t CaptionTextWidth(HWND box) {
    wchar_t caption[kCaptionCapacity] = {};
    const int length = GetWindowTextW(box, caption, kCaptionCapacity);
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (length <= 0 || !SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return 0;
    HDC dc = GetDC(box);
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE extent = {};
    GetTextExtentPoint32W(dc, caption, length, &extent);
    SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(box, dc);
    return static_cast<int32_t>(extent.cx);
}

static void MoveChildrenRight(HWND box, int32_t distance) {
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT place = {};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&place), 2);
        SetWindowPos(child, nullptr, place.left + distance, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

static void FitBoxToCaption(HWND box) {
    const int32_t needed = CaptionTextWidth(box) + 2 * GetSystemMetrics(SM_CXSIZE) + 2 * GetSystemMetrics(SM_CXFIXEDFRAME);
    RECT window = {};
    GetWindowRect(box, &window);
    const int32_t width = window.right - window.left;
    const int32_t widest = GetSystemMetrics(SM_CXSCREEN);
    const int32_t wanted = needed < widest ? needed : widest;
    if (wanted <= width) return;
    const int32_t growth = wanted - width;
    int32_t left = window.left - growth / 2;
    if (left < 0) left = 0;
    if (left + wanted > widest) left = widest - wanted;
    SetWindowPos(box, nullptr, left, window.top, wanted, window.bottom - window.top, SWP_NOZORDER | SWP_NOACTIVATE);
    MoveChildrenRight(box, growth / 2);
}

// Each box has a hook of its own, whose handle only its own call keeps: a box opened while
// another is (from a message that the first one's loop dispatches) removes its own hook and leaves
// the first one's in place. CallNextHookEx ignores the handle it is given.
static LRESULT CALLBACK FitCaptionWhenShown(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        char className[8] = {};
        GetClassNameA(box, className, sizeof(className));
        if (lstrcmpA(className, "#32770") == 0) FitBoxToCaption(box);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void ChooseWarningBoxCall(int32_t code, const char* utf8Path, unsigned ansiCodePage, WarningBoxCall* call) {
    *call = WarningBoxCall{};
    FormatConversionErrorCaption(code, call->ansiCaption);
    call->wideText = imaging::Utf8ToWide(utf8Path);
    if (call->wideText != nullptr && ansiCodePage == kShiftJisCodePage) call->shiftJisPath = WideToShiftJis(call->wideText);
    if (call->shiftJisPath != nullptr) {
        call->ansi = true;
        call->ansiText = call->shiftJisPath;
        return;
    }
    if (call->wideText != nullptr && ShiftJisToWide(call->ansiCaption, -1, call->wideCaption, kCaptionCapacity) != 0) {
        call->ansi = false;
        return;
    }
    // As the last resort, the bytes as they are.
    call->ansi = true;
    call->ansiText = utf8Path;
}

void ReleaseWarningBoxCall(WarningBoxCall* call) {
    std::free(call->wideText);
    std::free(call->shiftJisPath);
    *call = WarningBoxCall{};
}

void ReportConversionError(void* panel, ConversionFailure failure, const char* path) {
    HWND owner = static_cast<HWND>(panel);
    WarningBoxCall call;
    ChooseWarningBoxCall(failure, path, GetACP(), &call);
    // Only this thread's boxes, and only while this one is open.
    HHOOK captionFitHook = SetWindowsHookExA(WH_CBT, FitCaptionWhenShown, nullptr, GetCurrentThreadId());
    if (call.ansi) {
        MessageBoxA(owner, call.ansiText, call.ansiCaption, MB_ICONWARNING);
    } else {
        MessageBoxW(owner, call.wideText, call.wideCaption, MB_ICONWARNING);
    }
    if (captionFitHook != nullptr) UnhookWindowsHookEx(captionFitHook);
    ReleaseWarningBoxCall(&call);
}
