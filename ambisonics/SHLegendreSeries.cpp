#include "SHLegendreSeries.h"

#include <boost/math/policies/error_handling.hpp>
#include <boost/math/special_functions/legendre.hpp>

#include <cmath>
#include <cstdint>

namespace
{
    template <typename Wide>
    Wide doubleFactorial (int n)
    {
        std::int64_t product = 1;

        for (int i = n; i > 1; i -= 2)
            product *= i;

        return (Wide) product;
    }
}

SHLegendreSeries::SHLegendreSeries (int indexToUse, float sineOfElevation)
    : index (indexToUse), degree (indexToUse), x (static_cast<Associated> (sineOfElevation)),
      // Boost's P_l^k carries the Condon-Shortley factor (-1)^k; shLegendre multiplies
      // it away in single precision, and so does this (pow (-1, k) is exactly this sign).
      phase ((indexToUse & 1) != 0 ? -1.0f : 1.0f)
{
    if (index == 0)
    {
        value = narrowZonal();
        return;
    }

    // P(k, k) = (2k - 1)!! (1 - x^2)^(k/2), with Boost's sign. Boost's double factorial
    // rounds a quotient from its factorial table to the nearest integer, which for these
    // indices is the exact product formed here, without copying the table at each call.
    const auto sinThetaPower = static_cast<Associated> (std::pow (1 - x * x, Associated (index) / 2));
    current = doubleFactorial<Associated> (2 * index - 1) * sinThetaPower;

    if (index & 1)
        current *= -1;

    value = narrow (current);
}

void SHLegendreSeries::advance()
{
    if (index == 0)
    {
        // P(0) = 1, P(1) = x; above it the three-term recurrence.
        const auto zonalX = static_cast<Zonal> (x);
        const Zonal next =
            degree == 0 ? zonalX
                        : boost::math::legendre_next ((unsigned) degree, zonalX, zonalCurrent, zonalPrevious);
        zonalPrevious = zonalCurrent;
        zonalCurrent = next;
        ++degree;
        value = narrowZonal();
        return;
    }

    // P(k + 1, k) = x (2k + 1) P(k, k); above it the three-term recurrence.
    const Associated next = degree == index ? x * (2 * index + 1) * current
                                            : boost::math::legendre_next ((unsigned) degree, (unsigned) index,
                                                                          x, current, previous);
    previous = current;
    current = next;
    ++degree;
    value = narrow (current);
}

float SHLegendreSeries::narrow (Associated wide) const
{
    return boost::math::policies::checked_narrowing_cast<float, Policy> (wide, "legendre_p") * phase;
}

float SHLegendreSeries::narrowZonal() const
{
    return narrow (
        boost::math::policies::checked_narrowing_cast<Associated, Policy> (zonalCurrent, "legendre_p"));
}
