/*
 * Turns stored assembly, namespace and class names into a script class and holds one counted
 * reference on the cache shared by users of that class. Names arrive by deserialization or through
 * Initialize; awaking then resolves them and calls Rebuild, which swaps the held cache. Names must
 * be set before the awake, since changing them later leaves the old cache in place until the next
 * rebuild. The two FindRuntimeScript lookups search a manager's list of runtime scripts by
 * resolved class or by stored name.
 */
#include "Runtime/Mono/MonoScript.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingManager.h"

#include <cstring>
#include <vector>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(MonoScript)
ZELTO_REGISTER_CLASS(MonoScript, "MonoScript", "", 115, kTypeNoFlags, HasNoReferencesAttribute)

MonoScript::MonoScript(MemLabelId label, ObjectCreationMode mode)
    : TextAsset(label, mode), m_ClassName(kMemString), m_Namespace(kMemString), m_AssemblyName(kMemString)
{
}

MonoScript::~MonoScript()
{
    // An asset destroyed without its main-thread clean-up (never awoken, or
    // dropped by the loader) must not keep its cache alive.
    ReleaseScriptCache();
}

// Does nothing when no cache is held, so clean-up followed by destruction drops the reference
// once. The member is cleared before the release because that call may destroy the cache.
void MonoScript::ReleaseScriptCache()
{
    if (m_ScriptCache == nullptr)
        return;
    MonoScriptCache* cache = m_ScriptCache;
    m_ScriptCache = nullptr;
    cache->Release();
}

void MonoScript::Initialize(ScriptingClassPtr klass)
{
    core::string className(kMemString);
    core::string nameSpace(kMemString);
    core::string assemblyName(kMemString);
    if (klass != nullptr)
    {
        // Outermost declaring class first, each followed by '/'.
        std::vector<ScriptingClassPtr> chain;
        // The walk goes outwards, so chain ends with the outermost class. For Inner declared in
        // Outer in namespace Game, chain is Inner, Outer; the reverse walk gives Outer/Inner, and
        // chain.back() supplies Game, which a nested class's own metadata does not carry.
        for (ScriptingClassPtr current = klass; current != nullptr; current = scripting_class_get_declaring_type(current))
            chain.push_back(current);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        {
            if (it != chain.rbegin())
                className += "/";
            if (const char* name = scripting_class_get_name(*it))
                className += name;
        }
        if (const char* ns = scripting_class_get_namespace(chain.back()))
            nameSpace = ns;
        if (const char* assembly = scripting_class_get_assemblyname(klass))
            assemblyName = assembly;
    }
    Initialize(core::string(kMemString), className, nameSpace, assemblyName);
}

void MonoScript::Initialize(const core::string& text, const core::string& className, const core::string& nameSpace,
    const core::string& assemblyName)
{
    SetText(text);
    m_ClassName.assign(className.data(), className.size());
    m_Namespace.assign(nameSpace.data(), nameSpace.size());
    m_AssemblyName.assign(assemblyName.data(), assemblyName.size());
    m_PropertiesHash.Reset();
}

void MonoScript::Rebuild(ScriptingClassPtr klass)
{
    // The old reference goes first, so rebuilding for the same class may destroy its cache and
    // build it anew. An execution order of 0 lets a new cache use the class's own default.
    ReleaseScriptCache();
    m_ScriptCache = AcquireMonoScriptCache(klass, this, m_ExecutionOrder);
}

void MonoScript::RebuildFromAwake()
{
    const ScriptingManager* manager = GetScriptingManagerPtr();
    // Without assemblies no name could resolve; returning keeps whatever cache is held instead of
    // replacing it with a class-not-found one.
    if (manager == nullptr || manager->GetAssemblyCount() == 0)
        return;
    Rebuild(scripting_class_from_fullname(m_AssemblyName.c_str(), m_Namespace.c_str(), m_ClassName.c_str()));
}

void MonoScript::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Already rebuilt by the threaded awake on the loading thread.
    if ((mode & kDidLoadThreaded) == 0)
        RebuildFromAwake();
}

void MonoScript::AwakeFromLoadThreaded()
{
    Super::AwakeFromLoadThreaded();
    RebuildFromAwake();
}

void MonoScript::MainThreadCleanup()
{
    ReleaseScriptCache();
    Super::MainThreadCleanup();
}

ScriptingClassPtr MonoScript::GetClass() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetClass() : nullptr;
}

int32_t MonoScript::GetScriptType() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetScriptType() : kScriptTypeNotInitialized;
}

core::string MonoScript::GetScriptFullClassName() const
{
    if (m_Namespace.empty())
        return m_ClassName;
    core::string full(m_Namespace);
    full += ".";
    full += m_ClassName;
    return full;
}

MonoScript* MonoScript::CreateMonoScriptFromScriptingType(ScriptingClassPtr klass)
{
    MonoScript* script = Object::Produce<MonoScript>();
    if (script == nullptr)
        return nullptr;
    script->Reset();
    // Awaking resolves the class again from the stored names, not from klass, so the names must be
    // filled in first.
    script->Initialize(klass);
    if (ScriptingManager* manager = GetScriptingManagerPtr())
        manager->GetMonoScriptManager().AddScript(script->GetInstanceID());
    script->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return script;
}

MonoScript* FindRuntimeScript(const MonoScriptManager& scripts, ScriptingClassPtr klass)
{
    for (const MonoScriptReference& reference : scripts.GetScripts())
    {
        MonoScript* script = PPtr<MonoScript>::FromInstanceID(reference.instanceID);
        // GetClass also gives null for a script without a cache; the cache test keeps such a
        // script from matching a null klass.
        if (script != nullptr && script->GetScriptCache() != nullptr && script->GetClass() == klass)
            return script;
    }
    return nullptr;
}

MonoScript* FindRuntimeScript(const MonoScriptManager& scripts, const char* name)
{
    if (name == nullptr)
        return nullptr;
    // "Game.UI.Button" splits into Game.UI and Button. ".Button" gives an empty namespace and so
    // matches only a class outside any namespace, whereas "Button" accepts any.
    const char* dot = std::strrchr(name, '.');
    const core::string nameSpace = dot != nullptr ? core::string(name, size_t(dot - name)) : core::string();
    const char* className = dot != nullptr ? dot + 1 : name;
    for (const MonoScriptReference& reference : scripts.GetScripts())
    {
        MonoScript* script = PPtr<MonoScript>::FromInstanceID(reference.instanceID);
        if (script == nullptr || script->GetScriptClassName() != className)
            continue;
        if (dot == nullptr || script->GetNameSpace() == nameSpace)
            return script;
    }
    return nullptr;
}
