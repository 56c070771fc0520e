/*
 * Converts text between UTF-8 and wide strings through the Windows API, and repairs 8-bit text of
 * uncertain encoding by hand. Both API conversions call the system twice, first to measure and
 * then to fill, and return an empty string on failure. The repair needs no system call and never
 * rejects input.
 */
#include "TextConversion.h"

#include <windows.h>

#include <climits>

namespace orv {

std::wstring utf8ToWide(const std::string& text) {
    // The system's strict decoder; a text beyond its size limit converts to nothing.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::wstring();
    const int size = static_cast<int>(text.size());
    // The explicit length keeps embedded NULs and leaves no terminator in the count.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(units), L'\0');
    const int written = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), units);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::string wideToUtf8(const std::wstring& text) {
    // The system's encoder, which writes U+FFFD for a lone surrogate.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::string();
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::string utf8OrLatin1(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        // Length 0 marks a byte that cannot lead a sequence: a stray continuation byte, C0 or C1
        // (overlong only), or F5 and above.
        size_t length = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        if (length > 1) {
            // Continuation bytes, and no overlong form, surrogate or code beyond U+10FFFF.
            bool ok = i + length <= n;
            for (size_t k = 1; ok && k < length; ++k) ok = (p[i + k] & 0xC0) == 0x80;
            // E0 80 would re-encode a code below U+0800; ED A0 would start the surrogates at
            // U+D800.
            if (ok && length == 3) ok = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
            if (ok && length == 4) ok = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90);
            if (!ok) length = 0;
        }
        if (length == 0) {
            // Latin-1 E9 becomes C3 A9. Only this one byte is consumed, so the bytes after it are
            // tested afresh as possible leads.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace orv
