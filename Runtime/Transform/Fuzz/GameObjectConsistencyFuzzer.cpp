// Drives the load-time repair of a game object over component lists built
// from the input, as damaged files leave them: entries that are null, plain,
// derived or rect transforms, other components or repeats of earlier entries,
// each owned by the object, by nobody or by another object, with transform
// subtrees (children holding game objects of their own) hanging under the
// transforms. Byte 0 bit 0 makes the object persistent; then two bytes per
// entry (kind, owner), a 0xff byte, then pairs (parent entry, child count).
// Whatever the input, afterwards every entry is a live component owned by
// the object, listed once, and (unless persistent) there is exactly one
// transform, at index 0; every tree's record keeps its invariants.
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Transform/Tests/TransformTestSupport.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

namespace
{
    // The repairs log a line each; false keeps them off the console.
    bool Quiet(LogType, const char*, va_list) { return false; }

    template<class T>
    T* Make(std::vector<int32_t>& ids)
    {
        T* object = Object::Produce<T>();
        object->Reset();
        ids.push_back(object->GetInstanceID());
        return object;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureObjectSystemInitialized();
    SetLogEntryHandler(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<int32_t> ids;
    GameObject* go = Make<GameObject>(ids);
    GameObject* elsewhere = Make<GameObject>(ids);
    go->SetIsPersistent((data[0] & 1) != 0);

    std::vector<Zelto::Component*> entries;
    std::vector<Transform*> transforms;
    size_t at = 1;
    for (; at + 1 < size && data[at] != 0xff && entries.size() < 16; at += 2)
    {
        const uint8_t kind = data[at] % 6;
        const uint8_t owner = data[at + 1] % 3;
        Zelto::Component* c = nullptr;
        if (kind == 1 || kind == 2 || kind == 5)
        {
            Transform* t = kind == 1 ? Make<Transform>(ids) : kind == 2 ? static_cast<Transform*>(Make<DerivedTestTransform>(ids))
                                                                         : Make<UI::RectTransform>(ids);
            transforms.push_back(t);
            c = t;
        }
        else if (kind == 3)
            c = Make<Zelto::Component>(ids);
        else if (kind == 4 && !entries.empty())
            c = entries[data[at + 1] % entries.size()];
        entries.push_back(c);
        if (c == nullptr)
        {
            GameObjectTestAccess::Append(*go, nullptr);
            continue;
        }
        GameObjectTestAccess::Append(*go, c);
        if (kind != 4)
            GameObjectTestAccess::SetOwner(*c, owner == 0 ? go : owner == 1 ? nullptr : elsewhere);
    }
    // Subtrees of fresh game objects under the transforms; each new node is
    // a fresh root, so the links stay a forest.
    for (++at; at + 1 < size && !transforms.empty() && ids.size() < 200; at += 2)
    {
        Transform* parent = transforms[data[at] % transforms.size()];
        for (int n = data[at + 1] % 4; n > 0; --n)
        {
            GameObject* childObject = Make<GameObject>(ids);
            Transform* child = Make<Transform>(ids);
            childObject->AddComponentInternal(child);
            child->ClearTransformHierarchyAndApplyToSerializedData();
            TransformTestAccess::Link(*parent, *child);
            transforms.push_back(child);
        }
    }

    go->CheckConsistency();

    int transformCount = 0;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Zelto::Component& c = go->GetComponentAtIndex(i);
        FuzzCheck(Object::IDToPointer(c.GetInstanceID()) == &c);
        FuzzCheck(c.GetGameObjectPtr() == go);
        FuzzCheck(uint32_t(go->GetComponentTypeIndexAtIndex(i)) == c.GetCachedTypeIndex());
        for (int j = 0; j < i; ++j)
            FuzzCheck(&go->GetComponentAtIndex(j) != &c);
        if (c.Is<Transform>())
        {
            ++transformCount;
            if (!go->IsPersistent())
                FuzzCheck(i == 0);
        }
    }
    if (!go->IsPersistent())
        FuzzCheck(transformCount == 1);
    for (int32_t id : ids)
    {
        Object* o = Object::IDToPointer(id);
        Transform* t = o != nullptr && o->Is<Transform>() ? static_cast<Transform*>(o) : nullptr;
        if (t == nullptr || !t->HasHierarchy())
            continue;
        FuzzCheck(CheckHierarchyInvariants(*t->GetRoot().GetTransformAccess().hierarchy).empty());
    }

    // A transform the repair added is not among the recorded objects.
    if (go->GetComponentCount() > 0 && go->GetComponentAtIndex(0).Is<Transform>())
        ids.push_back(go->GetComponentAtIndex(0).GetInstanceID());
    go->SetIsPersistent(false);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        if (Object* o = Object::IDToPointer(*it))
            DestroySingleObject(o);
    return 0;
}
