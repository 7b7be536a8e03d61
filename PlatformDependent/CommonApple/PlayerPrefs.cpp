/*
 * Serves integer preferences from the standard user defaults and writes pending changes back. Init
 * registers the bundle's defaults and hooks Sync into the player's lifecycle services, and Cleanup
 * takes that hook out again. Lookups pass their key through GetPreferencesKey first.
 */
#include "PlatformDependent/CommonApple/PlayerPrefs.h"

#include "Platform/Foundation/HostFolders.h"
#include "Platform/Foundation/UserDefaults.h"
#include "PlatformDependent/CommonApple/SettingsBundle.h"
#include "Runtime/Misc/Player.h"

#include <algorithm>
#include <map>

// The mapping is not reversible: "a@b" and "a_b" both give "a_b" and so share one stored value.
std::string GetPreferencesKey(const std::string& key)
{
    std::string platformKey = key;
    std::replace(platformKey.begin(), platformKey.end(), '@', '_');
    return platformKey;
}

namespace PlayerPrefs
{
    namespace
    {
        void SyncHook() { Sync(); }
    }

    void Init()
    {
        // The Settings bundle's defaults answer for every key the store
        // lacks; they live in memory only and are read again at each start.
        const char* bundle = ZeltoDataBundleDir();
        const std::map<std::string, foundation::PreferenceValue> defaults = settingsbundle::ReadDefaults(bundle != nullptr ? bundle : "");
        if (!defaults.empty())
            foundation::StandardUserDefaults().RegisterDefaults(defaults);
        else
            foundation::StandardUserDefaults();
        // The setter hands back the previous set, so installing an empty one is how the current
        // set is fetched. The other services are then put back unchanged.
        PlayerLifecycleServices services = SetPlayerLifecycleServices(PlayerLifecycleServices());
        services.syncPlayerPrefs = &SyncHook;
        SetPlayerLifecycleServices(services);
    }

    void Cleanup()
    {
        PlayerLifecycleServices services = SetPlayerLifecycleServices(PlayerLifecycleServices());
        // Cleared only while it is still this hook, so one installed later by other code stays.
        if (services.syncPlayerPrefs == &SyncHook)
            services.syncPlayerPrefs = nullptr;
        SetPlayerLifecycleServices(services);
    }

    int GetInt(const std::string& key, int defaultValue)
    {
        // A stored 4294967299 is 2^32 + 3 and reads as 3.
        const foundation::PreferenceValue* value = foundation::StandardUserDefaults().ObjectForKey(GetPreferencesKey(key));
        if (value == nullptr || value->kind != foundation::PreferenceValue::kInteger)
            return defaultValue;
        // The platform's 32-bit conversion keeps the low 32 bits.
        return int(int32_t(uint32_t(uint64_t(value->integer))));
    }

    bool Sync()
    {
        return foundation::StandardUserDefaults().Synchronize();
    }
}
