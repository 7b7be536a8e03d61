/*
 * Hashes a byte range to 128 bits, with 64-bit and 32-bit forms that keep part of that result.
 * Messages under 192 bytes go through a four-word state; longer ones go through a twelve-word
 * state, 96 bytes at a time, then a padded final block. The two seeds enter through the same
 * pointers that receive the result. Rotation amounts and statement order define the hash, so
 * changing either changes every stored value.
 */
#include "Runtime/Math/Hash/SpookyV2.h"

#include <cstring>

namespace
{
    // Needs k in 1..63, because a shift by 64 is undefined; the callers pass constants within that
    // range.
    inline uint64_t Rot64(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    // Reads through memcpy so unaligned messages are fine.
    inline uint64_t Load64(const uint8_t* p)
    {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    inline uint32_t Load32(const uint8_t* p)
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }

    // Absorbs one 96-byte block. Each row adds one data word and spreads it into neighbouring
    // state words, and later rows use what earlier ones wrote, so the rows can't be reordered.
    inline void Mix(const uint64_t* data, uint64_t* s)
    {
        s[0] += data[0];   s[2] ^= s[10];  s[11] ^= s[0];  s[0] = Rot64(s[0], 11);   s[11] += s[1];
        s[1] += data[1];   s[3] ^= s[11];  s[0] ^= s[1];   s[1] = Rot64(s[1], 32);   s[0] += s[2];
        s[2] += data[2];   s[4] ^= s[0];   s[1] ^= s[2];   s[2] = Rot64(s[2], 43);   s[1] += s[3];
        s[3] += data[3];   s[5] ^= s[1];   s[2] ^= s[3];   s[3] = Rot64(s[3], 31);   s[2] += s[4];
        s[4] += data[4];   s[6] ^= s[2];   s[3] ^= s[4];   s[4] = Rot64(s[4], 17);   s[3] += s[5];
        s[5] += data[5];   s[7] ^= s[3];   s[4] ^= s[5];   s[5] = Rot64(s[5], 28);   s[4] += s[6];
        s[6] += data[6];   s[8] ^= s[4];   s[5] ^= s[6];   s[6] = Rot64(s[6], 39);   s[5] += s[7];
        s[7] += data[7];   s[9] ^= s[5];   s[6] ^= s[7];   s[7] = Rot64(s[7], 57);   s[6] += s[8];
        s[8] += data[8];   s[10] ^= s[6];  s[7] ^= s[8];   s[8] = Rot64(s[8], 55);   s[7] += s[9];
        s[9] += data[9];   s[11] ^= s[7];  s[8] ^= s[9];   s[9] = Rot64(s[9], 54);   s[8] += s[10];
        s[10] += data[10]; s[0] ^= s[8];   s[9] ^= s[10];  s[10] = Rot64(s[10], 22); s[9] += s[11];
        s[11] += data[11]; s[1] ^= s[9];   s[10] ^= s[11]; s[11] = Rot64(s[11], 46); s[10] += s[0];
    }

    // One finishing pass without new data; it runs three times so that the last block reaches the
    // two words that are returned.
    inline void EndPartial(uint64_t* h)
    {
        h[11] += h[1];  h[2] ^= h[11];  h[1] = Rot64(h[1], 44);
        h[0] += h[2];   h[3] ^= h[0];   h[2] = Rot64(h[2], 15);
        h[1] += h[3];   h[4] ^= h[1];   h[3] = Rot64(h[3], 34);
        h[2] += h[4];   h[5] ^= h[2];   h[4] = Rot64(h[4], 21);
        h[3] += h[5];   h[6] ^= h[3];   h[5] = Rot64(h[5], 38);
        h[4] += h[6];   h[7] ^= h[4];   h[6] = Rot64(h[6], 33);
        h[5] += h[7];   h[8] ^= h[5];   h[7] = Rot64(h[7], 10);
        h[6] += h[8];   h[9] ^= h[6];   h[8] = Rot64(h[8], 13);
        h[7] += h[9];   h[10] ^= h[7];  h[9] = Rot64(h[9], 38);
        h[8] += h[10];  h[11] ^= h[8];  h[10] = Rot64(h[10], 53);
        h[9] += h[11];  h[0] ^= h[9];   h[11] = Rot64(h[11], 42);
        h[10] += h[0];  h[1] ^= h[10];  h[0] = Rot64(h[0], 54);
    }

    // Adds the final block directly instead of through Mix, then stirs the state.
    inline void End(const uint64_t* data, uint64_t* h)
    {
        for (int i = 0; i < 12; ++i)
            h[i] += data[i];
        EndPartial(h);
        EndPartial(h);
        EndPartial(h);
    }

    // Stirs the short state between 16-byte inputs. The words are references, so the caller's
    // variables change in place.
    inline void ShortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
    {
        h2 = Rot64(h2, 50);  h2 += h3;  h0 ^= h2;
        h3 = Rot64(h3, 52);  h3 += h0;  h1 ^= h3;
        h0 = Rot64(h0, 30);  h0 += h1;  h2 ^= h0;
        h1 = Rot64(h1, 41);  h1 += h2;  h3 ^= h1;
        h2 = Rot64(h2, 54);  h2 += h3;  h0 ^= h2;
        h3 = Rot64(h3, 48);  h3 += h0;  h1 ^= h3;
        h0 = Rot64(h0, 38);  h0 += h1;  h2 ^= h0;
        h1 = Rot64(h1, 37);  h1 += h2;  h3 ^= h1;
        h2 = Rot64(h2, 62);  h2 += h3;  h0 ^= h2;
        h3 = Rot64(h3, 34);  h3 += h0;  h1 ^= h3;
        h0 = Rot64(h0, 5);   h0 += h1;  h2 ^= h0;
        h1 = Rot64(h1, 36);  h1 += h2;  h3 ^= h1;
    }

    // Final stirring for the short path, run once after the tail and length are in.
    inline void ShortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
    {
        h3 ^= h2;  h2 = Rot64(h2, 15);  h3 += h2;
        h0 ^= h3;  h3 = Rot64(h3, 52);  h0 += h3;
        h1 ^= h0;  h0 = Rot64(h0, 26);  h1 += h0;
        h2 ^= h1;  h1 = Rot64(h1, 51);  h2 += h1;
        h3 ^= h2;  h2 = Rot64(h2, 28);  h3 += h2;
        h0 ^= h3;  h3 = Rot64(h3, 9);   h0 += h3;
        h1 ^= h0;  h0 = Rot64(h0, 47);  h1 += h0;
        h2 ^= h1;  h1 = Rot64(h1, 54);  h2 += h1;
        h3 ^= h2;  h2 = Rot64(h2, 32);  h3 += h2;
        h0 ^= h3;  h3 = Rot64(h3, 25);  h0 += h3;
        h1 ^= h0;  h0 = Rot64(h0, 63);  h1 += h0;
    }
}

// Handles messages under 192 bytes. For 50 bytes, the loop takes 32, the 16-byte step takes 16
// more, and the switch adds the last 2.
void SpookyHash::Short(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    const uint8_t* p = static_cast<const uint8_t*>(message);
    size_t remainder = length % 32;
    uint64_t a = *hash1, b = *hash2, c = kConst, d = kConst;

    // Shorter messages go straight to the switch, with remainder equal to length. From 16 to 31
    // bytes the loop runs zero times and only the 16-byte step applies.
    if (length > 15)
    {
        const uint8_t* end = p + (length / 32) * 32;
        for (; p < end; p += 32)
        {
            c += Load64(p);
            d += Load64(p + 8);
            ShortMix(a, b, c, d);
            // This half of the chunk goes in after the mix and is stirred by the next ShortMix or
            // by ShortEnd.
            a += Load64(p + 16);
            b += Load64(p + 24);
        }
        if (remainder >= 16)
        {
            c += Load64(p);
            d += Load64(p + 8);
            ShortMix(a, b, c, d);
            // Moves p to the tail, because the switch indexes from p and expects at most 15 bytes
            // left.
            p += 16;
            remainder -= 16;
        }
    }

    // The last 0..15 bytes and the length.
    d += uint64_t(length) << 56;
    // Cases fall through so that each adds its byte at its little-endian position. Bytes 8 to 14
    // fill the low 56 bits of d, leaving the top byte for the length, which is below 192 and fits.
    switch (remainder)
    {
        case 15: d += uint64_t(p[14]) << 48; [[fallthrough]];
        case 14: d += uint64_t(p[13]) << 40; [[fallthrough]];
        case 13: d += uint64_t(p[12]) << 32; [[fallthrough]];
        // Loads bytes 8 to 11 and 0 to 7 as whole words, so it stops here instead of falling into
        // the byte cases.
        case 12: d += Load32(p + 8); c += Load64(p); break;
        case 11: d += uint64_t(p[10]) << 16; [[fallthrough]];
        case 10: d += uint64_t(p[9]) << 8; [[fallthrough]];
        case 9: d += uint64_t(p[8]); [[fallthrough]];
        case 8: c += Load64(p); break;
        case 7: c += uint64_t(p[6]) << 48; [[fallthrough]];
        case 6: c += uint64_t(p[5]) << 40; [[fallthrough]];
        case 5: c += uint64_t(p[4]) << 32; [[fallthrough]];
        case 4: c += Load32(p); break;
        case 3: c += uint64_t(p[2]) << 16; [[fallthrough]];
        case 2: c += uint64_t(p[1]) << 8; [[fallthrough]];
        case 1: c += uint64_t(p[0]); break;
        // With no tail bytes left, constants are added instead, and p is not read.
        case 0: c += kConst; d += kConst; break;
    }
    ShortEnd(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}

void SpookyHash::Hash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    if (length < kBufferSize)
    {
        Short(message, length, hash1, hash2);
        return;
    }

    uint64_t h[kNumVars];
    // The seeds and the constant repeat through the twelve words in groups of three.
    h[0] = h[3] = h[6] = h[9] = *hash1;
    h[1] = h[4] = h[7] = h[10] = *hash2;
    h[2] = h[5] = h[8] = h[11] = kConst;

    const uint8_t* p = static_cast<const uint8_t*>(message);
    // Rounds down to whole blocks: 200 bytes give two blocks and a tail of 8.
    const uint8_t* end = p + (length / kBlockSize) * kBlockSize;
    uint64_t block[kNumVars];
    for (; p < end; p += kBlockSize)
    {
        // Copying into an aligned array lets the message start at any address.
        std::memcpy(block, p, kBlockSize);
        Mix(block, h);
    }

    // The tail, zero-padded, with its length in the last byte.
    const size_t remainder = length - size_t(end - static_cast<const uint8_t*>(message));
    uint8_t last[kBlockSize];
    std::memcpy(last, end, remainder);
    std::memset(last + remainder, 0, kBlockSize - remainder);
    // The tail is at most 95 bytes, so this byte is always free. It tells a short tail from one
    // that really ends in zeros.
    last[kBlockSize - 1] = uint8_t(remainder);
    std::memcpy(block, last, kBlockSize);
    End(block, h);
    *hash1 = h[0];
    *hash2 = h[1];
}

uint64_t SpookyHash::Hash64(const void* message, size_t length, uint64_t seed)
{
    uint64_t hash1 = seed;
    // The by-value seed doubles as the second seed and as the place for the second half, which is
    // dropped.
    Hash128(message, length, &hash1, &seed);
    return hash1;
}

uint32_t SpookyHash::Hash32(const void* message, size_t length, uint32_t seed)
{
    uint64_t hash1 = seed, hash2 = seed;
    Hash128(message, length, &hash1, &hash2);
    // Keeps the low 32 bits of the first half.
    return uint32_t(hash1);
}
