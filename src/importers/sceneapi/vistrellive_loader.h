#pragma once
// Loads the renderer's live library from the installation on first use and keeps it
// for the process: one library per process, shared by every live-link factory.

// Our own std::min and std::max, not the macros of windows.h.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "VistrelLive.h"

struct LiveLibraryHolder {
    LiveInterface* api;  // null until the entry point returned one
    HMODULE module;      // null until a candidate file loaded
};

// The loaded library's query interface, or null; loads the library when none is
// loaded. Once loaded, the range no longer matters.
QueryApi* orv_get_query_api(int minVersion, int maxVersion);
// The loaded library's live writer, or null; loads likewise.
orvScene_api* orv_get_scene_api(int minVersion, int maxVersion);
bool loadLiveLibrary(LiveLibraryHolder* holder, int minVersion, int maxVersion);
// Destroys the interface object, frees the library and forgets the holder.
void unloadLiveLibrary();
void logLivePath(const std::wstring& path);
