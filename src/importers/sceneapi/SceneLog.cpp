#include "SceneLog.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "InstallLocator.h"

namespace {

// A log that reaches this size is emptied when the next process opens it.
constexpr uint64_t kLogSizeLimit = 0x1400000;  // 20 MiB
constexpr int kLogMinVersion = 5;
constexpr int kLogMaxVersion = 20;

}  // namespace

const char* logLevelName(int level) {
    // Indexed by LogLevel, so the order must follow that enum.
    static const char* const names[] = {"ERROR",  "WARNING", "INFO",   "DEBUG", "DEBUG1",
                                        "DEBUG2", "DEBUG3",  "DEBUG4", "NONE"};
    return level >= 0 && level <= logNONE ? names[level] : "NONE";
}

std::string NowTime() {
    char timeText[200];
    if (GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "HH':'mm':'ss", timeText, sizeof timeText) == 0)
        return "Error in NowTime()";
    // One reading per stamp: the first stamp counts from itself, whatever the time
    // between two readings on a loaded machine.
    const DWORD now = GetTickCount();
    static const DWORD firstTick = now;
    // Unsigned, so the count stays right when the tick counter wraps.
    const DWORD elapsed = now - firstTick;
    char result[sizeof timeText + 16];
    std::snprintf(result, sizeof result, "%s.%03ld", timeText, static_cast<long>(elapsed % 1000));
    return result;
}

// A failed attempt leaves the pointer null, so the next message tries again.
FILE*& Output2FILE::Stream() {
    static FILE* stream = nullptr;
    if (stream) return stream;
    const std::wstring folder = installLocator().resourceFolder(kLogMinVersion, kLogMaxVersion);
    if (folder.empty()) return stream;
    const std::wstring path = joinPath(folder, L"sceneapi.log");
    stream = _wfopen(path.c_str(), fileSize(path) < kLogSizeLimit ? L"a" : L"w");
    if (!stream) {
        std::fprintf(stderr, "could not open log file:\n");
        std::fflush(stderr);
        std::perror("opening log");
    }
    return stream;
}

void Output2FILE::Output(const std::string& text) {
    FILE* stream = Stream();
    if (!stream) return;
    // Passing the text as an argument keeps percent signs in a message from being read as formats.
    std::fprintf(stream, "%s", text.c_str());
    std::fflush(stream);
}
