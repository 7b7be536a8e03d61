#pragma once
// For tests: asks graphics start-up (InitializeGfxDevice) for a threading
// mode through the boot option a player would set, for the scope: 0 direct
// ("force-gfx-direct"), 1 pass-through client ("force-gfx-st"), 2 threaded
// client ("force-gfx-mt"); other modes set nothing. The option's previous
// value comes back at the end (an option that was absent reads "0", which
// the flag's parser takes as not set: the store cannot forget one key).
//
// Header only, so a test of any area can use it without the recording
// device's library. Threads: the test's main thread, before graphics start.
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <string>

class ScopedGfxThreadingModeOption
{
public:
    explicit ScopedGfxThreadingModeOption(GfxThreadingMode mode)
    {
        switch (mode)
        {
            case kGfxThreadingModeDirect: m_Key = "force-gfx-direct"; break;
            case kGfxThreadingModeNonThreaded: m_Key = "force-gfx-st"; break;
            case kGfxThreadingModeThreaded: m_Key = "force-gfx-mt"; break;
            default: return;
        }
        BootConfig::Data& config = BootConfig::GetGlobalConfig();
        m_HadKey = config.HasKey(m_Key);
        if (const char* value = config.GetValue(m_Key))
        {
            m_HadValue = true;
            m_Previous = value;
        }
        config.Set(m_Key, "1");
    }
    ~ScopedGfxThreadingModeOption()
    {
        if (m_Key != nullptr)
            BootConfig::GetGlobalConfig().Set(m_Key, m_HadValue ? m_Previous.c_str() : m_HadKey ? nullptr : "0");
    }
    ScopedGfxThreadingModeOption(const ScopedGfxThreadingModeOption&) = delete;
    ScopedGfxThreadingModeOption& operator=(const ScopedGfxThreadingModeOption&) = delete;

private:
    const char* m_Key = nullptr;
    bool m_HadKey = false;
    bool m_HadValue = false;
    std::string m_Previous;
};
