#pragma once
// What the Win32 stand-in offers beyond the Windows names: its configuration and
// the checks that tests make on it.

#include <cstddef>

namespace win32standin {

// Environment variable naming the folder of the registry files.
inline constexpr const char* kRegistryDirVariable = "VXP_REGISTRY_DIR";

// Registry keys opened and not yet closed, in this process.
size_t openKeyCount();

}  // namespace win32standin
