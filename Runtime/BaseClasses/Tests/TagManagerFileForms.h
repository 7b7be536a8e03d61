/*
 * Describes tag manager data for tests without going through the tag manager's own serialization.
 * A test fills the arrays and hands the struct to WriteForm or to a type tree generator, and both
 * walk its Transfer. The order, names and alignment of the calls there are therefore the file
 * layout. Both structs report the manager's type name.
 */
#pragma once
// The tag manager's serialized forms as a file holds them, written field by
// field independently of the tag manager: version 2 ("tags", "layers",
// "m_SortingLayers") and version 1 (32 layer fields in place of "layers").
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"

#include <cstdio>

struct TagManagerFileV2
{
    dynamic_array<SerializedString> tags{kMemBaseObject};
    dynamic_array<SerializedString> layers{kMemBaseObject};
    dynamic_array<SortingLayerEntry> sortingLayers{kMemBaseObject};

    // With 32 empty layers in place, SetLayer can index 0 to 31 straight away; a test that shrinks
    // the array must stay below the new size.
    TagManagerFileV2() { layers.resize_initialized(32); }
    TagManagerFileV2(const TagManagerFileV2&) = default;

    void AddTag(const char* name) { tags.emplace_back(core::string(name)); }
    void SetLayer(uint32_t layer, const char* name) { layers[layer].text = name; }
    void AddSortingLayer(const char* name, uint32_t uniqueID)
    {
        SortingLayerEntry entry;
        entry.name = name;
        entry.uniqueID = uniqueID;
        sortingLayers.push_back(entry);
    }

    static const char* GetTypeString() { return "TagManager"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(tags, "tags");
        transfer.Align();
        transfer.Transfer(layers, "layers");
        transfer.Align();
        transfer.Transfer(sortingLayers, "m_SortingLayers");
        transfer.Align();
    }
};

struct TagManagerFileV1
{
    dynamic_array<SerializedString> tags{kMemBaseObject};
    SerializedString layers[32];
    dynamic_array<SortingLayerEntry> sortingLayers{kMemBaseObject};

    static const char* GetTypeString() { return "TagManager"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(tags, "tags");
        transfer.Align();
        for (int layer = 0; layer < 32; ++layer)
        {
            char field[32];
            // Layer 7 gives the field name "Builtin Layer 7" and layer 8 gives "User Layer 8": the
            // number is the layer's index and does not restart at the user layers.
            std::snprintf(field, sizeof(field), layer < 8 ? "Builtin Layer %d" : "User Layer %d", layer);
            transfer.Transfer(layers[layer], field);
        }
        transfer.Transfer(sortingLayers, "m_SortingLayers");
        transfer.Align();
    }
};
