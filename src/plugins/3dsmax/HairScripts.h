// The two host scripts around every pass that exports Hair and Fur.
#pragma once

#include <max.h>

extern const MCHAR* const hairAndFurConvertScript;
extern const MCHAR* const hairAndFurDeleteScript;
