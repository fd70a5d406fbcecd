// UTF-8 and UTF-16 texts turned into each other by Windows itself, for the Windows tests that
// check the program's own conversions against the system's.
#pragma once

#include <windows.h>

#include <string>

namespace wide_text {

inline std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], int(wide.size()));
    wide.resize(size_t(units > 0 ? units - 1 : 0));
    return wide;
}

inline std::string Utf8(const std::wstring& wide) {
    std::string bytes(wide.size() * 4 + 1, '\0');
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &bytes[0], int(bytes.size()), nullptr, nullptr);
    bytes.resize(size_t(length > 0 ? length - 1 : 0));
    return bytes;
}

}  // namespace wide_text
