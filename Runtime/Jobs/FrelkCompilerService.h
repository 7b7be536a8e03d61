#pragma once
// How ahead-of-time compiled job code finds engine functions by name, and
// how one script job runs on the calling thread, compiled or through the
// script runtime.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Threads/Mutex.h"
#include <cstdint>

class FrelkCompilerService
{
public:
    FrelkCompilerService();
    ~FrelkCompilerService();
    FrelkCompilerService(const FrelkCompilerService&) = delete;
    FrelkCompilerService& operator=(const FrelkCompilerService&) = delete;

    // A later registration of the same name replaces the pointer.
    void RegisterInternalFunction(const char* name, const void* function);
    // Null (and an error logged) for plug-in functions and unknown names.
    static const void* NativeGetExternalFunctionPointerCallback(const char* name);
    const void* Lookup(const char* name) const;

private:
    core::hash_map<core::string, const void*> m_Functions{ kMemManager };
    Mutex m_Mutex;
};

FrelkCompilerService& GetFrelkCompilerService();

void frelk_abort(const char* exceptionName, const char* message);
uint32_t frelk_get_dispatch_info();
void SetFrelkExecutionEnvironment(uint32_t value);

extern bool gJobCompilerEnabled;

struct JobReflectionData
{
    struct MethodSlot
    {
        uint64_t gcHandle = ~uint64_t(0);
        int32_t kind = 0;  // 2: object below used directly
        ScriptingObjectPtr object = nullptr;
    };

    const uint32_t* patchOffsets = nullptr;
    uint32_t patchCount = 0;
    const uint32_t* jobIndexOffsets = nullptr;
    uint32_t jobIndexCount = 0;
    MethodSlot slots[3];
    ScriptingMethodPtr methods[3] = { nullptr, nullptr, nullptr };
    void* compiled[3] = { nullptr, nullptr, nullptr };
    ScriptingDomainPtr domain = nullptr;
};

struct ExecuteJobData
{
    void* jobStruct;
    JobReflectionData* reflection;
};

void ExecuteJobWithSharedJobData(const ExecuteJobData* entries, int count, int methodIndex, void* additionalPointer, void* rangesPointer);
void PatchListToArray(const JobReflectionData& reflection, void* jobBytes);

// The calling thread's active job index for the duration of a script job.
class ThreadState
{
public:
    explicit ThreadState(int flags);
    ~ThreadState();
    int GetValue() const { return m_New; }
private:
    int m_New;
    int m_Old;
    bool m_Took;
};

// Reflection records live until the script domain reloads.
void RegisterJobReflectionData(JobReflectionData* data);
void CompleteJobsAndJobDebugger();
void CleanupAllJobReflectionData();
void ClearJobDebuggerData();
void CleanupAllCachedDelegates();
size_t GetJobReflectionDataCount();
