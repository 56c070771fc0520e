// Time and unit settings of the current scene.
#pragma once

#include "maxtypes.h"

constexpr int UNITS_INCHES = 0;
constexpr int UNITS_FEET = 1;
constexpr int UNITS_MILES = 2;
constexpr int UNITS_MILLIMETERS = 3;
constexpr int UNITS_CENTIMETERS = 4;
constexpr int UNITS_METERS = 5;
constexpr int UNITS_KILOMETERS = 6;

int GetTicksPerFrame();
void SetTicksPerFrame(int ticks);
int GetFrameRate();
// The system unit type and how many of those units one system unit is.
int GetSystemUnitInfo(int* type, float* scale);
int SetSystemUnitInfo(int type, float scale);
