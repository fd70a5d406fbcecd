// The report of a file that could not be converted: a warning box owned by the panel, titled
// "このファイルは変換できませんでした(code:N)" and naming the file.
#pragma once

#include <cstdint>

#include "convert/conversion_job.h"

// "このファイルは変換できませんでした(code:" in Shift_JIS, 40 bytes.
extern const char kConversionErrorTitle[];

// Writes the box title for `code` into `out` (at least kCaptionCapacity bytes), NUL-terminated.
constexpr int kCaptionCapacity = 64;
void FormatConversionErrorCaption(int32_t code, char* out);

#ifdef _WIN32
// How the box is shown for a path: which of the two calls, and the texts it gets.
struct WarningBoxCall {
    bool ansi;                                  // MessageBoxA with the two below; else MessageBoxW
    const char* ansiText;                       // the path as bytes of the ANSI code page
    char ansiCaption[kCaptionCapacity];         // the title's Shift_JIS bytes
    wchar_t* wideText;                          // the path in UTF-16
    wchar_t wideCaption[kCaptionCapacity];      // the title in UTF-16
    char* shiftJisPath;                         // the storage behind ansiText, when it was converted
};

// Chooses the call for the box of `utf8Path` with the failure's code on a system whose ANSI code
// page is `ansiCodePage`. On a Shift_JIS system (932) a path that Shift_JIS can hold gets
// MessageBoxA with its Shift_JIS bytes and the Shift_JIS title, as the program always did there;
// elsewhere, and for a name with a character Shift_JIS lacks, MessageBoxW with both texts in
// UTF-16, so that the box names the file as it is named. A path that is not UTF-8 (or no memory)
// gets MessageBoxA with its bytes as they are. Release the result with ReleaseWarningBoxCall.
void ChooseWarningBoxCall(int32_t code, const char* utf8Path, unsigned ansiCodePage, WarningBoxCall* call);
void ReleaseWarningBoxCall(WarningBoxCall* call);

// Shows the warning box for `path` with the failure's code, owned by `panel` (the panel's HWND,
// passed as the conversion host's context); returns when the user has closed it.
void ReportConversionError(void* panel, ConversionFailure failure, const char* path);
#endif
