// Feeds outside bytes to the tag manager's readers: the streamed reader and
// the reader that checks type trees, with the version-2 and version-1 trees.
// The first byte picks the reader; the rest is the object's data. Whatever
// the bytes, reading must end in a consistent tag manager (built-in tags and
// layers in place, a default sorting layer) and never fault.
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/BaseClasses/Tests/TagManagerFileForms.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const TypeTree s_V2 = MakeTypeTree<TagManagerFileV2>();
    static const TypeTree s_V1 = MakeTypeTree<TagManagerFileV1>();

    TagManager* manager = ZELTO_NEW(TagManager, kMemBaseObject)(kMemBaseObject, kObjectCreationDefault);
    const uint8_t mode = data[0] % 3;
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;
    if (mode == 0)
    {
        StreamedBinaryRead reader(body, bodySize);
        manager->VirtualRedirectTransfer(reader);
    }
    else
    {
        SafeBinaryRead reader(mode == 1 ? s_V2 : s_V1, body, bodySize);
        manager->VirtualRedirectTransfer(reader);
    }

    FuzzCheck(manager->StringToLayer(core::string("Ignore Raycast")) == 2);
    FuzzCheck(manager->TagToString(5) == core::string("MainCamera"));
    FuzzCheck(manager->GetSortingLayerCount() > 0);
    const int defaultIndex = manager->GetDefaultSortingLayerIndex();
    FuzzCheck(defaultIndex >= 0 && size_t(defaultIndex) < manager->GetSortingLayerCount());
    FuzzCheck(manager->GetSortingLayer(size_t(defaultIndex)).uniqueID == 0);

    // What was read writes back without fault.
    StreamedBinaryWrite writer;
    manager->VirtualRedirectTransfer(writer);
    ZELTO_DELETE(manager, kMemBaseObject);
    return 0;
}
