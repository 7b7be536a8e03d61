#pragma once
// A static slot for one lazily created engine object. The object is created
// at runtime start (through the embedded registrar) or on first use, whichever
// comes first, allocated under the slot's memory label, and destroyed at
// runtime clean-up; the slot itself is a plain static that never allocates at
// load.
#include <atomic>
#include <cstddef>
#include <new>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"

class RuntimeStaticBase
{
public:
    enum { kNameLength = 32 };  // including the terminating zero

    const char* GetAreaName() const { return m_AreaName; }
    const char* GetObjectName() const { return m_ObjectName; }
    MemLabelId GetMemLabel() const { return m_Label; }
    size_t GetAlignment() const { return m_Alignment; }
    bool IsInitialized() const { return m_Instance.load(std::memory_order_acquire) != nullptr; }

protected:
    typedef void ConstructFunction(void* memory, MemLabelId label);

    RuntimeStaticBase(MemLabelId label, size_t alignment, RegisterRuntimeInitializeAndCleanup::CallbackFunction* init,
                      RegisterRuntimeInitializeAndCleanup::CallbackFunction* cleanup, int order);
    RuntimeStaticBase(const RuntimeStaticBase&) = delete;
    RuntimeStaticBase& operator=(const RuntimeStaticBase&) = delete;

    // Copies both names, truncated to 31 characters; null counts as empty.
    void Setup(const char* areaName, const char* objectName);
    // Creates the object once, even when several threads race here.
    void InitializeImpl(size_t size, ConstructFunction* construct);
    // Detaches and returns the object, or null; the caller destroys it.
    void* ReleaseInstance();

    std::atomic<void*> m_Instance{nullptr};
    MemLabelId m_Label;
    size_t m_Alignment;
    char m_AreaName[kNameLength];
    char m_ObjectName[kNameLength];
    RegisterRuntimeInitializeAndCleanup m_Registrar;
    ReadWriteSpinLock m_Lock;  // taken for writing while the object is created
};

// TakesLabel: the object's constructor receives the slot's memory label.
template<class T, bool TakesLabel = false>
class RuntimeStatic : public RuntimeStaticBase
{
public:
    explicit RuntimeStatic(MemLabelId label, size_t alignment = kDefaultMemoryAlignment, const char* areaName = nullptr,
                           const char* objectName = nullptr, int order = 0)
        : RuntimeStaticBase(label, alignment, &StaticInitialize, &StaticDestroy, order)
    {
        Setup(areaName, objectName);
    }

    // The object, created now if it does not exist yet.
    T* EnsureInitialized()
    {
        void* instance = m_Instance.load(std::memory_order_acquire);
        if (instance == nullptr)
        {
            InitializeImpl(sizeof(T), &Construct);
            instance = m_Instance.load(std::memory_order_acquire);
        }
        return static_cast<T*>(instance);
    }

    // The object if it exists, else null; never creates it.
    T* GetIfInitialized() const { return static_cast<T*>(m_Instance.load(std::memory_order_acquire)); }

    T* operator->() { return EnsureInitialized(); }
    T& operator*() { return *EnsureInitialized(); }

    static void StaticInitialize(void* slot)
    {
        RuntimeStatic* self = static_cast<RuntimeStatic*>(slot);
        self->InitializeImpl(sizeof(T), &Construct);
    }

    static void StaticDestroy(void* slot)
    {
        RuntimeStatic* self = static_cast<RuntimeStatic*>(slot);
        if (T* object = static_cast<T*>(self->ReleaseInstance()))
        {
            object->~T();
            ZELTO_FREE(self->m_Label, object);
        }
    }

private:
    static void Construct(void* memory, MemLabelId label)
    {
        if constexpr (TakesLabel)
            new (memory) T(label);
        else
        {
            (void)label;
            new (memory) T();
        }
    }
};
