#pragma once
// JSONRead: the transfer function that reads serialized fields out of JSON
// text. The whole text is parsed once into a document; each Transfer call then
// names a member of the JSON object the reader stands on, finds it by name
// (order in the text does not matter, the first of two equal names wins, a
// member nobody asks for is ignored) and converts its value into the caller's
// native value by fixed, lenient rules instead of refusing a value of the
// wrong kind. A member that is absent leaves the caller's value untouched,
// and Transfer returns false (also readable as DidReadLastMember()).
//
// Conversions into integers truncate toward zero and saturate at the limits
// of the field's type (a NaN gives 0); texts are read as decimal integers the
// same way. Strings keep every byte, embedded NULs included. The literals
// NaN, Infinity and -Infinity, which JSONWrite prints for non-finite numbers,
// are accepted; otherwise the parse is strict (no comments, no trailing
// commas, nothing after the root value). Text nesting deeper than
// kMaxNestingDepth arrays and objects is a parse error; the parse recurses
// once per level, and the limit bounds it well inside a 512 KiB stack.
//
// Ownership and threads: a reader owns its document and serves one object on
// one thread; several readers may run at once. Parsing in place overwrites
// the caller's buffer, which must stay alive and unchanged until the reader
// is destroyed. Nothing here throws; a text that does not parse still gives a
// reader, which the caller asks with HasParseError() before reading.
#include "Modules/JSONSerialize/Public/JSONSerializeTraits.h"
#include "Modules/JSONSerialize/Public/JSONTransferFlags.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A parsed JSON value, owned by the reader's document; opaque outside the
// reader so that users of this header do not compile the JSON library.
class JSONNode;

class JSONRead
{
public:
    // Arrays and objects nested deeper than this make the text a parse error
    // (reported with the handler-termination code and IsNestingTooDeep()).
    static const int kMaxNestingDepth = 512;

    // Parses the NUL-terminated text; strings are copied into the document.
    JSONRead(const char* text, TransferInstructionFlags flags, MemLabelId label = kMemTempAlloc);
    // With parseInPlace, strings are unescaped and terminated inside text
    // itself and the document points into it; without, as above.
    JSONRead(char* text, TransferInstructionFlags flags, MemLabelId label, bool parseInPlace);
    // The text is its first length bytes, and text[length] must be NUL. A
    // NUL byte inside them is no end of the text: after a complete root
    // value it is the error "The document root must not follow by other
    // values." at its offset (JSON allows no raw NUL anywhere else either).
    JSONRead(char* text, size_t length, TransferInstructionFlags flags, MemLabelId label, bool parseInPlace);
    ~JSONRead();
    JSONRead(const JSONRead&) = delete;
    JSONRead& operator=(const JSONRead&) = delete;

    // The parse result. The error codes and their order are the JSON
    // library's (1 "The document is empty." ... 17 "Unspecific syntax
    // error."); 0 when the text parsed.
    bool HasParseError() const;
    int GetParseErrorCode() const;
    size_t GetParseErrorOffset() const;
    bool IsNestingTooDeep() const;
    bool IsRootObject() const;

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    TransferInstructionFlags GetFlags() const { return m_Flags; }
    MemLabelId GetMemLabel() const { return m_Label; }

    // Reads the member `name` of the current object into value; false (value
    // untouched) when there is no such member, when the current value is not
    // an object, or when metaFlags has kTransferOmittableMember and the
    // instruction flags have kTransferOmitMarkedMembers.
    template<class T>
    bool Transfer(T& value, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        return TransferWithTypeName(value, name, JSONTransferTraits<T>::GetTypeString(), metaFlags);
    }
    // The same with the type name given by the caller (a nested script
    // object's class name, known only at run time); the members of the value
    // are looked up under former names registered for that type name.
    template<class T>
    bool TransferWithTypeName(T& value, const char* name, const char* typeName, TransferMetaFlags metaFlags)
    {
        MemberScope scope;
        if (!BeginMember(name, typeName, metaFlags, scope))
            return false;
        JSONTransferTraits<T>::Transfer(value, *this);
        EndMember(scope);
        return true;
    }
    // As TransferWithTypeName for a member the caller found itself among
    // the current object's members (GetMemberCount/GetMember), so a caller
    // that reads many members of one large object can index them once
    // instead of searching for each by name. member must be one of the
    // current object's values.
    template<class T>
    void TransferMember(T& value, const JSONNode* member, const char* typeName, TransferMetaFlags metaFlags)
    {
        MemberScope scope;
        EnterMember(member, typeName, metaFlags, scope);
        JSONTransferTraits<T>::Transfer(value, *this);
        EndMember(scope);
    }
    // The members of an object node in text order: their count (0 for any
    // other node), and member index's name (its bytes and length) and value.
    static uint32_t GetMemberCount(const JSONNode* node);
    static const JSONNode* GetMember(const JSONNode* node, uint32_t index, const char*& name, size_t& nameLength);
    // Reads value's members straight from the root object.
    template<class T>
    void TransferRoot(T& value)
    {
        JSONTransferTraits<T>::Transfer(value, *this);
    }
    // Whether the last Transfer call on this reader found its member.
    bool DidReadLastMember() const { return m_MemberFound; }

    // The current value as a container: null empties it, an array of n
    // elements resizes it to n (keeping the first elements, adding defaults)
    // and reads every element in place; anything else logs "Unexpected node
    // type." and leaves it as it was. The container's meta flags apply to its
    // elements.
    template<class T, size_t Align>
    void TransferSTLStyleArray(dynamic_array<T, Align>& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        if constexpr (kIsBasicArrayElement<T>)
        {
            // Numbers in one call, each as TransferBasicData reads it.
            const int count = GetArrayLength(m_CurrentNode);
            if (count < 0)
                return;
            ResizeContainer(data, size_t(count));
            TransferBasicArray(data.data(), count);
        }
        else
            TransferSTLStyleArray<dynamic_array<T, Align>, true>(data, metaFlags);
    }
    template<class Container, bool kGeneric = true>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags = kNoTransferFlags)
    {
        typedef typename Container::value_type Element;
        const JSONNode* arrayNode = m_CurrentNode;
        const int count = GetArrayLength(arrayNode);
        if (count < 0)
            return;
        ResizeContainer(data, size_t(count));
        const char* savedTypeName = m_CurrentTypeName;
        for (int i = 0; i < count; ++i)
        {
            m_CurrentNode = GetArrayElement(arrayNode, i);
            m_CurrentTypeName = JSONTransferTraits<Element>::GetTypeString();
            JSONTransferTraits<Element>::Transfer(data[i], *this);
        }
        m_CurrentNode = arrayNode;
        m_CurrentTypeName = savedTypeName;
    }

    // The conversions of the current value into one basic value.
    void TransferBasicData(int8_t& data);
    void TransferBasicData(int16_t& data);
    void TransferBasicData(int32_t& data);
    void TransferBasicData(int64_t& data);
    void TransferBasicData(uint8_t& data);
    void TransferBasicData(uint16_t& data);
    void TransferBasicData(uint32_t& data);
    void TransferBasicData(uint64_t& data);
    void TransferBasicData(float& data);
    void TransferBasicData(double& data);
    void TransferBasicData(bool& data);
    // A string gives all its bytes; true and false their names; a number its
    // decimal text; null, an object or an array the empty text.
    void TransferStringData(core::string& text);

    // The version a type declares is recorded only: what counts when reading
    // is the version found in the data.
    void SetVersion(int version) { m_DeclaredVersion = version; }
    int GetDeclaredVersion() const { return m_DeclaredVersion; }
    // The data version of the value being read: its "serializedVersion"
    // member, 1 when it has none. Asked once per value (within an array, the
    // first element that asks decides for the elements after it).
    int GetDataVersion();
    bool IsVersionSmallerOrEqual(int version) { return GetDataVersion() <= version; }
    void Align() {}

    // Pushes metaFlags combined with the enclosing values' flags.
    void PushMetaFlag(TransferMetaFlags metaFlags);
    void PopMetaFlag();
    TransferMetaFlags GetMetaFlags() const { return m_MetaFlagStack.back().metaFlags; }

    const JSONNode* GetCurrentNode() const { return m_CurrentNode; }
    const char* GetCurrentTypeName() const { return m_CurrentTypeName; }
    // The first member named key (byte for byte) of an object node; null for
    // any other node.
    static const JSONNode* GetValueForKey(const JSONNode* node, const char* key);
    // As GetValueForKey, then, when absent and typeName is not null, the first
    // present among the former names registered for (typeName, key).
    const JSONNode* GetValueForKeyWithNameConversion(const char* typeName, const JSONNode* node, const char* key) const;

private:
    template<class T>
    static constexpr bool kIsBasicArrayElement =
        std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
        std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t> ||
        std::is_same_v<T, float> || std::is_same_v<T, double>;
    template<class T>
    void TransferBasicArray(T* values, int count);

    struct MetaFlagAndVersion
    {
        int32_t version;  // -1 until looked up
        TransferMetaFlags metaFlags;
    };
    struct MemberScope
    {
        const JSONNode* node;
        const char* typeName;
    };
    struct Document;

    void Init(TransferInstructionFlags flags, MemLabelId label);
    void Parse(char* text, const char* constText, size_t length);

    bool BeginMember(const char* name, const char* typeName, TransferMetaFlags metaFlags, MemberScope& scope);
    void EnterMember(const JSONNode* member, const char* typeName, TransferMetaFlags metaFlags, MemberScope& scope);
    void EndMember(const MemberScope& scope);
    // New elements are value-initialised: zero numbers and plain values,
    // default-constructed classes.
    template<class T, size_t Align>
    static void ResizeContainer(dynamic_array<T, Align>& data, size_t count)
    {
        data.resize_initialized(count, T(), dynamic_array_detail::kGrowAtLeastDouble);
    }
    template<class Container>
    static void ResizeContainer(Container& data, size_t count)
    {
        data.resize(count);
    }
    // -1 (logged) when the node is neither null nor an array.
    static int GetArrayLength(const JSONNode* node);
    static const JSONNode* GetArrayElement(const JSONNode* array, int index);

    TransferInstructionFlags m_Flags;
    MemLabelId m_Label;
    int m_DeclaredVersion;
    const char* m_CurrentTypeName;
    bool m_MemberFound;
    const JSONNode* m_CurrentNode;
    dynamic_array<MetaFlagAndVersion> m_MetaFlagStack;
    Document* m_Document;
};

// An engine-object reference: "m_FileID" carries the instance ID, "m_PathID"
// is read and dropped.
void TransferPPtr(int32_t& instanceID, JSONRead& transfer);
