#pragma once

#include "TDesignTables.h"

#include <cstdint>
#include <vector>

// Real spherical-harmonic encoding gains: ACN channel order, SN3D normalisation,
// no Condon-Shortley phase (the AmbiX convention).

// Fills gains with the (order + 1)^2 gains of the direction. Resizing stays within
// the vector's capacity when it already holds that many entries, so a caller that
// reserved room for its largest order never allocates here. Orders 0 to 10.
void computeSHGains (float azimuthDegrees, float elevationDegrees, int order, std::vector<float>& gains);

// The gains of two directions at one elevation, exactly as two calls give them, in
// little more than the time of one: what depends on the elevation alone is formed once.
void computeSHGains (float leftAzimuthDegrees, float rightAzimuthDegrees, float elevationDegrees, int order,
                     std::vector<float>& leftGains, std::vector<float>& rightGains);

// P(l, k, sin elevation) without the Condon-Shortley phase; 0 <= k <= l.
float shLegendre (int degree, int index, float elevationRadians);

// SN3D normalisation N(l, k) = sqrt (2 (l - k)! / (l + k)!), and 1 for k = 0.
float shNormalisation (int degree, int index);

// n!, exact in 64 bits up to 20!; 1 for n <= 1.
std::int64_t factorial (int n);
