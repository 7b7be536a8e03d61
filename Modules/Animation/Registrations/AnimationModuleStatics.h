#pragma once
// What the animation module keeps although its classes (clips, avatars,
// controllers, bindings, humanoid data) are left out of this library: the
// component requirement table of the constraint components, the generic
// binding cache and the animation binder, both built at runtime start by
// the stripped modules' set-up list and destroyed at its clean-up. Their
// contents are filled by animation code this library does not have, so
// they stay empty; a script domain reload empties the cache's script
// component bindings.
//
// Ownership: the cache and binder own what they list (bindings, type trees).
// Threads: main thread.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <map>

namespace Zelto { class Type; }
class TypeTree;

// One row of a module's component requirements: the component type and
// the type it requires on its game object.
struct ComponentRequirement
{
    const char* component;
    const char* required;
};
extern const ComponentRequirement g_RequireComponentSpecAnimation[6];

namespace ZeltoEngine { namespace Animation {
    class IAnimationBinding;
    struct CachedComponentBindings;

    class GenericAnimationBindingCache
    {
    public:
        struct CustomBinding
        {
            const Zelto::Type* type;
            IAnimationBinding* binding;
        };
        static constexpr int kBindingInterfaceCount = 41;

        GenericAnimationBindingCache();
        ~GenericAnimationBindingCache();
        GenericAnimationBindingCache(const GenericAnimationBindingCache&) = delete;
        GenericAnimationBindingCache& operator=(const GenericAnimationBindingCache&) = delete;

        // Frees every entry of the array (animation label), then empties and frees it.
        static void Clear(dynamic_array<CachedComponentBindings*>& bindings);
        // After the script assemblies are (re)loaded: the script component bindings go.
        void DidReloadDomain();

        dynamic_array<CustomBinding> customBindings;
        dynamic_array<IAnimationBinding*> bindingInterfaces;             // 41 null entries
        dynamic_array<CachedComponentBindings*> componentBindingsByType;  // one null entry per runtime type
        dynamic_array<CachedComponentBindings*> scriptComponentBindings;
        uint32_t activePropertyHash;  // CRC-32 of "m_IsActive"
    };

    // Null outside runtime start.
    GenericAnimationBindingCache* GetGenericBindingCache();
    void InitializeGenericAnimationBindingCache();
    void CleanupGenericAnimationBindingCache();
} }

// Type trees the animation code built per engine type; empty here.
class AnimationBinder
{
public:
    ~AnimationBinder();
    std::map<const Zelto::Type*, TypeTree*> typeTrees;

    // Null outside runtime start.
    static AnimationBinder* GetIfInitialized();
};
void InitializeAnimationBinder();
void DestroyAnimationBinder();

// The humanoid tables (muscle, bone and script-side bone names, the
// hierarchy masses, the bone index maps) and the clip muscle names, empty:
// the humanoid code that fills them is not part of this library.
struct HumanTraitArrays
{
    dynamic_array<core::string> muscleNames{kMemAnimation};
    dynamic_array<core::string> boneNames{kMemAnimation};
    dynamic_array<core::string> monoBoneNames{kMemAnimation};
    dynamic_array<float> hierarchyMassArray{kMemAnimation};
    dynamic_array<int> boneIndexFromMono{kMemAnimation};
    dynamic_array<int> boneIndexToMono{kMemAnimation};
    dynamic_array<core::string> clipMuscleNameArray{kMemDynamicArray};
};
// Null outside runtime start.
HumanTraitArrays* GetHumanTraitArrays();
void InitializeHumanTraitArrays();
void DestroyHumanTraitArrays();
