#pragma once
// What the persistent-manager fuzzer loads and its seed writer writes: an
// asset holding one reference, to an object of its own file or of another
// one, with a value to tell the objects apart.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/PPtr.h"

class LinkedFuzzAsset : public NamedObject
{
    ZELTO_DECLARE_OBJECT(LinkedFuzzAsset, NamedObject)
public:
    LinkedFuzzAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    int32_t m_Value = 0;
    PPtr<Object> m_Reference;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Reference, "m_Reference");
    }
};

// The file the fuzzer loads its input as; seeds refer to it and to files
// that do not exist.
#define LINKED_FUZZ_FILE "fuzz.assets"
