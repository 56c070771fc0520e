// The INI functions on any file: reading every section and key, then saving one key
// leaves every other value as it was.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../support/TempFolder.h"

namespace {

// Stores the input as an INI file, takes a snapshot of its values, saves one key through the
// profile functions and aborts if another value has changed or gone. A snapshot lists the
// sections, then the keys of each, then reads every value, with names lowered so that the
// comparison ignores case. All runs share one path, and each overwrites the file.
const std::wstring& iniPath() {
    static const testsupport::TempFolder folder("fuzz-profile");
    static const std::wstring path = (folder.path() / "fuzz.ini").wstring();
    return path;
}

std::vector<std::wstring> names(const wchar_t* section) {
    std::vector<wchar_t> buffer(1 << 16);
    const DWORD n = GetPrivateProfileStringW(section, nullptr, L"", buffer.data(), static_cast<DWORD>(buffer.size()),
                                             iniPath().c_str());
    std::vector<std::wstring> out;
    // The names arrive one after another, each ended by a zero: for "ab" and "c" the index goes 0,
    // 3, 5.
    for (DWORD i = 0; i < n;) {
        std::wstring name(buffer.data() + i);
        i += static_cast<DWORD>(name.size()) + 1;
        out.push_back(name);
    }
    return out;
}

std::wstring lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
}

std::map<std::pair<std::wstring, std::wstring>, std::wstring> values() {
    std::map<std::pair<std::wstring, std::wstring>, std::wstring> out;
    std::vector<wchar_t> buffer(1 << 16);
    for (const std::wstring& section : names(nullptr))
        for (const std::wstring& key : names(section.c_str())) {
            GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer.data(),
                                     static_cast<DWORD>(buffer.size()), iniPath().c_str());
            // emplace keeps the first value when names repeat; both snapshots follow the same
            // rule.
            out.emplace(std::make_pair(lower(section), lower(key)), buffer.data());
        }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(std::filesystem::path(iniPath()).c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const auto before = values();
    // A refused save ends the run without a comparison.
    if (!WritePrivateProfileStringW(L"Fuzz", L"written", L"value", iniPath().c_str())) return 0;
    auto after = values();
    after.erase({L"fuzz", L"written"});
    for (const auto& [place, value] : before) {
        // The input may already hold the saved key, whose value is allowed to change.
        if (place == std::make_pair(std::wstring(L"fuzz"), std::wstring(L"written"))) continue;
        const auto found = after.find(place);
        if (found == after.end() || found->second != value) std::abort();
    }
    return 0;
}
