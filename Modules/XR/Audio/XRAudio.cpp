/*
 * Stores the audio driver ids an XR provider picks and answers whether an audio interface is there
 * to take them. A provider calls the function table, whose thunks go through the runtime static to
 * the single XRAudio object. Its constructor registers both that table and a callback for audio
 * configuration changes, and setting a driver takes the same path as that callback.
 */
#include "Modules/XR/Audio/XRAudio.h"

#include "Modules/XR/XREngineCallbacks.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/ModuleEventCallbacks.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"

#include <cstring>

namespace
{
    RuntimeStatic<XRAudio> s_XRAudio(kMemVR, 16, "XR", "XRAudio", 0);

    bool ThunkSetOutput(const void* driverId)
    {
        XRAudio* audio = s_XRAudio.EnsureInitialized();
        return audio->SetOutput(driverId);
    }
    bool ThunkSetInput(const void* driverId)
    {
        XRAudio* audio = s_XRAudio.EnsureInitialized();
        return audio->SetInput(driverId);
    }
    const IZeltoXRAudio s_AudioInterface = {&ThunkSetOutput, &ThunkSetInput};

    void AudioConfigurationChangedRegistrator()
    {
        // Uses GetIfInitialized, unlike the thunks, so a configuration change does not itself
        // build the object.
        if (XRAudio* audio = s_XRAudio.GetIfInitialized())
            audio->AudioConfigurationChanged();
    }

    // The audio interface's answers. This library registers no audio
    // module, so there is never an interface to ask: every driver change
    // is refused, and the stored choice waits for one.
    bool AudioInterfaceAvailable() { return GetIAudio() != nullptr; }
}

XRAudio::XRAudio()
{
    XRRegisterOnce(moduleevents::AudioConfigurationChanged(), &AudioConfigurationChangedRegistrator);
    if (IZeltoInterfaces* interfaces = GetZeltoInterfaces())
        interfaces->RegisterInterfaceSplit(kZeltoXRAudioInterfaceHigh, kZeltoXRAudioInterfaceLow,
                                           reinterpret_cast<IZeltoInterface*>(const_cast<IZeltoXRAudio*>(&s_AudioInterface)));
}

XRAudio::~XRAudio()
{
    moduleevents::AudioConfigurationChanged().Unregister(&AudioConfigurationChangedRegistrator);
}

XRAudio* XRAudio::GetIfInitialized()
{
    return s_XRAudio.GetIfInitialized();
}

// A non-null id must point at 16 readable bytes. It is copied before the audio interface is looked
// for, so a false result still leaves the new choice stored.
bool XRAudio::SetOutput(const void* driverId)
{
    if (driverId != nullptr)
    {
        std::memcpy(outputDriverId, driverId, sizeof(outputDriverId));
        hasOutputDriver = true;
        return AudioConfigurationChanged();
    }
    // Checked before anything is cleared, so a refused request for the default driver keeps the
    // earlier choice.
    if (!AudioInterfaceAvailable())
        return false;
    hasOutputDriver = false;
    std::memset(outputDriverId, 0, sizeof(outputDriverId));
    return true;
}

// Follows the same order as SetOutput on its own pair of fields, so changing one driver leaves the
// other alone.
bool XRAudio::SetInput(const void* driverId)
{
    if (driverId != nullptr)
    {
        std::memcpy(inputDriverId, driverId, sizeof(inputDriverId));
        hasInputDriver = true;
        return AudioConfigurationChanged();
    }
    if (!AudioInterfaceAvailable())
        return false;
    hasInputDriver = false;
    std::memset(inputDriverId, 0, sizeof(inputDriverId));
    return true;
}

bool XRAudio::AudioConfigurationChanged()
{
    if (!AudioInterfaceAvailable())
        return false;
    return true;
}
