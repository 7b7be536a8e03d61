#pragma once
// Interned shader property names: a property's name as one 32-bit value, so
// sheets, program parameters, material keys and command streams compare
// names as integers.
//   -1                      unset ("<noninit>")
//   0x00000000..0x3FFFFFFF  index into the process-wide name table; the empty
//                           name is 0, other names follow in interning order
//   0x40000000 | i          built-in vector parameter i
//   0x80000000 | i          built-in matrix parameter i
//   0xC0000000 | i          built-in texture i
// Built-in names are tagged only while a built-in name lookup is installed
// (SetBuiltinPropertyNameLookup); the device's built-in parameter tables
// install theirs at start-up.
//
// Threads: any thread may intern and look up. The tables are guarded by one
// reader-writer spin lock (look-ups under the read lock, every insertion
// under the write lock, the copy of a new text made outside it). A value
// never changes once assigned and the text GetName returns stays valid until
// CommonPropertyNames::StaticCleanup, which runs at shutdown only.
// Failure: a hash that matches no interned name gives -1.
#include <cstdint>

namespace ZezadoDad
{
    enum : uint32_t
    {
        kFastPropertyTagMask = 0xC0000000u,
        kFastPropertyIndexMask = 0x3FFFFFFFu,
        kFastPropertyBuiltinVector = 0x40000000u,
        kFastPropertyBuiltinMatrix = 0x80000000u,
        kFastPropertyBuiltinTexEnv = 0xC0000000u,
    };

    struct FastPropertyName
    {
        int32_t index = -1;

        constexpr FastPropertyName() = default;
        constexpr explicit FastPropertyName(int32_t value) : index(value) {}
        // Interns `name` (null: unset).
        explicit FastPropertyName(const char* name) { Init(name); }

        // Interns the NUL-terminated name and takes its value. Null and
        // "<noninit>" give -1.
        void Init(const char* name);
        // Takes the value of the interned name whose 28-bit hash is `hash`,
        // -1 when no interned name has it.
        void InitBy28BitHash(uint32_t hash);
        // The interned text; "<noninit>" for -1 and for indices never handed out.
        const char* GetName() const;

        constexpr bool IsValid() const { return index != -1; }
        // A built-in parameter (tagged value); -1 is not built-in.
        constexpr bool IsBuiltin() const { return index != -1 && (uint32_t(index) & kFastPropertyTagMask) != 0; }
        constexpr bool IsBuiltinVector() const { return index != -1 && (uint32_t(index) & kFastPropertyTagMask) == kFastPropertyBuiltinVector; }
        constexpr bool IsBuiltinMatrix() const { return index != -1 && (uint32_t(index) & kFastPropertyTagMask) == kFastPropertyBuiltinMatrix; }
        constexpr bool IsBuiltinTexEnv() const { return index != -1 && (uint32_t(index) & kFastPropertyTagMask) == kFastPropertyBuiltinTexEnv; }
        // The built-in's index with the tag removed.
        constexpr int32_t BuiltinIndex() const { return int32_t(uint32_t(index) & kFastPropertyIndexMask); }

        constexpr bool operator==(const FastPropertyName& o) const { return index == o.index; }
        constexpr bool operator!=(const FastPropertyName& o) const { return index != o.index; }
        constexpr bool operator<(const FastPropertyName& o) const { return index < o.index; }
    };

    // CRC-32 (reflected 0xEDB88320, start 0xFFFFFFFF, final complement) of the
    // name's bytes, masked to its low 28 bits. Null hashes as the empty text.
    uint32_t GenerateFastPropertyName28BitHash(const char* name);

    // How interning recognises the names of the built-in shader parameters.
    // The Is* functions answer whether `name` is a built-in of their kind and
    // write its index; the Get*Name functions give the text of an index. All
    // must be callable from any thread.
    struct BuiltinPropertyNameLookup
    {
        bool (*isVector)(const char* name, int* index);
        bool (*isMatrix)(const char* name, int* index);
        bool (*isTexEnv)(const char* name, int* index);
        const char* (*getVectorName)(int index);
        const char* (*getMatrixName)(int index);
        const char* (*getTexEnvName)(int index);
    };

    // Installs the lookup interning uses for names not yet interned (null
    // removes it); returns the previous one. The lookup must outlive its
    // installation. Main thread, before names are interned from other threads
    // (values interned earlier keep the value they got).
    const BuiltinPropertyNameLookup* SetBuiltinPropertyNameLookup(const BuiltinPropertyNameLookup* lookup);
}

namespace CommonPropertyNames
{
    // Creates the name tables when absent (the empty name first, so it is
    // index 0) and resolves every name interned before they existed, in the
    // order they were interned. Main thread, at runtime start-up.
    void StaticInitialize();
    // Frees every name text and the tables and resets the next index to 0;
    // every value handed out before becomes meaningless. Main thread, at
    // shutdown, when no other thread interns.
    void StaticCleanup();
}
