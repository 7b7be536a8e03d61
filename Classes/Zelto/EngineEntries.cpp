/*
 * Keeps one process-wide table of engine functions, which callers read by reference and may
 * replace as a whole. A replacement is completed from the defaults before it is stored, so readers
 * find no null entry. The replaced table is handed back, letting a caller restore it later.
 */
#include "Classes/Zelto/EngineEntries.h"

#include "PlatformDependent/iPhonePlayer/HostDisplayInterface.h"
#include "PlatformDependent/iPhonePlayer/PlayerPause.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformUtilities.h"
#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"

namespace zelto
{
namespace
{
    // Built on first use, so the table is ready even for a caller that runs during static
    // initialisation.
    EngineEntries& Current()
    {
        static EngineEntries entries = DefaultEngineEntries();
        return entries;
    }

    // Both arguments must have the same function pointer type, so pairing members with different
    // signatures does not compile.
    template <class F>
    void Fill(F& member, F fallback)
    {
        if (member == nullptr)
            member = fallback;
    }
} // namespace

EngineEntries DefaultEngineEntries()
{
    // The members have no initial values, so a function added to the table must be assigned here
    // and also filled in SetEngineEntries.
    EngineEntries e;
    e.setHostCallbacks = &ZeltoSetHostCallbacks;
    e.initRuntime = &ZeltoInitRuntime;
    e.initApplicationNoGraphics = &ZeltoInitApplicationNoGraphics;
    e.initApplicationGraphics = &ZeltoInitApplicationGraphics;
    e.loadApplication = &ZeltoLoadApplication;
    e.playerLoop = &ZeltoPlayerLoop;
    e.cleanup = &ZeltoCleanup;
    e.isRunning = &ZeltoIsRunning;
    e.isPaused = &ZeltoIsPaused;
    e.pause = &ZeltoPause;
    e.willPause = &ZeltoWillPause;
    e.willResume = &ZeltoWillResume;
    e.setPlayerFocus = &ZeltoSetPlayerFocus;
    e.lowMemory = &ZeltoLowMemory;
    e.inputProcess = &ZeltoInputProcess;
    e.deliverUIEvents = &ZeltoDeliverUIEvents;
    e.getRenderingAPIs = &ZeltoGetRenderingAPIs;
    e.updateDisplayListCache = &ZeltoUpdateDisplayListCache;
    e.invalidateDisplayDataCache = &ZeltoInvalidateDisplayDataCache;
    e.getTargetFPS = &ZeltoGetTargetFPS;
    e.useCustomAppBackgroundBehavior = &ZeltoGetUseCustomAppBackgroundBehavior;
    return e;
}

const EngineEntries& GetEngineEntries()
{
    return Current();
}

// Gaps are filled from the defaults, not from the table in use. Passing a table with only
// playerLoop set puts the other 20 entries back to the real functions, even if an earlier call had
// replaced them.
EngineEntries SetEngineEntries(const EngineEntries& entries)
{
    const EngineEntries previous = Current();
    EngineEntries next = entries;
    const EngineEntries d = DefaultEngineEntries();
    Fill(next.setHostCallbacks, d.setHostCallbacks);
    Fill(next.initRuntime, d.initRuntime);
    Fill(next.initApplicationNoGraphics, d.initApplicationNoGraphics);
    Fill(next.initApplicationGraphics, d.initApplicationGraphics);
    Fill(next.loadApplication, d.loadApplication);
    Fill(next.playerLoop, d.playerLoop);
    Fill(next.cleanup, d.cleanup);
    Fill(next.isRunning, d.isRunning);
    Fill(next.isPaused, d.isPaused);
    Fill(next.pause, d.pause);
    Fill(next.willPause, d.willPause);
    Fill(next.willResume, d.willResume);
    Fill(next.setPlayerFocus, d.setPlayerFocus);
    Fill(next.lowMemory, d.lowMemory);
    Fill(next.inputProcess, d.inputProcess);
    Fill(next.deliverUIEvents, d.deliverUIEvents);
    Fill(next.getRenderingAPIs, d.getRenderingAPIs);
    Fill(next.updateDisplayListCache, d.updateDisplayListCache);
    Fill(next.invalidateDisplayDataCache, d.invalidateDisplayDataCache);
    Fill(next.getTargetFPS, d.getTargetFPS);
    Fill(next.useCustomAppBackgroundBehavior, d.useCustomAppBackgroundBehavior);
    // Stored only once complete. References from GetEngineEntries stay valid and show the new
    // entries from here on.
    Current() = next;
    return previous;
}
} // namespace zelto
