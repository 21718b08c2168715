#include "FuzzSupport.h"

// What a client instance does with the payloads the server relays: records
// listed and removed, moved, its own parameters moved, overlay state applied.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::initialiseFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzsupport::runLinkInput (data, size, &InterPluginHub::handleClientMessage);
}
