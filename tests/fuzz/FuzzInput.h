#pragma once
// Reads the fuzzer's bytes as a sequence of small values.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzing {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    float f32() {
        const uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    double f64() { return f32(); }
    // A text of up to max bytes, its length first.
    std::string text(size_t max = 64) {
        const size_t n = std::min<size_t>(byte() % (max + 1), size_ - std::min(at_, size_));
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        // Texts reach the library as C strings.
        for (char& c : s)
            if (c == '\0') c = '0';
        return s;
    }
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(data_ + std::min(at_, size_)), size_ - std::min(at_, size_));
        at_ = size_;
        return s;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace fuzzing
