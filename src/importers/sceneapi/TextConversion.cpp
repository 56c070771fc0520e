#include "TextConversion.h"

#include <windows.h>

#include <climits>

namespace orv {

std::wstring utf8ToWide(const std::string& text) {
    // The system's strict decoder; a text beyond its size limit converts to nothing.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(units), L'\0');
    const int written = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), units);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

}  // namespace orv
