#include "LiveXml.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace orv {

namespace {

// Bytes the parser reads as one character in UTF-8 mode (lead bytes C2 to F4).
int sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

bool isContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// EF BB BF and the two non-characters EF BF BE, EF BF BF.
bool isByteOrderMark(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] == 0xEF && ((u[1] == 0xBB && u[2] == 0xBF) || (u[1] == 0xBF && (u[2] == 0xBE || u[2] == 0xBF)));
}

// The parser's own character classes (bytes from 0x7F up count as letters).
bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isNameStart(unsigned char c) { return c >= 0x7F || c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool isNameChar(unsigned char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

class Scanner {
public:
    Scanner(std::string_view text, int maxDepth, int maxAttributes)
        : text_(text), maxDepth_(maxDepth), maxAttributes_(maxAttributes) {}

    // The deepest level reached, or -1 when the text is refused.
    int deepest() {
        while (at_ < text_.size()) {
            const size_t open = text_.find('<', at_);
            if (open == std::string_view::npos) break;
            at_ = open;
            const Step step = markup();
            if (step == Step::Refuse) return -1;
            if (step == Step::End) break;
        }
        return deepest_;
    }

private:
    // End: the parser stops here; Refuse: the text is not handed over.
    enum class Step { Go, End, Refuse };

    bool startsWith(std::string_view s, bool ignoreCase = false) const {
        if (text_.size() - at_ < s.size()) return false;
        for (size_t i = 0; i < s.size(); ++i) {
            unsigned char a = static_cast<unsigned char>(text_[at_ + i]), b = static_cast<unsigned char>(s[i]);
            if (ignoreCase && a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a | 0x20);
            if (a != b) return false;
        }
        return true;
    }
    unsigned char peek(size_t ahead = 0) const {
        return at_ + ahead < text_.size() ? static_cast<unsigned char>(text_[at_ + ahead]) : 0;
    }
    void skipSpace() {
        while (at_ < text_.size() && isSpace(peek())) ++at_;
    }
    // Past the terminator; End when there is none (the parser stops at the end).
    Step skipPast(std::string_view terminator) {
        const size_t found = text_.find(terminator, at_);
        if (found == std::string_view::npos) return Step::End;
        at_ = found + terminator.size();
        return Step::Go;
    }
    bool readName() {
        if (!isNameStart(peek())) return false;
        while (at_ < text_.size() && isNameChar(peek())) ++at_;
        return true;
    }

    Step markup() {
        if (startsWith("<!--")) {
            at_ += 4;
            return skipPast("-->");
        }
        if (startsWith("<![CDATA[")) {
            at_ += 9;
            return skipPast("]]>");
        }
        if (startsWith("<?xml", true)) return declaration();
        const unsigned char next = peek(1);
        if (next == '/') {
            // Inside an element this closes it (or the parser stops on a wrong name);
            // at the top it is skipped like any unknown markup.
            if (depth_ > 0) --depth_;
            return skipPast(">");
        }
        if (isNameStart(next)) return element();
        return skipPast(">");  // <!DOCTYPE ...>, <?other ...>, and anything else: up to the first '>'
    }

    // Only the plain form: names with quoted values of plain characters, so that the
    // parser, which honours quotes after some names only, ends it at the same '>'.
    Step declaration() {
        at_ += 5;
        for (;;) {
            if (at_ >= text_.size()) return Step::End;
            if (peek() == '>') break;
            skipSpace();
            if (peek() == '>') break;
            if (peek() == '?' && peek(1) == '>') {
                ++at_;
                break;
            }
            if (at_ >= text_.size()) return Step::End;
            if (!readName()) return Step::Refuse;
            skipSpace();
            if (peek() != '=') return Step::Refuse;
            ++at_;
            skipSpace();
            const unsigned char quote = peek();
            if (quote != '"' && quote != '\'') return Step::Refuse;
            for (++at_;; ++at_) {
                const unsigned char c = peek();
                if (c == quote) break;
                if (c <= ' ' || c >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>') return Step::Refuse;
            }
            ++at_;
        }
        ++at_;
        return Step::Go;
    }

    Step element() {
        // The parser keeps the element even when what follows its name is wrong.
        if (depth_ + 1 > maxDepth_) return Step::Refuse;
        deepest_ = std::max(deepest_, depth_ + 1);
        ++at_;
        readName();
        // The parser compares each attribute with all earlier ones of its element.
        int attributes = 0;
        for (;;) {
            skipSpace();
            if (at_ >= text_.size()) return Step::End;
            const unsigned char c = peek();
            if (c == '>' || c == '/') {
                if (c == '/' && peek(1) != '>') return Step::End;  // the parser stops on "/" without ">"
                if (c == '>') ++depth_;
                at_ += c == '>' ? 1 : 2;
                return Step::Go;
            }
            // An attribute: name, '=', quoted value. Unquoted values are refused.
            if (!readName()) return Step::End;  // the parser stops on a bad attribute
            if (++attributes > maxAttributes_) return Step::Refuse;
            skipSpace();
            if (peek() != '=') return Step::End;
            ++at_;
            skipSpace();
            const unsigned char quote = peek();
            if (quote != '"' && quote != '\'') return at_ >= text_.size() ? Step::End : Step::Refuse;
            const size_t close = text_.find(static_cast<char>(quote), at_ + 1);
            if (close == std::string_view::npos) return Step::End;
            at_ = close + 1;
        }
    }

    std::string_view text_;
    int maxDepth_;
    int maxAttributes_;
    size_t at_ = 0;
    int depth_ = 0;
    int deepest_ = 0;
};

}  // namespace

std::string normaliseLiveXml(std::string_view text) {
    std::string out(text);
    size_t semicolon = 0;  // the first ';' at or after the reference being looked at
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == '&' && i + 2 < out.size() && out[i + 1] == '#') {
            // The parser ends a numeric reference at the next ';' however far away, so
            // one that is not digits up to it would swallow markup: keep it as text.
            const bool hex = out[i + 2] == 'x';
            const size_t digits = i + (hex ? 3 : 2);
            if (semicolon < digits) semicolon = out.find(';', digits);
            if (semicolon == std::string::npos) continue;  // the parser stops here
            size_t k = digits;
            while (k < semicolon && (hex ? std::isxdigit(static_cast<unsigned char>(out[k]))
                                         : std::isdigit(static_cast<unsigned char>(out[k]))))
                ++k;
            if (k != semicolon) out[i] = '?';
            continue;
        }
        const int length = sequenceLength(c);
        if (length == 1) continue;
        bool complete = i + length <= out.size();
        for (int k = 1; complete && k < length; ++k) complete = isContinuation(static_cast<unsigned char>(out[i + k]));
        if (!complete) {
            out[i] = '?';
            continue;
        }
        // In UTF-8 mode the parser skips byte-order marks as white space wherever it
        // skips white space, and keeps them elsewhere; only the document's own may stay.
        if (i > 0 && length == 3 && isByteOrderMark(out.data() + i)) out.replace(i, 3, "   ");
        i += length - 1;
    }
    return out;
}

int xmlNestingDepth(std::string_view text, int maxDepth, int maxAttributes) {
    return Scanner(text, maxDepth, maxAttributes).deepest();
}

TiXmlElement* parseLiveXml(TiXmlDocument& document, const char* text) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    if (length > kMaxLiveXmlBytes) return nullptr;
    std::string normal = normaliseLiveXml(std::string_view(text, length));
    if (xmlNestingDepth(normal, kMaxLiveXmlDepth, kMaxLiveXmlAttributes) < 0) return nullptr;
    // Spare terminators behind the end, for any step the parser takes past the last byte.
    normal.append(8, '\0');
    document.Parse(normal.c_str());
    return document.FirstChildElement();
}

}  // namespace orv
