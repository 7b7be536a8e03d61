// Feeds outside bytes to a transform's streamed reader, then runs the
// load-time repair of the awake queue on it, the one a scene load runs (the
// whole scene load over damaged links is SceneLinksFuzzer's). A few live objects exist so that references in the data can
// resolve to transforms or to objects of another class: the first run-time
// IDs are -12 and -14 (transforms) and -16 (a game object). Whatever the
// bytes, after the repair the values are finite, the rotation is a unit
// quaternion, and every child is a live transform that names this one as its
// parent.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Transform/Transform.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureObjectSystemInitialized();
    Object::Produce<Transform>();
    Object::Produce<Transform>();
    Object::Produce<GameObject>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Transform* t = Object::Produce<Transform>();
    t->Reset();
    {
        StreamedBinaryRead reader(data, size);
        t->VirtualRedirectTransfer(reader);
    }
    {
        AwakeFromLoadQueue queue(kMemTempAlloc);
        queue.Add(*t);
        queue.CheckConsistency();
    }
    const Quaternionf& q = t->GetSerializedRotation();
    FuzzCheck(std::fabs(Dot(q, q) - 1.0f) < 1e-3f);
    for (int i = 0; i < 3; ++i)
    {
        FuzzCheck(std::isfinite(t->GetSerializedPosition()[i]));
        FuzzCheck(std::isfinite(t->GetSerializedScale()[i]));
    }
    for (int i = 0; i < t->GetChildrenCount(); ++i)
    {
        Transform& child = t->GetChild(i);
        FuzzCheck(Object::IDToPointer(child.GetInstanceID()) == &child);
        FuzzCheck(child.GetParent() == t);
    }
    // What was read writes back without fault.
    StreamedBinaryWrite writer;
    t->VirtualRedirectTransfer(writer);
    // The repair may have listed this transform under a live one, and in
    // the live game object's components; take it out of both before it
    // goes, or the next input's repair meets a destroyed component there.
    t->RemoveFromParent(0);
    if (GameObject* owner = t->GetGameObjectPtr())
    {
        const int index = owner->GetComponentIndex(t);
        if (index >= 0)
            owner->RemoveComponentAtIndex(index);
    }
    DestroySingleObject(t);
    return 0;
}
