#pragma once
// The scene writer interface. The renderer's live library implements it too and is
// compiled apart from us, so the order of the virtual operations, their arguments and
// their results are a binary contract: never reorder, insert or remove an entry.

#include <cstdint>

// Code of a parameter value: tells setParameter / arrayElement how to read the pointer.
enum ValueType : uint32_t {
    ORV_COLOR = 1,        // float[3]
    ORV_FLOAT4 = 2,       // float[4]
    ORV_FLOAT = 3,        // float
    ORV_DOUBLE = 4,       // double
    ORV_VECTOR = 5,       // double[3]
    ORV_INT = 6,          // int32
    ORV_BOOL = 7,         // uint32 word, 0 false, anything else true
    ORV_MATRIX = 9,       // double[16]
    ORV_STRING = 10,      // the pointer is the NUL-terminated string
    ORV_STRING_PTR = 13,  // pointer to the string pointer
    ORV_FLOAT2 = 14,      // float[2]
    ORV_FLOAT4B = 15,     // float[4]
    ORV_INT2 = 16,        // int[2]
    ORV_INT3 = 17,        // int[3]
    ORV_INT4 = 18,        // int[4]
    ORV_SHADER_ID = 23,   // id of a shader node written earlier
    ORV_ARRAY = 0x8000,   // bit: the value is an ArrayValue of the element code
    ORV_TEXT_RECORD = 0x10000,  // pointer to a TextRecord pointer
};

// Value of an array code: elements of the element code one after another.
struct ArrayValue {
    const void* data;
    uint32_t count;
};

// Captured text of an anonymous shader. Owned by the writer that made it; callers
// treat it as opaque and hand it back to that writer only.
struct TextRecord {
    char tag[8];
    char* data;
    int32_t length;
    int32_t capacity;
    int32_t hasBinary;
};

class orvScene_api {
public:
    virtual ~orvScene_api() {}
    virtual void reserved1() = 0;
    virtual bool connect(const char* host, int port, int mode) { (void)host; (void)port; (void)mode; return false; }
    virtual bool disconnect() { return false; }
    virtual bool reserved4() { return false; }
    virtual bool beginGroup(const char* name, bool instance) = 0;
    virtual void endGroup() = 0;
    virtual bool beginObject(const char* name, bool instance) = 0;
    virtual void endObject() = 0;
    virtual bool beginGeometry(const char* type) = 0;
    virtual void endGeometry() = 0;
    virtual bool beginAnimation(const char* type, const char* name) = 0;
    virtual bool endAnimation() = 0;
    virtual bool beginLoad(const char* module) = 0;
    virtual void endLoad() = 0;
    virtual bool beginOptions() = 0;
    virtual void endOptions() = 0;
    virtual bool beginCamera(const char* name) = 0;  // name may be null
    virtual void endCamera() = 0;
    virtual bool beginImage() = 0;
    virtual void endImage() = 0;
    virtual bool beginOutput(const char* first, const char* second, const char* third) = 0;
    virtual void endOutput() = 0;
    virtual bool beginLight(const char* name) = 0;
    virtual void endLight() = 0;
    virtual bool beginAccel(const char* name) = 0;
    virtual void endAccel() = 0;
    virtual void transform(const double m[16]) = 0;
    virtual void setTransform(const double m[16]) = 0;
    virtual void scale(const double* x, const double* y, const double* z) = 0;
    virtual void rotate(const double* x, const double* y, const double* z) = 0;
    virtual void translate(const double* x, const double* y, const double* z) = 0;
    virtual bool beginMatrixDefinition(const char* name) = 0;
    virtual void endMatrixDefinition() = 0;
    virtual bool beginMaterial(const char* name, bool instance) = 0;
    virtual bool useMaterial(const char* name) = 0;
    virtual void endMaterial() = 0;
    virtual void useShaderText(int channel, const TextRecord* shader) = 0;
    virtual void useShaderId(int channel, int id) = 0;
    virtual bool beginShaderDefinition(const char* name, const char* type) = 0;  // name may be null
    virtual bool beginShaderNode(const char* type, int id) = 0;
    virtual void endShader() = 0;
    virtual TextRecord* currentBuffer() = 0;
    virtual void pushBuffer() = 0;
    virtual void popBuffer() = 0;
    virtual bool setParameter(const char* name, uint32_t type, const void* value) = 0;
    virtual bool linkParameter(const char* name, int shaderId) = 0;
    virtual bool linkParameterText(const char* name, const TextRecord* text) = 0;
    virtual bool beginArray(const char* name) = 0;
    virtual void endArray() = 0;
    virtual void arrayElement(uint32_t type, const void* value) = 0;
    virtual int reserved51() = 0;
    virtual int reserved52() = 0;
    virtual int reserved53() = 0;
    virtual void attribute(const char* key, const char* value) = 0;
    virtual void print(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        = 0;
    virtual void setOptions(uint32_t options) = 0;
    virtual void version(uint32_t version) = 0;
    virtual void reserved58() = 0;
    virtual void progress(const char* text, float fraction) = 0;
    virtual void icon(const unsigned char* data, uint32_t size) = 0;
    virtual void blobEntry(const char* key, const unsigned char* data, uint32_t size) = 0;
    virtual void id(uint32_t id) = 0;
    virtual void flags(uint32_t flags) = 0;
    virtual bool reserved64() = 0;
    virtual bool render() = 0;
    virtual void printMessage(const char* text) = 0;
    virtual void error(const char* text) = 0;
};
