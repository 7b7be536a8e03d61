#pragma once
// The engine's registry of subsystems: the descriptors providers declare
// (what a subsystem is and how to create it), the plug-in descriptors read
// for native provider libraries, the lifecycle providers native plug-ins
// register by subsystem id, and the subsystem instances created from
// descriptors. This library fills none of it: the registry is built empty
// at runtime initialisation and torn down at clean-up, instances first,
// then descriptors, so that no instance outlives its descriptor and the
// script side forgets its managed instances and descriptors before the
// native ones go.
//
// Ownership: the registry owns its instances, plug-in descriptors, JSON
// objects and owned descriptors; `descriptors` and `pendingDescriptors`
// only refer to descriptors.
// Threads: main thread.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <map>
#include <string>
#include <unordered_map>

class Subsystem;

// What a provider declares about one kind of subsystem.
class SubsystemDescriptor
{
public:
    virtual ~SubsystemDescriptor() = default;
    // Told when the registry forgets its descriptors.
    virtual void OnDescriptorsCleared() {}

    // The live instance made from this descriptor, if any.
    bool hasLiveInstance = false;
    Subsystem* liveInstance = nullptr;
};

class Subsystem
{
public:
    virtual ~Subsystem() = default;
    // Stops the subsystem before it is destroyed.
    virtual void Shutdown() {}

    SubsystemDescriptor* descriptor = nullptr;
};

class SubsystemJsonObject
{
public:
    virtual ~SubsystemJsonObject() = default;
};

// A handle to a provider's native library; destroying it clears the handle.
class SubsystemLibrary
{
public:
    ~SubsystemLibrary() { m_Handle = nullptr; }
    void* GetHandle() const { return m_Handle; }

private:
    void* m_Handle = nullptr;
};

struct SubsystemPropertyBagValue
{
    core::string value;
};

struct SubsystemPluginDescriptor
{
    core::string strings[4];
    std::map<core::string, SubsystemPropertyBagValue> properties;
    SubsystemLibrary library;
};

// The functions a native plug-in registers for one subsystem id.
struct ZeltoLifecycleProvider
{
    void* userData = nullptr;
    void* initialize = nullptr;
    void* start = nullptr;
    void* stop = nullptr;
    void* shutdown = nullptr;
};

// Finds the script class behind a native subsystem type when the script
// side asks for it.
class SubsystemScriptingResolver
{
public:
    virtual ~SubsystemScriptingResolver() = default;
    // The class's script type object; null when the class is not loaded.
    virtual ScriptingSystemTypeObjectPtr ResolveScriptingClassPtr() const = 0;
    virtual ScriptingClassPtr ResolveScriptingPtr() const = 0;
};

class SubsystemManager
{
public:
    SubsystemManager();
    virtual ~SubsystemManager();
    SubsystemManager(const SubsystemManager&) = delete;
    SubsystemManager& operator=(const SubsystemManager&) = delete;

    // The registry of the running runtime; null outside it.
    static SubsystemManager* GetIfInitialized();

    // Script side forgets its instances; every instance is shut down, then
    // each is unmarked on its descriptor and destroyed.
    void CleanupInstances();
    // Descriptors are told, plug-in descriptors and JSON objects destroyed,
    // the lists emptied; then the script side forgets its descriptors.
    void CleanupDescriptors();

    std::unordered_map<std::string, ZeltoLifecycleProvider> lifecycleProviders;
    dynamic_array<SubsystemPluginDescriptor*> pluginDescriptors;
    dynamic_array<SubsystemDescriptor*> ownedDescriptors;
    dynamic_array<SubsystemJsonObject*> jsonObjects;
    dynamic_array<SubsystemDescriptor*> descriptors;
    dynamic_array<SubsystemDescriptor*> pendingDescriptors;
    dynamic_array<Subsystem*> instances;
    bool descriptorsReady = false;
};
