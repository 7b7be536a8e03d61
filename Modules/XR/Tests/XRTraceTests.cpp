/*
 * Checks the trace interface as a provider reaches it: a formatted message is logged as one line
 * behind a fixed prefix, and an overlong one is cut.
 */
#include "Modules/XR/XRTrace.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>

namespace XRTraceTestsFile
{
// Through the registered table, as a provider calls it.
TEST(XRTrace, AProvidersMessageIsPrintedAfterThePrefixAndCutAt1023Characters)
{
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    auto* table = reinterpret_cast<IZeltoXRTrace*>(
        GetZeltoInterfaces()->GetInterfaceSplit(kZeltoXRTraceInterfaceHigh, kZeltoXRTraceInterfaceLow));
    ASSERT_NE(nullptr, table);
    ScopedLogCapture log;
    table->Trace(LogType_Log, "device %d ready", 3);
    const std::string long2000(2000, 'x');
    table->Trace(LogType_Warning, "%s", long2000.c_str());
    ASSERT_EQ(2u, log.GetLines().size());
    // Position 0 pins the prefix to the start while allowing for a line ending after the text.
    EXPECT_EQ(0u, log.GetLines()[0].find("[XR] device 3 ready"));
    const std::string& cut = log.GetLines()[1];
    ASSERT_EQ(0u, cut.find("[XR] "));
    // The prefix has only a capital X, so the count covers the message alone; 977 of its 2000
    // characters are dropped.
    EXPECT_EQ(1023, std::count(cut.begin(), cut.end(), 'x')) << "the first 1023 characters";
}
} // namespace XRTraceTestsFile
