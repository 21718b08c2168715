/*
 * Checks the tDesignTables matrices, one per order, whose rows hold an azimuth and an elevation in
 * degrees. The cases in orderCases drive the checks of shape, number format and chosen rows. The
 * design property is then tested numerically: pairMeansOfLegendre turns a table into unit vectors
 * and averages Legendre polynomials over their pairs, which must vanish up to degree 2 * order + 1
 * and not at the next. The last test compares this unit's tables with those of another translation
 * unit.
 */
#include "Ambisonics.h"

#include <boost/math/special_functions/legendre.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Defined in TDesignTablesOtherUnit.cpp, from that unit's own copy of the tables.
const std::array<arma::Mat<float>, 10>& tDesignTablesOfOtherUnit();

namespace
{
    struct Direction
    {
        float azimuth, elevation;
    };

    struct OrderCase
    {
        int order;
        arma::uword rows;
        // Compared with the table from row 0 on, in this sequence. Orders 1 and 2 list their whole
        // table, the higher orders just the first two rows.
        std::vector<Direction> tellingRows;
    };

    const std::vector<OrderCase> orderCases {
        { 1, 6, { { 0.0f, 0.0f }, { -180.0f, 0.0f }, { 90.0f, 0.0f }, { -90.0f, 0.0f }, { 0.0f, 90.0f }, { 0.0f, -90.0f } } },
        { 2, 12, { { 0.0f, -31.72f }, { -58.28f, 0.0f }, { -90.0f, 58.28f }, { 0.0f, 31.72f },
                   { -121.72f, 0.0f }, { 90.0f, -58.28f }, { -180.0f, -31.72f }, { 121.72f, 0.0f },
                   { 90.0f, 58.28f }, { -180.0f, 31.72f }, { 58.28f, 0.0f }, { -90.0f, -58.28f } } },
        { 3, 24, { { 26.00f, 15.46f }, { -26.00f, -15.46f } } },
        { 4, 48, { { 20.75f, -3.55f }, { -20.75f, 3.55f } } },
        { 5, 70, { { 132.93f, 7.69f }, { -83.93f, -23.73f } } },
        { 6, 94, { { -40.36f, 68.70f }, { 61.12f, 65.68f } } },
        { 7, 120, { { -30.60f, 6.94f }, { 166.56f, 58.69f } } },
        { 8, 156, { { -110.97f, -81.34f }, { -98.09f, -3.09f } } },
        { 9, 204, { { -40.48f, 43.36f }, { 124.51f, 33.58f } } },
        { 10, 240, { { 24.80f, -10.46f }, { -23.76f, 63.21f } } },
    };

    // What the rounding of the directions to 0.01 degree leaves of the design property:
    // the largest is 2.0e-8 (order 3, degree 4), the others below 1e-8.
    constexpr double designResidueBound = 3e-8;

    // The first degree a design of degree t does not integrate must stay clearly visible.
    constexpr double firstMissedDegreeFloor = 3e-3;

    // Orders count from 1 and the array from 0, so order 10 is at index 9.
    const arma::Mat<float>& tableOf (int order)
    {
        return tDesignTables[(size_t) (order - 1)];
    }

    // Mean of P_l (u_i . u_j) over all ordered pairs of the table's directions, in double.
    std::vector<double> pairMeansOfLegendre (const arma::Mat<float>& table, int maxDegree)
    {
        const auto n = table.n_rows;
        std::vector<std::array<double, 3>> units (n);

        for (arma::uword i = 0; i < n; ++i)
        {
            // Widened to double before any arithmetic: floats near 1 are about 1e-7 apart, coarser
            // than designResidueBound.
            const double azimuth = (double) table (i, 0) * M_PI / 180.0;
            const double elevation = (double) table (i, 1) * M_PI / 180.0;
            units[i] = { std::cos (elevation) * std::cos (azimuth), std::cos (elevation) * std::sin (azimuth), std::sin (elevation) };
        }

        std::vector<double> means ((size_t) maxDegree + 1, 0.0);

        // By the addition theorem, the mean of P_l over all pairs is a positive multiple of the
        // summed squares of the averaged degree l harmonics. It is therefore zero exactly when
        // each harmonic of that degree averages to zero, and no harmonics need computing.
        for (const auto& a : units)
        {
            for (const auto& b : units)
            {
                // A direction with itself can land a rounding step above 1.
                const double cosine = std::clamp (a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0, 1.0);

                for (int l = 0; l <= maxDegree; ++l)
                    means[(size_t) l] += boost::math::legendre_p (l, cosine);
            }
        }

        for (auto& mean : means)
            mean /= (double) (n * n);

        return means;
    }

    // Prints the value with two decimals and reads it back. The 15.46f literal survives this,
    // while 15.463f returns as 15.46f and fails.
    bool isNearestFloatToTwoDecimals (float value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.2f", (double) value);
        return std::strtof (text, nullptr) == value;
    }
}

TEST (TDesignTables, OneTableOfTwoColumnsPerOrderWithTheDesignsPointCounts)
{
    ASSERT_EQ (tDesignTables.size(), orderCases.size());

    for (const auto& c : orderCases)
    {
        EXPECT_EQ (tableOf (c.order).n_rows, c.rows) << "order " << c.order;
        EXPECT_EQ (tableOf (c.order).n_cols, 2u) << "order " << c.order;
    }
}

TEST (TDesignTables, AnglesLieInRangeOnTwoDecimals)
{
    for (const auto& c : orderCases)
    {
        const auto& table = tableOf (c.order);

        for (arma::uword row = 0; row < table.n_rows; ++row)
        {
            const float azimuth = table (row, 0);
            const float elevation = table (row, 1);
            const auto where = "order " + std::to_string (c.order) + " row " + std::to_string (row);

            EXPECT_GE (azimuth, -180.0f) << where;
            // The upper end is excluded so that the half turn has one spelling, -180. Elevation
            // includes both ends, as the poles are different directions.
            EXPECT_LT (azimuth, 180.0f) << where;
            EXPECT_GE (elevation, -90.0f) << where;
            EXPECT_LE (elevation, 90.0f) << where;
            EXPECT_TRUE (isNearestFloatToTwoDecimals (azimuth)) << where << ": " << azimuth;
            EXPECT_TRUE (isNearestFloatToTwoDecimals (elevation)) << where << ": " << elevation;
        }
    }
}

TEST (TDesignTables, TellingRowsOfThePublishedDesigns)
{
    for (const auto& c : orderCases)
    {
        const auto& table = tableOf (c.order);
        // Keeps the row index of the loop below inside the table.
        ASSERT_GE (table.n_rows, c.tellingRows.size()) << "order " << c.order;

        for (size_t row = 0; row < c.tellingRows.size(); ++row)
        {
            EXPECT_EQ (table ((arma::uword) row, 0), c.tellingRows[row].azimuth) << "order " << c.order << " row " << row;
            EXPECT_EQ (table ((arma::uword) row, 1), c.tellingRows[row].elevation) << "order " << c.order << " row " << row;
        }
    }
}

TEST (TDesignTables, IntegrateEveryDegreeUpToTwiceTheOrderPlusOneAndNoFurther)
{
    for (const auto& c : orderCases)
    {
        // Order 1 gives degree 3. Each of its six axis directions sees cosines 1, -1 and four
        // zeros, so the mean of P_2 is (1 + 1 - 4 * 0.5) / 6 = 0, while that of P_4 is (1 + 1 + 4
        // * 0.375) / 6 = 0.58.
        const int degree = 2 * c.order + 1;
        const auto means = pairMeansOfLegendre (tableOf (c.order), degree + 1);

        // Starts at 1 because P_0 is 1 everywhere, which makes its mean 1 for any table.
        for (int l = 1; l <= degree; ++l)
            EXPECT_LT (std::abs (means[(size_t) l]), designResidueBound) << "order " << c.order << ", degree " << l;

        EXPECT_GE (means[(size_t) degree + 1], firstMissedDegreeFloor) << "order " << c.order;
    }
}

TEST (TDesignTables, EveryUnitHoldsItsOwnEqualCopy)
{
    const auto& other = tDesignTablesOfOtherUnit();
    EXPECT_NE (&other, &tDesignTables);

    for (size_t i = 0; i < tDesignTables.size(); ++i)
    {
        // Must come before the element-wise ==, which Armadillo rejects for matrices of different
        // sizes.
        ASSERT_EQ (arma::size (other[i]), arma::size (tDesignTables[i])) << "order " << i + 1;
        // Flattened first, because arma::all on a matrix gives one result per column instead of a
        // single one.
        EXPECT_TRUE (arma::all (arma::vectorise (other[i] == tDesignTables[i]))) << "order " << i + 1;
    }
}
