#pragma once
// Bulk 4x4 matrix kernels: transpose, product, pairwise products of arrays
// and products of arrays with a common base. Every matrix is 16 floats,
// column-major (row r, column c at index 4c + r).
//
// Aliasing: an output may be any of its inputs; each kernel reads a whole
// input matrix into registers before it stores the result.
//
// Paths: each kernel has a vector implementation (SSE on x86-64, Advanced
// SIMD on arm64) and a scalar one computing the same sums in the same
// order. The process-wide kernel path picks one; tests switch it to compare
// the two (ScopedKernelPath). The vertex kernels follow the same switch.
//
// Threads: the kernels are reentrant. The path switch is a relaxed atomic
// meant to be set at start-up or by a test before any worker runs kernels.
//
// Failures: none; callers pass valid pointers and counts of at least 1 for
// the array products (a count of 0 writes nothing).
#include "Runtime/Math/Matrix4x4.h" // CopyMatrix4x4_NEON

#include <cstddef>

enum class KernelPath : int
{
    kVector = 0, // the processor's vector unit (the default where one exists)
    kScalar = 1, // plain loops
};

KernelPath GetKernelPath();
void SetKernelPath(KernelPath path);
// Whether this build has a vector implementation (otherwise kVector runs the
// scalar loops).
bool HasVectorKernels();

// Sets the path for its lifetime and restores the previous one.
class ScopedKernelPath
{
public:
    explicit ScopedKernelPath(KernelPath path) : m_Previous(GetKernelPath()) { SetKernelPath(path); }
    ~ScopedKernelPath() { SetKernelPath(m_Previous); }
    ScopedKernelPath(const ScopedKernelPath&) = delete;
    ScopedKernelPath& operator=(const ScopedKernelPath&) = delete;

private:
    KernelPath m_Previous;
};

// destination = transpose(source).
void TransposeMatrix4x4_NEON(const float* source, float* destination);
// out = a x b: column j of out = sum over k of column k of a times b[4j + k].
void MultiplyMatrices4x4_NEON(const float* a, const float* b, float* out);
// out[i] = a[i] x b[i] for i below count.
void MultiplyMatrixArray4x4_NEON(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count);
// out[i] = (base x a[i]) x b[i] for i below count.
void MultiplyMatrixArrayWithBase4x4_NEON(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count);
