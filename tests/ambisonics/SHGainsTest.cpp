#include "Ambisonics.h"
#include "SHLegendreSeries.h"

#include <boost/math/special_functions/legendre.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace
{
    struct ReferenceCase
    {
        float azimuth, elevation;
        int order;
        std::vector<float> expected;
        float tolerance;
    };

    class SHGainsReference : public ::testing::TestWithParam<ReferenceCase> {};

    // An independent evaluation: C++17's assoc_legendre has no Condon-Shortley phase,
    // and everything is in double, from the float angles in radians.
    double referenceGain (int l, int m, double azimuthRad, double elevationRad)
    {
        const int k = std::abs (m);
        const double x = std::sin (elevationRad);
        const double normalisation = k == 0 ? 1.0 : std::sqrt (2.0 * std::tgamma (l - k + 1) / std::tgamma (l + k + 1));
        const double legendre = std::assoc_legendre ((unsigned) l, (unsigned) k, x);
        const double trig = m < 0 ? std::sin (k * azimuthRad) : std::cos (k * azimuthRad);
        return normalisation * legendre * trig;
    }

    std::uint32_t bitsOf (float value)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof bits);
        return bits;
    }

    // The gains from their defining recipe, one value at a time: the angles converted
    // in single precision with the float pi, the normalisation from exact factorials in
    // double, and every product that forms a gain in single precision.
    std::vector<float> recipeGains (float azimuth, float elevation, int order)
    {
        const float azimuthRad = azimuth * 3.14159274f / 180.0f;
        const float elevationRad = elevation * 3.14159274f / 180.0f;

        std::int64_t factorials[21] = { 1 };
        for (int n = 1; n < 21; ++n)
            factorials[n] = factorials[n - 1] * n;

        std::vector<float> gains ((size_t) ((order + 1) * (order + 1)));
        gains[0] = 1.0f;

        for (int l = 1; l <= order; ++l)
        {
            for (int m = -l; m <= l; ++m)
            {
                const int k = std::abs (m);
                const float n = k == 0 ? 1.0f
                                       : (float) std::sqrt ((2.0 * (double) factorials[l - k]) / (double) factorials[l + k]);
                // A fresh legendre_p call for every value, its Condon-Shortley phase
                // multiplied away in float.
                const float q = boost::math::legendre_p (l, k, std::sin (elevationRad));
                const float p = q * std::pow (-1.0f, (float) k);
                const float angle = (float) k * azimuthRad;
                const float t = m < 0 ? std::sin (angle) : std::cos (angle);
                gains[(size_t) (l * (l + 1) + m)] = (p * n) * t;
            }
        }

        return gains;
    }

    // Elevations every 0.01 degree from pole to pole, and the ones near zero and the
    // poles where the values are smallest or the recurrence starts from zero.
    std::vector<float> denseElevations()
    {
        std::vector<float> elevations { -0.0f, 1e-30f, -1e-30f, 1e-7f, 89.999f, -89.999f };

        for (int i = -9000; i <= 9000; ++i)
            elevations.push_back ((float) i / 100.0f);

        return elevations;
    }
}

// The recurrence run once per index must give every value that a fresh legendre_p
// call gives, bit for bit (the sign of a zero included).
TEST (SHLegendreSeries, EqualsAFreshLegendrePCallForEveryValue)
{
    // Sines where a zonal recurrence in double instead of long double (the first two),
    // an associated one in long double instead of double (the third) or one with fused
    // multiply-adds (the next two) rounds differently once narrowed to float.
    std::vector<float> sines { 0x1.efc02cp-1f,  -0x1.8ca3a2p-1f, -0x1.009374p-2f, 0x1.5b3bb4p-1f,
                               -0x1.c9f268p-2f, 1.0f,            -1.0f };

    for (const float elevation : denseElevations())
        sines.push_back (std::sin (elevation * 3.14159274f / 180.0f));

    int mismatches = 0;

    for (const float x : sines)
    {
        for (int k = 0; k <= 10; ++k)
        {
            SHLegendreSeries legendre (k, x);

            for (int l = k; l <= 10; ++l)
            {
                if (l > k)
                    legendre.advance();

                ASSERT_EQ (legendre.getDegree(), l);
                const float expected = boost::math::legendre_p (l, k, x) * std::pow (-1.0f, (float) k);

                if (bitsOf (legendre.getValue()) != bitsOf (expected) && ++mismatches <= 10)
                    ADD_FAILURE() << "x " << x << " l " << l << " k " << k << ": " << legendre.getValue()
                                  << " instead of " << expected;
            }
        }
    }

    EXPECT_EQ (mismatches, 0);
}

// Pinned bit for bit to the recipe: a conversion of the angles in double, a product
// grouped otherwise, or a value taken in another precision moves some gains by an ulp.
TEST (SHGains, EqualTheRecipeBitForBitAtEveryQuarterDegreeOfAzimuth)
{
    for (const float elevation : { 0.0f, 12.25f, -37.5f, 63.0f })
    {
        int mismatchedAzimuths = 0;

        for (int i = -720; i <= 720; ++i)
        {
            const float azimuth = (float) i / 4.0f;
            std::vector<float> gains;
            computeSHGains (azimuth, elevation, 10, gains);
            const auto expected = recipeGains (azimuth, elevation, 10);
            ASSERT_EQ (gains.size(), expected.size());

            for (size_t acn = 0; acn < gains.size(); ++acn)
            {
                if (bitsOf (gains[acn]) != bitsOf (expected[acn]))
                {
                    if (++mismatchedAzimuths <= 5)
                        ADD_FAILURE() << "azimuth " << azimuth << " elevation " << elevation << " ACN " << acn
                                      << ": " << gains[acn] << " instead of " << expected[acn];
                    break;
                }
            }
        }

        EXPECT_EQ (mismatchedAzimuths, 0) << "elevation " << elevation;
    }
}

TEST (SHGains, EqualTheRecipeBitForBitOverTheElevations)
{
    for (const float azimuth : { 179.5f, -0.0f, 33.3f, -121.75f })
    {
        int mismatchedElevations = 0;

        for (const float elevation : denseElevations())
        {
            std::vector<float> gains;
            computeSHGains (azimuth, elevation, 10, gains);
            const auto expected = recipeGains (azimuth, elevation, 10);

            if (! std::equal (gains.begin(), gains.end(), expected.begin(), expected.end(),
                              [] (float a, float b) { return bitsOf (a) == bitsOf (b); })
                && ++mismatchedElevations <= 5)
                ADD_FAILURE() << "azimuth " << azimuth << " elevation " << elevation;
        }

        EXPECT_EQ (mismatchedElevations, 0) << "azimuth " << azimuth;
    }
}

// Both sides of a source at once: each exactly as its own call, at every order and
// half degree of elevation, into vectors of any earlier size.
TEST (SHGains, APairAtOneElevationEqualsTheRecipeForEachSide)
{
    const std::pair<float, float> azimuthPairs[] = { { 179.5f, -179.5f }, { 30.0f, 30.0f }, { -0.0f, 121.75f } };

    for (const auto& [leftAzimuth, rightAzimuth] : azimuthPairs)
    {
        int mismatches = 0;

        for (int halfDegrees = -180; halfDegrees <= 180; ++halfDegrees)
        {
            const float elevation = (float) halfDegrees / 2.0f;

            for (int order = 0; order <= 10; ++order)
            {
                std::vector<float> left (121, 7.0f), right (3, 7.0f);
                computeSHGains (leftAzimuth, rightAzimuth, elevation, order, left, right);
                const auto expectedLeft = recipeGains (leftAzimuth, elevation, order);
                const auto expectedRight = recipeGains (rightAzimuth, elevation, order);
                const auto same = [] (float a, float b) { return bitsOf (a) == bitsOf (b); };

                if ((! std::equal (left.begin(), left.end(), expectedLeft.begin(), expectedLeft.end(), same)
                     || ! std::equal (right.begin(), right.end(), expectedRight.begin(), expectedRight.end(), same))
                    && ++mismatches <= 5)
                    ADD_FAILURE() << "azimuths " << leftAzimuth << ", " << rightAzimuth << " elevation " << elevation
                                  << " order " << order;
            }
        }

        EXPECT_EQ (mismatches, 0);
    }
}

TEST_P (SHGainsReference, MatchesPublishedValues)
{
    const auto& c = GetParam();
    std::vector<float> gains;
    computeSHGains (c.azimuth, c.elevation, c.order, gains);

    ASSERT_EQ (gains.size(), c.expected.size());

    for (size_t i = 0; i < gains.size(); ++i)
        EXPECT_NEAR (gains[i], c.expected[i], c.tolerance) << "ACN " << i;
}

INSTANTIATE_TEST_SUITE_P (
    Directions, SHGainsReference,
    ::testing::Values (
        ReferenceCase { 12.0f, -33.0f, 0, { 1.0f }, 0.0f },
        ReferenceCase { 0.0f, 0.0f, 1, { 1.0f, 0.0f, 0.0f, 1.0f }, 0.0f },
        ReferenceCase { 0.0f, 0.0f, 2, { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.8660254f }, 1e-7f },
        ReferenceCase { 30.0f, 45.0f, 2,
                        { 1.0f, 0.353553f, 0.707107f, 0.612372f, 0.375f, 0.433013f, 0.25f, 0.75f, 0.216506f },
                        1e-6f }));

TEST (SHGains, CosineOfSinglePrecisionHalfPiIsNotExactlyZero)
{
    std::vector<float> gains;
    computeSHGains (90.0f, 0.0f, 1, gains);

    ASSERT_EQ (gains.size(), 4u);
    EXPECT_EQ (gains[0], 1.0f);
    EXPECT_EQ (gains[1], 1.0f);
    EXPECT_EQ (gains[2], 0.0f);
    EXPECT_EQ (gains[3], std::cos (3.14159274f * 90.0f / 180.0f));
    EXPECT_NEAR (gains[3], -4.371139e-8f, 1e-13f);
}

TEST (SHGains, ThirdDegreeAtAzimuthMinus45Elevation30)
{
    std::vector<float> gains;
    computeSHGains (-45.0f, 30.0f, 3, gains);

    const float expected[] = { -0.363092f, -0.726184f, -0.09375f, -0.4375f, 0.09375f, 0.0f, -0.363092f };

    ASSERT_EQ (gains.size(), 16u);

    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR (gains[(size_t) (9 + i)], expected[i], 1e-6f) << "ACN " << 9 + i;

    EXPECT_NE (gains[14], 0.0f) << "cos (2 x -pi/4) in single precision is not exact";
    EXPECT_LT (std::abs (gains[14]), 1e-7f);
}

TEST (SHGains, PolesLeaveOnlyTheZonalChannels)
{
    for (const float elevation : { 90.0f, -90.0f })
    {
        std::vector<float> gains;
        computeSHGains (37.0f, elevation, 10, gains);

        for (int l = 0; l <= 10; ++l)
        {
            for (int m = -l; m <= l; ++m)
            {
                const auto acn = (size_t) (l * (l + 1) + m);
                const float expected = m != 0 ? 0.0f : (elevation > 0 || l % 2 == 0 ? 1.0f : -1.0f);
                EXPECT_NEAR (gains[acn], expected, 2e-6f) << "elevation " << elevation << " l " << l << " m " << m;
            }
        }
    }
}

// Every degree up to 10 over a spread of directions, against the double-precision reference.
TEST (SHGains, AgreeWithIndependentReferenceUpToOrder10)
{
    const float directions[][2] = { { 0.0f, 0.0f },     { 90.0f, 0.0f },   { -180.0f, 0.0f }, { 30.0f, 45.0f },
                                    { -45.0f, 30.0f },  { 135.5f, -60.0f }, { -100.0f, 89.5f }, { 179.5f, -89.5f },
                                    { 12.5f, -12.5f }, { -67.0f, 71.0f } };

    for (const auto& direction : directions)
    {
        std::vector<float> gains;
        computeSHGains (direction[0], direction[1], 10, gains);
        ASSERT_EQ (gains.size(), 121u);

        const double azimuthRad = (double) (direction[0] * 3.14159274f / 180.0f);
        const double elevationRad = (double) (direction[1] * 3.14159274f / 180.0f);

        for (int l = 0; l <= 10; ++l)
            for (int m = -l; m <= l; ++m)
                EXPECT_NEAR (gains[(size_t) (l * (l + 1) + m)], referenceGain (l, m, azimuthRad, elevationRad), 2e-5)
                    << "azimuth " << direction[0] << " elevation " << direction[1] << " l " << l << " m " << m;
    }
}

TEST (SHGains, LowerOrdersArePrefixesOfHigherOnes)
{
    std::vector<float> full;
    computeSHGains (-73.5f, 22.0f, 10, full);

    for (int order = 0; order < 10; ++order)
    {
        std::vector<float> gains;
        computeSHGains (-73.5f, 22.0f, order, gains);
        ASSERT_EQ (gains.size(), (size_t) ((order + 1) * (order + 1)));
        EXPECT_TRUE (std::equal (gains.begin(), gains.end(), full.begin())) << "order " << order;
    }
}

TEST (SHGains, ResizingStaysWithinTheReservedCapacity)
{
    std::vector<float> gains (121, 7.0f);
    const auto* storage = gains.data();

    computeSHGains (10.0f, 20.0f, 7, gains);
    EXPECT_EQ (gains.size(), 64u);
    EXPECT_EQ (gains.capacity(), 121u);

    computeSHGains (10.0f, 20.0f, 10, gains);
    EXPECT_EQ (gains.size(), 121u);
    EXPECT_EQ (gains.data(), storage);
    EXPECT_NE (gains[120], 7.0f) << "entries beyond the old size are computed, not left over";
}

TEST (SHGainsHelpers, FactorialAndNormalisation)
{
    EXPECT_EQ (factorial (-3), 1);
    EXPECT_EQ (factorial (0), 1);
    EXPECT_EQ (factorial (1), 1);
    EXPECT_EQ (factorial (5), 120);
    EXPECT_EQ (factorial (20), 2432902008176640000LL);

    EXPECT_EQ (shNormalisation (4, 0), 1.0f);
    EXPECT_EQ (shNormalisation (1, 1), 1.0f);
    EXPECT_EQ (shNormalisation (2, 1), (float) std::sqrt (2.0 / 6.0));
    EXPECT_EQ (shNormalisation (10, 10), (float) std::sqrt (2.0 / 2432902008176640000.0));
}

TEST (SHGainsHelpers, LegendreHasNoCondonShortleyPhase)
{
    // P(1, 1, x) = +sqrt (1 - x^2); with the phase it would be negative.
    EXPECT_NEAR (shLegendre (1, 1, 0.0f), 1.0f, 1e-7f);
    EXPECT_NEAR (shLegendre (3, 3, 0.5f), 15.0f * std::pow (std::cos (0.5f), 3.0f), 1e-4f);
    EXPECT_NEAR (shLegendre (2, 0, 3.14159274f / 2.0f), 1.0f, 1e-7f);
}
