// UTF-8 to UTF-16 and back, as Windows converts.
#include <windows.h>
#ifndef _WIN32
#include <win32_standin.h>
#endif

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies unit by unit and never joins surrogates, so a pair stays two elements even where wchar_t
// is 32 bits wide.
std::wstring wide(const std::u16string& units) { return std::wstring(units.begin(), units.end()); }

// UTF-16 units as Windows gives them: a malformed sequence becomes U+FFFD for each
// maximal part that could begin a well-formed one, and a byte that cannot begin
// or continue any sequence on its own.
TEST(Text, Utf8DecodesStrictly) {
    const struct {
        const char* what;
        // A bare literal ends at its first zero byte. The overlong zero case passes its length: 3
        // letters, C0, 80 and t make 6.
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"ASCII and two bytes", "a\xC3\xA4", u"a\u00E4"},
        {"four bytes as a surrogate pair", "\xF0\x9F\x8E\xAC", {0xD83C, 0xDFAC}},
        {"largest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"overlong slash", "ov\xC0\xAFx", u"ov\uFFFD\uFFFDx"},
        {"overlong zero", std::string("nul\xC0\x80t", 6), u"nul\uFFFD\uFFFDt"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes of zeros", "\xE0\x80\x80", u"\uFFFD\uFFFD"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"lead bytes F5 to FF", "\xF5\xFF", u"\uFFFD\uFFFD"},
        {"lone continuation", "\x80z", u"\uFFFDz"},
        {"cut sequence", "\xE4\xB8x\xE4", u"\uFFFDx\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int size = static_cast<int>(c.bytes.size());
        // With no buffer and size 0 the call only counts the units needed. "Cut sequence" needs 3:
        // E4 B8 is one maximal part and gives one U+FFFD, then x, then U+FFFD for the final E4.
        const int units = MultiByteToWideChar(CP_UTF8, 0, c.bytes.data(), size, nullptr, 0);
        // An assertion, not an expectation, because the buffer below is sized by this count.
        ASSERT_EQ(units, static_cast<int>(c.units.size()));
        // The filler makes a unit that was counted but not written show up in the comparison.
        std::wstring out(static_cast<size_t>(units), L'#');
        ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.bytes.data(), size, out.data(), units), units);
        EXPECT_EQ(std::u16string(out.begin(), out.end()), c.units);
#ifndef _WIN32
        // The stand-in's own decoding agrees, one code point per wide character.
        std::u16string again;
        // Where wchar_t holds a whole code point, one above U+FFFF must be split again before it
        // can be compared with the expected units.
        for (wchar_t w : win32standin::fromUtf8(c.bytes))
            if (w >= 0x10000) {
                // U+1F3AC less 0x10000 is 0xF3AC. Its upper bits, 0x3C, give D83C and its low ten
                // bits, 0x3AC, give DFAC.
                again += static_cast<char16_t>(0xD800 + ((w - 0x10000) >> 10));
                again += static_cast<char16_t>(0xDC00 + ((w - 0x10000) & 0x3FF));
            } else {
                again += static_cast<char16_t>(w);
            }
        EXPECT_EQ(again, c.units);
#endif
    }
}

TEST(Text, Utf8SizesFlagsAndFailures) {
    wchar_t out[8] = {};
    // -1 takes the zero along.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, out, 8), 3);
    EXPECT_EQ(std::wstring(out), L"ab");
    // Three units do not fit in two: the result is 0, not the number that would fit. The error
    // code is read at once, before another call can replace it.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, out, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The flag turns replacement into failure. Without it C0 AF would give two U+FFFD.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC0\xAF", 3, out, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // The same flag lets well-formed input through: three bytes, two units.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3\xA4", 3, out, 8), 2);
    // A length of 0 is an error, not an empty conversion; only -1 asks for the terminator to be
    // found.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", 0, out, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
#ifndef _WIN32
    // The stand-in knows no code page but UTF-8.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, out, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
#endif
}

// UTF-8 bytes as Windows writes them: a surrogate without its partner becomes U+FFFD.
TEST(Text, WideEncodesAsUtf8) {
    const struct {
        const char* what;
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {"ASCII and two bytes", u"a\u00E4", "a\xC3\xA4"},
        {"three bytes", u"\u20AC\u65E5", "\xE2\x82\xAC\xE6\x97\xA5"},
        {"surrogate pair", {0xD83C, 0xDFAC}, "\xF0\x9F\x8E\xAC"},
        {"lone high surrogate", {0xD800, u'x'}, "\xEF\xBF\xBDx"},
        {"lone low surrogate", {u'x', 0xDC00}, "x\xEF\xBF\xBD"},
        {"pair the wrong way round", {0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring text = wide(c.units);
        const int size = static_cast<int>(text.size());
        // The sizing pass again, now in bytes: a surrogate pair counts 4, a lone surrogate 3 for
        // its U+FFFD.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(bytes, static_cast<int>(c.bytes.size()));
        std::string out(static_cast<size_t>(bytes), '#');
        ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr), bytes);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(Text, WideSizesFlagsAndFailures) {
    char out[8] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ab", -1, out, 8, nullptr, nullptr), 3);
    EXPECT_STREQ(out, "ab");
    // Each letter takes two bytes, so four are needed. The call fails although the first would
    // fit.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00E4\u00E4", 2, out, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The high surrogate ends the text, so no partner can follow it.
    const std::wstring lone = wide({u'a', 0xD800});
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.data(), 2, out, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 0, out, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
#ifndef _WIN32
    // UTF-8 has no default character: Windows refuses one (Wine takes it and ignores it).
    BOOL usedDefault = FALSE;
    // The default character and the flag pointer are passed one at a time, so each must be refused
    // by itself.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 8, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 8, nullptr, &usedDefault), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
#endif
}

}  // namespace
