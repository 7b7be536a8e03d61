#include "Runtime/Graphics/Mesh/SharedMeshReferenceBatch.h"

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"

SharedMeshData* SharedMeshReferenceBatch::Acquire(SharedMeshData* data)
{
    if (data == nullptr)
        return nullptr;
    for (Record& record : m_Records)
    {
        if (record.data == data)
        {
            ++record.pending;
            return data;
        }
    }
    Record& record = m_Records[m_NextEvicted];
    m_NextEvicted = (m_NextEvicted + 1) % int(kRecords);
    FlushRecord(record);
    // The first holder's reference is real: it keeps the record alive while
    // the others' are pending.
    record.data = ::AcquireSharedMeshData(data);
    record.pending = 0;
    return data;
}

SharedMeshData* SharedMeshReferenceBatch::Acquire(const Mesh& mesh)
{
    // The mesh hands its record out from a const method too: holders read
    // it, and only the count changes.
    return Acquire(const_cast<SharedMeshData*>(&mesh.GetSharedMeshData()));
}

void SharedMeshReferenceBatch::FlushRecord(Record& record)
{
    if (record.data != nullptr && record.pending > 0)
        record.data->AddRefs(record.pending);
    record = Record();
}

void SharedMeshReferenceBatch::Flush()
{
    for (Record& record : m_Records)
        FlushRecord(record);
    m_NextEvicted = 0;
}
