#pragma once

#include <boost/math/policies/policy.hpp>

// The Legendre values of one index k for the degrees l = k, k + 1, ... in turn, each
// bit for bit what shLegendre (l, k, elevation) gives for x = sin (elevation).
// Boost's legendre_p (l, k, x) runs the same recurrence from the same start for every
// degree, so one run per index yields them all. The start values, the evaluation
// types, the order of the operations and the narrowing are legendre_p's under the
// default policy.
class SHLegendreSeries final
{
public:
    // Starts at degree index (0 <= index <= 10, where the start is known to match).
    SHLegendreSeries (int index, float sineOfElevation);

    int getDegree() const noexcept { return degree; }

    // P(getDegree(), index, x) without the Condon-Shortley phase.
    float getValue() const noexcept { return value; }

    // On to the next degree.
    void advance();

private:
    using Policy = boost::math::policies::policy<>;

    // The float overload evaluates in double. Its zonal branch (index 0) passes that
    // double on to the one-argument legendre_p, which evaluates a double in long double
    // where the policy promotes doubles, and narrows to double before the float.
    using Associated = boost::math::policies::evaluation<float, Policy>::type;
    using Zonal = boost::math::policies::evaluation<Associated, Policy>::type;

    float narrow (Associated wide) const;
    float narrowZonal() const;

    int index, degree;
    Associated x;
    float phase;
    Associated current = 0, previous = 0;
    Zonal zonalCurrent = 1, zonalPrevious = 0;
    float value = 0;
};
