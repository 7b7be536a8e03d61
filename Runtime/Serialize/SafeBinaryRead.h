#pragma once
// Reads data written with another layout, guided by the type tree that was
// stored with it: the class routine asks for its fields by name and type, and
// the reader finds each one in the stored tree, computes where its data lies,
// reads it, converts it through a registered converter when its stored type
// differs, or skips it when it is absent (the member keeps its value). Former
// field names registered for the class are accepted in place of the current
// ones. Data in the other byte order (kTransferSwapEndianess) is swapped as
// it is read.
//
// The reader never trusts the data: every count and position read is limited
// to the object's bytes, and all arrays of elements that might take no bytes
// together claim at most one element per byte of the object. A count or position outside them fails the reader
// (logged once); from then on every field is absent, so members keep their
// values and containers stay as sized so far. `HasFailed` tells the caller.
//
// Ownership and threads: the reader borrows the stored tree and the object's
// bytes, which must outlive it; one reader serves one object on one thread.
// The converter table and the global former-name table are filled at start-up
// and emptied at shutdown on the main thread, and only read in between, from
// any loading thread, without a lock.
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"
#include "Runtime/Serialize/SerializeReferenceLabels.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/StreamingInfo.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Serialize/TypeTree.h"

#include <climits>
#include <cstring>
#include <utility>

class SafeBinaryRead : public TransferBase
{
public:
    // Reads the stored value of the open field into data, converting it.
    typedef bool ConversionFunction(void* data, SafeBinaryRead& transfer);

    // What `BeginTransfer` found.
    enum
    {
        kFieldAbsent = 0,        // skip the field
        kMatchesType = 1,        // same type: transfer it normally
        kFastPathMatch = 2,      // same type, fixed size, no alignment: read in place
        kNeedsConversion = -1,   // another type: call the converter, if any, else skip
    };

    // The instruction flags tell the fields what form the data is in: with
    // kTransferSerializedFile set, references are stored as file-local
    // identifiers; with kTransferSwapEndianess the data is in the other byte
    // order.
    SafeBinaryRead(const TypeTree& storedTree, const void* data, size_t size,
        TransferInstructionFlags flags = kNoTransferInstructionFlags);

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }

    // The code's version of the open field.
    void SetVersion(int version);
    // True when the data's version of the open field equals version.
    bool IsOldVersion(int version) const;
    // True when the data's version of the open field is at most version.
    bool IsVersionSmallerOrEqual(int version) const;
    // Padding comes from the stored tree's alignment flags.
    void Align() {}

    // Former field names accepted in this read besides the global table
    // (asked first); null for none. The table must outlive the read.
    void SetAllowNameConversions(const AllowNameConversions* table) { m_NameConversions = table; }
    // Replaces the type name recorded for the open field, so that the former
    // names registered under that name are found (script classes).
    void OverrideRootTypeName(const char* typeName);

    template<class T>
    void TransferRoot(T& data)
    {
        if (!BeginRoot(SerializeTraits<T>::GetTypeString()))
            return;
        SerializeTraits<T>::Transfer(data, *this);
        EndTransfer();
    }

    // False when the stored data has no such field or holds it as another
    // type without a converter (data is left as it is).
    template<class T>
    bool Transfer(T& data, const char* name, TransferMetaFlags = kNoTransferFlags)
    {
        return TransferWithTypeName(data, name, SerializeTraits<T>::GetTypeString());
    }
    template<class T>
    bool TransferWithTypeName(T& data, const char* name, const char* typeName, TransferMetaFlags = kNoTransferFlags)
    {
        ConversionFunction* converter = nullptr;
        const int match = BeginTransfer(name, typeName, &converter, false);
        if (match == kFieldAbsent)
            return false;
        bool read = true;
        if (match < 0)
            read = converter != nullptr && converter(&data, *this);
        else
            SerializeTraits<T>::Transfer(data, *this);
        EndTransfer();
        return read && !m_Failed;
    }

    // A basic value of the open field, which has the value's type.
    template<class T>
    void TransferBasicData(T& data)
    {
        ReadCurrentField(data);
    }

    template<class Container>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags = kNoTransferFlags)
    {
        int32_t count = 0;
        if (!BeginArrayTransfer("Array", "Array", count))
            return;
        ResizeForRead(data, size_t(count));
        if (count > 0)
            TransferArrayElements(data, count);
        EndArrayTransfer();
    }

    // Finds the field in the open one and opens it (see the constants);
    // every non-zero result must be closed with `EndTransfer`. The converter
    // output (when given) is set for kNeedsConversion when one is registered.
    int BeginTransfer(const char* name, const char* typeName, ConversionFunction** converter, bool allowTypeMismatch);
    void EndTransfer();
    // Opens the array field and reads its element count (converted when the
    // count is stored as another type); false when the array is absent or
    // its count does not fit the object's bytes. True must be closed with
    // `EndArrayTransfer`.
    bool BeginArrayTransfer(const char* name, const char* typeName, int32_t& size);
    void EndArrayTransfer();

    // A raw block stored as a "TypelessData" array: the stored byte count
    // (0 when the block is absent; a count past the data fails the reader),
    // then its bytes into data.
    void TransferTypeless(int32_t* byteSize, const char* name, TransferMetaFlags flags = kNoTransferFlags);
    void TransferTypelessData(int32_t byteSize, void* data, TransferMetaFlags flags = kNoTransferFlags);
    // The streaming record, its fields "offset", "size" and "path" found by
    // name, whatever type name the record is stored under.
    void TransferResourceImage(int kind, const char* name, StreamingInfo& info, TransferMetaFlags flags = kNoTransferFlags);

    // Converters: the stored value of the open field, swapped to the host's
    // byte order; false (value untouched) when it lies outside the data.
    template<class T>
    bool ReadCurrentField(T& value)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // Stored as one byte of any value; only 0 and 1 are bools.
            uint8_t byte = 0;
            if (!ReadAt(m_Stack.back().position, &byte, 1))
                return false;
            value = byte != 0;
            return true;
        }
        if (!ReadAt(m_Stack.back().position, &value, sizeof(T)))
            return false;
        if constexpr (sizeof(T) > 1)
            if (ConvertEndianess())
                SwapBytes(&value, sizeof(T));
        return true;
    }
    // The open field's stored node.
    TypeTreeIterator GetCurrentNode() const { return TypeTreeIterator(&m_Tree, m_Stack.back().node); }
    // Where the open field's data starts.
    size_t GetCurrentPosition() const { return m_Stack.empty() ? 0 : m_Stack.back().position; }
    // The stored bytes from position on, and how many there are (none past
    // the end): a part of the data that another stored tree lays out.
    const uint8_t* GetDataFrom(size_t position, size_t& remaining) const
    {
        remaining = position < m_Size ? m_Size - position : 0;
        return m_Data + (position < m_Size ? position : m_Size);
    }
    // Opens a child node of the open field at a data position the caller
    // worked out (the entries of a block that share one stored node); false,
    // nothing opened, when the position lies past the data or the node is
    // not a child of the open field. True must be closed with EndTransfer.
    bool BeginTransferAt(int childNode, size_t position)
    {
        if (m_Failed || m_Stack.empty() || position > m_Size)
            return false;
        const TypeTreeIterator child(&m_Tree, childNode);
        if (child.IsNull() || !(child.Father() == GetCurrentNode()))
            return false;
        m_Stack.push_back(StackedInfo{childNode, child.Type(), position, 1, -1, position});
        return true;
    }

    // Advances position over the data of a stored node. A node whose type
    // flags share a bit with stopFlags ends the walk without moving and
    // clears stopFlags. False (the reader failed) when the data is malformed.
    bool Walk(int node, size_t& position, uint8_t& stopFlags);

    bool HasFailed() const { return m_Failed; }

    // The process-wide table of converters by (stored type name, wanted type
    // name), compared by content. Registering an existing pair replaces its
    // converter. Start-up and shutdown only.
    static void RegisterConverter(const char* storedType, const char* wantedType, ConversionFunction* converter);
    static void CleanupConverterTable();
    static ConversionFunction* FindConverter(const char* storedType, const char* wantedType);
    static size_t GetConverterCount();

private:
    struct StackedInfo
    {
        int node;
        const char* requestedType;
        size_t position;
        int version;
        int cachedChild;          // the last child found, or -1
        size_t cachedPosition;    // where its data lies
    };
    struct ArrayPositionInfo
    {
        int nextIndex;            // the element asked for next
        int cachedIndex;          // the last element found, INT_MAX for none
        size_t cachedPosition;
    };

    bool BeginRoot(const char* typeName);
    bool ReadAt(size_t position, void* out, size_t size);
    void Fail(const char* why);
    static void SwapBytes(void* value, size_t size);
    // Finds the child of the top entry named `name` (or a former name when
    // `conversions` is set); -1 when there is none.
    int FindChild(const char* name, size_t& position, const AllowNameConversions::OldNames* conversions,
        const AllowNameConversions::OldNames* globalConversions, bool fromCache);
    // The elements of an open array, straight from their positions when the
    // stored element has the wanted fixed-size form.
    template<class Container>
    void TransferArrayElements(Container& data, int32_t count);

    const TypeTree& m_Tree;
    const uint8_t* m_Data;
    size_t m_Size;
    bool m_Failed;
    const AllowNameConversions* m_NameConversions;
    size_t m_TypelessPosition;  // where the bytes of the last raw block start, or SIZE_MAX
    size_t m_ElementAllowance;  // elements that arrays of possibly empty elements may still claim
    dynamic_array<StackedInfo> m_Stack;
    dynamic_array<ArrayPositionInfo> m_Arrays;
};

template<class Container>
void SafeBinaryRead::TransferArrayElements(Container& data, int32_t count)
{
    typedef typename Container::value_type Element;
    const char* elementType = SerializeTraits<Element>::GetTypeString();
    ConversionFunction* converter = nullptr;
    const int first = BeginTransfer("data", elementType, &converter, false);
    if (first == kFieldAbsent)
        return;
    if (first == kFastPathMatch)
    {
        // Fixed-size elements: element i lies at start + i × size.
        const size_t start = m_Stack.back().position;
        const size_t size = size_t(GetCurrentNode().GetNode().m_ByteSize);
        if constexpr (AllowBlockTransfer<Element>())
        {
            if (size == sizeof(Element) && !(ConvertEndianess() && !SerializeTraits<Element>::kIsBasicType))
            {
                // Counted against the data by BeginArrayTransfer.
                if (ReadAt(start, &data[0], size * size_t(count)) && ConvertEndianess() && sizeof(Element) > 1)
                    for (int32_t i = 0; i < count; ++i)
                        SwapBytes(&data[size_t(i)], sizeof(Element));
                EndTransfer();
                return;
            }
        }
        for (int32_t i = 0; i < count && !m_Failed; ++i)
        {
            m_Stack.back().position = start + size_t(i) * size;
            m_Stack.back().cachedChild = -1;
            SerializeTraits<Element>::Transfer(data[size_t(i)], *this);
        }
        EndTransfer();
        return;
    }
    // Element by element, each found through the array's element cursor.
    for (int32_t i = 0; i < count && !m_Failed; ++i)
    {
        const int match = i == 0 ? first : BeginTransfer("data", elementType, &converter, false);
        if (match == kFieldAbsent)
            return;
        if (match < 0)
        {
            if (converter != nullptr)
                converter(&data[size_t(i)], *this);
        }
        else
            SerializeTraits<Element>::Transfer(data[size_t(i)], *this);
        EndTransfer();
    }
}
