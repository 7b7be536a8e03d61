#pragma once
// A game object's serialized forms as a file holds them, written field by
// field: the current one (version 6) and the old component pairs (version 4).
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"

template<class Pair, int Version>
struct GameObjectFileForm
{
    dynamic_array<Pair> components{kMemBaseObject};
    uint32_t layer = 0;
    SerializedString name;
    uint16_t tag = 0;
    bool active = false;

    static const char* GetTypeString() { return "GameObject"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(Version);
        transfer.Transfer(components, "m_Component", 0x10000041);
        transfer.Align();
        transfer.Transfer(layer, "m_Layer");
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(tag, "m_Tag");
        transfer.Transfer(active, "m_IsActive");
    }
};
typedef GameObjectFileForm<SerializedComponentPair, 6> GameObjectFileV6;
typedef GameObjectFileForm<SerializedOldComponentPair, 4> GameObjectFileV4;
