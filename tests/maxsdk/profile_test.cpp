// The INI functions with the Windows private-profile semantics.
#include "max.h"
#include "scene.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using MaxSDK::Util::GetPrivateProfileStringW;
using MaxSDK::Util::WritePrivateProfileStringW;

class ProfileTest : public ::testing::Test {
protected:
  testsupport::TempFolder dir;
  // This uses dir, so it must stay declared after it.
  std::wstring ini = dir.wfile("vistrelexport7.ini");

  std::wstring read(const wchar_t* section, const wchar_t* key, const wchar_t* def, DWORD size = 260,
                    DWORD* count = nullptr) {
    // The buffer is filled with marks and is larger than the size passed on, so a missing end zero
    // would show up as extra marks in the returned text.
    std::wstring buf(size + 4, L'#');
    DWORD n = GetPrivateProfileStringW(section, key, def, buf.data(), size, ini.c_str());
    if (count) *count = n;
    return std::wstring(buf.c_str());
  }
  // The temporary stream closes at the end of the statement, so the next profile call sees the
  // full text.
  void writeFile(const std::string& text) { std::ofstream(dir.file("vistrelexport7.ini"), std::ios::binary) << text; }
  std::string fileText() {
    std::ifstream in(dir.file("vistrelexport7.ini"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(ProfileTest, MissingFileGivesTheDefault) {
  DWORD n = 0;
  EXPECT_EQ(read(L"Curves", L"HairAndFur", L"1", 260, &n), L"1");
  EXPECT_EQ(n, 1u);
  // A null default counts as an empty string.
  EXPECT_EQ(read(L"Curves", L"HairAndFur", nullptr, 260, &n), L"");
  EXPECT_EQ(n, 0u);
  // Trailing blanks of the default are dropped.
  EXPECT_EQ(read(L"Curves", L"HairAndFur", L"0  "), L"0");
  // Reading must not create the file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "vistrelexport7.ini"));
}

TEST_F(ProfileTest, MissingSectionOrKeyGivesTheDefault) {
  writeFile("[Curves]\r\nHairAndFur=0\r\n[Lights]\r\nSkyLights=0\r\n");
  EXPECT_EQ(read(L"Curves", L"HairAndFur", L"1"), L"0");
  EXPECT_EQ(read(L"Curves", L"GeneralCurves", L"1"), L"1");
  EXPECT_EQ(read(L"General", L"cameras", L"1"), L"1");
  // A key of another section does not count.
  EXPECT_EQ(read(L"Curves", L"SkyLights", L"x"), L"x");
}

TEST_F(ProfileTest, NamesIgnoreCaseAndValuesAreTrimmedAndUnquoted) {
  // The text begins with a UTF-8 byte order mark, which must not hide what follows. Blanks around
  // names and values are dropped, but the blank inside the quotes is kept when the quotes are
  // removed.
  writeFile("\xEF\xBB\xBF; comment\n[general]\n  Cameras =  1 \nquoted=\"a b \"\nLayers=01\n");
  EXPECT_EQ(read(L"General", L"cameras", L"0"), L"1");
  EXPECT_EQ(read(L"GENERAL", L"QUOTED", L""), L"a b ");
  // Values stay text: 01 is not turned into the number 1.
  EXPECT_EQ(read(L"General", L"Layers", L"0"), L"01");
}

TEST_F(ProfileTest, LongValuesAreCutToTheBuffer) {
  std::string value(600, 'v');
  writeFile("[S]\nK=" + value + "\n");
  DWORD n = 0;
  std::wstring got = read(L"S", L"K", L"", 260, &n);
  // A buffer of 260 holds 259 characters and the end zero, which the returned count leaves out.
  EXPECT_EQ(n, 259u);
  EXPECT_EQ(got, std::wstring(259, L'v'));
  // A size of 1 has room for the end zero alone, so the result is empty.
  got = read(L"S", L"K", L"", 1, &n);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(got, L"");
  // A default longer than the buffer is cut the same way.
  got = read(L"S", L"Missing", std::wstring(300, L'd').c_str(), 10, &n);
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(got, std::wstring(9, L'd'));
  wchar_t untouched[2] = {L'#', L'#'};
  // With size 0 nothing may be written, not even the end zero.
  EXPECT_EQ(GetPrivateProfileStringW(L"S", L"K", L"", untouched, 0, ini.c_str()), 0u);
  EXPECT_EQ(untouched[0], L'#');
}

TEST_F(ProfileTest, WritingCreatesFileSectionAndKey) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"Curves", L"HairAndFur", L"1", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Curves", L"GeneralCurves", L"0", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"General", L"cameras", L"1", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"curves", L"HAIRANDFUR", L"0", ini.c_str()));
  EXPECT_EQ(fileText(), "[Curves]\r\nHairAndFur=0\r\nGeneralCurves=0\r\n[General]\r\ncameras=1\r\n");
  EXPECT_EQ(read(L"Curves", L"HairAndFur", L"1"), L"0");
}

#ifndef _WIN32
// Edited in place, as Windows edits profiles; Wine rewrites the whole file and drops
// the blank line.
TEST_F(ProfileTest, NewKeysJoinTheirSectionBeforeBlankLines) {
  writeFile("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"z", L"3", ini.c_str()));
  EXPECT_EQ(fileText(), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
}
#endif

TEST_F(ProfileTest, NullValueDeletesTheKeyAndNullKeyTheSection) {
  writeFile("[A]\nx=1\ny=2\n[B]\nz=3\n");
  ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"x", nullptr, ini.c_str()));
  EXPECT_EQ(read(L"A", L"x", L"gone"), L"gone");
  EXPECT_EQ(read(L"A", L"y", L""), L"2");
  ASSERT_TRUE(WritePrivateProfileStringW(L"A", nullptr, nullptr, ini.c_str()));
  EXPECT_EQ(read(L"A", L"y", L"gone"), L"gone");
  EXPECT_EQ(read(L"B", L"z", L""), L"3");
}

TEST_F(ProfileTest, NullSectionOrKeyListsNames) {
  writeFile("[A]\nx=1\nyy=2\n[B]\n");
  wchar_t buf[32];
  DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 32, ini.c_str());
  EXPECT_EQ(std::wstring(buf, n + 1), std::wstring(L"A\0B\0\0", 5));
  n = GetPrivateProfileStringW(L"A", nullptr, L"", buf, 32, ini.c_str());
  EXPECT_EQ(std::wstring(buf, n + 1), std::wstring(L"x\0yy\0\0", 6));
  // Cut lists still end with two zeros.
  n = GetPrivateProfileStringW(L"A", nullptr, L"", buf, 4, ini.c_str());
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(std::wstring(buf, n + 1), std::wstring(L"x\0\0", 3));
}

#ifndef _WIN32
// A file without a byte-order mark is in the stand-in's code page, UTF-8; Windows
// writes it in the ANSI code page, which need not hold the text.
TEST_F(ProfileTest, WideTextSurvivesARoundTrip) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"Names", L"M\u00fcller", L"\u65e5\u672c", ini.c_str()));
  EXPECT_EQ(read(L"Names", L"m\u00fcller", L""), L"\u65e5\u672c");
}
#endif

#ifndef _WIN32
// Edited in place; Wine rewrites the whole file through its own decoding.
TEST_F(ProfileTest, SavingAKeyKeepsTheBytesOfEveryOtherLine) {
  // A UTF-8 byte-order mark stays at the start, before the first line as it was.
  for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(mark.empty() ? "no byte-order mark" : "UTF-8 byte-order mark");
    // Bytes that do not decode, or decode to something else, stay as they were.
    writeFile(mark + "[A]\r\nodd=\xC0\xAF\xFF\r\nk=1\r\n; \xED\xA0\x80 note\r\n[B]\r\nx=\xE4\r\n");
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"k", L"2", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"B", L"y", L"\u00e4", ini.c_str()));
    EXPECT_EQ(fileText(),
              mark + "[A]\r\nodd=\xC0\xAF\xFF\r\nk=2\r\n; \xED\xA0\x80 note\r\n[B]\r\nx=\xE4\r\ny=\xC3\xA4\r\n");
    EXPECT_EQ(read(L"A", L"k", L""), L"2");
  }
}
#endif

TEST_F(ProfileTest, WriteFailuresAreReported) {
  std::wstring inMissingFolder = dir.wpath() + L"/no/such/folder/x.ini";
  EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"k", L"v", inMissingFolder.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"k", L"v", ini.c_str()));
#ifndef _WIN32
  EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"k", L"v", L"/dev/full"));
#endif
}

// UTF-16LE bytes of ASCII text.
std::string wide(const std::string& ascii) {
  std::string out;
  // The braced list adds both bytes, where a C string would end at the zero: the letter A becomes
  // 41 00.
  for (char c : ascii) out += {c, '\0'};
  return out;
}

TEST_F(ProfileTest, Utf16FilesAreReadAndWrittenInUtf16) {
  // U+00FC is FC 00, U+65E5 U+672C are E5 65 2C 67, U+1F600 is the pair D83D DE00.
  const std::string names = wide("[Names]\r\nM") + std::string("\xFC\0", 2) + wide("ller=") + "\xE5\x65\x2C\x67" + wide("\r\n");
  writeFile("\xFF\xFE" + wide("[Curves]\r\nHairAndFur=0\r\n") + names);
  EXPECT_EQ(read(L"Curves", L"HairAndFur", L"1"), L"0");
  EXPECT_EQ(read(L"Names", L"m\u00fcller", L""), L"\u65e5\u672c");
  DWORD n = 0;
  wchar_t list[32];
  n = GetPrivateProfileStringW(nullptr, nullptr, L"", list, 32, ini.c_str());
  // The 14 characters are Curves and Names, 6 and 5 letters, with a zero after each and one to
  // close the list.
  EXPECT_EQ(std::wstring(list, n + 1), std::wstring(L"Curves\0Names\0\0", 14));

  ASSERT_TRUE(WritePrivateProfileStringW(L"Curves", L"GeneralCurves", L"1", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Names", L"Face", L"\U0001F600", ini.c_str()));
  // The file keeps its byte order mark and encoding. Each half of the pair is stored low byte
  // first, so D83D becomes 3D D8 and DE00 becomes 00 DE.
  EXPECT_EQ(fileText(), "\xFF\xFE" + wide("[Curves]\r\nHairAndFur=0\r\nGeneralCurves=1\r\n") + names + wide("Face=") +
                            std::string("\x3D\xD8\x00\xDE", 4) + wide("\r\n"));
  EXPECT_EQ(read(L"Names", L"Face", L""), L"\U0001F600");
  EXPECT_EQ(read(L"Curves", L"GeneralCurves", L"0"), L"1");
}

TEST_F(ProfileTest, LinesThatAreNotUtf8KeepTheirBytesWhenAnotherKeyIsSaved) {
  writeFile("[A]\r\nx=\xE9t\xE9\r\ny=1\r\n");  // Latin-1 "ete" with accents
  ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"y", L"2", ini.c_str()));
  // Converting the whole file to UTF-8 would have turned each E9 into C3 A9.
  EXPECT_EQ(fileText(), "[A]\r\nx=\xE9t\xE9\r\ny=2\r\n");
}

#ifndef _WIN32
// Bytes this process has read from files so far.
long long bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return -1;
}

TEST_F(ProfileTest, AFileIsReadOncePerCallNotOncePerKey) {
  namespace fs = std::filesystem;
  std::string text = "[General]\r\n";
  for (int k = 0; k < 10; ++k) text += "key" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
  // The long comment line makes the file over 100000 bytes, so one full read outweighs the small
  // reads of the counter itself.
  text += "; " + std::string(100000, '-') + "\r\n";
  const auto size = static_cast<long long>(text.size());
  writeFile(text);
  // Written long ago: a later write cannot hide behind an equal time.
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(dir.path() / "vistrelexport7.ini", longAgo);
  const long long before = bytesRead();
  ASSERT_GE(before, 0);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(read(L"General", (L"key" + std::to_wstring(k)).c_str(), L""), std::to_wstring(k));
  // Ten calls together must cost less than two full reads. Loading the file again in each call
  // would cost about ten.
  EXPECT_LT(bytesRead() - before, 2 * size);
  // A change shows in the next call: here a longer file with the time it had.
  writeFile("[General]\r\nkey0=changed\r\n" + text.substr(11));
  // The time is set back to its old value, so the change has to be noticed by something else, such
  // as the size, which grew by 14 bytes.
  fs::last_write_time(dir.path() / "vistrelexport7.ini", longAgo);
  EXPECT_EQ(read(L"General", L"key0", L""), L"changed");
}

TEST_F(ProfileTest, AnOverLargeFileCountsAsUnreadable) {
  namespace fs = std::filesystem;
  const fs::path file = dir.path() / "vistrelexport7.ini";
  // The limit is 4194304 bytes: a file of exactly that size is still read, and one byte more gives
  // the default.
  const std::uintmax_t bound = 4u << 20;
  for (std::uintmax_t size : {bound, bound + 1}) {
    // Adds the size to failure messages, as both passes run the same checks.
    SCOPED_TRACE(size);
    writeFile("[S]\r\nK=v\r\n");
    fs::resize_file(file, size);  // the rest is zeros, without taking disk space
    EXPECT_EQ(read(L"S", L"K", L"default"), size == bound ? L"v" : L"default");
    if (size > bound) {
      // Writing does not rewrite it either.
      EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"K", L"w", ini.c_str()));
      EXPECT_EQ(fs::file_size(file), size);
      // The first ten bytes are the whole original text, so the refused write has changed neither
      // the content nor the size.
      EXPECT_EQ(fileText().substr(0, 10), "[S]\r\nK=v\r\n");
    }
  }
}
#endif

}  // namespace
