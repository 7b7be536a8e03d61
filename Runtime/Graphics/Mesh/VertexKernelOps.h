#pragma once
// The four-float operations the vertex and skinning kernels are written
// in: the processor's vector unit (SSE on x86-64, Advanced SIMD on arm64)
// and plain four-float records for the scalar path. Both compute the same
// operations in the same order, so a kernel gives the same bits on either.
// Internal to the mesh kernels.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TAVRIN_VERTEX_SSE 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define TAVRIN_VERTEX_NEON 1
#endif

namespace vertexkernels
{
// Four-float operations the kernels are written in: the processor's vector
// unit, and plain records for the scalar path (same operations, same order,
// so both give the same bits).
struct ScalarOps
{
    struct V
    {
        float v[4];
    };
    static V Load4(const float* p) { return V{{p[0], p[1], p[2], p[3]}}; }
    static V Splat(float x) { return V{{x, x, x, x}}; }
    static V Add(V a, V b) { return V{{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
    static V Mul(V a, V b) { return V{{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }
    static V ClearW(V a) { a.v[3] = 0.0f; return a; }
    static V InsertW(V a, float w) { a.v[3] = w; return a; }
    static void Store4(uint8_t* d, V v) { std::memcpy(d, v.v, 16); }
    static void StoreExact3(uint8_t* d, V v) { std::memcpy(d, v.v, 12); }
};

#if defined(TAVRIN_VERTEX_SSE)
struct VectorOps
{
    typedef __m128 V;
    static V Load4(const float* p) { return _mm_loadu_ps(p); }
    static V Splat(float x) { return _mm_set1_ps(x); }
    static V Add(V a, V b) { return _mm_add_ps(a, b); }
    static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V ClearW(V a) { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1))); }
    // xyz of a, w replaced bit for bit (no arithmetic, so -0 keeps its sign).
    static V InsertW(V a, float w) { return _mm_or_ps(ClearW(a), _mm_set_ps(w, 0.0f, 0.0f, 0.0f)); }
    static void Store4(uint8_t* d, V v) { _mm_storeu_ps(reinterpret_cast<float*>(d), v); }
    static void StoreExact3(uint8_t* d, V v)
    {
        _mm_storel_pi(reinterpret_cast<__m64*>(d), v);
        _mm_store_ss(reinterpret_cast<float*>(d + 8), _mm_movehl_ps(v, v));
    }
};
#elif defined(TAVRIN_VERTEX_NEON)
struct VectorOps
{
    typedef float32x4_t V;
    static V Load4(const float* p) { return vld1q_f32(p); }
    static V Splat(float x) { return vdupq_n_f32(x); }
    static V Add(V a, V b) { return vaddq_f32(a, b); }
    static V Mul(V a, V b) { return vmulq_f32(a, b); }
    static V ClearW(V a) { return vsetq_lane_f32(0.0f, a, 3); }
    static V InsertW(V a, float w) { return vsetq_lane_f32(w, a, 3); }
    static void Store4(uint8_t* d, V v) { vst1q_f32(reinterpret_cast<float*>(d), v); }
    static void StoreExact3(uint8_t* d, V v)
    {
        vst1_f32(reinterpret_cast<float*>(d), vget_low_f32(v));
        vst1q_lane_f32(reinterpret_cast<float*>(d + 8), v, 2);
    }
};
#else
typedef ScalarOps VectorOps;
#endif
}
