#pragma once
// Object graphs for the unused-asset collection's tests and benchmarks: an
// asset that refers to other objects (a material and its textures, a prefab
// and its parts) and a scene component that refers to assets.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"

#include <vector>

class GCTestHolder : public NamedObject
{
    ZELTO_DECLARE_OBJECT(GCTestHolder, NamedObject)
public:
    GCTestHolder(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Refs, "m_Refs", kStrongPPtrMask);
    }
    std::vector<PPtr<Object>> m_Refs;
};

class GCTestComponent : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(GCTestComponent, Zelto::Component)
public:
    GCTestComponent(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Refs, "m_Refs", kStrongPPtrMask);
    }
    std::vector<PPtr<Object>> m_Refs;
};
