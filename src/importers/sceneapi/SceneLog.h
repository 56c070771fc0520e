#pragma once
// The scene library's log: sceneapi.log in the renderer's resource folder, one
// flushed line per message, stamped with source position, time of day and level.
// A message object collects its line and writes it when it is destroyed.

#include <cstdio>
#include <sstream>
#include <string>

enum LogLevel : int {
    logERROR = 0,
    logWARNING,
    logINFO,
    logDEBUG,
    logDEBUG1,
    logDEBUG2,
    logDEBUG3,
    logDEBUG4,
    logNONE,
};

const char* logLevelName(int level);

// Messages up to this level are written.
inline constexpr int reportingLevel = logDEBUG4;

// Time of day "HH:MM:SS.mmm"; the milliseconds count from the process's first stamp.
std::string NowTime();

// The output policy: one log file for the process, opened at the first message that
// finds the renderer's resource folder, and kept open until the process ends.
class Output2FILE {
public:
    // The log stream, null while there is no log file; tries to open it when null.
    static FILE*& Stream();
    static void Output(const std::string& text);
};

template <typename OutputPolicy>
class Log {
public:
    Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    virtual ~Log();
    // The message stream, with the line prefix already written.
    std::ostringstream& Get(int level, const char* sourceFile, int line);

protected:
    std::ostringstream os;
};

class FILELog : public Log<Output2FILE> {};

template <typename OutputPolicy>
std::ostringstream& Log<OutputPolicy>::Get(int level, const char* sourceFile, int line) {
    const char* name = sourceFile;
    for (const char* p = sourceFile; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    os << name << ":" << line << " " << "- " << NowTime() << " " << logLevelName(level) << ": " << " ";
    return os;
}

template <typename OutputPolicy>
Log<OutputPolicy>::~Log() {
    os << "\n";
    os.flush();
    OutputPolicy::Output(os.str());
}

// Writes one line at the given level: SCENE_LOG(logWARNING) << "text";
// The stream is asked for first, so the first qualifying message opens the file.
#define SCENE_LOG(level)                                            \
    if (!((level) <= reportingLevel && Output2FILE::Stream())) { \
    } else                                                          \
        FILELog().Get((level), __FILE__, __LINE__)
