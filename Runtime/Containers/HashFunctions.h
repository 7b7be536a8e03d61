#pragma once
// Hash functions of the engine's hash containers. Engine strings hash with
// XXH32; 32-bit integers with Robert Jenkins' integer hash. Other key types
// bring their own hasher.
#include "Runtime/Containers/CoreString.h"
#include <cstdint>
#include <type_traits>

namespace core
{
    // Seed of every engine string hash: stored hashes depend on it.
    constexpr uint32_t kStringHashSeed = 0x8F37154B;

    // Robert Jenkins' 32-bit integer hash: six shift-and-add rounds.
    constexpr uint32_t HashInteger32(uint32_t a)
    {
        a = (a + 0x7ed55d16u) + (a << 12);
        a = (a ^ 0xc761c23cu) ^ (a >> 19);
        a = (a + 0x165667b1u) + (a << 5);
        a = (a + 0xd3a2646cu) ^ (a << 9);
        a = (a + 0xfd7046c5u) + (a << 3);
        a = (a ^ 0xb55a4f09u) ^ (a >> 16);
        return a;
    }

    // XXH32 of a byte range with the engine's string seed.
    uint32_t HashStringBytes(const void* data, size_t length);

    template<class T, class Enable = void>
    struct hash;

    template<class T>
    struct hash<T, std::enable_if_t<std::is_integral<T>::value || std::is_enum<T>::value> >
    {
        uint32_t operator()(T value) const
        {
            if constexpr (sizeof(T) <= 4)
                return HashInteger32(static_cast<uint32_t>(value));
            else
            {
                const uint64_t v = static_cast<uint64_t>(value);
                return HashInteger32(static_cast<uint32_t>(v) ^ HashInteger32(static_cast<uint32_t>(v >> 32)));
            }
        }
    };

    template<class T>
    struct hash<T*>
    {
        uint32_t operator()(const T* p) const { return hash<uintptr_t>()(reinterpret_cast<uintptr_t>(p)); }
    };

    template<>
    struct hash<core::string>
    {
        uint32_t operator()(const core::string& s) const { return HashStringBytes(s.data(), s.size()); }
        uint32_t operator()(core::string_ref s) const { return HashStringBytes(s.data(), s.size()); }
        uint32_t operator()(const char* s) const { return HashStringBytes(s, std::strlen(s)); }
    };

    template<MemLabelIdentifier L>
    struct hash<core::string_with_label<L> > : hash<core::string> {};

    template<>
    struct hash<core::string_ref>
    {
        uint32_t operator()(core::string_ref s) const { return HashStringBytes(s.data(), s.size()); }
    };

    template<class T>
    struct equal_to
    {
        bool operator()(const T& a, const T& b) const { return a == b; }
    };
}
