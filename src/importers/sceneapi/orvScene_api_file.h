#pragma once
// The text scene writer: statements and brace blocks, with large numeric lists as
// packed blocks of raw little-endian numbers. Writes to a stream that its creator
// owns; the text of anonymous shaders can be diverted into capture records.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "orvScene_api.h"

// A stack of plain values that grows geometrically. Popping an empty stack yields the
// value last stored at the bottom position; a stack that never held one yields a
// zero value, because the storage starts zeroed. Running out of memory throws
// std::bad_alloc: the writer lives inside the host, which it must never end.
template <typename T>
class WriterStack {
public:
    WriterStack() : entries_(static_cast<T*>(std::calloc(32, sizeof(T)))), capacity_(32) {
        if (!entries_) throw std::bad_alloc();
    }
    ~WriterStack() { std::free(entries_); }
    WriterStack(const WriterStack&) = delete;
    WriterStack& operator=(const WriterStack&) = delete;

    void push(T value) {
        if (count_ >= capacity_ - 1) {
            const uint32_t grown = capacity_ * 2 + 32;
            T* entries = static_cast<T*>(std::calloc(grown, sizeof(T)));
            if (!entries) throw std::bad_alloc();
            std::memcpy(entries, entries_, capacity_ * sizeof(T));
            std::free(entries_);
            entries_ = entries;
            capacity_ = grown;
        }
        entries_[count_++] = value;
    }
    T pop() {
        if (count_ > 0) --count_;
        return entries_[count_];
    }
    uint32_t size() const { return count_; }

private:
    T* entries_;
    uint32_t capacity_;
    uint32_t count_ = 0;
};

class orvScene_api_file : public orvScene_api {
public:
    orvScene_api_file(FILE* out, bool binaryArrays);
    ~orvScene_api_file() override;
    orvScene_api_file(const orvScene_api_file&) = delete;
    orvScene_api_file& operator=(const orvScene_api_file&) = delete;

    void reserved1() override;
    bool connect(const char* host, int port, int mode) override;
    bool disconnect() override;
    bool reserved4() override;
    bool beginGroup(const char* name, bool instance) override;
    void endGroup() override;
    bool beginObject(const char* name, bool instance) override;
    void endObject() override;
    bool beginGeometry(const char* type) override;
    void endGeometry() override;
    bool beginAnimation(const char* type, const char* name) override;
    bool endAnimation() override;
    bool beginLoad(const char* module) override;
    void endLoad() override;
    bool beginOptions() override;
    void endOptions() override;
    bool beginCamera(const char* name) override;
    void endCamera() override;
    bool beginImage() override;
    void endImage() override;
    bool beginOutput(const char* first, const char* second, const char* third) override;
    void endOutput() override;
    bool beginLight(const char* name) override;
    void endLight() override;
    bool beginAccel(const char* name) override;
    void endAccel() override;
    void transform(const double m[16]) override;
    void setTransform(const double m[16]) override;
    void scale(const double* x, const double* y, const double* z) override;
    void rotate(const double* x, const double* y, const double* z) override;
    void translate(const double* x, const double* y, const double* z) override;
    bool beginMatrixDefinition(const char* name) override;
    void endMatrixDefinition() override;
    bool beginMaterial(const char* name, bool instance) override;
    bool useMaterial(const char* name) override;
    void endMaterial() override;
    void useShaderText(int channel, const TextRecord* shader) override;
    void useShaderId(int channel, int id) override;
    bool beginShaderDefinition(const char* name, const char* type) override;
    bool beginShaderNode(const char* type, int id) override;
    void endShader() override;
    TextRecord* currentBuffer() override;
    void pushBuffer() override;
    void popBuffer() override;
    bool setParameter(const char* name, uint32_t type, const void* value) override;
    bool linkParameter(const char* name, int shaderId) override;
    bool linkParameterText(const char* name, const TextRecord* text) override;
    bool beginArray(const char* name) override;
    void endArray() override;
    void arrayElement(uint32_t type, const void* value) override;
    int reserved51() override;
    int reserved52() override;
    int reserved53() override;
    void attribute(const char* key, const char* value) override;
    void print(const char* format, ...) override
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void setOptions(uint32_t options) override;
    void version(uint32_t version) override;
    void reserved58() override;
    void progress(const char* text, float fraction) override;
    void icon(const unsigned char* data, uint32_t size) override;
    void blobEntry(const char* key, const unsigned char* data, uint32_t size) override;
    void id(uint32_t id) override;
    void flags(uint32_t flags) override;
    bool reserved64() override;
    bool render() override;
    void printMessage(const char* text) override;
    void error(const char* text) override;

    // The text writer's own: "#modify " and a camera block.
    virtual bool modifyCamera(const char* name);

    // Output primitives.
    void printIndented(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void printRaw(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void writeBytes(const void* data, size_t count);
    void writeName(const char* name);
    void writeBlob(const unsigned char* data, int64_t size);
    void writeTextRecord(const TextRecord& record);
    void writeValue(uint32_t type, const void* value);
    void appendToBuffer(TextRecord* record, const void* data, size_t count);
    void pushBinaryWord(uint32_t word);

    // Size of the format buffer; an indented write holds at most this minus two characters.
    static constexpr size_t kFormatBufferSize = 1u << 20;

private:
    class TextLine;
    // The line as it stands, without and with indentation; the line is emptied.
    void writeRawText(TextLine& line);
    void writeIndentedLine(TextLine& line);
    void writeMatrixLine(const char* keyword, const double m[16]);
    void writeVectorLine(const char* keyword, const double* x, const double* y, const double* z);
    void init(FILE* out, bool binaryArrays);
    void vprintIndented(const char* format, va_list args);
    void vprintRaw(const char* format, va_list args);
    void writeIndentedText(const char* text, size_t length);
    void writeNameAtLevel(const char* name, uint32_t level);
    void writeIndentation();
    // The name mid-line, " {" and one level deeper.
    void openBrace(const char* name);
    // Saves the context flag for the block's end and sets the one inside.
    void enterContext(uint8_t inside);
    // One level up, then the closing brace line.
    void closeBrace();
    void writeArrayValue(uint32_t type, const ArrayValue& array);
    void writePackedBlock(char kind, uint32_t count, const void* values, size_t valueBytes);
    void writeRecordContent(const TextRecord* record);
    void writeChannelKeyword(int channel, bool withBlank);
    bool openTopLevel(uint32_t kind, const char* keyword, const char* name, bool nameGiven);
    void closeTopLevel(uint32_t kind);
    bool indenting() const { return (optionsWord_ & 0x400000u) == 0; }

    WriterStack<uint32_t> indentationStack_;
    WriterStack<TextRecord*> recordList_;
    WriterStack<TextRecord*> bufferStack_;
    WriterStack<uint8_t> captureFlagStack_;
    WriterStack<uint8_t> contextStack_;
    bool capturing_ = false;
    TextRecord* currentRecord_ = nullptr;
    FILE* file_ = nullptr;
    uint32_t level_ = 0;
    uint32_t elementCount_ = 0;
    uint8_t context_ = 0;
    uint32_t topLevel_ = 0;
    bool binaryArrays_ = false;
    char kindLetter_ = 0;
    uint32_t* words_ = nullptr;
    uint32_t wordCount_ = 0;
    uint32_t wordCapacity_ = 0;
    uint32_t optionsWord_ = 0x400001u;
    char* formatBuffer_ = nullptr;
    char* indentBuffer_ = nullptr;
    std::string savedLocale_;
};
