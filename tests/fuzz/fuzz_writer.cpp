// The text writer fed any sequence of statements, inside and outside blocks and
// captures, with names and values from the input.
#include <orvScene_api_file.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"

namespace {

// Bytes of one element of each value code; 0 for codes without a fixed size.
size_t elementBytes(uint32_t code) {
    switch (code) {
        case 1: return 12;
        case 2: case 15: return 16;
        case 3: case 6: case 7: case 23: return 4;
        case 4: return 8;
        case 5: return 24;
        case 9: return 128;
        case 14: case 16: return 8;
        case 17: return 12;
        case 18: return 16;
        // Covers codes 10 and 13 too, whose string values the caller has to supply itself.
        default: return 0;
    }
}

}  // namespace

// Each step reads its value changes, then three strings, then the statement to run. Nothing keeps
// begin and end statements paired, so the writer has to cope with any order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Opened once and shared by all runs, while the writer is new in each, so no open block
    // carries over.
    static FILE* sink = std::fopen("/dev/null", "wb");
    if (!sink) std::abort();
    fuzzing::Input in(data, size);
    auto writer = std::make_unique<orvScene_api_file>(sink, in.byte() & 1);
    // Aligned for double because the writer gets this storage as untyped values of many kinds.
    alignas(double) unsigned char values[1024] = {};
    std::vector<std::string> names;
    // The cap bounds the time of a run however long the input is.
    for (int steps = 0; !in.empty() && steps < 2000; ++steps) {
        // Each statement changes a few value bytes at a place of its choice, so that an
        // input holds many statements and arrays still meet varied values.
        const size_t at = in.byte() * 4u % sizeof values;
        // Changes up to 32 bytes, from the far end back to at + 1, wrapping at the end of the
        // array: with at 1020 and n 8 the first byte written is 1028 % 1024 = 4.
        for (size_t n = in.byte() % 33u; n > 0; --n) values[(at + n) % sizeof values] = in.byte();
        const std::string a = in.text(), b = in.text(), c = in.text();
        // These pointers are good for this step only, as the three strings end with it.
        const char* strings[4] = {a.c_str(), b.c_str(), c.c_str(), ""};
        double m[16];
        // A copy of the first 128 bytes, so the matrix can hold any bit pattern, including NaN and
        // infinity.
        std::memcpy(m, values, sizeof m);
        switch (in.byte() % 40) {
            case 0: writer->beginGroup(a.c_str(), in.byte() & 1); break;
            case 1: writer->endGroup(); break;
            case 2: writer->beginObject(a.c_str(), in.byte() & 1); break;
            case 3: writer->endObject(); break;
            case 4: writer->beginGeometry(a.c_str()); break;
            case 5: writer->endGeometry(); break;
            case 6: writer->beginAnimation(a.c_str(), b.c_str()); break;
            case 7: writer->endAnimation(); break;
            case 8: writer->beginOptions(); break;
            case 9: writer->endOptions(); break;
            case 10: writer->beginCamera(in.byte() & 1 ? a.c_str() : nullptr); break;
            case 11: writer->endCamera(); break;
            case 12: writer->beginImage(); break;
            case 13: writer->endImage(); break;
            case 14: writer->beginOutput(a.c_str(), b.c_str(), c.c_str()); break;
            case 15: writer->endOutput(); break;
            case 16: writer->beginLight(a.c_str()); break;
            case 17: writer->endLight(); break;
            case 18: writer->transform(m); break;
            case 19: writer->scale(&m[0], &m[1], &m[2]); break;
            case 20: writer->beginMaterial(a.c_str(), in.byte() & 1); break;
            case 21: writer->endMaterial(); break;
            case 22: writer->beginShaderDefinition(in.byte() & 1 ? a.c_str() : nullptr, b.c_str()); break;
            case 23: writer->beginShaderNode(b.c_str(), static_cast<int>(in.u32())); break;
            case 24: writer->endShader(); break;
            // Ids run from -2 to 253, so negative ones occur, and the buffer is whatever capture
            // is current at that moment.
            case 25: writer->useShaderText(static_cast<int>(in.byte()) - 2, writer->currentBuffer()); break;
            case 26: writer->pushBuffer(); break;
            case 27: writer->popBuffer(); break;
            case 28: {
                // Gives codes 0 to 23, including some that elementBytes has no size for; the
                // 0x8000 bit turns the value into an array.
                uint32_t code = in.byte() % 24;
                if (in.byte() & 1) code |= 0x8000;
                const uint32_t element = code & 0x7FFF;
                // The value's form depends on the code: 10 passes the characters themselves, 13
                // the address of a pointer to them.
                if (code == 10) {
                    writer->setParameter(a.c_str(), code, b.c_str());
                } else if (code == 13) {
                    const char* s = b.c_str();
                    writer->setParameter(a.c_str(), code, &s);
                } else if (code & 0x8000) {
                    // The count stays 0 for element codes without a known size, so the writer has
                    // no reason to read elements from the array.
                    ArrayValue array{values, 0};
                    if (element == 10 || element == 13) {
                        array = ArrayValue{strings, in.byte() % 5u};
                    } else if (elementBytes(element)) {
                        // The largest count still fits the storage: for 12-byte elements 1024 / 12
                        // is 85, so counts run from 0 to 85 and cover at most 1020 bytes.
                        array.count = in.u32() % static_cast<uint32_t>(sizeof values / elementBytes(element) + 1);
                    }
                    writer->setParameter(a.c_str(), code, &array);
                } else {
                    // A single value takes at most 128 bytes by the table above, well inside the
                    // array.
                    writer->setParameter(a.c_str(), code, values);
                }
                break;
            }
            case 29: {
                TextRecord* record = writer->currentBuffer();
                // Passed only while there is a current buffer, and by the address of the pointer.
                if (record) writer->setParameter(a.c_str(), 0x10000, &record);
                break;
            }
            case 30: writer->linkParameter(a.c_str(), static_cast<int>(in.u32())); break;
            case 31:
                if (writer->currentBuffer()) writer->linkParameterText(a.c_str(), writer->currentBuffer());
                break;
            case 32: writer->beginArray(a.c_str()); break;
            case 33: {
                // Does not set the array bit, so elements are single values here.
                const uint32_t code = in.byte() % 24;
                if (code == 10) writer->arrayElement(code, b.c_str());
                else if (code == 13) { const char* s = b.c_str(); writer->arrayElement(code, &s); }
                else writer->arrayElement(code, values);
                break;
            }
            case 34: writer->endArray(); break;
            case 35: writer->attribute(a.c_str(), b.c_str()); break;
            case 36: writer->setOptions(in.u32()); break;
            case 37: writer->printMessage(a.c_str()); break;
            case 38: writer->error(a.c_str()); break;
            // Any bytes with their length, not a real image; the data may be empty or hold zeros.
            case 39: writer->icon(reinterpret_cast<const unsigned char*>(a.data()), static_cast<uint32_t>(a.size())); break;
        }
    }
    // The writer is destroyed here with whatever blocks and captures the input left open, so its
    // clean-up is exercised as well.
    return 0;
}
