#pragma once
// The per-class permanent interests both change dispatchers keep: a system
// registered for a class is wanted by every transform whose game object holds
// a component of that class or of a class derived from it. Internal to the
// two dispatchers.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Transform/Transform.h"

namespace TransformInternal
{
    // Adds `bit` to the entry of `type` and of every class derived from it,
    // creating entries with 0 first.
    template<class Mask>
    void AddPermanentInterestForTypeAndDerived(core::hash_map<uint32_t, Mask>& byType, const Zelto::Type& type, Mask bit)
    {
        dynamic_array<const Zelto::Type*> derived(kMemTempAlloc);
        type.FindAllDerivedClasses(derived);
        bool sawSelf = false;
        for (const Zelto::Type* t : derived)
        {
            byType[t->GetRuntimeTypeIndex()] |= bit;
            sawSelf |= t == &type;
        }
        if (!sawSelf)
            byType[type.GetRuntimeTypeIndex()] |= bit;
    }

    template<class Mask>
    Mask GetPermanentInterestsForType(const core::hash_map<uint32_t, Mask>& byType, uint32_t runtimeTypeIndex)
    {
        auto it = byType.find(runtimeTypeIndex);
        return it != byType.end() ? it->second : Mask(0);
    }

    // The entries of the transform's own class and of every other component
    // of its game object.
    template<class Mask>
    Mask CollectPermanentInterests(const core::hash_map<uint32_t, Mask>& byType, const Transform& transform)
    {
        Mask mask = GetPermanentInterestsForType(byType, transform.GetType()->GetRuntimeTypeIndex());
        if (const GameObject* go = transform.GetGameObjectPtr())
            for (int i = 0; i < go->GetComponentCount(); ++i)
                if (!go->GetComponentAtIndex(i).Is<Transform>())
                    mask |= GetPermanentInterestsForType(byType, uint32_t(go->GetComponentTypeIndexAtIndex(i)));
        return mask;
    }

    // Clears a system that goes away from every class entry.
    template<class Mask>
    void RemovePermanentSystem(core::hash_map<uint32_t, Mask>& byType, Mask& permanentSystems, Mask bit)
    {
        if (!(permanentSystems & bit))
            return;
        for (auto& entry : byType)
            entry.second &= ~bit;
        permanentSystems &= ~bit;
    }
}
