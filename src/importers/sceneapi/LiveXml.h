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
// Far above what a renderer puts on one element; the parser's time grows with its square.
constexpr int kMaxLiveXmlAttributes = 256;

// The text as the check and the parser both get it, without what they could read
// differently: a lead byte without its continuation bytes and the '&' of a numeric
// reference that is not digits up to its ';' become '?', byte-order marks after the
// first byte become spaces. So the parser neither steps over a delimiter nor past
// the end.
std::string normaliseLiveXml(std::string_view text);

// The deepest level of elements in a normalised text (0 for none), or -1 when an
// element nests deeper than maxDepth or has more than maxAttributes attributes. The
// text is walked as the parser walks it (comments, CDATA, declarations, quoted
// attribute values, empty elements); a construct it might read differently refuses
// the text.
int xmlNestingDepth(std::string_view text, int maxDepth, int maxAttributes = kMaxLiveXmlAttributes);

// The document's root element, or null for a missing, oversized, too deep or
// rootless text. A text with a parse error after its root element keeps what was read.
TiXmlElement* parseLiveXml(TiXmlDocument& document, const char* text);

}  // namespace orv
