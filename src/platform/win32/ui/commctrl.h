// The common controls' header of Windows: here the user-interface stand-in, which
// declares the controls with the rest of the user interface.
#pragma once
#include "win32_ui.h"
