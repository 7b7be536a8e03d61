#include "Runtime/Camera/CameraMatrixMemo.h"

#include "Runtime/Transform/TransformHierarchy.h"

#include <cstring>

static_assert(sizeof(TransformTRS) == 12 * sizeof(float), "a level keeps the record's t, q and s as they are");

bool TransformChainMemo::Matches(TransformAccessReadOnly access) const
{
    if (m_Depth == 0 || access.hierarchy == nullptr)
        return false;
    const TransformHierarchy& h = *access.hierarchy;
    int32_t slot = int32_t(access.index);
    // Bytes, not floats: a value that changed to one comparing equal (-0
    // for 0) could still change the result's bits, and NaN must match itself.
    for (int level = 0; level < m_Depth; ++level, slot = h.parentIndices[slot])
        if (slot < 0 || m_Levels[level].slot != slot ||
            std::memcmp(m_Levels[level].values, &h.localTransforms[slot], sizeof(m_Levels[level].values)) != 0)
            return false;
    // The kept chain ended at its root: so must this one.
    return slot < 0;
}

void TransformChainMemo::Keep(TransformAccessReadOnly access, const Matrix4x4f& matrix)
{
    m_Depth = 0;
    if (access.hierarchy == nullptr)
        return;
    const TransformHierarchy& h = *access.hierarchy;
    int depth = 0;
    for (int32_t slot = int32_t(access.index); slot >= 0; slot = h.parentIndices[slot], ++depth)
    {
        if (depth == kMaxDepth)
            return;
        m_Levels[depth].slot = slot;
        std::memcpy(m_Levels[depth].values, &h.localTransforms[slot], sizeof(m_Levels[depth].values));
    }
    m_Matrix = matrix;
    m_Depth = depth;
}

const Matrix4x4f& MatrixInverseMemo::InverseOf(const Matrix4x4f& matrix)
{
    if (!m_Valid || std::memcmp(m_Matrix.GetPtr(), matrix.GetPtr(), 16 * sizeof(float)) != 0)
    {
        m_Matrix = matrix;
        InvertMatrix4x4_Full(m_Matrix.GetPtr(), m_Inverse.GetPtr());
        m_Valid = true;
    }
    return m_Inverse;
}
