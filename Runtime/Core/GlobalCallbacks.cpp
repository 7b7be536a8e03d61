#include "Runtime/Core/GlobalCallbacks.h"

namespace
{
    // Constant-initialised: usable by static constructors of any unit.
    constinit GlobalCallbacks g_GlobalCallbacks;
}

GlobalCallbacks& GlobalCallbacks::Get()
{
    return g_GlobalCallbacks;
}
