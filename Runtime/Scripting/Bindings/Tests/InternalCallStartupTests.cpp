// The runtime's start-up registers the whole list before the runtime runs.
#include "Runtime/Scripting/Bindings/InternalCallRegistration.h"
#include "Runtime/Scripting/Tests/MonoStartupTestFixture.h"

#include "Platform/Pelmar/Pelmar.h"

// Its own namespace: test files share translation units in unity builds.
namespace InternalCallStartupTestsFile
{

using namespace monotest;

namespace
{
TEST_F(MonoStartupTest, StartingTheRuntimeRegistersEveryInternalCall)
{
    const InternalCallEntry* entries = GetInternalCalls();
    for (size_t i = 0; i < kInternalCallCount; ++i)
        EXPECT_EQ(pelmar_codegen_resolve_icall(entries[i].callSiteName), entries[i].function) << entries[i].callSiteName;
}
} // namespace
} // namespace InternalCallStartupTestsFile
