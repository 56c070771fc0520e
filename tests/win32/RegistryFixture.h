#pragma once
// A private registry (the stand-in's files, or Windows' own keys) and reads of text
// values that check the caller's buffer.
#include <windows.h>
#ifndef _WIN32
#include <win32_standin.h>
#endif

#include <gtest/gtest.h>

#include <string>

#include "TestInstall.h"

class RegistryTest : public ::testing::Test {
protected:
#ifndef _WIN32
    void TearDown() override { EXPECT_EQ(win32standin::openKeyCount(), 0u) << "a key was left open"; }
#endif

    HKEY open(const wchar_t* path, HKEY root = HKEY_CURRENT_USER, REGSAM access = KEY_READ) {
        HKEY key = nullptr;
        const LSTATUS status = RegOpenKeyExW(root, path, 0, access, &key);
        return status == ERROR_SUCCESS ? key : nullptr;
    }

    // Reads a text value with the given byte capacity into a buffer one unit larger,
    // whose last unit is a canary that must survive.
    LSTATUS readText(HKEY key, const wchar_t* name, DWORD capacity, std::wstring& out, DWORD& size) {
        std::wstring buffer(capacity / 2 + 1, L'#');
        size = capacity;
        const LSTATUS status =
            RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer.data()), &size);
        EXPECT_EQ(buffer.back(), L'#') << "wrote past the capacity";
        out = status == ERROR_SUCCESS ? std::wstring(buffer.c_str()) : std::wstring();
        return status;
    }

    testsupport::TestRegistry registry;
};
