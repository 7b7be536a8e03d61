/*
 * Carries effect reports and plain events from the script side to the host's observers. An
 * exported function picks a log name and an observer method; ReportEffect parses the text first,
 * ReportEvent has none to parse, and both end in ForEachObserver, which walks the list in the
 * shared process state. A separate table maps plain names to the exported functions for lookup.
 */
#include "Libraries/Plugins/iOS/HostCallbacks.h"

#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/HostProcessState.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>
#include <exception>
#include <string>

namespace tavrin
{
namespace
{
    // Calls `call(observer, sender)` for each observer. The count is read
    // again before every call, so an observer added by an observer during
    // the pass is called in it too; each observer is held while it runs, as
    // an addition may move the list.
    template<class Call>
    void ForEachObserver(const char* callbackName, Call&& call)
    {
        HostProcessState& state = HostProcessState::Get();
        if (state.observers == nullptr)
            return;
        // A copy held for the whole pass, so the sender stays alive and the same for all observers
        // even if one of them makes the process state drop it.
        const std::shared_ptr<RozaZiRadide> sender = state.sender;
        // The list pointer is tested again on each round as well, because an observer's call may
        // change the process state it is read from.
        for (size_t i = 0; state.observers != nullptr && i < state.observers->size(); ++i)
        {
            const std::shared_ptr<IMakeUpObserver> observer = (*state.observers)[i];
            if (observer == nullptr)
                continue;
            // The try block sits inside the loop, so an observer that throws is logged by its
            // index and the ones after it are still called.
            try
            {
                call(*observer, sender);
            }
            catch (const std::exception& exception)
            {
                ErrorStringMsg("%s: observer %zu threw: %s", callbackName, i, exception.what());
            }
            catch (...)
            {
                ErrorStringMsg("%s: observer %zu threw", callbackName, i);
            }
        }
    }

    using EffectMethod = void (IMakeUpObserver::*)(const std::shared_ptr<RozaZiRadide>&, const std::shared_ptr<Effect>&);

    // Parses the text once and passes the result to the observer method given as a member pointer.
    // The outer try covers the parsing and the allocations, which happen before any observer's own
    // try block.
    void ReportEffect(const char* callbackName, const char* effectJson, EffectMethod method)
    {
        try
        {
            // Tested before parsing, so that without observers no work is done and a bad text is
            // not logged either.
            if (HostProcessState::Get().observers == nullptr)
                return;
            // A text that is not an effect still tells the observers that
            // something happened: they get an effect with the initial
            // values, and the log says why it is empty.
            std::shared_ptr<Effect> effect;
            // Null needs its own branch: TryFromJSONString takes a string_view, and building one
            // from a null pointer is undefined.
            if (effectJson == nullptr)
            {
                ErrorStringMsg("%s: no effect text was given; the observers get an effect with initial values",
                               callbackName);
                effect = std::make_shared<Effect>();
            }
            else
            {
                std::string error;
                // The Try form is used because FromJSONString would return initial values for bad
                // text without saying so, leaving nothing to log.
                effect = Effect::TryFromJSONString(effectJson, &error);
                if (effect == nullptr)
                {
                    ErrorStringMsg("%s: the effect text is not an effect (%s); the observers get an effect with "
                                   "initial values",
                                   callbackName, error.c_str());
                    effect = std::make_shared<Effect>();
                }
            }
            // All observers get the same Effect object, so a change made by one, such as a new
            // box, is visible to those called after it.
            ForEachObserver(callbackName, [&](IMakeUpObserver& observer, const std::shared_ptr<RozaZiRadide>& sender) {
                (observer.*method)(sender, effect);
            });
        }
        catch (const std::exception& exception)
        {
            ErrorStringMsg("%s: %s", callbackName, exception.what());
        }
    }

    using EventMethod = void (IMakeUpObserver::*)(const std::shared_ptr<RozaZiRadide>&);

    // The counterpart for events without a record: the sender is the only argument, so there is
    // nothing to parse or replace.
    void ReportEvent(const char* callbackName, EventMethod method)
    {
        ForEachObserver(callbackName, [&](IMakeUpObserver& observer, const std::shared_ptr<RozaZiRadide>& sender) {
            (observer.*method)(sender);
        });
    }

    struct CallbackEntry
    {
        const char* name;
        // The signature is lost in void*. A caller must cast back to the type that fits the name:
        // RozaZiRadideEffectCallback for the OnEffect names, RozaZiRadideEventCallback for OnClear
        // and OnStart.
        void* function;
    };

    // Lookup sees only what is listed here, so a new exported callback needs an entry as well. The
    // names are what callers search for; changing one makes their lookup return null.
    const CallbackEntry kCallbacks[] = {
        {"OnEffectCreated", reinterpret_cast<void*>(&RozaZiRadide_OnEffectCreated)},
        {"OnEffectUpdated", reinterpret_cast<void*>(&RozaZiRadide_OnEffectUpdated)},
        {"OnEffectRemoved", reinterpret_cast<void*>(&RozaZiRadide_OnEffectRemoved)},
        {"OnEffectHidden", reinterpret_cast<void*>(&RozaZiRadide_OnEffectHidden)},
        {"OnEffectDisplayed", reinterpret_cast<void*>(&RozaZiRadide_OnEffectDisplayed)},
        {"OnClear", reinterpret_cast<void*>(&RozaZiRadide_OnClear)},
        {"OnStart", reinterpret_cast<void*>(&RozaZiRadide_OnStart)},
    };
} // namespace
} // namespace tavrin

using tavrin::IMakeUpObserver;

void RozaZiRadide_OnEffectCreated(const char* effectJson)
{
    // The first argument only labels log messages; the member pointer decides which observer
    // method runs, so the two must be kept in step by hand.
    tavrin::ReportEffect("OnEffectCreated", effectJson, &IMakeUpObserver::OnEffectCreated);
}

void RozaZiRadide_OnEffectUpdated(const char* effectJson)
{
    tavrin::ReportEffect("OnEffectUpdated", effectJson, &IMakeUpObserver::OnEffectUpdated);
}

void RozaZiRadide_OnEffectRemoved(const char* effectJson)
{
    tavrin::ReportEffect("OnEffectRemoved", effectJson, &IMakeUpObserver::OnEffectRemoved);
}

void RozaZiRadide_OnEffectHidden(const char* effectJson)
{
    tavrin::ReportEffect("OnEffectHidden", effectJson, &IMakeUpObserver::OnEffectHidden);
}

void RozaZiRadide_OnEffectDisplayed(const char* effectJson)
{
    tavrin::ReportEffect("OnEffectDisplayed", effectJson, &IMakeUpObserver::OnEffectDisplayed);
}

void RozaZiRadide_OnClear()
{
    tavrin::ReportEvent("OnClear", &IMakeUpObserver::OnClear);
}

void RozaZiRadide_OnStart()
{
    tavrin::ReportEvent("OnStart", &IMakeUpObserver::OnStart);
}

void* RozaZiRadide_FindHostCallback(const char* name)
{
    // strcmp must not be given a null pointer, so null is answered before the search.
    if (name == nullptr)
        return nullptr;
    for (const tavrin::CallbackEntry& entry : tavrin::kCallbacks)
        if (std::strcmp(entry.name, name) == 0)
            return entry.function;
    return nullptr;
}
