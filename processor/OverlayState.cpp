/*
 * Compares text, so an owner id never set is not free.
 */
#include "OverlayState.h"

bool OverlayState::isFree() const
{
    return ownerId.toString() == noOwner;
}
