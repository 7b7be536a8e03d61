#pragma once
// GPU programs must be created on the thread that owns the real device, but
// whoever asks needs the program back at once. The asking thread queues a
// request here, makes the render worker drain the queue, and blocks on the
// request's own semaphore until the worker has created the program.
//
// Ownership: a Command belongs to its creator (usually on its stack) and
// must live until its semaphore was signalled; the queue owns its nodes.
//
// Threads: Enqueue from any number of threads; DequeueAll on the thread
// that owns the device (the worker), one at a time.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Utilities/dynamic_array.h"

class GfxCreateGpuProgramQueue
{
public:
    struct Command
    {
        Command(ShaderGpuProgramType programType, const dynamic_array<uint8_t>& programSource, CreateGpuProgramOutput& programOutput)
            : type(programType), source(programSource, kMemTempJobAlloc), output(&programOutput)
        {
        }

        ShaderGpuProgramType type;
        dynamic_array<uint8_t> source;  // a copy of the caller's program data
        CreateGpuProgramOutput* output;
        GpuProgram* result = nullptr;
        Semaphore done;
    };

    GfxCreateGpuProgramQueue();
    ~GfxCreateGpuProgramQueue();
    GfxCreateGpuProgramQueue(const GfxCreateGpuProgramQueue&) = delete;
    GfxCreateGpuProgramQueue& operator=(const GfxCreateGpuProgramQueue&) = delete;

    void Enqueue(Command& command);
    // Creates every queued program on `device`, in queue order, and wakes
    // each requester. Returns how many were created.
    int DequeueAll(GfxDevice& device);
    bool IsEmpty() const { return m_Queue->IsEmpty(); }

private:
    AtomicQueue* m_Queue;
};
