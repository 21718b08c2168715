#include "Ambisonics.h"

#include <boost/math/special_functions/legendre.hpp>

#include <cmath>
#include <cstdlib>

namespace
{
    // The float nearest to pi; the degree conversion is done in single precision.
    constexpr float singlePi = 3.14159274f;
}

void computeSHGains (float azimuthDegrees, float elevationDegrees, int order, std::vector<float>& gains)
{
    const float azimuthRad = azimuthDegrees * singlePi / 180.0f;
    const float elevationRad = elevationDegrees * singlePi / 180.0f;

    gains.resize ((size_t) ((order + 1) * (order + 1)));
    gains[0] = 1.0f;

    for (int l = 1; l <= order; ++l)
    {
        for (int m = -l; m <= l; ++m)
        {
            const int k = std::abs (m);
            const float n = shNormalisation (l, k);
            const float p = shLegendre (l, k, elevationRad);
            const float angle = (float) k * azimuthRad;
            const float t = m < 0 ? std::sin (angle) : std::cos (angle);
            const float pn = p * n;
            gains[(size_t) (l * (l + 1) + m)] = pn * t;
        }
    }
}

float shLegendre (int degree, int index, float elevationRadians)
{
    const float x = std::sin (elevationRadians);
    // Boost evaluates the float overload in double and narrows once; its P_l^k
    // carries the Condon-Shortley factor (-1)^k, which AmbiX leaves out.
    const float q = boost::math::legendre_p (degree, index, x);
    const float phase = std::pow (-1.0f, (float) index);
    return q * phase;
}

float shNormalisation (int degree, int index)
{
    if (index == 0)
        return 1.0f;

    const double ratio = (2.0 * (double) factorial (degree - index)) / (double) factorial (degree + index);
    return (float) std::sqrt (ratio);
}

std::int64_t factorial (int n)
{
    return n <= 1 ? 1 : (std::int64_t) n * factorial (n - 1);
}
