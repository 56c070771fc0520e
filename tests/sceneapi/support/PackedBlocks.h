#pragma once
// Test support: the bytes of packed array blocks, for byte-exact expectations.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Head of a packed block: 01 02 03, the kind letter, the little-endian count.
inline std::string blockHead(char kind, uint32_t count) {
    std::string s("\x01\x02\x03", 3);
    s.push_back(kind);
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
    return s;
}

template <typename T>
std::string rawBytes(const std::vector<T>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// "[ ", a whole packed block of the values, "] ".
inline std::string packed(const std::vector<float>& values, char kind = 'c') {
    return "[ " + blockHead(kind, static_cast<uint32_t>(values.size())) + rawBytes(values) + "] ";
}
inline std::string packed(const std::vector<uint32_t>& values) {
    return "[ " + blockHead('i', static_cast<uint32_t>(values.size())) + rawBytes(values) + "] ";
}

}  // namespace testsupport
