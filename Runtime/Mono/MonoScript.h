#pragma once
// The script asset: names a script class by assembly, namespace and class
// name. A script component references one of these rather than its class;
// when the asset is awoken it resolves the name to a class and holds that
// class's shared MonoScriptCache (MonoScriptCache.h), whose kind and method
// table behaviours of the class are dispatched through.
//
// Ownership: the asset holds exactly one reference on its cache (each
// rebuild releases the previous one first), dropped by MainThreadCleanup or
// destruction. Threads: read and AwakeFromLoadThreaded on the loading thread
// (which builds the cache there), everything else on the main thread.
//
// Serialized form (version 5): the name, m_ExecutionOrder, m_PropertiesHash
// (16 "UInt8" fields "bytes[0]" ... "bytes[15]"), m_ClassName, m_Namespace,
// m_AssemblyName. The text of the base TextAsset is not stored. The writer
// and the type tree both carry m_AssemblyName, so a safe read finds it and a
// written asset reads back unchanged.
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Scripting/TextAsset.h"

class MonoScriptCache;
class MonoScriptManager;

class MonoScript : public TextAsset
{
    ZELTO_DECLARE_OBJECT(MonoScript, TextAsset)
public:
    MonoScript(MemLabelId label, ObjectCreationMode mode);
    ~MonoScript() override;

    // Fills the names from a class: nested classes are named through their
    // declaring classes ("Outer/Inner"), the namespace is the outermost
    // declaring class's. The text becomes empty and the hash zero.
    void Initialize(ScriptingClassPtr klass);
    void Initialize(const core::string& text, const core::string& className, const core::string& nameSpace,
        const core::string& assemblyName);

    // Releases the held cache and takes the class's (a null class gives a
    // cache of kind "class not found").
    void Rebuild(ScriptingClassPtr klass);
    // With at least one assembly loaded, resolves the stored name and
    // rebuilds; otherwise does nothing.
    void RebuildFromAwake();

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void AwakeFromLoadThreaded() override;
    void MainThreadCleanup() override;
    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }

    // Null without a cache or when the class was not found.
    ScriptingClassPtr GetClass() const;
    // The cache's kind; -1 without a cache.
    int32_t GetScriptType() const;
    MonoScriptCache* GetScriptCache() const { return m_ScriptCache; }
    virtual const core::string& GetScriptClassName() const { return m_ClassName; }
    // "Namespace.Class", or the class name alone without a namespace.
    core::string GetScriptFullClassName() const;
    const core::string& GetNameSpace() const { return m_Namespace; }
    const core::string& GetAssemblyName() const { return m_AssemblyName; }
    int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }
    const Hash128& GetPropertiesHash() const { return m_PropertiesHash; }
    void SetPropertiesHash(const Hash128& hash) { m_PropertiesHash = hash; }

    // Main thread: a new script asset for a class added from code, entered
    // in the scripting manager's runtime script list (when there is one) and
    // awoken as created from code.
    static MonoScript* CreateMonoScriptFromScriptingType(ScriptingClassPtr klass);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    static constexpr uint32_t kFieldMetaFlags = 0x10;

private:
    void ReleaseScriptCache();

    int32_t m_ExecutionOrder = 0;
    Hash128 m_PropertiesHash;
    MonoScriptCache* m_ScriptCache = nullptr;
    core::string m_ClassName;
    core::string m_Namespace;
    core::string m_AssemblyName;
};

// The runtime script list's lookups. Both walk the list in order, skip
// references that do not resolve (resolving may load the asset) and return
// the first match, or null.
// The first script whose cache's class is `klass`.
MonoScript* FindRuntimeScript(const MonoScriptManager& scripts, ScriptingClassPtr klass);
// "Namespace.Class" (split at the last '.') matches both names; a name
// without '.' matches the class name in any namespace. Case-sensitive.
MonoScript* FindRuntimeScript(const MonoScriptManager& scripts, const char* name);

namespace MonoScriptDetail
{
    // The stored hash: sixteen one-byte fields.
    struct SerializedPropertiesHash
    {
        Hash128* hash;
        static const char* GetTypeString() { return "Hash128"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            static const char* const kNames[16] = { "bytes[0]", "bytes[1]", "bytes[2]", "bytes[3]", "bytes[4]",
                "bytes[5]", "bytes[6]", "bytes[7]", "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]", "bytes[12]",
                "bytes[13]", "bytes[14]", "bytes[15]" };
            for (int i = 0; i < 16; ++i)
                transfer.Transfer(hash->hashData.bytes[i], kNames[i]);
        }
    };
}

template<class TransferFunction>
void MonoScript::Transfer(TransferFunction& transfer)
{
    // The script's text is not stored: skip the text asset's fields.
    NamedObject::Transfer(transfer);
    transfer.SetVersion(5);
    transfer.Transfer(m_ExecutionOrder, "m_ExecutionOrder", kFieldMetaFlags);
    MonoScriptDetail::SerializedPropertiesHash hash{ &m_PropertiesHash };
    transfer.Transfer(hash, "m_PropertiesHash", kFieldMetaFlags);
    TransferString(transfer, m_ClassName, "m_ClassName", kFieldMetaFlags);
    TransferString(transfer, m_Namespace, "m_Namespace", kFieldMetaFlags);
    TransferString(transfer, m_AssemblyName, "m_AssemblyName", kFieldMetaFlags);
}
