#include "vistrellive_loader.h"

#include "InstallLocator.h"
#include "SceneLog.h"

namespace {

LiveLibraryHolder* liveLibrary = nullptr;

// Creates the holder and loads the library when none is loaded; null when that fails.
LiveLibraryHolder* loadedLibrary(int minVersion, int maxVersion) {
    if (!liveLibrary) {
        liveLibrary = new LiveLibraryHolder{nullptr, nullptr};
        if (!loadLiveLibrary(liveLibrary, minVersion, maxVersion)) {
            unloadLiveLibrary();
            return nullptr;
        }
    }
    return liveLibrary;
}

}  // namespace

QueryApi* orv_get_query_api(int minVersion, int maxVersion) {
    SCENE_LOG(logDEBUG4) << "orv_get_query_api -> vistrel_live_loader: " << static_cast<const void*>(liveLibrary);
    LiveLibraryHolder* holder = loadedLibrary(minVersion, maxVersion);
    return holder && holder->api ? holder->api->queryApi() : nullptr;
}

orvScene_api* orv_get_scene_api(int minVersion, int maxVersion) {
    LiveLibraryHolder* holder = loadedLibrary(minVersion, maxVersion);
    return holder && holder->api ? holder->api->sceneApi() : nullptr;
}

void logLivePath(const std::wstring& path) {
    std::string narrow;
    narrow.reserve(path.size());
    for (wchar_t unit : path) narrow += static_cast<char>(static_cast<unsigned>(unit) & 0xFF);
    SCENE_LOG(logDEBUG4) << narrow;
}

bool loadLiveLibrary(LiveLibraryHolder* holder, int minVersion, int maxVersion) {
    int majorVersion = -1;
    const std::wstring folder = installLocator().binFolder(minVersion, maxVersion, majorVersion);
    if (folder.empty()) return false;
    const std::wstring base = majorVersion >= 6 ? L"orvvistrellive6_" : L"orvvistrellive";
    logLivePath(folder);
    // Only the installation's own folder, by full path: a library found relative to
    // the host's current directory could have been planted by anyone.
    for (const wchar_t* suffix : {L"32.so", L"64.so"}) {
        holder->module = LoadLibraryW((joinPath(folder, base) + suffix).c_str());
        if (holder->module) break;
    }
    SCENE_LOG(logDEBUG4) << "initialize shared handle: " << static_cast<const void*>(holder->module);
    if (!holder->module) {
        SCENE_LOG(logWARNING) << "NO shared handle";
        return false;
    }
    // Windows hands out entry points as FARPROC; the detour through a plain function
    // pointer type keeps the cast well defined for the compiler.
    const auto entry = reinterpret_cast<VistrelLiveInitializeFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(holder->module, kLiveInitializeSymbol)));
    if (entry) holder->api = entry();
    SCENE_LOG(logDEBUG4) << "Vistrel live: " << static_cast<const void*>(holder->api);
    return holder->api != nullptr;
}

void unloadLiveLibrary() {
    if (liveLibrary) {
        delete liveLibrary->api;
        if (liveLibrary->module) FreeLibrary(liveLibrary->module);
        delete liveLibrary;
    }
    liveLibrary = nullptr;
}
