/*
 * Keeps the table that links managed-reference ids to script objects during one transfer.
 * Registries on a thread form a chain: the constructor puts the new one in front, For searches
 * from the newest back, and the destructor restores the previous one, so they must end in reverse
 * order of creation. Writers fill the table through RegisterReference. Readers queue fixups, store
 * the entries and only then call ApplyFixups, since a field may name an id before its object has
 * been read.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ManagedReferencesRegistry.h"

#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationScriptingClasses.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

namespace
{
    thread_local ManagedReferencesRegistry* t_Installed = nullptr;
    // The transfer whose last object stopped at an unresolved class.
    thread_local const void* t_UnresolvedTransfer = nullptr;

    bool Fits(ScriptingObjectPtr object, ScriptingClassPtr expected)
    {
        return object == nullptr || expected == nullptr || scripting_class_is_subclass_of(scripting_object_get_class(object), expected);
    }
}

ManagedReferencesRegistry::ManagedReferencesRegistry(const void* transfer)
    : m_Transfer(transfer), m_Previous(t_Installed), m_Objects(kMemSerialization)
{
    // The mark is a bare address that outlives the registry that set it. Unless it is dropped
    // here, IsReferencedTypeUnresolved would go on reporting the previous object moved by the same
    // transfer.
    if (t_UnresolvedTransfer == transfer)
        t_UnresolvedTransfer = nullptr;
    t_Installed = this;
}

ManagedReferencesRegistry::~ManagedReferencesRegistry()
{
    if (m_GCLock)
        scripting_gc_enable();
    t_Installed = m_Previous;
}

ManagedReferencesRegistry* ManagedReferencesRegistry::For(const void* transfer)
{
    // The null test on m_Alias keeps a null argument from matching a registry that has no alias.
    for (ManagedReferencesRegistry* registry = t_Installed; registry != nullptr; registry = registry->m_Previous)
        if (registry->m_Transfer == transfer || (registry->m_Alias != nullptr && registry->m_Alias == transfer))
            return registry;
    return nullptr;
}

bool ManagedReferencesRegistry::IsReferencedTypeUnresolved(const void* transfer)
{
    return transfer != nullptr && t_UnresolvedTransfer == transfer;
}

void ManagedReferencesRegistry::SetReferencedTypeUnresolved()
{
    t_UnresolvedTransfer = m_Transfer;
}

void ManagedReferencesRegistry::LockGarbageCollector()
{
    m_HasReferences = true;
    // Limits each registry to one disable, which its destructor pairs with one enable.
    if (m_GCLock)
        return;
    scripting_gc_disable();
    m_GCLock = true;
}

int32_t ManagedReferencesRegistry::RegisterReference(ScriptingObjectPtr object)
{
    const auto found = m_ObjectIds.find(object);
    if (found != m_ObjectIds.end())
        return found->second;
    // The id is the position in m_Objects: registering A, B, A, null gives 0, 1, 0, 2.
    const int32_t id = static_cast<int32_t>(m_Objects.size());
    m_Objects.push_back(object);
    m_ObjectIds.emplace(object, id);
    return id;
}

void ManagedReferencesRegistry::RegisterFixupRequest(int32_t id, const GeneralMonoObject& target, int32_t fieldOffset, ScriptingClassPtr fieldClass)
{
    if (id < 0 || target.data == nullptr)
        return;
    ManagedReferenceFixup fixup;
    fixup.target = target;
    fixup.fieldOffset = fieldOffset;
    fixup.expectedClass = fieldClass;
    // An existing list is reused, so fields that name the same id queue up together and later
    // share one object.
    m_Fixups.try_emplace(id, kMemSerialization).first->second.push_back(fixup);
}

void ManagedReferencesRegistry::RegisterFixupRequest(int32_t id, ScriptingArrayPtr array, uint64_t index, ScriptingClassPtr elementClass)
{
    if (id < 0 || array == nullptr)
        return;
    ManagedReferenceFixup fixup;
    // The target stays empty because ApplyFixups picks the kind of place by whether array is set.
    fixup.target = GeneralMonoObject::Object(nullptr, nullptr);
    fixup.array = array;
    fixup.index = index;
    fixup.expectedClass = elementClass;
    m_Fixups.try_emplace(id, kMemSerialization).first->second.push_back(fixup);
}

void ManagedReferencesRegistry::StoreObject(size_t index, ScriptingObjectPtr object)
{
    if (m_Fixups.empty())
        return;
    // With two entries held, index 1 replaces, index 2 appends and index 5 is dropped.
    if (index < m_Objects.size())
        m_Objects[index] = object;
    else if (index == m_Objects.size())
        m_Objects.push_back(object);
}

void ManagedReferencesRegistry::ApplyFixups()
{
    for (const auto& [id, fixups] : m_Fixups)
    {
        // With three entries read, id 3 is out of range and gives null, which Fits accepts, so the
        // place is cleared. An object of the wrong class is skipped instead, and the place keeps
        // what it had.
        ScriptingObjectPtr object = size_t(id) < m_Objects.size() ? m_Objects[size_t(id)] : nullptr;
        for (const ManagedReferenceFixup& fixup : fixups)
        {
            if (!Fits(object, fixup.expectedClass))
                continue;
            if (fixup.array != nullptr)
            {
                if (fixup.index < scripting_array_length(fixup.array))
                    Scripting::SetScriptingArrayObjectElementImpl(fixup.array, static_cast<int32_t>(fixup.index), object);
            }
            else
                fixup.target.SetValueOnField(fixup.fieldOffset, object);
        }
    }
}

bool ManagedReferencesRegistry::IsReferenceableClass(ScriptingClassPtr klass)
{
    if (klass == nullptr || scripting_class_is_valuetype(klass) || scripting_class_is_abstract(klass) || scripting_class_is_interface(klass) ||
        (scripting_class_is_generic(klass) && !scripting_class_is_inflated(klass)))
        return false;
    const SerializationScriptingClasses& core = GetSerializationScriptingClasses();
    for (ScriptingClassPtr excluded : {core.string, core.multicastDelegate, core.object})
        if (excluded != nullptr && scripting_class_is_subclass_of(klass, excluded))
            return false;
    return true;
}
