#pragma once
// SharedMeshReferenceBatch: references to shared mesh records taken for many
// holders at once. A render-node preparation job makes one node after
// another of the same few meshes; each node holds one reference to its
// mesh's record. Taking them one by one makes every core preparing nodes
// write the same reference count once per node; the batch takes one real
// reference the first time it meets a record and adds the other holders'
// references in one step when it forgets the record (Flush, destruction,
// or a record pushed out by a fifth one).
//
// Ownership: every Acquire hands the caller one reference, as
// ::AcquireSharedMeshData does; the caller (the node) releases it the usual
// way. Until the batch flushes, a record's count is lower than its number of
// holders by the pending references, and the first holder's real reference
// keeps the record alive; so between Acquire and Flush no holder may drop
// its reference and nobody may decide from the count (UnshareMeshData, a
// mesh changed on the main thread) — the extraction guarantees both, since
// its nodes are released only after its jobs are done and the main thread
// changes no mesh while they run.
//
// Threads: one batch belongs to one thread (it lives on the job's stack);
// only the reference count of a record is shared. Nothing throws.
#include <cstdint>

class Mesh;
struct SharedMeshData;

class SharedMeshReferenceBatch
{
public:
    SharedMeshReferenceBatch() = default;
    ~SharedMeshReferenceBatch() { Flush(); }
    SharedMeshReferenceBatch(const SharedMeshReferenceBatch&) = delete;
    SharedMeshReferenceBatch& operator=(const SharedMeshReferenceBatch&) = delete;

    // `data` with one reference for the caller; null for null.
    SharedMeshData* Acquire(SharedMeshData* data);
    // The record of a live mesh (which always has one), the same way.
    SharedMeshData* Acquire(const Mesh& mesh);
    // Adds every pending reference and forgets the records.
    void Flush();

private:
    enum { kRecords = 4 };
    struct Record
    {
        SharedMeshData* data = nullptr;
        int pending = 0;
    };
    void FlushRecord(Record& record);

    Record m_Records[kRecords];
    int m_NextEvicted = 0;
};
