/*
 * Tests the angles as text, so a stored 0 counts as set.
 */
#include "SourceProperties.h"

bool SourceProperties::hasDirection() const
{
    return azimuth.toString().isNotEmpty() && elevation.toString().isNotEmpty() && width.toString().isNotEmpty();
}
