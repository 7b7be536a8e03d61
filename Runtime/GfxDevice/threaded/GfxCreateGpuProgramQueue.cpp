#include "Runtime/GfxDevice/threaded/GfxCreateGpuProgramQueue.h"

GfxCreateGpuProgramQueue::GfxCreateGpuProgramQueue()
    : m_Queue(CreateAtomicQueue(kMemThread))
{
}

GfxCreateGpuProgramQueue::~GfxCreateGpuProgramQueue()
{
    // Requests left behind would block their creators for ever: serve them
    // with no program.
    while (AtomicNode* node = m_Queue->Dequeue())
    {
        static_cast<Command*>(node->GetData(0))->done.Signal();
        ZELTO_FREE(kMemThread, node);
    }
    DestroyAtomicQueue(m_Queue, kMemThread);
}

void GfxCreateGpuProgramQueue::Enqueue(Command& command)
{
    AtomicNode* node = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 16));
    node->Reset();
    node->SetData(0, &command);
    m_Queue->Enqueue(node);
}

int GfxCreateGpuProgramQueue::DequeueAll(GfxDevice& device)
{
    int created = 0;
    while (AtomicNode* node = m_Queue->Dequeue())
    {
        Command& command = *static_cast<Command*>(node->GetData(0));
        ZELTO_FREE(kMemThread, node);
        command.result = device.CreateGpuProgram(command.type, command.source, *command.output);
        ++created;
        // The requester may free the command as soon as this returns.
        command.done.Signal();
    }
    return created;
}
