#include "Ambisonics.h"

// A second unit's copy of the tables, for the test that the copies are separate and equal.
const std::array<arma::Mat<float>, 10>& tDesignTablesOfOtherUnit()
{
    return tDesignTables;
}
