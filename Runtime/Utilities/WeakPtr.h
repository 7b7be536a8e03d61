#pragma once
// Weak pointers: handles share one WeakPtrSharedData record that also holds
// a raw pointer to the owner. The owner clears the pointer when it dies, so
// a handle that outlives it sees null instead of a dangling object. The
// count is atomic; the raw pointer is written and read by the owner's
// thread only (the owners that use this say which thread that is).
#include "Runtime/Utilities/WeakPtrSharedData.h"

template<class T>
class WeakPtr
{
public:
    class SharedData : public WeakPtrSharedData
    {
    public:
        SharedData(MemLabelId label, T* owner) : WeakPtrSharedData(label), m_Owner(owner) {}
        // A record with one reference, pointing at owner.
        static SharedData* Create(MemLabelId label, T* owner) { return ZELTO_NEW(SharedData, label)(label, owner); }

        T* GetRawPtr() const { return m_Owner; }
        void ClearRawPtr() { m_Owner = nullptr; }

    private:
        T* m_Owner;
    };
};
