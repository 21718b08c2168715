#include "Ambisonics.h"
#include "SHLegendreSeries.h"

#include <boost/math/special_functions/legendre.hpp>

#include <cmath>
#include <cstdlib>

namespace
{
    // The float nearest to pi; the degree conversion is done in single precision.
    constexpr float singlePi = 3.14159274f;

    float normalisationFromFactorials (std::int64_t lowerFactorial, std::int64_t upperFactorial)
    {
        const double ratio = (2.0 * (double) lowerFactorial) / (double) upperFactorial;
        return (float) std::sqrt (ratio);
    }
}

namespace
{
    // Index by index: each index's Legendre values come from one run of the recurrence,
    // and its sine, cosine and factorials serve every degree, where a gain at a time
    // would restart the recurrence and recompute them for each entry. The Legendre
    // values and normalisations depend on the elevation alone, so directions that share
    // it share them too. The gains are the same numbers, since every value is formed by
    // the same operations.
    template <int directions>
    void gainsAtOneElevation (const float (&azimuthDegrees)[directions], float elevationDegrees, int order,
                              std::vector<float>* const (&gains)[directions])
    {
        float azimuthRad[directions];

        for (int d = 0; d < directions; ++d)
        {
            azimuthRad[d] = azimuthDegrees[d] * singlePi / 180.0f;
            gains[d]->resize ((size_t) ((order + 1) * (order + 1)));
            (*gains[d])[0] = 1.0f;
        }

        const float elevationRad = elevationDegrees * singlePi / 180.0f;
        const float x = std::sin (elevationRad);
        std::int64_t factorialOfTwiceIndex = 1;

        for (int k = 0; k <= order; ++k)
        {
            if (k > 0)
                factorialOfTwiceIndex *= (std::int64_t) (2 * k - 1) * (2 * k);

            float cosine[directions], sine[directions];

            for (int d = 0; d < directions; ++d)
            {
                const float angle = (float) k * azimuthRad[d];
                cosine[d] = std::cos (angle);
                sine[d] = k > 0 ? std::sin (angle) : 0.0f;
            }

            // (l - k)! and (l + k)!, carried from degree to degree.
            std::int64_t lowerFactorial = 1;
            std::int64_t upperFactorial = factorialOfTwiceIndex;

            SHLegendreSeries legendre (k, x);

            for (int l = k; l <= order; ++l)
            {
                if (l > k)
                {
                    legendre.advance();
                    lowerFactorial *= l - k;
                    upperFactorial *= l + k;
                }

                if (l == 0)
                    continue;

                const float n = k == 0 ? 1.0f : normalisationFromFactorials (lowerFactorial, upperFactorial);
                const float pn = legendre.getValue() * n;
                const auto centre = (size_t) (l * (l + 1));

                for (int d = 0; d < directions; ++d)
                {
                    (*gains[d])[centre + (size_t) k] = pn * cosine[d];

                    if (k > 0)
                        (*gains[d])[centre - (size_t) k] = pn * sine[d];
                }
            }
        }
    }
}

void computeSHGains (float azimuthDegrees, float elevationDegrees, int order, std::vector<float>& gains)
{
    gainsAtOneElevation<1> ({ azimuthDegrees }, elevationDegrees, order, { &gains });
}

void computeSHGains (float leftAzimuthDegrees, float rightAzimuthDegrees, float elevationDegrees, int order,
                     std::vector<float>& leftGains, std::vector<float>& rightGains)
{
    gainsAtOneElevation<2> ({ leftAzimuthDegrees, rightAzimuthDegrees }, elevationDegrees, order,
                            { &leftGains, &rightGains });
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

    return normalisationFromFactorials (factorial (degree - index), factorial (degree + index));
}

std::int64_t factorial (int n)
{
    return n <= 1 ? 1 : (std::int64_t) n * factorial (n - 1);
}
