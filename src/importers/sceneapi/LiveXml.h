#pragma once
// The live library's XML texts come from another process on the machine: they are
// read only after a check that the (recursive) parser cannot be driven too deep.

#include <cstddef>
#include <string>
#include <string_view>

class TiXmlDocument;
class TiXmlElement;

namespace orv {

constexpr size_t kMaxLiveXmlBytes = 16u << 20;
constexpr int kMaxLiveXmlDepth = 200;

// The text as the parser gets it: a lead byte without its continuation bytes
// becomes '?', so that the parser neither steps over the next delimiter nor past
// the end.
std::string completeSequences(std::string_view text);

// True when no element of the text nests deeper than maxDepth. The text is walked
// as the parser walks it (comments, CDATA, declarations, quoted attribute values,
// empty elements); a construct it might read differently refuses the text.
bool xmlNestingWithin(std::string_view text, int maxDepth);

// The document's root element, or null for a missing, oversized, too deep or
// rootless text. A text with a parse error after its root element keeps what was read.
TiXmlElement* parseLiveXml(TiXmlDocument& document, const char* text);

}  // namespace orv
