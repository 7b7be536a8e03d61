#pragma once
// Asynchronous upload of a mesh whose vertex bytes lie in a resource file:
// the loading thread fills an instruction and queues it with the upload
// manager, which reads the file range; a job converts the vertices to the
// layout the device fetches (when it differs); the graphics device thread
// creates and fills the vertex and index buffers; the main thread waits for
// the result when it needs the mesh and takes the buffers.
//
// Ownership: instructions are pooled (32 made on first use, more on demand,
// all kept). An instruction is counted: 1 for its mesh, +1 while queued; the
// last release returns it to the pool. It holds no pointer to its mesh. The
// index bytes the device reads are the instruction's own: either a counted
// reference to the mesh's shared record (kept indices: a later change of
// the mesh's indices makes the mesh a private copy, so the bytes the device
// reads never change) or the mesh's index array moved into the instruction
// (released indices, freed after the upload).
//
// Status: pending until the device thread has created and filled every
// buffer, then ready; failed when the read failed or a buffer could not be
// made (no buffer is handed out then). A waiter checks the status before
// each wait, so it never sleeps on a request that already finished.
//
// Threads: Allocate/Queue on the loading (or main) thread; the read callback
// on the reading thread; the conversion on a job worker; device work on the
// device thread; SyncForMainThread and Release on the main thread.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Threads/AtomicNode.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class GfxBuffer;
struct SharedMeshData;

namespace MeshAsyncUpload
{
    enum Status : int32_t
    {
        kStatusPending = 0,
        kStatusReady = 1,
        kStatusFailed = 2,
    };

    struct UploadInstruction
    {
        AtomicNode node;  // the pool's link
        core::string path;
        uint32_t offset = 0;
        uint32_t size = 0;
        VertexDataInfo source;  // the layout in the file
        VertexDataInfo target;  // the layout the device gets
        const uint8_t* indexData = nullptr;
        uint32_t indexSize = 2;
        uint32_t indexCount = 0;
        GfxBufferMode usageMode = kGfxBufferModeImmutable;
        uint32_t usageFlags = 0;
        core::string name;
        bool releaseIndices = false;
        GfxBuffer* vertexBuffers[kMaxVertexStreams] = {};
        GfxBuffer* indexBuffer = nullptr;
        bool needsConversion = false;
        uint8_t* sourceData = nullptr;
        uint8_t* targetData = nullptr;
        std::atomic<int32_t> status{kStatusPending};
        AsyncFence fence;
        std::atomic<int32_t> refCount{0};
        // The index bytes moved out of the mesh (released indices) ...
        dynamic_array<uint8_t> indexBytes{kMemGfxDevice};
        // ... or the mesh's record, held while the device reads it.
        SharedMeshData* keptIndices = nullptr;
    };

    // A reset instruction with a count of 1.
    UploadInstruction* AllocateUploadInstruction();
    // Drops one reference; the last returns the instruction to the pool.
    void ReleaseUploadInstruction(UploadInstruction* instruction);
    // Queues the read with the process's upload manager (the instruction is
    // filled: path, range, layouts, indices, name).
    void QueueInstruction(UploadInstruction* instruction);
    // Waits (running the device's uploads up to the fence first) until the
    // request is ready or failed; returns the status.
    int32_t SyncForMainThread(UploadInstruction* instruction);
    // Instructions the pool has made so far (tests).
    int GetCreatedInstructionCount();
}
