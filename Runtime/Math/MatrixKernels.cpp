/*
 * Transposes and multiplies 4x4 float matrices, singly or over arrays, choosing at run time
 * between vector code and plain loops. The preprocessor decides which vector helpers the build
 * has, SSE or NEON. Each kernel then asks UseVector, which reads one process-wide atomic, and
 * passes the work to a vector or a scalar helper. Both kinds finish reading their inputs before
 * they store, so an output may be one of the inputs.
 */
#include "Runtime/Math/MatrixKernels.h"

#include <atomic>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TAVRIN_MATRIX_SSE 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define TAVRIN_MATRIX_NEON 1
#endif

namespace
{
    std::atomic<int> s_KernelPath{static_cast<int>(KernelPath::kVector)};

    // Without vector code in the build this is false whatever path is stored, so the default of
    // kVector still ends in the scalar loops there.
    bool UseVector()
    {
#if defined(TAVRIN_MATRIX_SSE) || defined(TAVRIN_MATRIX_NEON)
        return s_KernelPath.load(std::memory_order_relaxed) == static_cast<int>(KernelPath::kVector);
#else
        return false;
#endif
    }

    void TransposeScalar(const float* s, float* d)
    {
        // The local result keeps an in-place transpose right: with s == d, writing d[1] = s[4]
        // directly would destroy s[1] before it is read for d[4].
        float t[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                t[4 * r + c] = s[4 * c + r];
        CopyMatrix4x4_NEON(t, d);
    }

    // Same sums in the same order as the vector path: ((a0 b0 + a1 b1) + a2 b2) + a3 b3.
    void MultiplyScalar(const float* a, const float* b, float* out)
    {
        float t[16];
        for (int j = 0; j < 4; ++j)
            for (int r = 0; r < 4; ++r)
                t[4 * j + r] = a[r] * b[4 * j] + a[4 + r] * b[4 * j + 1] + a[8 + r] * b[4 * j + 2] + a[12 + r] * b[4 * j + 3];
        CopyMatrix4x4_NEON(t, out);
    }

#if defined(TAVRIN_MATRIX_SSE)
    inline void MultiplyVector(const float* a, const float* b, float* out)
    {
        const __m128 a0 = _mm_loadu_ps(a), a1 = _mm_loadu_ps(a + 4), a2 = _mm_loadu_ps(a + 8), a3 = _mm_loadu_ps(a + 12);
        __m128 r[4];
        for (int j = 0; j < 4; ++j)
        {
            // Lane k of this column weights column k of a, so each shuffle spreads one lane over a
            // whole register and four result elements are summed at once.
            const __m128 bj = _mm_loadu_ps(b + 4 * j);
            __m128 acc = _mm_mul_ps(a0, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(0, 0, 0, 0)));
            acc = _mm_add_ps(acc, _mm_mul_ps(a1, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(1, 1, 1, 1))));
            acc = _mm_add_ps(acc, _mm_mul_ps(a2, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(2, 2, 2, 2))));
            r[j] = _mm_add_ps(acc, _mm_mul_ps(a3, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(3, 3, 3, 3))));
        }
        // Every input is read before the first store, so out may alias a or b.
        _mm_storeu_ps(out, r[0]);
        _mm_storeu_ps(out + 4, r[1]);
        _mm_storeu_ps(out + 8, r[2]);
        _mm_storeu_ps(out + 12, r[3]);
    }

    inline void TransposeVector(const float* s, float* d)
    {
        __m128 c0 = _mm_loadu_ps(s), c1 = _mm_loadu_ps(s + 4), c2 = _mm_loadu_ps(s + 8), c3 = _mm_loadu_ps(s + 12);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        _mm_storeu_ps(d, c0);
        _mm_storeu_ps(d + 4, c1);
        _mm_storeu_ps(d + 8, c2);
        _mm_storeu_ps(d + 12, c3);
    }
#elif defined(TAVRIN_MATRIX_NEON)
    inline void MultiplyVector(const float* a, const float* b, float* out)
    {
        const float32x4_t a0 = vld1q_f32(a), a1 = vld1q_f32(a + 4), a2 = vld1q_f32(a + 8), a3 = vld1q_f32(a + 12);
        float32x4_t r[4];
        for (int j = 0; j < 4; ++j)
        {
            const float32x4_t bj = vld1q_f32(b + 4 * j);
            float32x4_t acc = vmulq_laneq_f32(a0, bj, 0);
            // Each fused step rounds once, where a separate multiply and add round twice, so the
            // last bits can differ from MultiplyScalar.
            acc = vfmaq_laneq_f32(acc, a1, bj, 1);
            acc = vfmaq_laneq_f32(acc, a2, bj, 2);
            r[j] = vfmaq_laneq_f32(acc, a3, bj, 3);
        }
        vst1q_f32(out, r[0]);
        vst1q_f32(out + 4, r[1]);
        vst1q_f32(out + 8, r[2]);
        vst1q_f32(out + 12, r[3]);
    }

    inline void TransposeVector(const float* s, float* d)
    {
        // The load de-interleaves with a stride of four: val[0] receives s[0], s[4], s[8], s[12],
        // so the load itself does the transposition.
        const float32x4x4_t m = vld4q_f32(s);
        vst1q_f32(d, m.val[0]);
        vst1q_f32(d + 4, m.val[1]);
        vst1q_f32(d + 8, m.val[2]);
        vst1q_f32(d + 12, m.val[3]);
    }
#endif
}

KernelPath GetKernelPath()
{
    return static_cast<KernelPath>(s_KernelPath.load(std::memory_order_relaxed));
}

void SetKernelPath(KernelPath path)
{
    s_KernelPath.store(static_cast<int>(path), std::memory_order_relaxed);
}

bool HasVectorKernels()
{
#if defined(TAVRIN_MATRIX_SSE) || defined(TAVRIN_MATRIX_NEON)
    return true;
#else
    return false;
#endif
}

void TransposeMatrix4x4_NEON(const float* source, float* destination)
{
#if defined(TAVRIN_MATRIX_SSE) || defined(TAVRIN_MATRIX_NEON)
    if (UseVector())
    {
        TransposeVector(source, destination);
        return;
    }
#endif
    TransposeScalar(source, destination);
}

void MultiplyMatrices4x4_NEON(const float* a, const float* b, float* out)
{
#if defined(TAVRIN_MATRIX_SSE) || defined(TAVRIN_MATRIX_NEON)
    if (UseVector())
    {
        MultiplyVector(a, b, out);
        return;
    }
#endif
    MultiplyScalar(a, b, out);
}

void MultiplyMatrixArray4x4_NEON(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count)
{
#if defined(TAVRIN_MATRIX_SSE) || defined(TAVRIN_MATRIX_NEON)
    // The path is read once per call, so a whole batch runs on one path. out[i] may be a[i] or
    // b[i], but with out == a + 1 the store to out[0] would overwrite a[1] before it is read.
    if (UseVector())
    {
        for (size_t i = 0; i < count; ++i)
            MultiplyVector(a[i].GetPtr(), b[i].GetPtr(), out[i].GetPtr());
        return;
    }
#endif
    for (size_t i = 0; i < count; ++i)
        MultiplyScalar(a[i].GetPtr(), b[i].GetPtr(), out[i].GetPtr());
}

void MultiplyMatrixArrayWithBase4x4_NEON(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count)
{
    // The base is copied first: out may alias it through an array element.
    float baseCopy[16];
    CopyMatrix4x4_NEON(base.GetPtr(), baseCopy);
    // The intermediate product needs its own storage: written to out[i], it would destroy b[i]
    // when both are the same matrix, before the second product reads it.
    float t[16];
#if defined(TAVRIN_MATRIX_SSE) || defined(TAVRIN_MATRIX_NEON)
    if (UseVector())
    {
        for (size_t i = 0; i < count; ++i)
        {
            MultiplyVector(baseCopy, a[i].GetPtr(), t);
            MultiplyVector(t, b[i].GetPtr(), out[i].GetPtr());
        }
        return;
    }
#endif
    for (size_t i = 0; i < count; ++i)
    {
        MultiplyScalar(baseCopy, a[i].GetPtr(), t);
        MultiplyScalar(t, b[i].GetPtr(), out[i].GetPtr());
    }
}
