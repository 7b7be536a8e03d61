/*
 * Connects compiled job code with the engine in both directions. FrelkCompilerService maps names
 * to engine functions that compiled code asks for, and ExecuteJobWithSharedJobData runs a script
 * job on the calling thread, as compiled code when there is some and through the script runtime
 * otherwise. The JobReflectionData records that describe script jobs are kept in one locked list.
 * Before the script domain reloads, callbacks finish the outstanding jobs and then destroy those
 * records, because they refer to script objects.
 */
#include "Runtime/Jobs/FrelkCompilerService.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScopedThreadAttach.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Threads/ThreadSpecificValue.h"

#include <cstring>

// Read each time a job is executed, so turning it off sends later executions through the script
// runtime even where compiled code exists; a job already running is not affected.
bool gJobCompilerEnabled = true;

namespace
{
    RuntimeStatic<FrelkCompilerService> gFrelkCompilerService(kMemManager, 16, "Managers", "FrelkCompilerService");
    // One value for each thread: frelk_get_dispatch_info sees only what
    // SetFrelkExecutionEnvironment stored on the same thread.
    ThreadSpecificValue<uint32_t> s_FrelkExecutionEnvironment;

    void RegisterICallWithFrelk(const char* name, const void* function)
    {
        GetFrelkCompilerService().RegisterInternalFunction(name, function);
    }

    // How the running script job is executed, kept in its thread's active job
    // index value (ThreadJobIndex.h).
    constexpr int kCompiledJobMark = 0x40000000;
    constexpr int kScriptRuntimeJobMark = 0x20000000;

    // Guards both the list pointer below, which stays null until the first registration, and the
    // list's contents.
    ReadWriteSpinLock gJobReflectionLock;
    dynamic_array<JobReflectionData*>* gJobReflectionData = nullptr;
    ReadWriteSpinLock gCompilerCacheLock;
    core::hash_map<int, void*>* gCompilerCache = nullptr;

    const char kFrelkAbortText[] =
        "This Exception was thrown from a job compiled with Frelk, which has limited exception support. Turn off frelk (Jobs -> Frelk -> "
        "Enable Compilation) to inspect full exceptions & stacktraces. In this standalone build configuration frelk will now abort the Application.";
}

FrelkCompilerService::FrelkCompilerService()
{
    scripting_add_icall_registration_callback(RegisterICallWithFrelk);
    RegisterInternalFunction("frelk_abort", reinterpret_cast<const void*>(&frelk_abort));
    RegisterInternalFunction("frelk_get_dispatch_info", reinterpret_cast<const void*>(&frelk_get_dispatch_info));
}

FrelkCompilerService::~FrelkCompilerService() = default;

void FrelkCompilerService::RegisterInternalFunction(const char* name, const void* function)
{
    if (name == nullptr)
        return;
    Mutex::AutoLock lock(m_Mutex);
    // The key is copied into memory of its own, so the caller's name need not outlive the call.
    m_Functions[core::string(name, kMemString)] = function;
}

const void* FrelkCompilerService::Lookup(const char* name) const
{
    // This key lives only for the search, hence the temp allocator instead of the label used for
    // stored keys.
    auto it = m_Functions.find(core::string(name, kMemTempAlloc));
    return it == m_Functions.end() ? nullptr : it->second;
}

const void* FrelkCompilerService::NativeGetExternalFunctionPointerCallback(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // Tested before the table is searched, so a plug-in name gets its own message and not the one
    // for an unknown internal function.
    if (BeginsWith(name, "#dllimport:"))
    {
        ErrorStringMsg("Unable to load plugin function `%s`. Plugins are not supported by this platform", name);
        return nullptr;
    }
    const void* function = GetFrelkCompilerService().Lookup(name);
    if (function == nullptr)
        ErrorStringMsg("Unable to find internal function `%s`", name);
    return function;
}

FrelkCompilerService& GetFrelkCompilerService() { return *gFrelkCompilerService; }

void frelk_abort(const char* exceptionName, const char* message)
{
    core::string text = Format("%s: %s\n%s", exceptionName ? exceptionName : "", message ? message : "", kFrelkAbortText);
    // The text is passed as an argument to "%s" and not as the format, so a percent sign in an
    // exception message is printed as it is.
    DebugStringToFileFormatted(kError | kFatal, __FILE__, __LINE__, 0, "%s", text.c_str());
}

uint32_t frelk_get_dispatch_info() { return s_FrelkExecutionEnvironment; }
void SetFrelkExecutionEnvironment(uint32_t value) { s_FrelkExecutionEnvironment = value; }

// ---- running script jobs -------------------------------------------------------

ThreadState::ThreadState(int flags)
{
    m_Old = ThreadJobIndex::GetActiveJobIndex();
    // A thread that already has an index, such as a worker or one inside another script job, keeps
    // it and only swaps the caller flags. Any other thread borrows an index for the lifetime of
    // this object.
    if (m_Old & ThreadJobIndex::kHasIndex)
    {
        m_New = flags | (m_Old & ~ThreadJobIndex::kCallerFlagsMask) | ThreadJobIndex::kHasIndex;
        m_Took = false;
        ThreadJobIndex::SetActiveJobIndexValue(m_New);
    }
    else
    {
        m_New = ThreadJobIndex::AllocActiveJobIndex(flags);
        m_Took = true;
    }
}

ThreadState::~ThreadState()
{
    // Undoes exactly what the constructor did: a borrowed index is given back, while a thread with
    // its own gets its earlier value with the earlier flags. Nested objects must therefore end in
    // reverse order, as locals do.
    if (m_Took)
        ThreadJobIndex::FreeActiveJobIndex();
    else
        ThreadJobIndex::SetActiveJobIndexValue(m_Old);
}

void PatchListToArray(const JobReflectionData& reflection, void* jobBytes)
{
    uint8_t* bytes = static_cast<uint8_t*>(jobBytes);
    for (uint32_t i = 0; i < reflection.patchCount; ++i)
    {
        uint8_t* at = bytes + reflection.patchOffsets[i];
        uintptr_t word;
        std::memcpy(&word, at, sizeof(word));
        // The low bit is the tag, which an aligned record address leaves free. A word of 0x5001
        // means the record is at 0x5000, while 0x5000 is taken as already patched and left alone.
        if ((word & 1) == 0)
            continue;
        // A tagged pointer to (data pointer, 32-bit length).
        struct Record { void* data; int32_t length; };
        const Record* record = reinterpret_cast<const Record*>(word & ~uintptr_t(1));
        // Replaces the tagged word by the record's data pointer and writes the length right behind
        // it, so each patched field needs room for a pointer and 4 more bytes.
        std::memcpy(at, &record->data, sizeof(void*));
        std::memcpy(at + sizeof(void*), &record->length, sizeof(int32_t));
    }
}

void ExecuteJobWithSharedJobData(const ExecuteJobData* entries, int count, int methodIndex, void* p, void* q)
{
    // The first entry's reflection decides the method, the domain and whether compiled code exists
    // for the entire call, so without it nothing can run.
    if (entries == nullptr || count <= 0 || methodIndex < 0 || methodIndex > 2 || entries[0].reflection == nullptr)
        return;
    JobReflectionData& reflection = *entries[0].reflection;
    void* compiled = gJobCompilerEnabled ? reflection.compiled[methodIndex] : nullptr;
    // Lives until the function returns, so code called by the job sees on this thread whether it
    // runs compiled or through the script runtime.
    ThreadState state(compiled ? kCompiledJobMark : kScriptRuntimeJobMark);
    int32_t indexValue = int32_t((uint32_t(state.GetValue()) & ~uint32_t(ThreadJobIndex::kCallerFlagsMask)) + 1);

    // All job structs are prepared before the call, because one call receives all of them. Entries
    // without reflection or struct are passed over.
    for (int e = 0; e < count; ++e)
    {
        if (entries[e].reflection == nullptr || entries[e].jobStruct == nullptr)
            continue;
        uint8_t* bytes = static_cast<uint8_t*>(entries[e].jobStruct);
        for (uint32_t k = 0; k < entries[e].reflection->jobIndexCount; ++k)
            std::memcpy(bytes + entries[e].reflection->jobIndexOffsets[k], &indexValue, sizeof(int32_t));
        PatchListToArray(*entries[e].reflection, entries[e].jobStruct);
    }

    if (compiled != nullptr)
    {
        ManagedTempMemScope scope(false);
        // The compiled function takes one leading pointer for each job struct, so the cast has to
        // match the count exactly. The arguments after the structs are the same in each case.
        switch (count)
        {
            case 1:
                reinterpret_cast<void (*)(void*, void*, void*, void*, int)>(compiled)(entries[0].jobStruct, p, q, nullptr, -1);
                break;
            case 2:
                reinterpret_cast<void (*)(void*, void*, void*, void*, void*, int)>(compiled)(entries[0].jobStruct, entries[1].jobStruct, p, q, nullptr, -1);
                break;
            case 3:
                reinterpret_cast<void (*)(void*, void*, void*, void*, void*, void*, int)>(compiled)(entries[0].jobStruct, entries[1].jobStruct, entries[2].jobStruct, p, q, nullptr, -1);
                break;
            default:
                break;
        }
        return;
    }

    ScopedThreadAttach attach(reflection.domain);
    const JobReflectionData::MethodSlot& slot = reflection.slots[methodIndex];
    // A slot of kind 2 carries the object itself; for other kinds it is looked up through the GC
    // handle.
    ScriptingObjectPtr target = slot.kind == 2 ? slot.object : ScriptingGCHandle::ResolveBackendNativeGCHandle(slot.gcHandle);
    ScriptingInvocation invocation(target, reflection.methods[methodIndex]);
    for (int e = 0; e < count; ++e)
        invocation.Arguments().AddStruct(entries[e].jobStruct);
    // Same order as in the compiled call: structs, the two pointers, a null and -1. A change to
    // one argument list has to be made in the other too.
    invocation.Arguments().AddIntPtr(p);
    invocation.Arguments().AddIntPtr(q);
    invocation.Arguments().AddStruct(nullptr);
    invocation.Arguments().AddInt(-1);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception);
}

// ---- reflection data and delegate cache -----------------------------------------

void RegisterJobReflectionData(JobReflectionData* data)
{
    gJobReflectionLock.WriteLock();
    if (gJobReflectionData == nullptr)
        gJobReflectionData = ZELTO_NEW(dynamic_array<JobReflectionData*>, kMemDynamicArray)(kMemDynamicArray);
    // The list takes ownership. Register a record once only, since clean-up destroys each entry
    // and a duplicate would be destroyed twice.
    gJobReflectionData->push_back(data);
    gJobReflectionLock.WriteUnlock();
}

size_t GetJobReflectionDataCount()
{
    gJobReflectionLock.ReadLock();
    size_t n = gJobReflectionData ? gJobReflectionData->size() : 0;
    gJobReflectionLock.ReadUnlock();
    return n;
}

void CompleteJobsAndJobDebugger()
{
    // Without reflection records there are no script jobs to wait for, so the full wait is
    // skipped.
    if (GetJobReflectionDataCount() == 0 || gBatchScheduler == nullptr)
        return;
    // Jobs still held by the batch scheduler are not in the queue yet; without this kick the wait
    // below could return before they ran.
    gBatchScheduler->KickJobs();
    if (JobQueue* queue = GetJobQueue())
        queue->CompleteAllJobs();
}

void CleanupAllJobReflectionData()
{
    // Running jobs read these records, so they must finish first. The call also has to stay ahead
    // of the write lock, because it takes the same lock for reading.
    CompleteJobsAndJobDebugger();
    gJobReflectionLock.WriteLock();
    if (gJobReflectionData != nullptr)
    {
        for (JobReflectionData* data : *gJobReflectionData)
        {
            for (auto& slot : data->slots)
                ScriptingGCHandle::ReleaseAndClear(slot.gcHandle);
            // Destructor and memory are handled apart, so a registered record must have been
            // constructed in memory allocated with the kMemNativeArray label.
            data->~JobReflectionData();
            ZELTO_FREE(kMemNativeArray, data);
        }
        ZELTO_DELETE(gJobReflectionData, kMemDynamicArray);
    }
    gJobReflectionLock.WriteUnlock();
}

void ClearJobDebuggerData() {}

namespace
{
    // The jobs module and the delegate cache drop what refers to script code
    // before the script domain reloads; the job debugger forgets its data when
    // play mode starts. Registered at runtime start, removed at clean-up.
    void RegisterJobsGlobalCallbacks(void*)
    {
        GlobalCallbacks& callbacks = GlobalCallbacks::Get();
        callbacks.beforeScriptDomainReload.Register(CleanupAllJobReflectionData);
        callbacks.enteringPlayMode.Register(ClearJobDebuggerData);
    }

    void UnregisterJobsGlobalCallbacks(void*)
    {
        GlobalCallbacks& callbacks = GlobalCallbacks::Get();
        callbacks.beforeScriptDomainReload.Unregister(CleanupAllJobReflectionData);
        callbacks.enteringPlayMode.Unregister(ClearJobDebuggerData);
    }

    void RegisterDelegateCacheGlobalCallbacks(void*)
    {
        GlobalCallbacks::Get().beforeScriptDomainReload.Register(CleanupAllCachedDelegates);
    }

    void UnregisterDelegateCacheGlobalCallbacks(void*)
    {
        GlobalCallbacks::Get().beforeScriptDomainReload.Unregister(CleanupAllCachedDelegates);
    }

    RegisterRuntimeInitializeAndCleanup s_JobsCallbacksRegistrar(RegisterJobsGlobalCallbacks, UnregisterJobsGlobalCallbacks);
    RegisterRuntimeInitializeAndCleanup s_DelegateCacheCallbacksRegistrar(RegisterDelegateCacheGlobalCallbacks, UnregisterDelegateCacheGlobalCallbacks);
}

void CleanupAllCachedDelegates()
{
    gCompilerCacheLock.WriteLock();
    ZELTO_DELETE(gCompilerCache, kMemHashMap);
    gCompilerCacheLock.WriteUnlock();
}
