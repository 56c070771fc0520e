/*
 * Turns scene calls into the text form of a scene, statement by statement. Each call formats its
 * piece and hands it to a small set of output primitives, which send it either to the file or,
 * while an anonymous shader is being captured, to the current text record. The begin and end calls
 * must pair up, because they move a shared indentation level and push and pop the saved context,
 * capture flag and current record. The context decides how a parameter line looks, and a separate
 * mark keeps options, camera and image blocks from opening inside one another or inside an object.
 * A captured record is later placed into another statement as a shader or a parameter link.
 */
#include "orvScene_api_file.h"

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>

namespace {

// One byte less than the buffer, so the longest formatted text is kFormatBufferSize - 2 bytes plus
// its NUL.
constexpr size_t kFormatLimit = orvScene_api_file::kFormatBufferSize - 1;  // bytes incl. the NUL
constexpr double kLargestFloat = 3.4028234663852886e38;
constexpr uint32_t kNoIndentation = 0x400000u;

// A float value the text form can carry: NaN and anything not strictly inside the float
// range become -1, as the format asks.
double floatOrMinusOne(double v) {
    // The comparison is strict on both sides, so the largest float itself and both infinities also
    // become -1.
    if (std::isnan(v) || !(v > -kLargestFloat && v < kLargestFloat)) return -1.0;
    return v;
}

// Narrows a double to float the way IEEE hardware rounds, without the undefined
// behaviour of converting a value outside the float range.
float narrowToFloat(double v) {
    // Halfway between FLT_MAX and the next power of two: from here on IEEE rounds to infinity.
    constexpr double kOverflow = 0x1.ffffffp127;
    // The order of the tests matters: the cast at the end is reached only by values within the
    // float range. A double slightly above FLT_MAX but below the halfway point still rounds down
    // to FLT_MAX, and only from there on does the result become infinite.
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    if (v >= kOverflow) return HUGE_VALF;
    if (v <= -kOverflow) return -HUGE_VALF;
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

// The loaders copy bytes instead of dereferencing a typed pointer, so the caller's data needs no
// particular alignment. The index counts elements of the loaded type, not bytes.
float loadFloat(const void* p, size_t i) {
    float v;
    std::memcpy(&v, static_cast<const char*>(p) + i * sizeof(float), sizeof v);
    return v;
}
double loadDouble(const void* p, size_t i) {
    double v;
    std::memcpy(&v, static_cast<const char*>(p) + i * sizeof(double), sizeof v);
    return v;
}
int32_t loadInt(const void* p, size_t i) {
    int32_t v;
    std::memcpy(&v, static_cast<const char*>(p) + i * sizeof(int32_t), sizeof v);
    return v;
}
const char* loadString(const void* p, size_t i) {
    const char* v;
    std::memcpy(&v, static_cast<const char*>(p) + i * sizeof(const char*), sizeof v);
    // A null entry reads as an empty string, so callers can take the result's length without a
    // check.
    return v ? v : "";
}

// A line feed, a carriage return, a double quote or a byte outside ASCII would not survive between
// plain quotes, so a name holding one is written in hex instead.
bool needsHexName(const char* name) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        if (*p == 0x0A || *p == 0x0D || *p == 0x22 || *p >= 0x80) return true;
    return false;
}

// Two lowercase digits per byte after the prefix: with the prefix xX, the bytes C3 A9 become
// xXc3a9.
std::string hexForm(const char* prefix, const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out(prefix);
    out.reserve(out.size() + 2 * size);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0xF]);
    }
    return out;
}

// Null means the channel has no keyword; writeChannelKeyword then falls back to surface.
const char* channelKeyword(int channel) {
    switch (channel) {
        case 0: return "surface";
        case 1: return "shadow";
        case 2: return "volume";
        case 3: return "reflection map";
        default: return nullptr;
    }
}

// The array bit must be set and no higher bit with it. 0x8003 is a list of floats, while
// ORV_TEXT_RECORD, 0x10000, is not an array.
bool isArrayCode(uint32_t type) { return (type & 0xFFFF8000u) == 0x8000u; }

}  // namespace

// Numbers formatted in place, with the text printf gives for "%g" and "%d" in the "C"
// locale, so that a matrix or a vector costs one write instead of one formatted call
// per number.
class orvScene_api_file::TextLine {
public:
    // Room for the longest number and its separator, whatever was appended before.
    static constexpr size_t kSlack = 128;

    // Six significant digits in the shorter of the fixed and exponent forms: a third gives
    // 0.333333 and a million gives 1e+06. If the number does not fit, the position ends up at end_
    // and later appends add nothing.
    void g(double v) {
        // A NaN's sign is the C library's business: some print it, some do not.
        if (std::isnan(v)) return printf1("%g", v);
        pos_ = std::to_chars(pos_, end_, v, std::chars_format::general, 6).ptr;
    }
    void d(int32_t v) { pos_ = std::to_chars(pos_, end_, v).ptr; }
    // "%16.16f": rare enough to leave to printf.
    void fixed16(double v) { printf1("%16.16f", v); }
    // Text that does not fit is cut without a report, so loops of unknown length must test
    // nearlyFull and flush in time.
    void text(const char* s) {
        const size_t n = std::min(std::strlen(s), static_cast<size_t>(end_ - pos_));
        std::memcpy(pos_, s, n);
        pos_ += n;
    }
    void ch(char c) {
        if (pos_ < end_) *pos_++ = c;
    }
    // Floats narrowed from doubles on the way, as the matrix form asks, separated by blanks.
    void floats(const double* values, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (i) ch(' ');
            g(static_cast<double>(narrowToFloat(values[i])));
        }
    }
    // Terminates the text in place because the capture path measures it with strlen. The byte is
    // there even when the line is full, since end_ stops one short of the buffer's end.
    const char* data() {
        *pos_ = '\0';
        return buffer_;
    }
    size_t size() const { return static_cast<size_t>(pos_ - buffer_); }
    // To be tested after each element: the slack holds the widest one, four %g numbers or a single
    // fixed16 value already limited to the float range, with its separators.
    bool nearlyFull() const { return static_cast<size_t>(end_ - pos_) < kSlack; }
    void clear() { pos_ = buffer_; }

private:
    void printf1(const char* format, double v) {
        // The size passed includes the byte kept for the NUL. The result is the length the full
        // text would have had, so it is clamped before the position moves.
        const int n = std::snprintf(pos_, static_cast<size_t>(end_ - pos_) + 1, format, v);
        if (n > 0) pos_ += std::min(static_cast<size_t>(n), static_cast<size_t>(end_ - pos_));
    }

    char buffer_[1024];
    char* pos_ = buffer_;
    char* end_ = buffer_ + sizeof buffer_ - 1;  // keeps a byte for the NUL
};

orvScene_api_file::orvScene_api_file(FILE* out, bool binaryArrays) { init(out, binaryArrays); }

void orvScene_api_file::init(FILE* out, bool binaryArrays) {
    file_ = out;
    // The returned pointer may be overwritten by the next setlocale call, so the name is copied
    // before the locale changes. The numeric locale stays "C" for the writer's whole life,
    // otherwise printf could write a decimal comma.
    const char* locale = std::setlocale(LC_NUMERIC, nullptr);
    savedLocale_ = locale ? locale : "C";
    std::setlocale(LC_NUMERIC, "C");
    binaryArrays_ = binaryArrays;
    optionsWord_ = 0x400001u;
    capturing_ = false;
    currentRecord_ = nullptr;
    level_ = 0;
    elementCount_ = 0;
    context_ = 0;
    topLevel_ = 0;
    // A null at the bottom of the list marks its end for the destructor.
    recordList_.push(nullptr);
    formatBuffer_ = static_cast<char*>(std::malloc(kFormatBufferSize));
    indentBuffer_ = static_cast<char*>(std::malloc(kFormatBufferSize));
    if (!formatBuffer_ || !indentBuffer_) {
        // No destructor runs for a writer that was never made.
        std::free(formatBuffer_);
        std::free(indentBuffer_);
        std::setlocale(LC_NUMERIC, savedLocale_.c_str());
        throw std::bad_alloc();
    }
}

orvScene_api_file::~orvScene_api_file() {
    std::free(formatBuffer_);
    std::free(indentBuffer_);
    // Locale changes nest: writers whose lives overlap must be destroyed in reverse order of
    // creation, or the one left writes numbers in the restored locale. The file is not closed
    // here.
    std::setlocale(LC_NUMERIC, savedLocale_.c_str());
    // Frees the records of all anonymous shaders, so a pointer obtained from currentBuffer is
    // valid only as long as the writer lives.
    while (recordList_.size() > 0) {
        TextRecord* record = recordList_.pop();
        if (!record) break;
        std::free(record->data);
        delete record;
    }
    std::free(words_);
}

// ---- output primitives -------------------------------------------------------------

void orvScene_api_file::writeIndentedText(const char* text, size_t length) {
    // Indents the start of the text and the start of each further line in it. At level 2, "a\nb\n"
    // becomes "  a\n  b\n": the last newline is not followed by blanks, since the next statement
    // brings its own. Output beyond the buffer is cut. Callers check file_ first.
    const uint32_t blanks = indenting() ? level_ : 0;
    size_t out = 0;
    const size_t room = kFormatBufferSize - 1;  // keep a byte for the NUL
    auto put = [&](char c) {
        if (out < room) indentBuffer_[out++] = c;
    };
    auto indent = [&] {
        for (uint32_t i = 0; i < blanks && out < room; ++i) indentBuffer_[out++] = ' ';
    };
    indent();
    for (size_t i = 0; i < length && out < room; ++i) {
        put(text[i]);
        if (text[i] == '\n' && i + 1 < length) indent();
    }
    indentBuffer_[out] = '\0';
    if (out == 0) return;
    if (capturing_) {
        // The count 0 asks for a NUL-terminated append. Passing the length would mark the record
        // as binary and change how it is written later.
        appendToBuffer(currentRecord_, indentBuffer_, 0);
    } else {
        std::fwrite(indentBuffer_, 1, out, file_);
    }
}

void orvScene_api_file::vprintIndented(const char* format, va_list args) {
    if (!file_) return;
    const int n = std::vsnprintf(formatBuffer_, kFormatLimit, format, args);
    if (n < 0) return;
    // The routine reports what it would have written; only what fits is there.
    const size_t length = std::min(static_cast<size_t>(n), kFormatLimit - 1);
    writeIndentedText(formatBuffer_, length);
}

void orvScene_api_file::printIndented(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintIndented(format, args);
    va_end(args);
}

void orvScene_api_file::vprintRaw(const char* format, va_list args) {
    if (!file_) return;
    if (capturing_) {
        // Captured text passes through the buffer and is cut at kFormatLimit - 1 bytes; text going
        // straight to the file has no such limit.
        const int n = std::vsnprintf(formatBuffer_, kFormatLimit, format, args);
        if (n <= 0) return;
        appendToBuffer(currentRecord_, formatBuffer_, 0);
    } else {
        std::vfprintf(file_, format, args);
    }
}

void orvScene_api_file::printRaw(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintRaw(format, args);
    va_end(args);
}

// Writes the line without indentation and empties it, so a loop can go on filling the same object.
void orvScene_api_file::writeRawText(TextLine& line) {
    if (!file_ || line.size() == 0) return;
    if (capturing_)
        appendToBuffer(currentRecord_, line.data(), 0);
    else
        std::fwrite(line.data(), 1, line.size(), file_);
    line.clear();
}

void orvScene_api_file::writeIndentedLine(TextLine& line) {
    if (!file_) return;
    writeIndentedText(line.data(), line.size());
    line.clear();
}

void orvScene_api_file::writeBytes(const void* data, size_t count) {
    // A zero count must stop here, because appendToBuffer would take it as a request to measure a
    // string. In a record, counted bytes also set hasBinary, which makes later copies go by length
    // instead of stopping at a NUL.
    if (!file_ || count == 0) return;
    if (capturing_)
        appendToBuffer(currentRecord_, data, count);
    else
        std::fwrite(data, 1, count, file_);
}

// A null name is written as an empty quoted one. The quoted form gets the current indentation,
// while the hex form goes out as bare bytes with neither quotes nor blanks.
void orvScene_api_file::writeName(const char* name) {
    if (!file_) return;
    if (!name) name = "";
    if (needsHexName(name)) {
        const std::string hex = hexForm("xX", reinterpret_cast<const unsigned char*>(name), std::strlen(name));
        writeBytes(hex.data(), hex.size());
    } else {
        printIndented("\"%s\"", name);
    }
}

// Level 0 is for names in the middle of a line, where the usual indentation would put stray blanks
// between the words.
void orvScene_api_file::writeNameAtLevel(const char* name, uint32_t level) {
    const uint32_t saved = level_;
    level_ = level;
    writeName(name);
    level_ = saved;
}

// An empty text still receives its leading blanks, so this writes the indentation alone.
void orvScene_api_file::writeIndentation() { printIndented("%s", ""); }

void orvScene_api_file::writeBlob(const unsigned char* data, int64_t size) {
    if (!file_) return;
    // Null data or a size of zero or less leaves just the prefix bX.
    const std::string hex = hexForm("bX", data, size > 0 && data ? static_cast<size_t>(size) : 0);
    writeBytes(hex.data(), hex.size());
}

// Continues the current line with a record's text, without indentation. A binary record is copied
// by length, as its packed blocks may contain zero bytes. A record that never received text has no
// data and writes nothing.
void orvScene_api_file::writeRecordContent(const TextRecord* record) {
    if (!record || !record->data) return;
    if (record->hasBinary)
        writeBytes(record->data, static_cast<size_t>(record->length));
    else
        printRaw("%s", record->data);
}

// Differs from writeRecordContent only for plain text, which is indented line by line here. Binary
// content is never indented, since blanks inserted after a byte that looks like a newline would
// corrupt it.
void orvScene_api_file::writeTextRecord(const TextRecord& record) {
    if (!record.data) return;
    if (record.hasBinary)
        writeBytes(record.data, static_cast<size_t>(record.length));
    else
        printIndented("%s", record.data);
}

// Writes only the value; the caller adds the name, separators and line end. A null value or an
// unknown code writes nothing.
void orvScene_api_file::writeValue(uint32_t type, const void* value) {
    if (!file_ || !value) return;
    if (isArrayCode(type)) {
        writeArrayValue(type, *static_cast<const ArrayValue*>(value));
        return;
    }
    TextLine line;
    switch (type) {
        case ORV_COLOR:
        case ORV_FLOAT4:
        case ORV_FLOAT4B:
        case ORV_FLOAT2: {
            const size_t n = type == ORV_COLOR ? 3 : type == ORV_FLOAT2 ? 2 : 4;
            for (size_t i = 0; i < n; ++i) {
                if (i) line.ch(' ');
                line.g(loadFloat(value, i));
            }
            writeRawText(line);
            break;
        }
        case ORV_FLOAT:
            // A single float passes the range filter, while the components of colours and float
            // tuples are written as they are.
            line.g(floatOrMinusOne(loadFloat(value, 0)));
            writeRawText(line);
            break;
        case ORV_DOUBLE:
            printRaw("%16.16f", loadDouble(value, 0));
            break;
        case ORV_VECTOR:
            for (size_t i = 0; i < 3; ++i) {
                if (i) line.ch(' ');
                line.g(loadDouble(value, i));
            }
            writeRawText(line);
            break;
        case ORV_INT:
        case ORV_SHADER_ID:
            line.d(loadInt(value, 0));
            writeRawText(line);
            break;
        case ORV_BOOL:
            printRaw("%s", loadInt(value, 0) != 0 ? "on" : "off");
            break;
        case ORV_MATRIX: {
            // Copied out first, because the caller's pointer need not be aligned for doubles.
            double m[16];
            std::memcpy(m, value, sizeof m);
            line.floats(m, 16);
            writeRawText(line);
            break;
        }
        case ORV_STRING:
        case ORV_STRING_PTR:
            // Both codes arrive here as the string itself: setParameter and arrayElement have
            // already followed the pointer of ORV_STRING_PTR.
            writeNameAtLevel(static_cast<const char*>(value), 0);
            break;
        case ORV_INT2:
        case ORV_INT3:
        case ORV_INT4:
            // The three codes are consecutive, so the length follows from the code: ORV_INT3 is
            // 17, and 17 - 16 + 2 = 3.
            for (size_t i = 0; i < type - ORV_INT2 + 2; ++i) {
                if (i) line.ch(' ');
                line.d(loadInt(value, i));
            }
            writeRawText(line);
            break;
        case ORV_TEXT_RECORD: {
            const uint32_t saved = level_;
            // The embedded shader text is indented by a fixed two blanks per line, whatever the
            // depth of the statement around it.
            level_ = 2;
            writeTextRecord(*static_cast<const TextRecord*>(value));
            level_ = saved;
            break;
        }
        default:
            break;
    }
}

// Writes three fixed bytes and the kind letter, then the count with its low byte first, then the
// values exactly as they lie in memory. The count is in scalars, not elements: two colours give
// kind c, count 6 and 24 bytes of data.
void orvScene_api_file::writePackedBlock(char kind, uint32_t count, const void* values, size_t valueBytes) {
    const unsigned char head[8] = {0x01,
                                   0x02,
                                   0x03,
                                   static_cast<unsigned char>(kind),
                                   static_cast<unsigned char>(count),
                                   static_cast<unsigned char>(count >> 8),
                                   static_cast<unsigned char>(count >> 16),
                                   static_cast<unsigned char>(count >> 24)};
    writeBytes(head, 4);
    writeBytes(head + 4, 4);
    writeBytes(values, valueBytes);
}

void orvScene_api_file::writeArrayValue(uint32_t type, const ArrayValue& array) {
    // Removes the array bit: 0x8001 leaves 1, a list of colours.
    const uint32_t element = type & 0x7FFFu;
    const uint32_t n = array.count;
    const void* data = array.data;
    // An empty list needs no data pointer and is still written as brackets; a null pointer with a
    // count writes nothing.
    if (n > 0 && !data) return;

    if (binaryArrays_) {
        // Stays 0 for element types without a packed form, which then fall through to the text
        // form below even when binary arrays are on.
        char kind = 0;
        uint64_t scalars = n;
        size_t scalarSize = 4;
        switch (element) {
            case ORV_COLOR: kind = 'c'; scalars = uint64_t(n) * 3; break;
            case ORV_FLOAT: kind = 'f'; break;
            case ORV_DOUBLE: kind = 'r'; scalarSize = 8; break;
            case ORV_INT:
            case ORV_SHADER_ID: kind = 'i'; break;
            default: break;
        }
        if (kind) {
            // The block's count field is 32 bits wide; a longer array cannot be carried.
            if (scalars > UINT32_MAX) return;
            printRaw("[ ");
            writePackedBlock(kind, static_cast<uint32_t>(scalars), data, static_cast<size_t>(scalars) * scalarSize);
            printRaw("] ");
            return;
        }
    }

    switch (element) {
        case ORV_MATRIX:
            printRaw("[ ");
            for (uint32_t m = 0; m < n; ++m) {
                writeIndentation();
                TextLine line;
                for (size_t i = 0; i < 16; ++i) {
                    // Unlike a single matrix value, the numbers are printed from the doubles
                    // without narrowing them to float first. Each matrix takes one line.
                    line.g(loadDouble(data, size_t(m) * 16 + i));
                    line.ch(' ');
                }
                line.text(m + 1 < n ? ",\n" : "\n");
                writeRawText(line);
            }
            printRaw("] ");
            return;
        case ORV_STRING:
        case ORV_STRING_PTR:
            printRaw("[ ");
            for (uint32_t i = 0; i < n; ++i) {
                // The entries are pointers to strings for either code, and a null one becomes an
                // empty name.
                writeNameAtLevel(loadString(data, i), 0);
                printRaw(i + 1 < n ? "," : " ");
                if (i != 0 && i % 8 == 0) writeIndentation();
                printRaw("\n");
            }
            printRaw("] ");
            return;
        case ORV_COLOR: case ORV_FLOAT4: case ORV_FLOAT: case ORV_DOUBLE: case ORV_VECTOR:
        case ORV_INT: case ORV_BOOL: case ORV_SHADER_ID:
            break;
        default:
            return;  // not a list the format knows: nothing at all
    }

    TextLine line;
    line.text("[ ");
    for (uint32_t i = 0; i < n; ++i) {
        // Scalars per element. The data is tightly packed, so component k of element i is at i *
        // width + k: the third colour begins at scalar 6.
        const size_t width = element == ORV_COLOR || element == ORV_VECTOR ? 3 : element == ORV_FLOAT4 ? 4 : 1;
        for (size_t k = 0; k < width; ++k) {
            const size_t at = size_t(i) * width + k;
            if (k) line.ch(' ');
            switch (element) {
                case ORV_COLOR:
                case ORV_FLOAT4: line.g(loadFloat(data, at)); break;
                case ORV_FLOAT: line.g(floatOrMinusOne(loadFloat(data, at))); break;
                // Doubles in a list are held to the float range too, which also bounds the length
                // of the printed number to what kSlack allows.
                case ORV_DOUBLE: line.fixed16(floatOrMinusOne(loadDouble(data, at))); break;
                case ORV_VECTOR: line.g(loadDouble(data, at)); break;
                case ORV_BOOL: line.d(loadInt(data, at) != 0 ? 1 : 0); break;
                default: line.d(loadInt(data, at)); break;  // ORV_INT, ORV_SHADER_ID
            }
        }
        line.ch(i + 1 < n ? ',' : ' ');
        // Breaks the line after elements 8, 16 and so on. Counting starts at 0, so the first line
        // holds nine elements and the following ones eight.
        if (i != 0 && i % 8 == 0) {
            line.ch('\n');
            writeRawText(line);
            writeIndentation();
        } else if (line.nearlyFull()) {
            writeRawText(line);
        }
    }
    line.text("] ");
    writeRawText(line);
}

void orvScene_api_file::appendToBuffer(TextRecord* record, const void* data, size_t count) {
    // Like every output primitive: without a file nothing is written, records included.
    if (!file_ || !record) return;
    // A count of 0 means NUL-terminated text; any other count means raw bytes and marks the record
    // as binary for good.
    size_t n = count;
    if (n == 0) {
        n = std::strlen(static_cast<const char*>(data));
    } else {
        record->hasBinary = 1;
    }
    const int64_t length = record->length;
    int64_t capacity = record->capacity;
    // The bytes may be the record's own (a record placed into itself): the old storage
    // goes only once they are appended.
    char* released = nullptr;
    if (length + 1 + static_cast<int64_t>(n) >= capacity) {
        // More than doubles the storage so that many small appends stay cheap. A new record starts
        // with capacity -1, so its first append of 10 bytes gives 10 + 2 * 255 = 520, and 522
        // bytes are allocated.
        const int64_t grown = static_cast<int64_t>(n) + 2 * (capacity + 256);
        if (grown + 2 > INT32_MAX) return;  // a record is bounded by its 32-bit length
        char* storage = static_cast<char*>(std::malloc(static_cast<size_t>(grown) + 2));
        if (!storage) throw std::bad_alloc();
        // The copy includes the terminating NUL. The record is changed only after the allocation
        // succeeded, so a failure leaves its old text in place.
        if (record->data)
            std::memcpy(storage, record->data, static_cast<size_t>(length) + 1);
        else
            storage[0] = '\0';
        released = record->data;
        record->data = storage;
        record->capacity = static_cast<int32_t>(grown);
    }
    if (n) std::memmove(record->data + length, data, n);
    record->length = static_cast<int32_t>(length + static_cast<int64_t>(n));
    record->data[record->length] = '\0';
    std::free(released);
}

// Collects the scalars of a packed array until endArray. Capacity grows from 0 to 65536 and then
// to 196608 words, and the storage is kept for the next array.
void orvScene_api_file::pushBinaryWord(uint32_t word) {
    if (wordCount_ == wordCapacity_) {
        const uint64_t grown = uint64_t(wordCount_) + wordCapacity_ + 65536;
        uint32_t* words = static_cast<uint32_t*>(std::realloc(words_, grown * sizeof(uint32_t)));
        // The old block is still owned by words_ at this point, so the destructor frees it if the
        // allocation fails.
        if (!words) throw std::bad_alloc();
        words_ = words;
        wordCapacity_ = static_cast<uint32_t>(grown);
    }
    words_[wordCount_++] = word;
}

// ---- statements ----------------------------------------------------------------------

namespace {
// Stops at 0. The level is unsigned, so one surplus end call would otherwise wrap it and fill the
// buffer with blanks.
void lower(uint32_t& level) {
    if (level > 0) --level;
}
}  // namespace

// Finishes a statement's first line after its keyword. The level rises last, so that only the
// block's content is indented.
void orvScene_api_file::openBrace(const char* name) {
    writeNameAtLevel(name, 0);
    printRaw(" {\n");
    ++level_;
}

// Context 1 makes setParameter write plain lines, context 0 quoted names with a trailing comma.
// The end call must pop contextStack_ to give the enclosing block its own form back.
void orvScene_api_file::enterContext(uint8_t inside) {
    contextStack_.push(context_);
    context_ = inside;
}

void orvScene_api_file::closeBrace() {
    // The level drops before the brace is written, which lines the brace up with the statement
    // that opened the block.
    lower(level_);
    printIndented("}\n");
}

void orvScene_api_file::reserved1() {}
bool orvScene_api_file::connect(const char*, int, int) { return false; }
bool orvScene_api_file::disconnect() { return false; }
bool orvScene_api_file::reserved4() { return false; }

// An instance is placed where it stands; without that flag the block becomes a #define that can be
// referred to by name.
bool orvScene_api_file::beginGroup(const char* name, bool instance) {
    printRaw("\n");
    printIndented("%sgroup ", instance ? "" : "#define ");
    openBrace(name);
    enterContext(1);
    return true;
}

void orvScene_api_file::endGroup() {
    closeBrace();
    context_ = contextStack_.pop();
}

bool orvScene_api_file::beginObject(const char* name, bool instance) {
    printIndented("%sobject ", instance ? "" : "#define ");
    openBrace(name);
    enterContext(1);
    // Any nonzero mark makes openTopLevel refuse, so options, camera and image blocks cannot start
    // until endObject clears it.
    topLevel_ = 4;
    return true;
}

void orvScene_api_file::endObject() {
    printIndented("}\n");
    context_ = contextStack_.pop();
    lower(level_);
    topLevel_ = 0;
}

bool orvScene_api_file::beginGeometry(const char* type) {
    printIndented("geometry ");
    openBrace(type);
    enterContext(0);
    return true;
}

void orvScene_api_file::endGeometry() {
    closeBrace();
    context_ = contextStack_.pop();
}

bool orvScene_api_file::beginAnimation(const char* type, const char* name) {
    printIndented("animation ");
    writeNameAtLevel(type, 0);
    printRaw(" ");
    openBrace(name);
    enterContext(0);
    return true;
}

bool orvScene_api_file::endAnimation() {
    closeBrace();
    context_ = contextStack_.pop();
    return false;
}

// Leaves the context alone, so parameters inside take the form of the surrounding block. Lights,
// materials and matrix definitions do the same.
bool orvScene_api_file::beginLoad(const char* module) {
    printIndented("load ");
    openBrace(module);
    return true;
}

void orvScene_api_file::endLoad() {
    closeBrace();
}

bool orvScene_api_file::openTopLevel(uint32_t kind, const char* keyword, const char* name, bool nameGiven) {
    // Refuses without writing anything when another block is open. The caller must then skip the
    // matching end call, because closeTopLevel resets the context and the mark even when the kind
    // differs.
    if (topLevel_ != 0) return false;
    capturing_ = false;  // top-level blocks always go to the file
    printRaw("\n");
    if (nameGiven) {
        printIndented("%s ", keyword);
        writeNameAtLevel(name, 0);
        printRaw(" {\n");
    } else {
        printIndented("%s {\n", keyword);
    }
    // Set directly and not stacked: these blocks open only at the outermost level, and
    // closeTopLevel returns to context 0.
    context_ = 1;
    topLevel_ = kind;
    ++level_;
    return true;
}

void orvScene_api_file::closeTopLevel(uint32_t kind) {
    if (topLevel_ == kind) {
        printIndented("}\n");
        lower(level_);
    }
    context_ = 0;
    topLevel_ = 0;
}

bool orvScene_api_file::beginOptions() { return openTopLevel(1, "options", nullptr, false); }
void orvScene_api_file::endOptions() { closeTopLevel(1); }
bool orvScene_api_file::beginCamera(const char* name) { return openTopLevel(2, "camera", name, name != nullptr); }
void orvScene_api_file::endCamera() { closeTopLevel(2); }
bool orvScene_api_file::beginImage() { return openTopLevel(3, "image", nullptr, false); }
void orvScene_api_file::endImage() { closeTopLevel(3); }

bool orvScene_api_file::modifyCamera(const char* name) {
    // Tested before anything is written, because beginCamera would refuse only after the #modify
    // prefix had gone out.
    if (topLevel_ != 0) return false;
    capturing_ = false;
    printIndented("#modify ");
    return beginCamera(name);
}

bool orvScene_api_file::beginOutput(const char* first, const char* second, const char* third) {
    printIndented("output ");
    writeNameAtLevel(first, 0);
    printRaw(" ");
    writeNameAtLevel(second, 0);
    printRaw(" ");
    writeNameAtLevel(third, 0);
    printRaw(" {\n");
    // The context is not stacked here, and endOutput sets it to 1 unconditionally, so an output
    // block belongs inside a block whose context is 1.
    context_ = 0;
    ++level_;
    return true;
}

void orvScene_api_file::endOutput() {
    closeBrace();
    context_ = 1;
}

bool orvScene_api_file::beginLight(const char* name) {
    printRaw("\n");
    printIndented("light ");
    openBrace(name);
    return true;
}

void orvScene_api_file::endLight() {
    closeBrace();
}

bool orvScene_api_file::beginAccel(const char* name) {
    printRaw("\n");
    printIndented("accel ");
    openBrace(name);
    enterContext(0);
    return true;
}

void orvScene_api_file::endAccel() {
    closeBrace();
    context_ = contextStack_.pop();
}

void orvScene_api_file::writeMatrixLine(const char* keyword, const double m[16]) {
    // Without a matrix the keyword stands alone on its line.
    if (!m) {
        printIndented("%s", keyword);
        printRaw("\n");
        return;
    }
    // One indented write: the line holds no newline before its end, so the
    // indentation comes once at its start, as with the keyword written alone.
    TextLine line;
    line.text(keyword);
    line.floats(m, 16);
    line.ch('\n');
    writeIndentedLine(line);
}

void orvScene_api_file::transform(const double m[16]) { writeMatrixLine("transform ", m); }

void orvScene_api_file::setTransform(const double m[16]) { writeMatrixLine("set transform ", m); }

namespace {
double valueOrZero(const double* p) { return p ? *p : 0.0; }
}  // namespace

// A null component counts as 0: a translation with x = 2 and the others null gives "translate 2 0
// 0".
void orvScene_api_file::writeVectorLine(const char* keyword, const double* x, const double* y, const double* z) {
    TextLine line;
    line.text(keyword);
    for (const double* p : {x, y, z}) {
        line.ch(' ');
        line.g(valueOrZero(p));
    }
    line.ch('\n');
    writeIndentedLine(line);
}

void orvScene_api_file::scale(const double* x, const double* y, const double* z) { writeVectorLine("scale", x, y, z); }

void orvScene_api_file::rotate(const double* x, const double* y, const double* z) { writeVectorLine("rotate", x, y, z); }

void orvScene_api_file::translate(const double* x, const double* y, const double* z) {
    writeVectorLine("translate", x, y, z);
}

bool orvScene_api_file::beginMatrixDefinition(const char* name) {
    printIndented("#define matrix ");
    openBrace(name);
    return true;
}

void orvScene_api_file::endMatrixDefinition() {
    closeBrace();
}

bool orvScene_api_file::beginMaterial(const char* name, bool instance) {
    if (!instance) {
        printRaw("\n");
        printIndented("#define material ");
    } else {
        printIndented("material ");
    }
    openBrace(name);
    return true;
}

bool orvScene_api_file::useMaterial(const char* name) {
    printIndented("material ");
    writeNameAtLevel(name, 0);
    printRaw("\n");
    return true;
}

void orvScene_api_file::endMaterial() {
    closeBrace();
}

// An unknown channel is written as surface, preceded by a comment line in the output that says so.
void orvScene_api_file::writeChannelKeyword(int channel, bool withBlank) {
    const char* keyword = channelKeyword(channel);
    if (!keyword) {
        printIndented("// assuming surface shader\n");
        keyword = "surface";
    }
    printIndented(withBlank ? "%s " : "%s", keyword);
}

// The record must be complete, meaning its endShader has run, as its text is copied into the
// statement at once.
void orvScene_api_file::useShaderText(int channel, const TextRecord* shader) {
    if (!shader) return;
    writeChannelKeyword(channel, true);
    writeRecordContent(shader);
    printRaw("\n");
}

void orvScene_api_file::useShaderId(int channel, int id) {
    writeChannelKeyword(channel, false);
    printRaw(" %d\n", id);
}

bool orvScene_api_file::beginShaderDefinition(const char* name, const char* type) {
    // All three saves happen before either branch changes anything, and endShader undoes them for
    // named, anonymous and numbered shaders alike.
    captureFlagStack_.push(capturing_ ? 1 : 0);
    bufferStack_.push(currentRecord_);
    enterContext(0);
    if (name) {
        capturing_ = false;  // named definitions always go to the file
        printIndented("#define shader ");
        writeNameAtLevel(name, 0);
        printRaw(" ");
        writeNameAtLevel(type, 0);
        printRaw(" {\n");
    } else {
        // Starts without storage; the first append allocates it. The writer keeps the record in
        // recordList_ and frees it in its destructor.
        TextRecord* record = new TextRecord{{'E', 'R', 'R', 'O', 'R', 0, 0, 0}, nullptr, 0, -1, 0};
        currentRecord_ = record;
        recordList_.push(record);
        // A captured text starts at level 0, since it will be placed at a depth not known yet.
        // Only this branch saves the level, and endShader restores it only when it closes a
        // captured shader.
        indentationStack_.push(level_);
        capturing_ = true;
        level_ = 0;
        writeName(type);
        printRaw(" {\n");
    }
    ++level_;
    return true;
}

bool orvScene_api_file::beginShaderNode(const char* type, int id) {
    captureFlagStack_.push(capturing_ ? 1 : 0);
    bufferStack_.push(currentRecord_);
    enterContext(0);
    // A numbered node goes to the file even while an anonymous shader is being captured, so that
    // it stands as a definition of its own that links can name by id.
    capturing_ = false;
    printIndented("#define shader %d %s {\n", id, type ? type : "");
    ++level_;
    return true;
}

void orvScene_api_file::endShader() {
    lower(level_);
    if (capturing_) {
        // A captured shader ends without a newline, because the statement that embeds it adds its
        // own comma or line end.
        printRaw("}");
        level_ = indentationStack_.pop();
    } else {
        printIndented("}\n");
    }
    context_ = contextStack_.pop();
    bufferStack_.pop();  // the closed shader's record stays current
    capturing_ = captureFlagStack_.pop() != 0;
}

TextRecord* orvScene_api_file::currentBuffer() { return currentRecord_; }
// Brackets a nested anonymous shader. After endShader the inner record is still current, so the
// caller fetches it with currentBuffer, then calls popBuffer to direct output back to the outer
// record before linking the inner one into it.
void orvScene_api_file::pushBuffer() { bufferStack_.push(currentRecord_); }
void orvScene_api_file::popBuffer() { currentRecord_ = bufferStack_.pop(); }

bool orvScene_api_file::setParameter(const char* name, uint32_t type, const void* value) {
    if (!name) name = "";
    // Declared out here because v may point into it until writeValue has finished.
    std::string copy;
    const void* v = value;
    if (type == ORV_STRING_PTR && value) {
        copy = loadString(value, 0);
        v = copy.c_str();
    } else if (type == ORV_TEXT_RECORD && value) {
        TextRecord* record;
        // The value is the address of a record pointer. If that pointer is null, writeValue writes
        // nothing after the name.
        std::memcpy(&record, value, sizeof record);
        v = record;
    }
    // The same float 0.5 named roughness gives the line roughness 0.5 in context 1, and
    // "roughness" 0.5, with quotes and a comma in context 0. In context 1 the name is written as
    // it is, with no hex form.
    if (context_ == 1) {
        printIndented("%s ", name);
        writeValue(type, v);
        printRaw("\n");
    } else {
        writeName(name);
        printRaw(" ");
        writeValue(type, v);
        printRaw(",\n");
    }
    return true;
}

// The exclamation mark separates a link from a plain value: linking color to node 7 gives "color"
// ! 7, in either context.
bool orvScene_api_file::linkParameter(const char* name, int shaderId) {
    writeName(name);
    printRaw(" ! %d,\n", shaderId);
    return true;
}

bool orvScene_api_file::linkParameterText(const char* name, const TextRecord* text) {
    if (!text) return true;  // nothing to link to
    writeName(name);
    printRaw(" ! ");
    // Places the whole captured shader inside the parameter line instead of referring to it by id.
    writeRecordContent(text);
    printRaw(",\n");
    return true;
}

bool orvScene_api_file::beginArray(const char* name) {
    // The element count and the collected words belong to the writer, not to one array, so an
    // array must be ended before another begins.
    elementCount_ = 0;
    writeName(name);
    printRaw(" [\n");
    ++level_;
    writeIndentation();
    wordCount_ = 0;
    return true;
}

void orvScene_api_file::arrayElement(uint32_t type, const void* value) {
    // A null element is skipped and not counted, so it leaves no empty place between commas.
    if (!value) return;
    // Packed elements are only collected here, because the block's header needs the total count.
    // An array must keep to one type, since the block carries a single kind letter, that of the
    // last element.
    if (binaryArrays_ && (type == ORV_COLOR || type == ORV_FLOAT || type == ORV_INT)) {
        if (type == ORV_COLOR) {
            kindLetter_ = 'c';
            // loadInt copies the bits and converts nothing: a component of 1.0f is stored as the
            // word 0x3F800000.
            for (size_t i = 0; i < 3; ++i) pushBinaryWord(static_cast<uint32_t>(loadInt(value, i)));
        } else {
            kindLetter_ = type == ORV_FLOAT ? 'f' : 'i';
            pushBinaryWord(static_cast<uint32_t>(loadInt(value, 0)));
        }
        return;
    }
    std::string copy;
    const void* v = value;
    if (type == ORV_STRING_PTR) {
        copy = loadString(value, 0);
        v = copy.c_str();
    } else if (type == ORV_TEXT_RECORD) {
        TextRecord* record;
        std::memcpy(&record, value, sizeof record);
        v = record;
    }
    if (elementCount_ > 0) {
        // The separator goes before an element, so the last one has no trailing comma. Lines break
        // after six elements, or after two for colours, which keeps six numbers on a line in both
        // cases.
        if (elementCount_ % 6 == 0 || (type == ORV_COLOR && elementCount_ % 2 == 0)) {
            printRaw(",\n");
            writeIndentation();
        } else {
            printRaw(", ");
        }
    }
    writeValue(type, v);
    ++elementCount_;
}

void orvScene_api_file::endArray() {
    if (binaryArrays_ && wordCount_ > 0) {
        // The count is in 32-bit words, so a colour counts three. Clearing it afterwards keeps the
        // words from being written a second time.
        writePackedBlock(kindLetter_, wordCount_, words_, size_t(wordCount_) * sizeof(uint32_t));
        wordCount_ = 0;
    }
    printRaw(" ],\n");
    lower(level_);
}

int orvScene_api_file::reserved51() { return 10; }
int orvScene_api_file::reserved52() { return 10; }
int orvScene_api_file::reserved53() { return 0; }

void orvScene_api_file::attribute(const char* key, const char* value) {
    printIndented("attribute ");
    writeNameAtLevel(key, 0);
    printRaw(" ");
    writeNameAtLevel(value, 0);
    printRaw("\n");
}

// The caller's text is indented like any statement but otherwise unchanged; it must bring its own
// newline, and it is cut at the format buffer's limit.
void orvScene_api_file::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintIndented(format, args);
    va_end(args);
}

void orvScene_api_file::setOptions(uint32_t options) {
    // Bit 2 alone decides about packed arrays and overrides the constructor's choice. Changing it
    // between beginArray and endArray would leave collected words unwritten.
    binaryArrays_ = (options & 2u) != 0;
    optionsWord_ = options;
}

// The largest unsigned value stands for the default and is written as version 20.
void orvScene_api_file::version(uint32_t v) { printIndented("version %d\n\n", v == UINT32_MAX ? 20 : static_cast<int>(v)); }

void orvScene_api_file::reserved58() {}

void orvScene_api_file::progress(const char* text, float fraction) {
    printIndented("progress ");
    writeNameAtLevel(text, 0);
    // Three decimals: a fraction of 0.5 is written as 0.500.
    printRaw(" %.3f\n\n", static_cast<double>(fraction));
}

// The image bytes are written in hex, so the statement stays plain text; an empty icon gives just
// bX.
void orvScene_api_file::icon(const unsigned char* data, uint32_t size) {
    printIndented("icon ");
    writeBlob(data, size);
    printRaw("\n");
}

void orvScene_api_file::blobEntry(const char* key, const unsigned char* data, uint32_t size) {
    printIndented("%s ", key ? key : "");
    writeBlob(data, size);
    printRaw("\n");
}

void orvScene_api_file::id(uint32_t v) { printIndented("id %u\n", v); }
void orvScene_api_file::flags(uint32_t v) { printIndented("flags %u\n", v); }
bool orvScene_api_file::reserved64() { return false; }

// Success means only that the statement was written; nothing is rendered here.
bool orvScene_api_file::render() {
    printIndented("\nrender\n");
    return true;
}

void orvScene_api_file::printMessage(const char* text) { printIndented("#print \"%s\"\n", text ? text : ""); }
void orvScene_api_file::error(const char* text) { printIndented("#error \"%s\"\n", text ? text : ""); }
