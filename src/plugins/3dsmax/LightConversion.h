// Colour temperature, web light placement and photometric file search shared by the
// light conversions.
#pragma once

#include <max.h>

#include <array>

// The light's colour temperature at t as an sRGB colour; white when the temperature
// gives no colour (not finite, not above zero, or too cold to emit visible light).
std::array<float, 3> kelvinToRGB(LightObject* light, TimeValue t);
// Chromaticity (x, y, z) of a black body at temperature kelvin over 380 to 770 nm.
std::array<float, 3> blackbodyChromaticity(float temperature);
// m = m Rx Ry Rz, for row vectors; angles in radians.
void rotateEulerXYZ(double m[16], const double* ax, const double* ay, const double* az);
// file itself when it exists, else the first existing match in the host's search
// folders of kind, else empty.
WStr findPhotometricFile(Interface* ip, int kind, WStr file);
