/*
 * Checks the registry's clean-up order through a trace string: the traced descriptors, instances
 * and JSON object append to it as they are called or destroyed, so one comparison covers both
 * which calls happened and in what order. A second test starts the runtime and looks at the
 * registry it finds there, along with the XR display descriptors and the mesh job pool.
 */
#include "Modules/Subsystems/SubsystemManager.h"
#include "Modules/XR/XRSubsystemDeclarations.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <string>

namespace SubsystemManagerTestsFile
{
// Shared by the traced classes below, which only append to it; the test clears it before each step
// it wants to read alone.
std::string s_Trace;

class TracedDescriptor : public SubsystemDescriptor
{
public:
    explicit TracedDescriptor(const char* name) : m_Name(name) {}
    ~TracedDescriptor() override { s_Trace += "~" + m_Name + " "; }
    void OnDescriptorsCleared() override { s_Trace += m_Name + ".cleared "; }

private:
    std::string m_Name;
};

class TracedSubsystem : public Subsystem
{
public:
    explicit TracedSubsystem(const char* name) : m_Name(name) {}
    // Reads the descriptor, which must therefore outlive the instance. Destroying before unmarking
    // would show up as "(still marked)" in the trace.
    ~TracedSubsystem() override
    {
        // The descriptor no longer names it by the time it goes.
        s_Trace += "~" + m_Name + (descriptor != nullptr && descriptor->hasLiveInstance ? "(still marked) " : " ");
    }
    void Shutdown() override { s_Trace += m_Name + ".shutdown "; }

private:
    std::string m_Name;
};

class TracedJson : public SubsystemJsonObject
{
public:
    ~TracedJson() override { s_Trace += "~json "; }
};

TEST(SubsystemManager, InstancesStopThenGoBeforeAnyDescriptorAndOwnedDescriptorsGoLast)
{
    s_Trace.clear();
    {
        // The inner scope ends the registry's life before the last check, so that the destructor's
        // own trace can be read.
        SubsystemManager registry;
        // Allocated with the kMemDefault label because the registry deletes its owned objects
        // under that label.
        TracedDescriptor* display = ZELTO_NEW(TracedDescriptor, kMemDefault)("display");
        TracedDescriptor* input = ZELTO_NEW(TracedDescriptor, kMemDefault)("input");
        registry.ownedDescriptors.push_back(display);
        registry.ownedDescriptors.push_back(input);
        registry.descriptors.push_back(display);
        registry.descriptors.push_back(input);
        // `input` is now in three lists but is destroyed once, since only ownedDescriptors deletes
        // what it holds.
        registry.pendingDescriptors.push_back(input);
        registry.descriptorsReady = true;
        TracedSubsystem* a = ZELTO_NEW(TracedSubsystem, kMemDefault)("a");
        TracedSubsystem* b = ZELTO_NEW(TracedSubsystem, kMemDefault)("b");
        a->descriptor = display;
        display->hasLiveInstance = true;
        display->liveInstance = a;
        b->descriptor = input;  // no live mark
        registry.instances.push_back(a);
        registry.instances.push_back(nullptr);  // a slot left empty is skipped
        registry.instances.push_back(b);
        registry.jsonObjects.push_back(ZELTO_NEW(TracedJson, kMemDefault)());
        registry.pluginDescriptors.push_back(ZELTO_NEW(SubsystemPluginDescriptor, kMemDefault)());
        registry.lifecycleProviders["display"] = ZeltoLifecycleProvider();

        registry.CleanupInstances();
        // Both shutdowns come before either destructor. Neither instance reports a mark: `a` was
        // unmarked first, and the descriptor of `b` never had one.
        EXPECT_EQ("a.shutdown b.shutdown ~a ~b ", s_Trace);
        EXPECT_TRUE(registry.instances.empty());
        EXPECT_FALSE(display->hasLiveInstance);
        EXPECT_EQ(nullptr, display->liveInstance);
        s_Trace.clear();
        registry.CleanupDescriptors();
        EXPECT_EQ("display.cleared input.cleared ~json ", s_Trace);
        EXPECT_FALSE(registry.descriptorsReady);
        EXPECT_TRUE(registry.descriptors.empty());
        EXPECT_TRUE(registry.pendingDescriptors.empty());
        EXPECT_TRUE(registry.pluginDescriptors.empty());
        EXPECT_EQ(2u, registry.ownedDescriptors.size()) << "owned descriptors live until the registry goes";
        s_Trace.clear();
    }
    // Both clean-up steps run again in the destructor but find empty lists and add nothing, which
    // leaves the owned descriptors, in the order they were pushed.
    EXPECT_EQ("~display ~input ", s_Trace);
}

TEST(SubsystemManager, TheStartedRuntimeHasAnEmptyRegistryAndEmptyXRDeclarations)
{
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    SubsystemManager* registry = SubsystemManager::GetIfInitialized();
    ASSERT_NE(nullptr, registry);
    EXPECT_TRUE(registry->instances.empty());
    EXPECT_TRUE(registry->descriptors.empty());
    EXPECT_TRUE(registry->lifecycleProviders.empty());
    ASSERT_NE(nullptr, GetXRDisplayDescriptors());
    EXPECT_TRUE(GetXRDisplayDescriptors()->empty());

    xr::MeshJobDataPool& pool = xr::MeshJobDataPool::Get();
    void* first = pool.Allocate();
    pool.Free(first);
    // This call takes the block out again, so it has to be freed once more below.
    EXPECT_EQ(first, pool.Allocate()) << "a freed block is reused";
    pool.Free(first);
}
} // namespace SubsystemManagerTestsFile
