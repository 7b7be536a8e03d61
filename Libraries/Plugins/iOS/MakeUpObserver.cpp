/*
 * Prints one console line per engine event. The methods keep no state and ignore the sender, and
 * the effect events share one helper that turns the effect into the number printed.
 */
#include "Libraries/Plugins/iOS/MakeUpObserver.h"

#include "Libraries/Plugins/iOS/Effect.h"
#include "Runtime/Logging/LogAssert.h"

namespace tavrin
{
namespace
{
    // A null effect gives 0, so the event still prints a line and nothing is dereferenced. The
    // result is unsigned to match the %u in the formats: an id of -1234 comes out as 4294966062,
    // which is 2^32 - 1234.
    unsigned IdOf(const std::shared_ptr<Effect>& effect)
    {
        return effect != nullptr ? effect->GetID() : 0u;
    }
} // namespace

void InternalMakeUpObserver::OnStart(const std::shared_ptr<RozaZiRadide>&)
{
    printf_console("Start\n");
}

void InternalMakeUpObserver::OnEffectCreated(const std::shared_ptr<RozaZiRadide>&, const std::shared_ptr<Effect>& effect)
{
    printf_console("Effect created %u\n", IdOf(effect));
}

void InternalMakeUpObserver::OnEffectUpdated(const std::shared_ptr<RozaZiRadide>&, const std::shared_ptr<Effect>& effect)
{
    printf_console("Effect updated %u\n", IdOf(effect));
}

void InternalMakeUpObserver::OnEffectRemoved(const std::shared_ptr<RozaZiRadide>&, const std::shared_ptr<Effect>& effect)
{
    printf_console("Effect removed %u\n", IdOf(effect));
}

void InternalMakeUpObserver::OnEffectHidden(const std::shared_ptr<RozaZiRadide>&, const std::shared_ptr<Effect>& effect)
{
    printf_console("Effect hidden %u\n", IdOf(effect));
}

void InternalMakeUpObserver::OnEffectDisplayed(const std::shared_ptr<RozaZiRadide>&, const std::shared_ptr<Effect>& effect)
{
    printf_console("Effect displayed %u\n", IdOf(effect));
}

void InternalMakeUpObserver::OnClear(const std::shared_ptr<RozaZiRadide>&)
{
    printf_console("Clear\n");
}
} // namespace tavrin
