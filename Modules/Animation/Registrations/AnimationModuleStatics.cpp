#include "Modules/Animation/Registrations/AnimationModuleStatics.h"

#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Serialize/TypeTree.h"

#include <cstring>
#include <zlib.h>

const ComponentRequirement g_RequireComponentSpecAnimation[6] = {
    {"AimConstraint", "Transform"},    {"PositionConstraint", "Transform"}, {"RotationConstraint", "Transform"},
    {"ScaleConstraint", "Transform"},  {"LookAtConstraint", "Transform"},   {"ParentConstraint", "Transform"},
};

namespace ZeltoEngine { namespace Animation {
    // What the binding code would cache per component type; nothing fills it here.
    struct CachedComponentBindings
    {
        const Zelto::Type* type = nullptr;
    };

    namespace
    {
        GenericAnimationBindingCache* gGenericBindingCache = nullptr;

        void DidReloadDomainCallback(AssemblyLoadFailure)
        {
            if (gGenericBindingCache != nullptr)
                gGenericBindingCache->DidReloadDomain();
        }
    }

    GenericAnimationBindingCache::GenericAnimationBindingCache()
        : customBindings(kMemDynamicArray), bindingInterfaces(kMemDynamicArray), componentBindingsByType(kMemDynamicArray),
          scriptComponentBindings(kMemDynamicArray)
    {
        bindingInterfaces.resize_initialized(kBindingInterfaceCount, nullptr);
        componentBindingsByType.resize_initialized(size_t(RTTI::ms_runtimeTypes.count < 0 ? 0 : RTTI::ms_runtimeTypes.count), nullptr);
        const char* active = "m_IsActive";
        activePropertyHash = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(active), uInt(std::strlen(active))));
    }

    GenericAnimationBindingCache::~GenericAnimationBindingCache()
    {
        Clear(componentBindingsByType);
        Clear(scriptComponentBindings);
    }

    void GenericAnimationBindingCache::Clear(dynamic_array<CachedComponentBindings*>& bindings)
    {
        for (CachedComponentBindings*& entry : bindings)
            if (entry != nullptr)
                ZELTO_DELETE(entry, kMemAnimation);
        bindings.clear_dealloc();
    }

    void GenericAnimationBindingCache::DidReloadDomain()
    {
        Clear(scriptComponentBindings);
    }

    GenericAnimationBindingCache* GetGenericBindingCache()
    {
        return gGenericBindingCache;
    }

    void InitializeGenericAnimationBindingCache()
    {
        if (gGenericBindingCache != nullptr)
            return;
        gGenericBindingCache = ZELTO_NEW_ALIGNED(GenericAnimationBindingCache, kMemAnimation, 16)();
        GlobalCallbacks::Get().scriptDomainReloaded.Register(&DidReloadDomainCallback);
    }

    void CleanupGenericAnimationBindingCache()
    {
        if (gGenericBindingCache == nullptr)
            return;
        ZELTO_DELETE(gGenericBindingCache, kMemAnimation);
        GlobalCallbacks::Get().scriptDomainReloaded.Unregister(&DidReloadDomainCallback);
    }
} }

namespace
{
    AnimationBinder* s_AnimationBinderInstance = nullptr;
}

AnimationBinder::~AnimationBinder()
{
    for (auto& entry : typeTrees)
        if (entry.second != nullptr)
            ZELTO_DELETE(entry.second, kMemTypeTree);
}

AnimationBinder* AnimationBinder::GetIfInitialized()
{
    return s_AnimationBinderInstance;
}

void InitializeAnimationBinder()
{
    if (s_AnimationBinderInstance == nullptr)
        s_AnimationBinderInstance = ZELTO_NEW_ALIGNED(AnimationBinder, kMemAnimation, 16)();
}

void DestroyAnimationBinder()
{
    if (s_AnimationBinderInstance != nullptr)
        ZELTO_DELETE(s_AnimationBinderInstance, kMemAnimation);
}

namespace
{
    HumanTraitArrays* s_HumanTraitArrays = nullptr;
}

HumanTraitArrays* GetHumanTraitArrays()
{
    return s_HumanTraitArrays;
}

void InitializeHumanTraitArrays()
{
    if (s_HumanTraitArrays == nullptr)
        s_HumanTraitArrays = ZELTO_NEW_ALIGNED(HumanTraitArrays, kMemAnimation, 16)();
}

void DestroyHumanTraitArrays()
{
    if (s_HumanTraitArrays != nullptr)
        ZELTO_DELETE(s_HumanTraitArrays, kMemAnimation);
    s_HumanTraitArrays = nullptr;
}
