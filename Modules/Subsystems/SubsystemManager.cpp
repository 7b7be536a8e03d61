/*
 * Tears down what the registry holds in a fixed order: instances, then plug-in descriptors and
 * JSON objects, then the descriptors it owns. Both clean-up steps can also be run on their own;
 * each leaves its lists empty, so the destructor finds nothing left in them to release a second
 * time. The runtime's own registry sits in a RuntimeStatic, and GetIfInitialized reads it from
 * there.
 */
#include "Modules/Subsystems/SubsystemManager.h"

#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingInvokers.h"

namespace
{
    RuntimeStatic<SubsystemManager> s_SubsystemManager(kMemDefault, kDefaultMemoryAlignment, "Subsystems", "SubsystemManager", 0);
}

SubsystemManager* SubsystemManager::GetIfInitialized()
{
    return s_SubsystemManager.GetIfInitialized();
}

SubsystemManager::SubsystemManager()
    : pluginDescriptors(kMemDefault), ownedDescriptors(kMemDefault), jsonObjects(kMemDefault), descriptors(kMemDefault),
      pendingDescriptors(kMemDefault), instances(kMemDefault)
{
}

SubsystemManager::~SubsystemManager()
{
    CleanupInstances();
    CleanupDescriptors();
    // Owned descriptors go only now, because CleanupInstances writes to the descriptor of an
    // instance and CleanupDescriptors calls OnDescriptorsCleared through `descriptors`, which may
    // refer to these same objects.
    for (SubsystemDescriptor* descriptor : ownedDescriptors)
        ZELTO_DELETE(descriptor, kMemDefault);
    ownedDescriptors.clear_dealloc();
    lifecycleProviders.clear();
}

void SubsystemManager::CleanupInstances()
{
    if (Scripting::IsScriptingEnabled())
        Scripting::ZeltoEngine::Internal_SubsystemInstancesProxy::Internal_ClearManagedInstances(nullptr);
    // Every instance stops before any is destroyed: one may still use another while it stops.
    for (Subsystem* instance : instances)
        if (instance != nullptr)
            instance->Shutdown();
    for (Subsystem*& instance : instances)
    {
        if (instance == nullptr)
            continue;
        // The mark is cleared before the instance is freed, so that a marked descriptor is not
        // left pointing at it.
        if (SubsystemDescriptor* descriptor = instance->descriptor; descriptor != nullptr && descriptor->hasLiveInstance)
        {
            descriptor->hasLiveInstance = false;
            descriptor->liveInstance = nullptr;
        }
        ZELTO_DELETE(instance, kMemDefault);
    }
    instances.clear_dealloc();
}

void SubsystemManager::CleanupDescriptors()
{
    descriptorsReady = false;
    // These calls come while the plug-in descriptors and JSON objects still exist.
    for (SubsystemDescriptor* descriptor : descriptors)
        descriptor->OnDescriptorsCleared();
    for (SubsystemPluginDescriptor*& plugin : pluginDescriptors)
        ZELTO_DELETE(plugin, kMemDefault);
    pluginDescriptors.clear_dealloc();
    for (SubsystemJsonObject*& json : jsonObjects)
        ZELTO_DELETE(json, kMemDefault);
    jsonObjects.clear_dealloc();
    descriptors.clear_dealloc();
    pendingDescriptors.clear_dealloc();
    if (Scripting::IsScriptingEnabled())
        Scripting::ZeltoEngine::Internal_SubsystemDescriptorsProxy::Internal_ClearManagedDescriptors(nullptr);
}
