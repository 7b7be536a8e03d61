#pragma once
// The link between an engine object that carries a script instance (a
// behaviour script component or a scriptable object) and its script: the
// script asset it names ("m_Script"), the shared script cache of the
// instance's class, and the operations that bind, create, rebuild and
// release the instance, name it, and find and call its methods.
//
// The holder does not store the instance: a derived class says where it
// lives (ObjectStoredSerializableManagedRef keeps it as the engine object's
// script wrapper). The object is passed to every operation, so one holder
// type serves any host.
//
// Ownership: the holder owns one retain on its script cache, taken when the
// cache is installed and given back by ReleaseMonoInstance (the owner calls
// MainThreadCleanup, or ReleaseScriptCache from its destructor). A cache
// is never replaced while held. The destructor does nothing else and is not
// virtual: holders are members of their host, never deleted through a base.
//
// Errors are logged, never thrown: a class that is missing, abstract,
// incompatible or without a compiled script (message flags 1, instance ID
// 0); an invalid script type or an instance that could not be made, as
// warnings naming the object, only while the world is playing. Constructor
// and method exceptions are logged naming the object; both CallMethod
// overloads answer false when the method threw.
//
// Threads: the thread that serializes or owns the object, attached to the
// script runtime; ThreadedCleanup may run anywhere and touches nothing.
// Resolving the script asset off the main thread never loads it: an asset
// that is not in memory yet binds later (the host's awake step).
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

class MonoScript;
class MonoScriptCache;
class Object;

class SerializableManagedRef
{
public:
    SerializableManagedRef() = default;
    SerializableManagedRef(const SerializableManagedRef&) = delete;
    SerializableManagedRef& operator=(const SerializableManagedRef&) = delete;

    // ---- where the instance lives (derived) ----
    virtual bool IsNull(Object* object) const = 0;
    virtual bool IsNotNull(const Object* object) const = 0;
    virtual ScriptingObjectPtr GetInstance(Object* object) const = 0;
    virtual void SetInstance(Object* object, ScriptingObjectPtr instance) = 0;

    // ---- policy, overridable ----
    // The script's full class name.
    virtual core::string GetDisplayName(Object* object);
    virtual bool WillBeDestroyed(Object* object);
    // Clears the instance when there is one and releases the script cache.
    virtual void ReleaseMonoInstance(Object* object);
    // Rebuilds the instance with the script m_Script resolves to.
    virtual void RebuildMonoInstanceFromScriptChange(Object* object, ScriptingClassPtr klass, ScriptingObjectPtr instance);
    virtual void DoScriptRebuildWarning(Object* object);
    // The message for an invalid script type.
    virtual core::string FormatScriptTypeError() const = 0;
    virtual bool CanAssignScript(Object* object, const PPtr<MonoScript>& script) const;
    virtual uint32_t GetTransferMask(Object* object);
    // -4 (abstract) and every type other than -2 or 0 and above refuse,
    // logged naming the class.
    virtual bool IsManagedClassCompatible(MonoScript* script, ScriptingClassPtr klass);
    // -2 (a plain class) and every type of 0 or more.
    virtual bool IsValidScriptType(Object* object, int32_t scriptType);
    virtual void DeflatingObject(Object* object);
    // Installs the cache and retains it.
    virtual void SetScriptCache(const MonoScriptCache* cache);

    // ---- clean-up, called by the owner ----
    void MainThreadCleanup(Object* object) { ReleaseMonoInstance(object); }
    void ThreadedCleanup() {}
    // Gives back the cache's retain without touching the instance (for an
    // owner being destroyed, whose wrapper goes with it).
    void ReleaseScriptCache();

    // ---- binding ----
    ScriptingClassPtr GetClass() const;
    const MonoScriptCache* GetScriptCache() const { return m_ScriptCache; }
    const PPtr<MonoScript>& GetScript() const { return m_Script; }
    // Records the asset without rebuilding anything (a host that binds the
    // asset's class later, at its awake step).
    void AssignScriptWithoutRebuild(const PPtr<MonoScript>& script) { m_Script = script; }

    // Binds to a class (an existing instance of it, or null to make one):
    // through the class's runtime script asset when it has one, else from
    // the class alone (m_Script unchanged).
    void SetClass(Object* object, ScriptingClassPtr klass, ScriptingObjectPtr instance);
    // Binds to a script asset; the asset already held rebuilds nothing.
    void SetScript(Object* object, const PPtr<MonoScript>& script, ScriptingObjectPtr instance);
    // Releases the instance and cache, installs the cache of the class (or
    // of the script's class) and links the given instance or makes one.
    void RebuildMonoInstance(Object* object, ScriptingClassPtr klass, ScriptingObjectPtr instance, MonoScript* script);
    // The runtime script asset of the class when it is compatible and
    // compiled; null (logged) otherwise.
    MonoScript* FindMonoScriptFromClass(ScriptingClassPtr klass);
    // Installs a cache unless one is held: the script's class, kind and
    // execution order, else the class with `executionOrder`.
    void SetupScriptingCache(Object* object, ScriptingClassPtr klass, MonoScript* script, int32_t executionOrder = 0);

    // ---- names and queries ----
    // The asset's full class name, else "Namespace.Class" of the cache's
    // class ("Class" in the global namespace), else empty.
    core::string GetScriptFullClassName() const;
    core::string GetScriptClassName() const;
    int32_t GetExecutionOrder() const;
    // -1 without a cache.
    int32_t GetScriptType() const;
    // Null without an instance; else the instance method of that name.
    ScriptingMethodPtr FindMethod(Object* object, const char* name);
    bool GeneratedTypeTreeIsCachable(Object* object) const { return IsNotNull(object); }

    // Calls the method on the instance, arguments fitted to its parameter
    // count, an exception logged naming the object. False when it threw.
    bool CallMethod(Object& object, ScriptingMethodPtr method);
    // The same for the parameterless-or-fitted method of that name; false
    // when there is none, no instance, or it threw.
    bool CallMethod(Object& object, const char* name);

protected:
    ~SerializableManagedRef() = default;

private:
    // The asset the reference names when it is a live MonoScript; off the
    // main thread only what is already in memory.
    MonoScript* ResolveScript(bool load) const;
    // Installs a cache that was already retained for this holder.
    void AdoptScriptCache(const MonoScriptCache* cache) { m_ScriptCache = cache; }

    PPtr<MonoScript> m_Script;
    const MonoScriptCache* m_ScriptCache = nullptr;
};

// A holder whose instance is the engine object's script wrapper.
class ObjectStoredSerializableManagedRef : public SerializableManagedRef
{
public:
    bool IsNull(Object* object) const override;
    bool IsNotNull(const Object* object) const override;
    ScriptingObjectPtr GetInstance(Object* object) const override;
    // Null unlinks the wrapper from the object.
    void SetInstance(Object* object, ScriptingObjectPtr instance) override;
    core::string FormatScriptTypeError() const override;

protected:
    ~ObjectStoredSerializableManagedRef() = default;
};
