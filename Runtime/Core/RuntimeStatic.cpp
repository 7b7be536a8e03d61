/*
 * Does the type-independent work of a slot: storing names, hooking up the registrar, and creating
 * or detaching the object under m_Lock. The typed template supplies the size and construct
 * function and destroys what ReleaseInstance returns.
 */
#include "Runtime/Core/RuntimeStatic.h"
#include <cstring>

RuntimeStaticBase::RuntimeStaticBase(MemLabelId label, size_t alignment, RegisterRuntimeInitializeAndCleanup::CallbackFunction* init,
                                     RegisterRuntimeInitializeAndCleanup::CallbackFunction* cleanup, int order)
    : m_Label(label)
    , m_Alignment(alignment)
    , m_AreaName{}
    , m_ObjectName{}
    , m_Registrar(init, cleanup, order, this)
{
}

static void CopyTruncated(char (&dest)[RuntimeStaticBase::kNameLength], const char* source)
{
    if (source == nullptr)
        source = "";
    size_t length = std::strlen(source);
    // A 40-character name keeps its first 31 characters, with the terminator at index 31.
    if (length > RuntimeStaticBase::kNameLength - 1)
        length = RuntimeStaticBase::kNameLength - 1;
    std::memcpy(dest, source, length);
    dest[length] = '\0';
}

void RuntimeStaticBase::Setup(const char* areaName, const char* objectName)
{
    CopyTruncated(m_AreaName, areaName);
    CopyTruncated(m_ObjectName, objectName);
}

void RuntimeStaticBase::InitializeImpl(size_t size, ConstructFunction* construct)
{
    m_Lock.WriteLock();
    // Checked under the lock because another thread may have created the object while this one
    // waited.
    if (m_Instance.load(std::memory_order_relaxed) == nullptr)
    {
        void* memory = ZELTO_MALLOC_ALIGNED(m_Label, size, m_Alignment);
        construct(memory, m_Label);
        // Stored only after construction, so lock-free acquire loads never see an unfinished
        // object.
        m_Instance.store(memory, std::memory_order_release);
    }
    m_Lock.WriteUnlock();
}

void* RuntimeStaticBase::ReleaseInstance()
{
    m_Lock.WriteLock();
    void* instance = m_Instance.exchange(nullptr, std::memory_order_acq_rel);
    m_Lock.WriteUnlock();
    return instance;
}
