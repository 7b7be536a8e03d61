#pragma once
// The registry of managed references of one script object's transfer: it
// lives exactly as long as one TransferScriptingObject call, and is reached
// from the commands through the transfer it was installed on.
//
// Writing: every managed-reference field registers the object it holds
// (RegisterReference) and writes the id it gets; an object met again gets
// its first id. After the fields the block writes every registered object,
// including those registered while writing earlier entries.
// Reading: every managed-reference field registers where the object of its
// id goes (RegisterFixupRequest); the block reads the entries into the
// table (StoreObject) and ApplyFixups then fills the fields. A stored id
// the block holds no entry for gives null; the table grows only with the
// entries actually read, never to an id the stream names.
//
// The registry records whether the object holds managed references
// (hasReferences) and keeps the script garbage collector disabled from the
// moment a reading command asks for it (LockGarbageCollector) until the
// registry ends, so that objects created for references cannot be collected
// before they are stored.
//
// One thread, one transfer: the registry is installed on the calling
// thread for its transfer object; a nested transfer of another object
// installs its own and the previous one returns when it ends. Objects the
// table holds are not roots of the collector: writers' objects are held by
// the object being written, readers' by the disabled collector.
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCommand.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>
#include <map>
#include <unordered_map>

// One place to fill after reading: a field of target, or element index of
// array. expectedClass is the field's or element's declared class: an
// object of another class is never stored there.
struct ManagedReferenceFixup
{
    GeneralMonoObject target;
    int32_t fieldOffset = 0;
    ScriptingArrayPtr array = nullptr;
    uint64_t index = 0;
    ScriptingClassPtr expectedClass = nullptr;
};

class ManagedReferencesRegistry
{
public:
    // The id a reader ignores: no reference was recorded.
    static constexpr int32_t kNoReference = -1;

    // Installs itself as the registry of transfer on this thread and clears
    // the transfer's unresolved-type mark.
    explicit ManagedReferencesRegistry(const void* transfer);
    // Uninstalls itself and enables the collector again if it disabled it.
    ~ManagedReferencesRegistry();
    ManagedReferencesRegistry(const ManagedReferencesRegistry&) = delete;
    ManagedReferencesRegistry& operator=(const ManagedReferencesRegistry&) = delete;

    // The registry installed for this transfer on this thread, or null.
    static ManagedReferencesRegistry* For(const void* transfer);

    // While it lives, For(transfer) answers this registry for a second
    // transfer too: the reader of one referenced object's data (laid out by
    // that object's own stored tree) registers the references it meets here.
    class ScopedAlias
    {
    public:
        ScopedAlias(ManagedReferencesRegistry& registry, const void* transfer) : m_Registry(registry), m_Previous(registry.m_Alias)
        {
            registry.m_Alias = transfer;
        }
        ~ScopedAlias() { m_Registry.m_Alias = m_Previous; }
        ScopedAlias(const ScopedAlias&) = delete;
        ScopedAlias& operator=(const ScopedAlias&) = delete;

    private:
        ManagedReferencesRegistry& m_Registry;
        const void* m_Previous;
    };

    // Whether the last object transfer with this transfer on this thread
    // stopped at a referenced class that no longer resolves (its managed
    // references were then left unchanged).
    static bool IsReferencedTypeUnresolved(const void* transfer);
    void SetReferencedTypeUnresolved();

    bool HasReferences() const { return m_HasReferences; }
    void SetHasReferences() { m_HasReferences = true; }
    bool HasGarbageCollectorLock() const { return m_GCLock; }
    // Disables the collector once; it stays disabled until the registry ends.
    void LockGarbageCollector();

    int32_t GetVersion() const { return m_Version; }
    int32_t& Version() { return m_Version; }

    // Writing: the id of object (null included), given on first registration.
    int32_t RegisterReference(ScriptingObjectPtr object);
    size_t GetObjectCount() const { return m_Objects.size(); }
    ScriptingObjectPtr GetObject(size_t id) const { return m_Objects[id]; }

    // Reading: where the object of id goes. Ids below 0 are ignored.
    void RegisterFixupRequest(int32_t id, const GeneralMonoObject& target, int32_t fieldOffset, ScriptingClassPtr fieldClass);
    void RegisterFixupRequest(int32_t id, ScriptingArrayPtr array, uint64_t index, ScriptingClassPtr elementClass);
    bool HasFixups() const { return !m_Fixups.empty(); }
    // Reading: the object of entry index (entries come in order from 0).
    // Kept only when some field asked for an id.
    void StoreObject(size_t index, ScriptingObjectPtr object);
    // Fills every registered place: the entry's object when the block held
    // one of a fitting class, null when it held none.
    void ApplyFixups();

    // Whether a block entry may hold a new object of klass: a class whose
    // instances are plain script objects (not a value type, abstract class,
    // interface, open generic, string, delegate or engine object). A stored
    // name of any other class gives a null entry.
    static bool IsReferenceableClass(ScriptingClassPtr klass);

private:
    const void* m_Transfer;
    const void* m_Alias = nullptr;
    ManagedReferencesRegistry* m_Previous;
    int32_t m_Version = 1;
    dynamic_array<ScriptingObjectPtr> m_Objects;
    std::map<int32_t, dynamic_array<ManagedReferenceFixup>> m_Fixups;
    std::unordered_map<ScriptingObjectPtr, int32_t> m_ObjectIds;
    bool m_HasReferences = false;
    bool m_GCLock = false;
};
