/*
 * Checks how script jobs are run and how the services around them start up and clean up. The job
 * tests fill a JobReflectionData by hand, pass entries to ExecuteJobWithSharedJobData and then
 * read what a fake compiled function or a fake runtime hook recorded in file-level variables.
 * Those variables, the calling thread's job index and the scripting hooks are shared state, so
 * each test resets what it relies on before the call and puts thread or global settings back
 * afterwards.
 */
#include "Runtime/Jobs/FrelkCompilerService.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Mono/ScriptingInvocation.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptJobTestsFile
{

namespace
{
    // The field offsets matter, because the reflection data refers to fields by byte offset:
    // jobIndex is at 8 and, with 8-byte pointers, array is at 16 and length at 24. Reordering
    // fields means changing indexOffsets and patchOffsets too.
    struct alignas(8) JobStruct
    {
        uint64_t before;
        int32_t jobIndex;  // at offset 8
        int32_t pad;
        uintptr_t array;   // patched from a tagged record
        int32_t length;
    };

    int32_t g_SeenIndex = 0;
    int g_Calls = 0;
    ManagedTempMemScope* g_SeenScope = nullptr;
    // Stands in for a compiled job. It notes the index and the temp-memory scope while the job is
    // running, since both are expected to be gone or restored once the call returns.
    void CompiledOne(void* job, void*, void*, void*, int)
    {
        g_SeenIndex = static_cast<JobStruct*>(job)->jobIndex;
        g_SeenScope = ManagedTempMemScope::GetCurrent();
        ++g_Calls;
    }
    void CompiledFour(void*, void*, void*, void*, void*, void*, int) { ++g_Calls; }

    void FakeA() {}
    void FakeB() {}
}

TEST(FrelkCompilerService, FindsInternalCallsAndRefusesPlugins)
{
    FrelkCompilerService& service = GetFrelkCompilerService();
    scripting_add_internal_call("ZeltoEngine.Test::Fake", reinterpret_cast<const void*>(&FakeA));
    // Registering the same name twice is deliberate: the lookup below must give FakeB, so the
    // later registration wins.
    scripting_add_internal_call("ZeltoEngine.Test::Fake", reinterpret_cast<const void*>(&FakeB));
    EXPECT_EQ(FrelkCompilerService::NativeGetExternalFunctionPointerCallback("ZeltoEngine.Test::Fake"), reinterpret_cast<const void*>(&FakeB));
    EXPECT_EQ(service.Lookup("frelk_get_dispatch_info"), reinterpret_cast<const void*>(&frelk_get_dispatch_info));

    {
        ScopedLogCapture capture;
        EXPECT_EQ(FrelkCompilerService::NativeGetExternalFunctionPointerCallback("#dllimport:libfoo::bar"), nullptr);
        EXPECT_EQ(FrelkCompilerService::NativeGetExternalFunctionPointerCallback("Missing::Function"), nullptr);
        // An assertion on the exact count shows that each failed lookup logs one line, and that
        // the successful ones above were not needed to explain either text.
        ASSERT_EQ(capture.GetLines().size(), 2u);
        EXPECT_TRUE(capture.Contains("Unable to load plugin function `#dllimport:libfoo::bar`. Plugins are not supported by this platform"));
        EXPECT_TRUE(capture.Contains("Unable to find internal function `Missing::Function`"));
    }

    SetFrelkExecutionEnvironment(7);
    EXPECT_EQ(frelk_get_dispatch_info(), 7u);
    // The value is process-wide as far as this test can tell, so it goes back to 0 for the tests
    // that follow.
    SetFrelkExecutionEnvironment(0);
}

TEST(ScriptJobs, CompiledJobSeesItsIndexAndPatchedArrays)
{
    JobQueue::CreatePools();
    int payload[3] = { 1, 2, 3 };
    // Mirrors the array and length fields of JobStruct: a pointer followed by a 32-bit count.
    struct { void* data; int32_t length; } record{ payload, 3 };
    JobStruct job{};
    // Setting the low bit marks the field as the address of a record instead of array data. The
    // bit is free because the record is pointer-aligned. After the call the field must hold
    // payload's address and length must be 3.
    job.array = reinterpret_cast<uintptr_t>(&record) | 1;

    uint32_t indexOffsets[1] = { 8 };
    uint32_t patchOffsets[1] = { 16 };
    JobReflectionData reflection;
    reflection.jobIndexOffsets = indexOffsets;
    reflection.jobIndexCount = 1;
    reflection.patchOffsets = patchOffsets;
    reflection.patchCount = 1;
    reflection.compiled[0] = reinterpret_cast<void*>(&CompiledOne);
    ExecuteJobData entry{ &job, &reflection };

    // Makes the thread look as if it already holds index 5; 0x10000000 is
    // ThreadJobIndex::kHasIndex. The value is set directly, so node 5 stays in the pool.
    ThreadJobIndex::SetActiveJobIndexValue(5 | 0x10000000);
    g_Calls = 0;
    g_SeenScope = nullptr;
    ExecuteJobWithSharedJobData(&entry, 1, 0, nullptr, nullptr);
    EXPECT_EQ(g_Calls, 1);
    EXPECT_NE(g_SeenScope, nullptr) << "compiled job code runs inside a temp-memory scope";
    EXPECT_EQ(ManagedTempMemScope::GetCurrent(), nullptr);
    // The job receives the held index plus one, so 5 arrives as 6.
    EXPECT_EQ(g_SeenIndex, 6);
    EXPECT_EQ(job.array, reinterpret_cast<uintptr_t>(payload));
    EXPECT_EQ(job.length, 3);
    EXPECT_EQ(ThreadJobIndex::GetActiveJobIndex(), 5 | 0x10000000) << "restored";

    // Four entries: nothing is called, the index is still set and restored.
    reflection.compiled[0] = reinterpret_cast<void*>(&CompiledFour);
    JobStruct jobs[4] = {};
    ExecuteJobData four[4] = { { &jobs[0], &reflection }, { &jobs[1], &reflection }, { &jobs[2], &reflection }, { &jobs[3], &reflection } };
    // These jobs have zeroed array fields and no tagged records, so patching is switched off. It
    // stays off for the last call too, where job.array already holds the real address.
    reflection.patchCount = 0;
    g_Calls = 0;
    ExecuteJobWithSharedJobData(four, 4, 0, nullptr, nullptr);
    EXPECT_EQ(g_Calls, 0);
    EXPECT_EQ(jobs[3].jobIndex, 6);
    EXPECT_EQ(ThreadJobIndex::GetActiveJobIndex(), 5 | 0x10000000);
    // Clears the value instead of calling FreeActiveJobIndex, which would push node 5 although it
    // was never popped.
    ThreadJobIndex::SetActiveJobIndexValue(0);

    // A thread without an index takes one for the call and gives it back.
    reflection.compiled[0] = reinterpret_cast<void*>(&CompiledOne);
    ExecuteJobWithSharedJobData(&entry, 1, 0, nullptr, nullptr);
    // Which index the pool hands out is not fixed here, but even index 0 reaches the job as 1.
    EXPECT_GE(g_SeenIndex, 1);
    EXPECT_EQ(ThreadJobIndex::GetActiveJobIndex(), 0);
    JobQueue::CleanupPools();
}

namespace
{
    // Keeps copies of what a runtime call carried, so the test can compare them after the
    // arguments themselves are gone.
    struct Recorded
    {
        ScriptingObjectPtr target = nullptr;
        ScriptingMethodPtr method = nullptr;
        std::vector<ScriptingArguments::ArgumentType> types;
        int lastInt = 0;
    } g_Recorded;

    // Takes the place of the runtime's invoke hook. It needs at least one argument, because the
    // last one is read at position count - 1.
    ScriptingObjectPtr RecordInvoke(ScriptingObjectPtr target, ScriptingMethodPtr method, const ScriptingArguments& args, ScriptingExceptionPtr*)
    {
        g_Recorded.target = target;
        g_Recorded.method = method;
        g_Recorded.types.clear();
        for (int i = 0; i < args.GetCount(); ++i)
            g_Recorded.types.push_back(args.Get(i).type);
        g_Recorded.lastInt = args.Get(args.GetCount() - 1).intValue;
        return nullptr;
    }
}

TEST(ScriptJobs, WithoutCompiledCodeTheMethodIsInvokedThroughTheRuntime)
{
    static const ScriptingBackendHooks hooks = { RecordInvoke, nullptr, nullptr, nullptr, nullptr };
    SetScriptingBackendHooks(&hooks);
    JobStruct job{};
    JobReflectionData reflection;
    // Slot 1 and method 1 belong together and match the 1 passed as third argument to
    // ExecuteJobWithSharedJobData below.
    reflection.slots[1].kind = 2;
    // Made-up addresses serve here because the hook stores and compares them without following
    // them.
    reflection.slots[1].object = reinterpret_cast<ScriptingObjectPtr>(0x1234);
    reflection.methods[1] = reinterpret_cast<ScriptingMethodPtr>(0x5678);
    ExecuteJobData entries[2] = { { &job, &reflection }, { &job, &reflection } };
    // Turning the compiler switch off forces the path through the runtime. The old setting is
    // saved so that other tests run under the mode they started with.
    bool wasEnabled = gJobCompilerEnabled;
    gJobCompilerEnabled = false;
    ExecuteJobWithSharedJobData(entries, 2, 1, nullptr, nullptr);
    gJobCompilerEnabled = wasEnabled;
    SetScriptingBackendHooks(nullptr);
    EXPECT_EQ(g_Recorded.target, reinterpret_cast<ScriptingObjectPtr>(0x1234));
    EXPECT_EQ(g_Recorded.method, reinterpret_cast<ScriptingMethodPtr>(0x5678));
    using A = ScriptingArguments;
    EXPECT_EQ(g_Recorded.types, (std::vector<A::ArgumentType>{ A::kStruct, A::kStruct, A::kIntPtr, A::kIntPtr, A::kStruct, A::kInt }));
    EXPECT_EQ(g_Recorded.lastInt, -1);

    // The hooks are already cleared at this point. Releasing a made-up handle must still leave
    // kInvalid in the variable, and resolving that value must give null.
    uint64_t handle = 42;
    ScriptingGCHandle::ReleaseAndClear(handle);
    EXPECT_EQ(handle, ScriptingGCHandle::kInvalid);
    EXPECT_EQ(ScriptingGCHandle::ResolveBackendNativeGCHandle(handle), nullptr);
}

TEST(ScriptJobs, RuntimeStartRegistersTheDomainReloadAndPlayModeCleanups)
{
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept startedRegistrarsKept;
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_TRUE(callbacks.beforeScriptDomainReload.IsRegistered(CleanupAllJobReflectionData));
    EXPECT_TRUE(callbacks.beforeScriptDomainReload.IsRegistered(CleanupAllCachedDelegates));
    EXPECT_TRUE(callbacks.enteringPlayMode.IsRegistered(ClearJobDebuggerData));

    // The reload signal really drops the reflection records.
    JobReflectionData* record = new (ZELTO_MALLOC(kMemNativeArray, sizeof(JobReflectionData))) JobReflectionData();
    RegisterJobReflectionData(record);
    // The count must be exactly 1, so the registry has to be empty beforehand; otherwise the 0
    // after the signal would not show that this record was dropped.
    ASSERT_EQ(GetJobReflectionDataCount(), 1u);
    callbacks.beforeScriptDomainReload.Invoke();
    EXPECT_EQ(GetJobReflectionDataCount(), 0u);

    // Clean-up has to undo the registrations made by ExecuteInitializations, or the callbacks
    // would stay registered past the runtime's end.
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_FALSE(callbacks.beforeScriptDomainReload.IsRegistered(CleanupAllJobReflectionData));
    EXPECT_FALSE(callbacks.beforeScriptDomainReload.IsRegistered(CleanupAllCachedDelegates));
    EXPECT_FALSE(callbacks.enteringPlayMode.IsRegistered(ClearJobDebuggerData));
}
} // namespace ScriptJobTestsFile
