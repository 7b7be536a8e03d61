/*
 * Checks what the animation module's statics hold through one runtime start and clean-up. The
 * first test compares a constant table and needs no set-up. The second sets up the stripped
 * modules, runs the initializations, inspects the cache and the binder, then closes the scope that
 * ends their life. The cache pointer is valid only inside that scope.
 */
#include "Modules/Animation/Registrations/AnimationModuleStatics.h"
#include "Modules/SharedInternals/ModuleSetupList.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Core/GlobalCallbacks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace AnimationModuleStaticsTestsFile
{
    using ZeltoEngine::Animation::GenericAnimationBindingCache;
    using ZeltoEngine::Animation::GetGenericBindingCache;

    TEST(AnimationModuleStatics, TheConstraintComponentsRequireATransform)
    {
        const char* const expected[6] = {"AimConstraint", "PositionConstraint", "RotationConstraint",
                                         "ScaleConstraint", "LookAtConstraint", "ParentConstraint"};
        for (int i = 0; i < 6; ++i)
        {
            // Rows are matched by index, so reordering the table fails here even if its contents
            // stay the same.
            EXPECT_STREQ(expected[i], g_RequireComponentSpecAnimation[i].component);
            EXPECT_STREQ("Transform", g_RequireComponentSpecAnimation[i].required);
        }
    }

    TEST(AnimationModuleStatics, TheBindingCacheAndBinderLiveFromRuntimeStartToCleanUp)
    {
        // A reload before the cache exists does nothing.
        GlobalCallbacks::Get().scriptDomainReloaded.Invoke(AssemblyLoadFailure(0));
        // Counted before the initializations, so the final check is a comparison with this
        // baseline and listeners of other code do not disturb it.
        const uint32_t reloadListeners = GlobalCallbacks::Get().scriptDomainReloaded.GetNumRegistered();
        {
            RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
            SetUpStrippedModules();
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            GenericAnimationBindingCache* cache = GetGenericBindingCache();
            // ASSERT leaves the test on failure, because the lines below dereference both
            // pointers; the scope object is still destroyed on that path.
            ASSERT_NE(nullptr, cache);
            ASSERT_NE(nullptr, AnimationBinder::GetIfInitialized());
            EXPECT_TRUE(AnimationBinder::GetIfInitialized()->typeTrees.empty());
            EXPECT_EQ(41u, cache->bindingInterfaces.size());
            for (auto* binding : cache->bindingInterfaces)
                EXPECT_EQ(nullptr, binding);
            EXPECT_EQ(size_t(RTTI::ms_runtimeTypes.count), cache->componentBindingsByType.size()) << "one entry per runtime type";
            EXPECT_TRUE(cache->customBindings.empty());
            EXPECT_EQ(0x7C5A22F6u, cache->activePropertyHash) << "CRC-32 of m_IsActive";

            // A domain reload empties the script component bindings only.
            cache->scriptComponentBindings.push_back(nullptr);
            // Null entries suffice: the reload has to get through them and still leave the array
            // empty.
            cache->scriptComponentBindings.push_back(nullptr);
            GlobalCallbacks::Get().scriptDomainReloaded.Invoke(AssemblyLoadFailure(0));
            EXPECT_TRUE(cache->scriptComponentBindings.empty());
            EXPECT_EQ(size_t(RTTI::ms_runtimeTypes.count), cache->componentBindingsByType.size());
        }
        EXPECT_EQ(nullptr, GetGenericBindingCache());
        EXPECT_EQ(nullptr, AnimationBinder::GetIfInitialized());
        EXPECT_EQ(reloadListeners, GlobalCallbacks::Get().scriptDomainReloaded.GetNumRegistered()) << "the reload callback went with the cache";
    }
}
