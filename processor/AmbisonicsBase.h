#pragma once

// Holds the instance's highest Ambisonic order, fixed when the processor is built
// and read by its parameter layout, encoder and saved state.
class AmbisonicsBase
{
protected:
    explicit AmbisonicsBase (int highestOrder) : maxOrder (highestOrder) {}

    const int maxOrder;
};
