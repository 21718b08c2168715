#include "FuzzSupport.h"

// What the serving instance does with the payloads its clients send. An
// unlinked hub never serves, but its handling does not ask: it relays to the
// connections it holds, here none.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::initialiseFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzsupport::runLinkInput (data, size, &InterPluginHub::handleServerMessage);
}
