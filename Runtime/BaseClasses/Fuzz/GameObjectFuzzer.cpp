// Feeds outside bytes to a game object's readers: the streamed reader and the
// reader that checks type trees, with the current (version 6) and the old
// (version 4) trees. The first byte picks the reader; the rest is the data.
// A few live components and other objects exist, so that references in the
// data can resolve to them or to objects of the wrong class. Whatever the
// bytes, the game object must end with a list of live components only.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectFileForms.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/TagManager.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureObjectSystemInitialized();
    // The first run-time IDs: -12 a game object, -14 and -16 components,
    // -18 a tag manager (not a component).
    GameObject* owner = Object::Produce<GameObject>();
    owner->AddComponentInternal(Object::Produce<Zelto::Component>());
    owner->AddComponentInternal(Object::Produce<Zelto::Component>());
    Object::Produce<TagManager>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const TypeTree s_V6 = MakeTypeTree<GameObjectFileV6>();
    static const TypeTree s_V4 = MakeTypeTree<GameObjectFileV4>();

    GameObject* g = Object::Produce<GameObject>();
    const uint8_t mode = data[0] % 3;
    if (mode == 0)
    {
        StreamedBinaryRead reader(data + 1, size - 1);
        g->VirtualRedirectTransfer(reader);
    }
    else
    {
        SafeBinaryRead reader(mode == 1 ? s_V6 : s_V4, data + 1, size - 1);
        g->VirtualRedirectTransfer(reader);
    }
    for (int i = 0; i < g->GetComponentCount(); ++i)
    {
        Zelto::Component& c = g->GetComponentAtIndex(i);
        FuzzCheck(Object::IDToPointer(c.GetInstanceID()) == &c);
        FuzzCheck(c.Is<Zelto::Component>());
        FuzzCheck(uint32_t(g->GetComponentTypeIndexAtIndex(i)) == c.GetCachedTypeIndex());
    }
    // What was read writes back without fault.
    StreamedBinaryWrite writer;
    g->VirtualRedirectTransfer(writer);
    DestroySingleObject(g);
    return 0;
}
