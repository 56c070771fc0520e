// Numbers in matrices, vectors and text lists read exactly as printf writes them: the
// expected text is built here number by number with snprintf, the slow way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "CapturedScene.h"

using testsupport::CapturedWriter;

namespace {

// The text is cut at 511 characters. The widest values the tests pass stay far below that:
// "%16.16f" is used only on magnitudes under 3e38, which take 39 digits, a point, 16 decimals and
// perhaps a sign. A float argument is promoted to double without changing its value.
std::string printed(const char* format, double v) {
    char text[512];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string printedInt(int32_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

// Floats of every kind: signed zeros, subnormals, the extremes, infinities, NaNs of both
// signs, values at the edges of %g's switch to exponents and of its rounding, and a
// reproducible spread of raw bit patterns.
// Values of reproducible random bit patterns, of every kind the type holds.
template <typename T, typename Engine>
void appendRandomBits(std::vector<T>& v, Engine& bits, int n) {
    for (int i = 0; i < n; ++i) {
        using Word = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        // One engine call fills one word, so the engine must be as wide as T. A 32-bit engine used
        // for double would leave the upper half zero and yield only zeros and tiny subnormals.
        const Word word = static_cast<Word>(bits());
        T value;
        // Copying the bytes keeps the bit pattern; a cast would convert the integer's value and
        // never give a NaN or an infinity.
        std::memcpy(&value, &word, sizeof value);
        v.push_back(value);
    }
}

std::vector<float> floatSamples() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The order matters: CapturedTextIsTheSame takes the first 16 values and needs them free of
    // NaN, so new NaNs belong at the end.
    std::vector<float> v = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.1f, 1e-4f, 9.99999e-5f, 1e-5f, 999999.0f, 999999.5f,
                            1e6f, 123456.5f, 3.14159265f, std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), nan, -nan};
    std::mt19937 bits(20261227);
    appendRandomBits(v, bits, 4000);
    // The remainder is cast to int before the subtraction, since unsigned arithmetic would wrap
    // for results below zero. The values run from -15625 to 15625 in steps of 1/64, and each is
    // exact in a float.
    for (int i = 0; i < 400; ++i) v.push_back(static_cast<float>(static_cast<int>(bits() % 2000001) - 1000000) / 64.0f);
    return v;
}

std::vector<double> doubleSamples() {
    // 0.000099999949999 lies just under a rounding edge: with six digits it gives 9.99999e-05,
    // while a slightly larger value would round up to 0.0001.
    std::vector<double> v = {0.0, -0.0, 1e-320, 1e300, -1e300, 0.1, 1e16, 123456789.0, 0.000099999949999};
    std::mt19937_64 bits(1227);
    appendRandomBits(v, bits, 4000);
    return v;
}

// Takes n values from start and wraps to the front when the samples run out, so the last chunk is
// as full as the others. With 4422 floats in steps of 16, the last start is 4416: six values come
// from the end and ten from the front. The source must not be empty, because the index is taken
// modulo its size.
template <typename T>
std::vector<T> chunk(const std::vector<T>& all, size_t start, size_t n) {
    std::vector<T> part(n);
    for (size_t i = 0; i < n; ++i) part[i] = all[(start + i) % all.size()];
    return part;
}

TEST(WriterNumbers, MatricesAsPrintfWritesThem) {
    const std::vector<float> samples = floatSamples();
    CapturedWriter w;
    w.writer->setOptions(2);  // indentation on: the transform line is indented once
    w.writer->beginGroup("g", true);
    std::string expected = "\ngroup \"g\" {\n";
    for (size_t start = 0; start < samples.size(); start += 16) {
        const std::vector<float> part = chunk(samples, start, 16);
        // The matrix calls take doubles, so each float is widened here, which is exact, and has to
        // come back as the same float text.
        double m[16];
        std::string numbers;
        for (size_t i = 0; i < 16; ++i) {
            m[i] = part[i];
            // Narrowing to float keeps every float as it is, but a NaN loses its sign.
            if (i) numbers += ' ';
            // The sign is dropped for matrices only; printf may write "-nan" for such a value, and
            // the vector tests expect just that text.
            numbers += std::isnan(part[i]) ? "nan" : printed("%g", part[i]);
        }
        w.writer->transform(m);
        w.writer->setTransform(m);
        w.writer->setParameter("m", ORV_MATRIX, m);
        // All three calls must give the same numbers. Inside a group the parameter has a bare name
        // and no trailing comma, and the single leading space is the indentation for one open
        // block.
        expected += " transform " + numbers + "\n set transform " + numbers + "\n m " + numbers + "\n";
    }
    w.writer->endGroup();
    expected += "}\n";
    EXPECT_EQ(w.text(), expected);
}

TEST(WriterNumbers, VectorsAndScalarsAsPrintfWritesThem) {
    const std::vector<float> floats = floatSamples();
    const std::vector<double> doubles = doubleSamples();
    CapturedWriter w;
    std::string expected;
    for (size_t i = 0; i < floats.size(); i += 4) {
        // The same four floats serve every type: the color reads the first three, FLOAT4 all four,
        // FLOAT2 two and the plain float one.
        const std::vector<float> f = chunk(floats, i, 4);
        const std::string g[4] = {printed("%g", f[0]), printed("%g", f[1]), printed("%g", f[2]), printed("%g", f[3])};
        w.writer->setParameter("c", ORV_COLOR, f.data());
        w.writer->setParameter("q", ORV_FLOAT4, f.data());
        w.writer->setParameter("t", ORV_FLOAT2, f.data());
        expected += "\"c\" " + g[0] + " " + g[1] + " " + g[2] + ",\n";
        expected += "\"q\" " + g[0] + " " + g[1] + " " + g[2] + " " + g[3] + ",\n";
        expected += "\"t\" " + g[0] + " " + g[1] + ",\n";
        // Only the single float has this rule. Both comparisons are strict, so the two extremes
        // count as out of range like the infinities, and the text becomes -1; the color and FLOAT
        // lists above print the same values unchanged.
        const bool inRange = !std::isnan(f[0]) && f[0] > -std::numeric_limits<float>::max() &&
                             f[0] < std::numeric_limits<float>::max();
        w.writer->setParameter("f", ORV_FLOAT, f.data());
        expected += "\"f\" " + (inRange ? g[0] : std::string("-1")) + ",\n";
    }
    for (size_t i = 0; i < doubles.size(); i += 3) {
        const std::vector<double> d = chunk(doubles, i, 3);
        w.writer->setParameter("v", ORV_VECTOR, d.data());
        w.writer->scale(&d[0], &d[1], &d[2]);
        // Vectors and scale are expected with the full range of double, so 1e300 reads 1e+300
        // here, whereas a matrix entry that large becomes inf.
        const std::string g = printed("%g", d[0]) + " " + printed("%g", d[1]) + " " + printed("%g", d[2]);
        expected += "\"v\" " + g + ",\nscale " + g + "\n";
    }
    std::mt19937 bits(7);
    for (int i = 0; i < 500; ++i) {
        // The limits sit in every round, and the last entry runs from -250 to 249 to cover short
        // numbers and both signs. ORV_INT reads only the first entry, ORV_INT4 all of them.
        const int32_t n[4] = {static_cast<int32_t>(bits()), std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max(), i - 250};
        w.writer->setParameter("i", ORV_INT, n);
        w.writer->setParameter("k", ORV_INT4, n);
        expected += "\"i\" " + printedInt(n[0]) + ",\n\"k\" " + printedInt(n[0]) + " " + printedInt(n[1]) + " " +
                    printedInt(n[2]) + " " + printedInt(n[3]) + ",\n";
    }
    EXPECT_EQ(w.text(), expected);
}

// Text lists (packed arrays off) of every number kind, long enough to cross many line
// breaks, and the matrix list, which is never packed.
TEST(WriterNumbers, TextListsAsPrintfWritesThem) {
    const std::vector<float> floats = floatSamples();
    const std::vector<double> doubles = doubleSamples();
    // A double list writes -1 for values beyond the float range, so those are left out to keep the
    // expected text plain printf output. NaNs go too, because the comparison is false for them.
    std::vector<double> inFloatRange;
    for (double d : doubles)
        if (std::fabs(d) < 3e38) inFloatRange.push_back(d);
    std::vector<int32_t> ints;
    // The floats' bit patterns double as integers: 1.0f becomes 1065353216, and a set sign bit
    // gives a negative number.
    for (float f : floats) {
        int32_t word;
        std::memcpy(&word, &f, sizeof word);
        ints.push_back(word);
    }
    // The count is in elements, not numbers, so each size is divided by the width and a remainder
    // is dropped. A null format marks integers, and isDouble picks the type through which data is
    // read.
    struct Case {
        uint32_t code;
        const void* data;
        uint32_t count;
        size_t width;  // numbers per element
        bool isDouble;
        const char* format;
    } cases[] = {
        {ORV_ARRAY | ORV_COLOR, floats.data(), static_cast<uint32_t>(floats.size() / 3), 3, false, "%g"},
        {ORV_ARRAY | ORV_FLOAT4, floats.data(), static_cast<uint32_t>(floats.size() / 4), 4, false, "%g"},
        {ORV_ARRAY | ORV_FLOAT, floats.data(), static_cast<uint32_t>(floats.size()), 1, false, "%g"},
        {ORV_ARRAY | ORV_VECTOR, doubles.data(), static_cast<uint32_t>(doubles.size() / 3), 3, true, "%g"},
        {ORV_ARRAY | ORV_DOUBLE, inFloatRange.data(), static_cast<uint32_t>(inFloatRange.size()), 1, true, "%16.16f"},
        {ORV_ARRAY | ORV_INT, ints.data(), static_cast<uint32_t>(ints.size()), 1, false, nullptr},
        {ORV_ARRAY | ORV_MATRIX, doubles.data(), static_cast<uint32_t>(doubles.size() / 16), 16, true, "%g"},
    };
    for (const Case& c : cases) {
        // Passing false turns packed arrays off. A new writer for each case keeps the texts apart.
        CapturedWriter w(false);
        const ArrayValue array{c.data, c.count};
        w.writer->setParameter("p", c.code, &array);
        std::string expected = "\"p\" [ ";
        for (uint32_t i = 0; i < c.count; ++i) {
            std::string element;
            for (size_t k = 0; k < c.width; ++k) {
                const size_t at = size_t(i) * c.width + k;
                std::string number;
                if (!c.format) {
                    number = printedInt(static_cast<const int32_t*>(c.data)[at]);
                } else if (c.isDouble) {
                    number = printed(c.format, static_cast<const double*>(c.data)[at]);
                } else {
                    const float f = static_cast<const float*>(c.data)[at];
                    // As with the single float, a float list replaces NaN, the infinities and both
                    // extremes by -1; colors and FLOAT4 lists print them.
                    const bool minusOne = c.code == (ORV_ARRAY | ORV_FLOAT) &&
                                          (std::isnan(f) || std::isinf(f) || std::fabs(f) == std::numeric_limits<float>::max());
                    number = minusOne ? "-1" : printed(c.format, f);
                }
                // In a matrix a space follows every number, the sixteenth included, so a comma or
                // line break comes after a space. Other elements have spaces only between their
                // numbers.
                if (c.code == (ORV_ARRAY | ORV_MATRIX)) {
                    element += number;
                    element += ' ';
                } else {
                    if (k) element += ' ';
                    element += number;
                }
            }
            if (c.code == (ORV_ARRAY | ORV_MATRIX)) {
                expected += element + (i + 1 < c.count ? ",\n" : "\n");
                continue;
            }
            expected += element + (i + 1 < c.count ? "," : " ");
            // The index counts from zero, so breaks follow elements 8, 16, 24 and so on: nine
            // elements on the first line, eight on later ones. A last element at such an index
            // also gets its break, after the closing space.
            if (i != 0 && i % 8 == 0) expected += "\n";
        }
        expected += "] ,\n";
        EXPECT_EQ(w.text(), expected) << std::hex << c.code;
    }
}

// Inside an anonymous shader the same text goes into the capture record.
TEST(WriterNumbers, CapturedTextIsTheSame) {
    const std::vector<float> floats = floatSamples();
    double m[16];
    std::string numbers;
    for (size_t i = 0; i < 16; ++i) {
        m[i] = floats[i];  // no NaN among the first 16
        if (i) numbers += ' ';
        numbers += printed("%g", floats[i]);
    }
    CapturedWriter w;
    // The null name makes the shader anonymous, which sends its text to a record instead of the
    // file.
    w.writer->beginShaderDefinition(nullptr, "orv_matrix");
    w.writer->setParameter("m", ORV_MATRIX, m);
    w.writer->setParameter("c", ORV_COLOR, floats.data());
    w.writer->endShader();
    const TextRecord* record = w.writer->currentBuffer();
    // An assertion that stops the test is needed, because the next lines read through the pointer.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->hasBinary, 0);
    EXPECT_EQ(std::string(record->data, static_cast<size_t>(record->length)),
              "\"orv_matrix\" {\n\"m\" " + numbers + ",\n\"c\" " + printed("%g", floats[0]) + " " +
                  printed("%g", floats[1]) + " " + printed("%g", floats[2]) + ",\n}");
    // The file stays empty until a caller places the record.
    EXPECT_EQ(w.text(), "");
}

}  // namespace
