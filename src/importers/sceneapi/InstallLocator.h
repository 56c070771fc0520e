#pragma once
// Finds the renderer's installation in the registry: its binaries, executable,
// resource folder and live-link ports. Several versions may be installed side by
// side, for the user and for the machine; every lookup names the accepted range of
// major versions. Nothing is cached and every key opened is closed again.

// Our own std::min and std::max, not the macros of windows.h.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Every installation key lies below this key, under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
inline constexpr wchar_t registryRoot[] = L"SOFTWARE\\Quenor\\";

bool isDirectory(const std::wstring& path);
// A file opens for reading (others may read and write it meanwhile).
bool fileExists(const std::wstring& path);
// Size in bytes; 0 when the file cannot be opened.
uint64_t fileSize(const std::wstring& path);
// a, a backslash, b: the backslash is added even when a ends with one.
std::wstring joinPath(const std::wstring& a, const std::wstring& b);
// wcstol rules, clamped to int.
int toInt(const std::wstring& text, size_t* end = nullptr, int base = 10);
void sleepMs(unsigned milliseconds);
std::wstring toWString(int value);
// A path that names the same place whatever the current folder: a drive and its root
// ("C:\\x"), a network share ("\\\\server\\x"), or, off Windows, a path from "/".
bool isAbsolutePath(const std::wstring& path);

class InstallLocator {
public:
    static constexpr LONG kFound = 0;
    static constexpr LONG kNotFound = 1168;  // ERROR_NOT_FOUND

    // The three folder and file values must be absolute paths: a relative one would be
    // taken from the host's current folder, where anyone may have put a library or a
    // program. One that is not counts as unreadable.
    //
    // The installation's folder of binaries; majorVersion receives the installation's
    // version and is left alone when none is found.
    std::wstring binFolder(int minVersion, int maxVersion, int& majorVersion) const;
    std::wstring binName(int minVersion, int maxVersion) const;
    std::wstring resourceFolder(int minVersion, int maxVersion) const;
    // 0 both ports read; -1 only the first; -2 no first port; -3 no installation.
    int liveLinkPorts(int& first, int& last, int minVersion, int maxVersion) const;
    // Starts the renderer's executable and does not wait for it.
    bool launch(int minVersion, int maxVersion) const;

    // On kFound the caller owns the open installation key.
    LONG openInstallKey(HKEY& key, int& version, int minVersion, int maxVersion) const;
    // A key is an installation when its executable exists and its resource folder is
    // a directory, both named by absolute paths. On kNotFound nothing stays open and key is null.
    LONG validateKey(const std::wstring& relativePath, HKEY root, HKEY& key) const;
    LONG findByActivePath(HKEY root, HKEY& key, int& version) const;
    LONG findByVersionValue(HKEY root, HKEY& key, int& version) const;
    LONG findByVersionScan(HKEY root, int minVersion, int maxVersion, HKEY& key, int& version) const;
    // The major version that the tail of the active installation's folder carries, -1 when none.
    static int versionFromActivePath(const std::wstring& path);
};

// The one locator of the process; it holds no state.
const InstallLocator& installLocator();
