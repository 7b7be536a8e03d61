/*
 * Holds the static buffer of common names and a hash table that finds a name in it from any text.
 * The constructor walks the buffer once and files a pointer to each name under its hash; lookups
 * hash the text the same way and search one bucket. The single table is published through an
 * atomic pointer, set by StaticInitialize and taken back by StaticCleanup, and is not modified
 * between the two. Results point into the buffer itself, so they stay valid after the table is
 * gone.
 */
#include "Runtime/Utilities/CommonStringTable.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstring>

// The shared names. Serialized type trees refer to these strings by their
// offset in this buffer, so neither the order nor a single byte may change.
// The literal's own terminator is the shared empty string at the end.
static const char kCommonStringBuffer[kCommonStringBufferSize] =
    "AABB\0"
    "AnimationClip\0"
    "AnimationCurve\0"
    "AnimationState\0"
    "Array\0"
    "Base\0"
    "BitField\0"
    "bitset\0"
    "bool\0"
    "char\0"
    "ColorRGBA\0"
    "Component\0"
    "data\0"
    "deque\0"
    "double\0"
    "dynamic_array\0"
    "FastPropertyName\0"
    "first\0"
    "float\0"
    "Font\0"
    "GameObject\0"
    "Generic Mono\0"
    "GradientNEW\0"
    "GUID\0"
    "GUIStyle\0"
    "int\0"
    "list\0"
    "long long\0"
    "map\0"
    "Matrix4x4f\0"
    "MdFour\0"
    "RediZizudezor\0"
    "MonoScript\0"
    "m_ByteSize\0"
    "m_Curve\0"
    "m_EditorClassIdentifier\0"
    "m_EditorHideFlags\0"
    "m_Enabled\0"
    "m_ExtensionPtr\0"
    "m_GameObject\0"
    "m_Index\0"
    "m_IsArray\0"
    "m_IsStatic\0"
    "m_MetaFlag\0"
    "m_Name\0"
    "m_ObjectHideFlags\0"
    "m_PrefabInternal\0"
    "m_PrefabParentObject\0"
    "m_Script\0"
    "m_StaticEditorFlags\0"
    "m_Type\0"
    "m_Version\0"
    "Object\0"
    "pair\0"
    "PPtr<Component>\0"
    "PPtr<GameObject>\0"
    "PPtr<Material>\0"
    "PPtr<RediZizudezor>\0"
    "PPtr<MonoScript>\0"
    "PPtr<Object>\0"
    "PPtr<Prefab>\0"
    "PPtr<Sprite>\0"
    "PPtr<TextAsset>\0"
    "PPtr<Texture>\0"
    "PPtr<Texture2D>\0"
    "PPtr<Transform>\0"
    "Prefab\0"
    "Quaternionf\0"
    "Rectf\0"
    "RectInt\0"
    "RectOffset\0"
    "second\0"
    "set\0"
    "short\0"
    "size\0"
    "SInt16\0"
    "SInt32\0"
    "SInt64\0"
    "SInt8\0"
    "staticvector\0"
    "string\0"
    "TextAsset\0"
    "TextMesh\0"
    "Texture\0"
    "Texture2D\0"
    "Transform\0"
    "TypelessData\0"
    "UInt16\0"
    "UInt32\0"
    "UInt64\0"
    "UInt8\0"
    "unsigned int\0"
    "unsigned long long\0"
    "unsigned short\0"
    "vector\0"
    "Vector2f\0"
    "Vector3f\0"
    "Vector4f\0"
    "m_ScriptingClassIdentifier\0"
    "Gradient\0"
    "Type*\0"
    "int2_storage\0"
    "int3_storage\0"
    "BoundsInt\0"
    "m_CorrespondingSourceObject\0"
    "m_PrefabInstance\0"
    "m_PrefabAsset\0";

static_assert(sizeof(kCommonStringBuffer) == kCommonStringBufferSize, "common-string offsets are fixed");

namespace
{
    // The header stores buckets as void pointers, so the real type is known only here and BucketAt
    // casts back to it.
    typedef dynamic_array<CommonStringTable::Entry> Bucket;

    // The release store pairs with the acquire load, so a thread that sees the pointer also sees
    // the filled buckets.
    std::atomic<CommonStringTable*> s_Table{ nullptr };

    RegisterRuntimeInitializeAndCleanup s_CommonStringTableRegistrar(CommonStringTable::StaticInitialize, CommonStringTable::StaticCleanup, -1);

    inline Bucket& BucketAt(void* const* buckets, uint32_t index) { return *static_cast<Bucket*>(buckets[index]); }
}

const char* GetCommonStringBufferBegin() { return kCommonStringBuffer; }
// One past the last byte, so range checks must exclude it.
const char* GetCommonStringBufferEnd() { return kCommonStringBuffer + kCommonStringBufferSize; }
const char* GetCommonEmptyString() { return kCommonStringBuffer + kCommonStringEmptyOffset; }

uint32_t CommonStringHash(const char* text, size_t length)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; ++i)
    {
        // The cast gives bytes of 0x80 and above the same hash whether char is signed or not.
        h ^= static_cast<unsigned char>(text[i]);
        // Overflow wraps modulo 2^32, as unsigned arithmetic does, and is part of the hash.
        h *= 16777619u;
    }
    return h;
}

CommonStringTable::CommonStringTable(MemLabelId label) : m_Label(label)
{
    for (int i = 0; i < kBucketCount; ++i)
        m_Buckets[i] = ZELTO_NEW(Bucket, label)(label);

    const char* p = kCommonStringBuffer;
    const char* end = kCommonStringBuffer + kCommonStringBufferSize;
    // The walk goes from terminator to terminator: "AABB" at 0 has length 4, so the next name
    // starts at 5. At 1152 the length is 0, which files the empty string too and moves p to 1153,
    // the end.
    while (p < end)
    {
        const size_t length = std::strlen(p);
        const uint32_t h = CommonStringHash(p, length);
        // The hash is stored with the pointer so that a lookup can reject most entries without
        // reading their text.
        BucketAt(m_Buckets, h % kBucketCount).push_back(Entry{ h, p });
        p += length + 1;
    }
    // No names are added after this point, so spare capacity would be wasted.
    for (int i = 0; i < kBucketCount; ++i)
        BucketAt(m_Buckets, i).shrink_to_fit();
}

// Frees the bucket arrays only; the names they point to are static.
CommonStringTable::~CommonStringTable()
{
    for (int i = 0; i < kBucketCount; ++i)
    {
        Bucket* bucket = static_cast<Bucket*>(m_Buckets[i]);
        ZELTO_DELETE(bucket, m_Label);
        m_Buckets[i] = nullptr;
    }
}

const char* CommonStringTable::FindCommonString(const char* text, size_t length) const
{
    // The length is ignored for a pointer into the buffer, so a caller that wants just a prefix
    // has to check for that itself, as ConstantString::assign does.
    if (text == nullptr || IsCommonStringPointer(text))
        return text;
    const uint32_t h = CommonStringHash(text, length);
    // The bucket choice must match the constructor's. The empty text hashes to 2166136261, which
    // leaves 16 when divided by 21, so it is in bucket 16.
    const Bucket& bucket = BucketAt(m_Buckets, h % kBucketCount);
    for (const Entry& e : bucket)
    {
        // Exactly the length bytes asked for: the text need not be
        // terminated there.
        if (e.hash == h && strnlen(e.text, length + 1) == length && std::memcmp(e.text, text, length) == 0)
            return e.text;
    }
    return nullptr;
}

void CommonStringTable::StaticInitialize(void*)
{
    // A repeated call keeps the existing table, so pointers to it remain good.
    if (s_Table.load(std::memory_order_acquire) != nullptr)
        return;
    CommonStringTable* table = ZELTO_NEW(CommonStringTable, kMemString)(kMemString);
    s_Table.store(table, std::memory_order_release);
}

void CommonStringTable::StaticCleanup(void*)
{
    // The exchange takes the pointer and clears it in one step, so a table is deleted once even if
    // clean-up is called again. Readers must be finished by then, since nothing holds the table
    // for them.
    CommonStringTable* table = s_Table.exchange(nullptr, std::memory_order_acq_rel);
    if (table != nullptr)
        ZELTO_DELETE(table, kMemString);
}

CommonStringTable* GetCommonStringTable()
{
    return s_Table.load(std::memory_order_acquire);
}

const char* FindCommonString(const char* text, size_t length)
{
    // Tested before the table is fetched, so buffer pointers are recognised even when there is no
    // table.
    if (text == nullptr || IsCommonStringPointer(text))
        return text;
    CommonStringTable* table = GetCommonStringTable();
    // Without a table the answer is the same null as for an unknown name, and ConstantString then
    // makes a heap copy.
    return table != nullptr ? table->FindCommonString(text, length) : nullptr;
}
