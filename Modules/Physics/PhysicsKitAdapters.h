#pragma once
// The engine's side of the physics and cloth kits' callbacks: their
// allocators (engine memory under the physics label, 16-byte aligned) and
// their error and assert reports (into the engine log). The kits themselves
// are not in this library and nothing hands these adapters to them; they are
// built at runtime start (the stripped modules' set-up list) and their
// behaviour is the contract a kit relies on.
//
// Threads: a kit may call any of them from any thread; the log and the
// allocator are thread-safe. None of them fails: a report is logged, never
// refused, and a report longer than the buffer is cut.
#include <cstddef>

class PhysicsKitAllocator
{
public:
    void* allocate(size_t size, const char* typeName, const char* file, int line);
    void deallocate(void* pointer);
};

class NovodexAllocator : public PhysicsKitAllocator {};
class ClothAllocator : public PhysicsKitAllocator {};

// The kit's error codes, as far as the reports treat them differently.
enum PhysicsKitErrorCode : int
{
    kPhysicsKitDebugInfo = 1,
    kPhysicsKitDebugWarning = 2,
    kPhysicsKitPerfWarning = 128,
};

class ErrorStream
{
public:
    void reportError(int code, const char* message, const char* file, int line);
};

class ClothErrorStream
{
public:
    void reportError(int code, const char* message, const char* file, int line);
};

class ClothAssertHandler
{
public:
    // Logs the message twice (plain, then as an error with the kit's place);
    // leaves `ignore` as it was.
    void operator()(const char* message, const char* file, int line, bool& ignore);
};

// The physics manager's statics as far as the reports read them: when the
// error filter is set, reports are dropped unless the physics manager asks
// for them (no physics manager exists in this library, so none asks).
// A kit task as the dispatcher sees it: run it, then release it (which hands
// it to its continuation).
class PhysicsKitTask
{
public:
    virtual ~PhysicsKitTask() = default;
    virtual void run() = 0;
    virtual void release() = 0;
    virtual const char* getName() const = 0;
};

// Puts the kit's tasks on the engine's job workers, without a fence, at
// high priority (run straight away when no job system exists).
class PhysxJobDispatcher
{
public:
    void submitTask(PhysicsKitTask& task);
    // The job workers plus the thread that submits.
    unsigned getWorkerCount() const;
};

// The task the physics step waits on: running it marks it done.
class CompletionTask : public PhysicsKitTask
{
public:
    void run() override { m_Done = true; }
    void release() override {}
    const char* getName() const override { return "Completion Task"; }
    bool IsDone() const { return m_Done; }

private:
    bool m_Done = false;
};

struct PhysicsManagerStatics
{
    int m_Index = -1;
    bool m_ErrorFilter = false;
    bool m_Flag = false;
    int m_Counters[2] = {0, 0};
};

struct PhysXStatics
{
    PhysxJobDispatcher m_Dispatcher;
    ErrorStream m_ErrorStream;
    NovodexAllocator m_Allocator;
};

struct ClothStatics
{
    ClothAllocator m_Allocator;
    ClothErrorStream m_ErrorStream;
    ClothAssertHandler m_AssertHandler;
};

// The statics built at runtime start, or null outside it.
PhysicsManagerStatics* GetPhysicsManagerStatics();
PhysXStatics* GetPhysXStatics();
ClothStatics* GetClothStatics();

// Runtime start and clean-up pairs (order 0).
void InitializePhysicsStatics();
void DestroyPhysicsStatics();
void InitializeClothStatics();
void DestroyClothStatics();
