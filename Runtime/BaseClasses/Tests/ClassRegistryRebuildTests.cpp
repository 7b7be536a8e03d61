// A class registry that runtime start made is destroyed by runtime clean-up;
// registering the classes again afterwards must find them cleaned up (last
// first) and the message table rebuilt for the new numbering, not the state
// and the handlers of the first set-up. Only a process whose registries
// runtime start made shows it, so the check runs in a process of its own.
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/TestSupport/CommandRun.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ClassRegistryRebuildTestsFile
{
std::vector<std::string>& ProbeLog()
{
    static std::vector<std::string> s_Log;
    return s_Log;
}

// Its parameter type is the probe class itself, which no other message
// names: a handler left at a stale message number always shows as a
// parameter mismatch.
MessageIdentifier kRegistryProbeMessage("OnRegistryProbe", MessageIdentifier::kNoOptions, "RegistryRebuildProbe");

// Logs its class's set-up and clean-up and the probe message.
class RegistryRebuildProbe : public NamedObject
{
    ZELTO_DECLARE_OBJECT(RegistryRebuildProbe, NamedObject)
public:
    RegistryRebuildProbe(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    static void InitializeClass()
    {
        ProbeLog().push_back("set up");
        RegisterMessageMethod<RegistryRebuildProbe, &RegistryRebuildProbe::OnProbe>(kRegistryProbeMessage, TypeOf<RegistryRebuildProbe>());
    }
    static void CleanupClass() { ProbeLog().push_back("cleaned up"); }

    void OnProbe(MessageData&) { ++m_Probes; }
    int m_Probes = 0;
};
} // namespace ClassRegistryRebuildTestsFile

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(ClassRegistryRebuildTestsFile::RegistryRebuildProbe)
ZELTO_REGISTER_CLASS(ClassRegistryRebuildTestsFile::RegistryRebuildProbe, "RegistryRebuildProbe", "", 1900006,
                     kTypeHasInitializeClass | kTypeHasCleanupClass)

namespace ClassRegistryRebuildTestsFile
{
// Run by the test below, alone in a fresh process.
TEST(ClassRegistryRebuildInFreshProcess, DISABLED_ClassesAreCleanedUpBeforeTheyAreSetUpAgain)
{
    ASSERT_FALSE(Object::IsRegistryInitialized()) << "runs first in a process of its own";
    ProbeLog().clear();
    {
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
        // Runtime start makes the registries; the classes are set up on them.
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        EnsureObjectSystemInitialized();
        ASSERT_EQ(std::vector<std::string>{"set up"}, ProbeLog());
    }
    // The scope's runtime clean-up destroyed the registries it made.
    ASSERT_FALSE(Object::IsRegistryInitialized());
    EXPECT_EQ((std::vector<std::string>{"set up", "cleaned up"}), ProbeLog());

    // A message declared meanwhile is numbered before every other one, so
    // each message's number moves on by one.
    MessageIdentifier firstOfAll("AAAOnFirstOfAllMessages", MessageIdentifier::kOptimized);
    {
        ScopedLogCapture log;
        EnsureObjectSystemInitialized();
        const std::string mismatch =
            "in the class with type index: " + std::to_string(TypeOf<RegistryRebuildProbe>()->GetRuntimeTypeIndex()) + " uses a parameter type";
        EXPECT_FALSE(log.Contains(mismatch.c_str())) << "a handler of the first set-up was kept at its old number";
    }
    EXPECT_EQ((std::vector<std::string>{"set up", "cleaned up", "set up"}), ProbeLog());

    RegistryRebuildProbe* probe = Object::Produce<RegistryRebuildProbe>();
    MessageData data = MessageData::FromObject(probe, TypeOf<RegistryRebuildProbe>());
    SendMessageDirect(*probe, kRegistryProbeMessage, data);
    EXPECT_EQ(1, probe->m_Probes);
    DestroySingleObject(probe);
}

TEST(ClassRegistryRebuildTest, ARegistryRebuiltAfterRuntimeCleanUpSetsCleanedUpClassesUpAgain)
{
    const testsupport::CommandRun run =
        testsupport::RunOwnTestsInFreshProcess("ClassRegistryRebuildInFreshProcess.DISABLED_ClassesAreCleanedUpBeforeTheyAreSetUpAgain");
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("[  PASSED  ] 1 test.")) << "it did not run\n" << run.output;
}
} // namespace ClassRegistryRebuildTestsFile
