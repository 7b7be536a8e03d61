#pragma once
// The content hashes realtime GI files its data, lights and tables under,
// and two small shared pieces of the GI code: the reference-counted base of
// shared light falloff tables and the inverse-square falloff functions that
// fill them.
//
// Every hash is SpookyHash (version 2, 128 bits); "hashing bytes into H"
// passes H's two 64-bit words as the seeds and stores the result in H.
// Threads: the functions are pure; RefcountedData counts atomically, so a
// table's last reference may be dropped on a GI worker thread.
#include "Platform/GIKit/GeoCore.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Logging/LabelledStlAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

class Matrix4x4f;
struct Vector3f;

// An ordered map charged to the GI label.
template<class K, class V>
using GIMap = std::map<K, V, std::less<K>, LabelledStlAllocator<std::pair<const K, V>, kMemGI.identifier>>;

// Hashes `size` bytes into `hash` (its words are the seeds).
void HashInto(Hash128& hash, const void* data, size_t size);
template<class T>
void HashValueInto(Hash128& hash, const T& value)
{
    HashInto(hash, &value, sizeof(T));
}

// H = a; the 16 bytes of b into H; the 16 bytes of c into H.
Hash128 CombineHashes(const Hash128& a, const Hash128& b, const Hash128& c);

// Each component becomes int32 (component * 1000 + 0.5), truncated toward
// zero, computed in 64 bits and clamped to the int32 range so that no large
// or non-finite component overflows (NaN counts as 0); the integers are
// hashed from seeds (0, 0).
int32_t QuantiseComponent(float value);
Hash128 QuantisedMatrixHash(const Matrix4x4f& matrix);
Hash128 QuantisedVectorHash(const Vector3f& vector);

// A Hash128 is the kit's GUID unchanged: word 0 is A, word 1 is B.
inline Geo::GeoGuid HashToGuid(const Hash128& h) { return Geo::GeoGuid::Create(h.hashData.u64[0], h.hashData.u64[1]); }
inline Hash128 GuidToHash(const Geo::GeoGuid& g)
{
    Hash128 h;
    h.hashData.u64[0] = g.A;
    h.hashData.u64[1] = g.B;
    return h;
}

// A shared, reference-counted object: Retain adds one, Release takes one
// and deallocates when the count falls below 1 (both with full barriers).
class RefcountedData
{
public:
    RefcountedData() : m_RefCount(1) {}
    virtual ~RefcountedData() = default;
    void Retain() { m_RefCount.fetch_add(1, std::memory_order_seq_cst); }
    void Release()
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_seq_cst) - 1 < 1)
            Deallocate();
    }
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_seq_cst); }

protected:
    virtual void Deallocate() = 0;

private:
    std::atomic<int32_t> m_RefCount;
};

// 1 / max(d2, 0.0001); k unused.
float InverseSquaredFalloff(float d2, float k);
// w = clamp(1 - (d2 k)^2, 0, 1); w^2 / max(d2, 0.0001): with k the inverse
// squared range, the inverse-square law windowed by (1 - (d/r)^4)^2.
float InverseSquaredFalloffSmooth(float d2, float k);
