/*
 * Passes typed scene calls on to the writer that the factory opens, turning strings, vectors and
 * scalars into the raw pointers, type words and element counts that setParameter takes.
 * Construction opens the writer and emits header, banner and format version, so these come before
 * any scene content. A node handed to add() receives this object and writes itself through the
 * same methods. The id counters are kept here, not in the writer. The forwarding methods use
 * writer_ untested, so they need api() to be non-null.
 */
#include "orvSceneapi_oo.h"

#include <stdexcept>
#include <string>

#include "LightFactory.h"
#include "LightNode.h"

namespace orv {

orvSceneapi_oo::orvSceneapi_oo(LightFactory* factory) : factory_(factory) { open(); }

orvSceneapi_oo::~orvSceneapi_oo() {}

// The writer is attached before the header is written because writeHeader receives this object and
// can call back into it. With no factory, or one that returns null, nothing is written and writer_
// stays null.
void orvSceneapi_oo::open() {
    attach(factory_ ? factory_->open() : nullptr);
    if (!writer_) return;
    factory_->writeHeader(*this);
    const std::string banner = std::string("Vistrel SceneApi oo ") + kSceneApiVersion + "  (built " + kSceneApiBuildStamp + ")";
    writer_->printMessage(banner.c_str());
    writer_->version(kSceneFormatVersion);
}

// Restarts both counters, so numbering begins at 1 for each writer. The pointer is only borrowed:
// neither this method nor the destructor deletes a writer.
int orvSceneapi_oo::attach(orvScene_api* writer) {
    writer_ = writer;
    shaderIds_ = 0;
    objectIds_ = 0;
    return 0;
}

int32_t orvSceneapi_oo::newObjectId() {
    ++objectIds_;
    writer_->id(objectIds_);
    return static_cast<int32_t>(objectIds_);
}

void orvSceneapi_oo::add(LightNode& node) { node.write(*this); }

void orvSceneapi_oo::progress(const std::string& text, float fraction) { writer_->progress(text.c_str(), fraction); }

void orvSceneapi_oo::beginGroup(const std::string& name) { writer_->beginGroup(name.c_str(), true); }

void orvSceneapi_oo::endGroup() { writer_->endGroup(); }

// Shaders count separately from objects, so a shader and an object can both be number 1.
uint32_t orvSceneapi_oo::beginShader(const std::string& type) {
    ++shaderIds_;
    writer_->beginShaderNode(type.c_str(), static_cast<int>(shaderIds_));
    return shaderIds_;
}

void orvSceneapi_oo::endShader() { writer_->endShader(); }

// A string literal prefers this overload to the std::string one, so setString(name, "x") throws;
// callers must build a std::string first.
void orvSceneapi_oo::setString(const std::string&, const char*) {
    throw std::invalid_argument("const char * are deprecated");
}

void orvSceneapi_oo::setString(const std::string& name, const std::string& value) {
    writer_->setParameter(name.c_str(), ORV_STRING, value.c_str());
}

void orvSceneapi_oo::setColor(const std::string& name, const float rgb[3]) {
    writer_->setParameter(name.c_str(), ORV_COLOR, rgb);
}

void orvSceneapi_oo::setVector(const std::string& name, const double xyz[3]) {
    writer_->setParameter(name.c_str(), ORV_VECTOR, xyz);
}

void orvSceneapi_oo::setDouble(const std::string& name, double value) {
    writer_->setParameter(name.c_str(), ORV_DOUBLE, &value);
}

void orvSceneapi_oo::setFloat(const std::string& name, float value) {
    writer_->setParameter(name.c_str(), ORV_FLOAT, &value);
}

void orvSceneapi_oo::setInt(const std::string& name, int32_t value) {
    writer_->setParameter(name.c_str(), ORV_INT, &value);
}

// The writer gets an untyped pointer, so the flag is widened to a full 32-bit 0 or 1 instead of
// exposing bool's own storage.
void orvSceneapi_oo::setBool(const std::string& name, bool value) {
    const uint32_t word = value ? 1u : 0u;
    writer_->setParameter(name.c_str(), ORV_BOOL, &word);
}

// The count is in elements of the given type, not bytes. Without the test, the cast would turn
// 4294967296 into 0; instead the list is reported and left out.
void orvSceneapi_oo::setArray(const std::string& name, uint32_t type, const void* data, size_t count) {
    if (count > UINT32_MAX) {
        error("List " + name + " not written: " + std::to_string(count) + " elements exceed a 32-bit count");
        return;
    }
    const ArrayValue array{data, static_cast<uint32_t>(count)};
    writer_->setParameter(name.c_str(), type, &array);
}

void orvSceneapi_oo::setMatrices(const std::string& name, const double* matrices, size_t matrixCount) {
    setArray(name, ORV_ARRAY | ORV_MATRIX, matrices, matrixCount);
}

void orvSceneapi_oo::setInts(const std::string& name, const uint32_t* values, size_t count) {
    setArray(name, ORV_ARRAY | ORV_INT, values, count);
}

void orvSceneapi_oo::setFloats(const std::string& name, const float* values, size_t count) {
    setArray(name, ORV_ARRAY | ORV_FLOAT, values, count);
}

void orvSceneapi_oo::setDoubles(const std::string& name, const double* values, size_t count) {
    setArray(name, ORV_ARRAY | ORV_DOUBLE, values, count);
}

// Takes a count of floats, not triples: 7 floats give 2 elements and the last float is ignored.
void orvSceneapi_oo::setFloat3s(const std::string& name, const float* xyz, size_t floatCount) {
    setArray(name, ORV_ARRAY | ORV_COLOR, xyz, floatCount / 3);
}

// Sixteen doubles make one matrix, so 40 values give 2 matrices and the remaining 8 are not
// written.
void orvSceneapi_oo::setMatrices(const std::string& name, const std::vector<double>& matrices) {
    setMatrices(name, matrices.data(), matrices.size() / 16);
}

void orvSceneapi_oo::setInts(const std::string& name, const std::vector<uint32_t>& values) {
    setInts(name, values.data(), values.size());
}

void orvSceneapi_oo::setFloats(const std::string& name, const std::vector<float>& values) {
    setFloats(name, values.data(), values.size());
}

void orvSceneapi_oo::setDoubles(const std::string& name, const std::vector<double>& values) {
    setDoubles(name, values.data(), values.size());
}

void orvSceneapi_oo::setFloat3s(const std::string& name, const std::vector<float>& xyz) {
    setFloat3s(name, xyz.data(), xyz.size());
}

void orvSceneapi_oo::transform(const double m[16]) { transform(m, false); }

void orvSceneapi_oo::transform(const double m[16], bool replace) {
    if (replace)
        writer_->setTransform(m);
    else
        writer_->transform(m);
}

void orvSceneapi_oo::setFlags(uint32_t flags) { writer_->flags(flags); }

// Null when open() obtained no writer, which callers can test before using the other methods.
orvScene_api* orvSceneapi_oo::api() { return writer_; }

void orvSceneapi_oo::error(std::string text) { writer_->error(text.c_str()); }

}  // namespace orv
