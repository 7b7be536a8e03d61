/*
 * Serves the kits' callbacks with engine services: memory, log entries and job workers. The two
 * error streams and the assert handler each choose a prefix and meet in Report, which writes to
 * the log; tasks go through RunKitTask on a job. The three statics hold the adapter objects and
 * the physics error filter, which the physics stream reads on each report that gets past its
 * warning check.
 */
#include "Modules/Physics/PhysicsKitAdapters.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstdio>

namespace
{
    PhysicsManagerStatics* s_PhysicsManagerStatics = nullptr;
    PhysXStatics* s_PhysXStatics = nullptr;
    ClothStatics* s_ClothStatics = nullptr;

    // The kits' texts are cut, not refused: a truncated report still says
    // what went wrong.
    enum { kReportBufferSize = 10240 };

    void Report(const char* prefixFormat, int code, const char* message, const char* file, int line)
    {
        // On the stack, so reports from several threads do not share it. snprintf ends the text
        // with a zero and keeps at most 10239 characters, prefix included.
        char text[kReportBufferSize];
        std::snprintf(text, sizeof(text), prefixFormat, message != nullptr ? message : "");
        // A debug-info text is logged plainly and then falls through to the error entry as well,
        // so it makes two entries.
        if (code == kPhysicsKitDebugInfo)
            DebugStringToFileFormatted(kLog, "", 0, 0, "%s", text);
        // The text is passed as an argument, not as the format, so a percent sign in a kit's
        // message is printed as it is.
        DebugStringToFileFormatted(kError, file != nullptr ? file : "", line, 0, "%s", text);
    }
}

void* PhysicsKitAllocator::allocate(size_t size, const char*, const char*, int)
{
    return ZELTO_MALLOC_ALIGNED(kMemPhysics, size, 16);
}

void PhysicsKitAllocator::deallocate(void* pointer)
{
    if (pointer != nullptr)
        ZELTO_FREE(kMemPhysics, pointer);
}

void ErrorStream::reportError(int code, const char* message, const char* file, int line)
{
    if (code == kPhysicsKitDebugWarning || code == kPhysicsKitPerfWarning)
        return;
    const PhysicsManagerStatics* statics = s_PhysicsManagerStatics;
    // No physics manager exists to ask for filtered reports.
    if (statics != nullptr && statics->m_ErrorFilter)
        return;
    Report("[Physics.PhysX] %s", code, message, file, line);
}

// The physics error filter is not consulted here; only the two warning codes are dropped.
void ClothErrorStream::reportError(int code, const char* message, const char* file, int line)
{
    if (code == kPhysicsKitDebugWarning || code == kPhysicsKitPerfWarning)
        return;
    Report("[Cloth.NvCloth] %s", code, message, file, line);
}

void ClothAssertHandler::operator()(const char* message, const char* file, int line, bool& ignore)
{
    (void)ignore;
    Report("[Cloth.NvCloth] %s", kPhysicsKitDebugInfo, message, file, line);
}

namespace
{
    void RunKitTask(void* userData)
    {
        PhysicsKitTask* task = static_cast<PhysicsKitTask*>(userData);
        task->run();
        // Release comes last because it can hand the task on, after which this job must not touch
        // it.
        task->release();
    }
}

void PhysxJobDispatcher::submitTask(PhysicsKitTask& task)
{
    // Only the address is passed, so the task must stay alive until its release has been called.
    ScheduleJobWithoutFence(&RunKitTask, &task, 1);
}

unsigned PhysxJobDispatcher::getWorkerCount() const
{
    return unsigned(JobSystem::GetJobQueueWorkerThreadCount() + 1);
}

PhysicsManagerStatics* GetPhysicsManagerStatics() { return s_PhysicsManagerStatics; }
PhysXStatics* GetPhysXStatics() { return s_PhysXStatics; }
ClothStatics* GetClothStatics() { return s_ClothStatics; }

void InitializePhysicsStatics()
{
    if (s_PhysicsManagerStatics == nullptr)
        s_PhysicsManagerStatics = ZELTO_NEW(PhysicsManagerStatics, kMemPhysics)();
    if (s_PhysXStatics == nullptr)
        s_PhysXStatics = ZELTO_NEW(PhysXStatics, kMemPhysics)();
}

void DestroyPhysicsStatics()
{
    if (s_PhysXStatics != nullptr)
        ZELTO_DELETE(s_PhysXStatics, kMemPhysics);
    if (s_PhysicsManagerStatics != nullptr)
        ZELTO_DELETE(s_PhysicsManagerStatics, kMemPhysics);
}

void InitializeClothStatics()
{
    if (s_ClothStatics == nullptr)
        s_ClothStatics = ZELTO_NEW(ClothStatics, kMemPhysics)();
}

void DestroyClothStatics()
{
    if (s_ClothStatics != nullptr)
        ZELTO_DELETE(s_ClothStatics, kMemPhysics);
}
