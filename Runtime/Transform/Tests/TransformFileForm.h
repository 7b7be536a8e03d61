#pragma once
// A transform's streamed form as a plain struct, so tests and fuzz seeds can
// write any values and references (including ones no live transform would
// hold) with our own writer.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Transform/Transform.h"

struct TransformFileForm
{
    SerializedReference<GameObject> gameObject;
    Quaternionf rotation = Quaternionf::identity();
    Vector3f position = Vector3f(0, 0, 0);
    Vector3f scale = Vector3f(1, 1, 1);
    dynamic_array<SerializedReference<Transform> > children{kMemTempAlloc};
    SerializedReference<Transform> father;

    static const char* GetTypeString() { return "Transform"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(rotation, "m_LocalRotation");
        transfer.Transfer(position, "m_LocalPosition");
        transfer.Transfer(scale, "m_LocalScale");
        transfer.Transfer(children, "m_Children");
        transfer.Align();
        transfer.Transfer(father, "m_Father");
    }
};
