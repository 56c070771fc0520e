#pragma once
// Whether two scene texts hold the same scene when one was written on Linux and one on
// Windows. Every byte must agree except that the two C libraries may round a computed
// number differently in its last place: numbers in the text and the floats of packed
// blocks agree within a few units of their last digit. Paths of the Windows form
// ("Z:/...") match their Linux form ("/..."), also in texts written in hex digits.

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {
namespace scenecompare {

// Values that are rounding residue of zero (such as cos 90 degrees) differ in all
// their digits: below the absolute bound they count as equal.
inline bool closeEnough(double a, double b, double relative, double absolute) {
  if (a == b) return true;
  const double scale = std::fmax(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) <= relative * scale || std::fabs(a - b) <= absolute;
}

inline std::string text(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", v);
  return buffer;
}

inline bool isNumberStart(const std::string& s, size_t i) {
  return i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '.');
}

struct Walk {
  const std::string& a;
  const std::string& b;
  size_t i = 0, j = 0;
  int line = 1;

  std::string difference;

  bool fail(const std::string& what) {
    difference = "line " + std::to_string(line) + ": " + what + "\n  A: " + a.substr(i, 60) + "\n  B: " + b.substr(j, 60);
    return false;
  }

  bool packedBlock() {
    // 01 02 03, the kind letter, the little-endian count, the values.
    if (a.size() - i < 8 || b.size() - j < 8 || a.compare(i, 8, b, j, 8) != 0) return fail("block heads differ");
    const char kind = a[i + 3];
    uint32_t count = 0;
    std::memcpy(&count, a.data() + i + 4, 4);
    const size_t size = kind == 'r' ? 8 : 4;
    const uint64_t bytes = uint64_t(count) * size;
    i += 8, j += 8;
    if (a.size() - i < bytes || b.size() - j < bytes) return fail("block cut short");
    for (uint32_t k = 0; k < count; ++k) {
      const bool same = std::memcmp(a.data() + i + k * size, b.data() + j + k * size, size) == 0;
      if (same) continue;
      if (kind == 'f' || kind == 'c') {
        float x, y;
        std::memcpy(&x, a.data() + i + k * size, 4);
        std::memcpy(&y, b.data() + j + k * size, 4);
        if (closeEnough(x, y, 1e-5, 1e-6)) continue;
        return fail("float " + std::to_string(k) + " of a block: " + text(x) + " and " + text(y));
      }
      if (kind == 'r') {
        double x, y;
        std::memcpy(&x, a.data() + i + k * size, 8);
        std::memcpy(&y, b.data() + j + k * size, 8);
        if (closeEnough(x, y, 1e-12, 1e-12)) continue;
      }
      return fail("value " + std::to_string(k) + " of a block of kind " + std::string(1, kind));
    }
    i += bytes, j += bytes;
    return true;
  }

  bool run() {
    while (i < a.size() && j < b.size()) {
      if (a.compare(i, 3, "\x01\x02\x03") == 0) {
        if (!packedBlock()) return false;
        continue;
      }
      // A Windows path where the other has the same path of Linux.
      if (a[i] == '"' && b[j] == '"' && b.compare(j + 1, 3, "Z:/") == 0 && a.compare(i + 1, 1, "/") == 0) {
        ++i, j += 3;
        continue;
      }
      // The same in a text written in hex digits ("xX" and its bytes), as a text with
      // bytes beyond ASCII is: "Z:/" is 5a 3a 2f.
      if (a.compare(i, 4, "xX2f") == 0 && b.compare(j, 8, "xX5a3a2f") == 0) {
        i += 2, j += 6;
        continue;
      }
      const bool numberHere = isNumberStart(a, i) && isNumberStart(b, j) &&
                              (i == 0 || (!std::isalnum(static_cast<unsigned char>(a[i - 1])) && a[i - 1] != '_'));
      if (numberHere) {
        char* endA = nullptr;
        char* endB = nullptr;
        const double x = std::strtod(a.c_str() + i, &endA);
        const double y = std::strtod(b.c_str() + j, &endB);
        const size_t lengthA = static_cast<size_t>(endA - (a.c_str() + i)), lengthB = static_cast<size_t>(endB - (b.c_str() + j));
        if (lengthA > 0 && lengthB > 0) {
          // Six significant digits in the text: a difference in the last one or two.
          if (!closeEnough(x, y, 5e-5, 1e-12)) return fail("numbers differ");
          i += lengthA, j += lengthB;
          continue;
        }
      }
      if (a[i] != b[j]) return fail("texts differ");
      if (a[i] == '\n') ++line;
      ++i, ++j;
    }
    if (i != a.size() || j != b.size()) return fail("one file is longer");
    return true;
  }
};

}  // namespace scenecompare

// Empty when a (Linux) and b (Windows) agree, else where and how they first differ.
inline std::string sceneDifference(const std::string& a, const std::string& b) {
  scenecompare::Walk walk{a, b, 0, 0, 1, {}};
  return walk.run() ? std::string() : walk.difference;
}

}  // namespace testsupport
