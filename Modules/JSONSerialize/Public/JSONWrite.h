#pragma once
// JSONWrite: the transfer function that writes serialized fields as JSON
// text, compact or indented. Every Transfer call adds one member, named by
// the caller, to the object being filled (or one element, when that is an
// array), in call order; nested values are filled by their own transfers.
// The text is printed as the values arrive (a value becomes an object with
// its first member, an array with TransferSTLStyleArray, a number or text
// with its basic data; a value given nothing prints as {}), and indented
// text is laid out from it when asked for. A value that already is a number
// or text and is given a member or another value logs "Unexpected node
// type." and the addition is dropped.
//
// Text form: compact has no whitespace; pretty indents four blanks per level
// with ": " after names. Doubles print in the shortest form that reads back
// exactly (1.0, 0.5, 1e21; zero as 0.0), floats as their double value; a
// non-finite number prints NaN, Infinity or -Infinity, which JSONRead reads
// back. Strings keep every byte (an embedded NUL prints as \u0000).
//
// Ownership and threads: a writer owns its document; it serves one object on
// one thread (construct, transfer, print, destroy). Nothing here throws or
// refuses output.
#include "Modules/JSONSerialize/Public/JSONSerializeTraits.h"
#include "Modules/JSONSerialize/Public/JSONTransferFlags.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class JSONWrite
{
public:
    explicit JSONWrite(TransferInstructionFlags flags = 0);
    ~JSONWrite();
    JSONWrite(const JSONWrite&) = delete;
    JSONWrite& operator=(const JSONWrite&) = delete;

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    TransferInstructionFlags GetFlags() const { return m_Flags; }
    // A writer describes the current layout.
    bool IsVersionSmallerOrEqual(int) const { return false; }
    void Align() {}

    // Writes value as the member `name` of the current node; false (nothing
    // written) when metaFlags has kTransferOmittableMember and the
    // instruction flags have kTransferOmitMarkedMembers.
    template<class T>
    bool Transfer(T& value, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        if (!BeginMember(name, metaFlags))
            return false;
        JSONTransferTraits<T>::Transfer(value, *this);
        EndMember();
        return true;
    }
    // The same call as the reader's; a writer has no use for the type name.
    template<class T>
    bool TransferWithTypeName(T& value, const char* name, const char*, TransferMetaFlags metaFlags)
    {
        return Transfer(value, name, metaFlags);
    }
    // Writes value's members straight into the root object.
    template<class T>
    void TransferRoot(T& value)
    {
        JSONTransferTraits<T>::Transfer(value, *this);
    }

    // Makes the current node an array of the container's elements, each
    // written under the container's meta flags.
    template<class Container>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags = kNoTransferFlags)
    {
        BeginArray(data.size());
        for (auto& element : data)
            Transfer(element, "data");
    }
    // Arrays of numbers in one call: each element as TransferBasicData
    // would write it under the array's meta flags.
    template<class T, size_t Align>
    void TransferSTLStyleArray(dynamic_array<T, Align>& data, TransferMetaFlags = kNoTransferFlags)
    {
        BeginArray(data.size());
        if constexpr (kIsBasicArrayElement<T>)
            TransferBasicArray(data.data(), data.size());
        else
            for (auto& element : data)
                Transfer(element, "data");
    }

    // The current node becomes one basic value. An 8-bit unsigned value under
    // kTransferIntegerAsBoolean is true or false; a 64-bit value under
    // kTransferHex64 is a text of 16 lower-case hex digits, bytes in memory
    // order.
    void TransferBasicData(int8_t data);
    void TransferBasicData(int16_t data);
    void TransferBasicData(int32_t data);
    void TransferBasicData(int64_t data);
    void TransferBasicData(uint8_t data);
    void TransferBasicData(uint16_t data);
    void TransferBasicData(uint32_t data);
    void TransferBasicData(uint64_t data);
    void TransferBasicData(float data);
    void TransferBasicData(double data);
    void TransferBasicData(bool data);
    void TransferStringData(const core::string& text);
    // The current node becomes a string holding a copy of the bytes.
    void TransferStringToCurrentNode(const char* text, size_t length);
    void TransferStringToCurrentNode(const char* text);

    // Adds "serializedVersion" with the version's decimal text to the current
    // node; versioned types call it first, so it is their first member.
    void SetVersion(int version);

    // Pushes metaFlags combined with the enclosing values' flags.
    void PushMetaFlag(TransferMetaFlags metaFlags);
    void PopMetaFlag();
    TransferMetaFlags GetMetaFlags() const { return m_MetaFlagStack.back(); }

    // The text written so far (with the root object closed) into output,
    // replacing its contents; the writer is unchanged by it.
    void OutputToString(core::string& output, bool prettyPrint) const;

private:
    struct Document;
    template<class T>
    static constexpr bool kIsBasicArrayElement =
        std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
        std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t> ||
        std::is_same_v<T, float> || std::is_same_v<T, double>;
    template<class T>
    void TransferBasicArray(const T* values, size_t count);
    bool BeginMember(const char* name, TransferMetaFlags metaFlags);
    void EndMember();
    void BeginArray(size_t count);
    // Under kTransferHex64 the current node becomes the hex text of the eight
    // bytes and true is returned; otherwise nothing happens.
    bool TransferHex64(const void* eightBytes);

    TransferInstructionFlags m_Flags;
    dynamic_array<TransferMetaFlags> m_MetaFlagStack;
    Document* m_Document;
};

// An engine-object reference: {"m_FileID": instance ID, "m_PathID": 0}.
void TransferPPtr(int32_t& instanceID, JSONWrite& transfer);
