#pragma once
// Camera matrices kept with the exact inputs they were made from. One render
// asks for its camera's view about seventeen times and inverts the same view
// and projection several times; each of those is a pure function of a few
// values, so an ask that finds the inputs bit for bit the same as last time
// returns the kept result, which is bit for bit what computing afresh gives.
// Nothing has to tell a memo that an input changed: every ask compares the
// inputs themselves, so a value changed by any path (a setter, a script, a
// reparenting, a rebuilt record) is a miss.
//
// Owner: each camera holds its memos by value; they own no memory.
// Threads: main thread, as the camera whose getters ask them (an ask may
// write the memo).
// Errors: none; a transform chain deeper than kMaxDepth is never kept, and
// its every ask is a miss.
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Transform/TransformAccess.h"

#include <cstdint>

// The view of one transform node as its local values and those of every
// ancestor give it (slots of the chain and each level's position, rotation
// and scale, the node's own scale too).
class TransformChainMemo
{
public:
    enum { kMaxDepth = 8 };

    // Whether `access` (its record's pending job completed) names a chain
    // with the very slots and values kept; the kept matrix is then Kept().
    bool Matches(TransformAccessReadOnly access) const;
    // Keeps `matrix` as what the chain of `access` gives now.
    void Keep(TransformAccessReadOnly access, const Matrix4x4f& matrix);
    const Matrix4x4f& Kept() const { return m_Matrix; }
    void Forget() { m_Depth = 0; }

private:
    // One level's values as the record holds them (t, q, s: 12 floats).
    struct Level
    {
        int32_t slot;
        float values[12];
    };
    int m_Depth = 0;  // 0: nothing kept
    Level m_Levels[kMaxDepth];
    Matrix4x4f m_Matrix;
};

// The full inverse of a matrix (InvertMatrix4x4_Full), kept with the matrix.
class MatrixInverseMemo
{
public:
    const Matrix4x4f& InverseOf(const Matrix4x4f& matrix);
    void Forget() { m_Valid = false; }

private:
    bool m_Valid = false;
    Matrix4x4f m_Matrix;
    Matrix4x4f m_Inverse;
};
