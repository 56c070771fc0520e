// State of the loaded plug-in library as a whole.
#pragma once

#include <windows.h>

// The library's own module handle, kept by the entry point: string resources, the
// action table's texts and the options dialog are loaded from it.
extern HINSTANCE moduleHandle;
