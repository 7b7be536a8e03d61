#include "Runtime/Utilities/WeakPtrSharedData.h"

#include "Runtime/Allocator/ProcessHooks.h"
#include "Runtime/Logging/LogAssert.h"

WeakPtrSharedData::~WeakPtrSharedData() {}

WeakPtrSharedData* WeakPtrSharedData::Create(MemLabelId label)
{
    return ZELTO_NEW(WeakPtrSharedData, label)(label);
}

void WeakPtrSharedData::Release()
{
    if (__atomic_sub_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    const MemLabelId label = m_Label;
    this->~WeakPtrSharedData();
    free_alloc_internal(this, label, __FILE__, __LINE__);
}

void WeakPtrSharedData::operator delete(void*)
{
    // The block belongs to a labelled allocator: handing it to the global
    // delete would free it under the wrong owner. Stop instead.
    ErrorString("WeakPtrSharedData must be released under its memory label, not deleted");
    RaiseDebugTrap();
}
