#pragma once
// Describes a type's serialized layout as a type tree by walking its transfer
// routine without touching its data: one node per field with its name, type
// name, byte size (-1 when it varies), version, index and meta flags, and,
// for fields that lie inside the given object, their byte offset in it.
//
// The tree given is replaced by a fresh block; the transfer fills it and
// records its flags there. Used by one thread for one generation.
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/StreamingInfo.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Serialize/TypeTree.h"

class GenerateTypeTreeTransfer : public TransferBase
{
public:
    GenerateTypeTreeTransfer(TypeTree& tree, TransferInstructionFlags flags = kNoTransferInstructionFlags,
        const void* objectPtr = nullptr, size_t objectSize = 0);

    // A second address range, that of the script object's fields: offsets
    // into it carry the top bit.
    void SetScriptingObject(const void* objectPtr, size_t objectSize);

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    // Describes the current layout.
    bool IsVersionSmallerOrEqual(int) const { return false; }
    bool IsOldVersion(int) const { return false; }

    // The root node, named "Base".
    template<class T>
    void TransferRoot(T& data)
    {
        Transfer(data, "Base");
    }

    template<class T>
    bool Transfer(T& data, const char* name, TransferMetaFlags flags = kNoTransferFlags)
    {
        return TransferWithTypeName(data, name, SerializeTraits<T>::GetTypeString(), flags);
    }
    template<class T>
    bool TransferWithTypeName(T& data, const char* name, const char* typeName, TransferMetaFlags flags = kNoTransferFlags)
    {
        BeginTransfer(name, typeName, &data, flags);
        SerializeTraits<T>::Transfer(data, *this);
        EndTransfer();
        return true;
    }

    template<class T>
    void TransferBasicData(T&)
    {
        m_Tree.Nodes()[m_Open].m_ByteSize = int32_t(sizeof(T));
    }

    template<class Container>
    void TransferSTLStyleArray(Container&, TransferMetaFlags flags = kNoTransferFlags)
    {
        typedef typename Container::value_type Element;
        int32_t size = 0;
        BeginArrayTransfer("Array", "Array", size, flags);
        // The element is described once, from a default element.
        Element element{};
        Transfer(element, "data");
        EndArrayTransfer();
    }

    // The "TypelessData" array of "size" and "data" (UInt8), then alignment.
    void TransferTypeless(int32_t* byteSize, const char* name, TransferMetaFlags flags = kNoTransferFlags);
    void TransferTypelessData(int32_t, const void*, TransferMetaFlags = kNoTransferFlags) {}
    // A "StreamingInfo" node holding the record's fields.
    void TransferResourceImage(int kind, const char* name, StreamingInfo& info, TransferMetaFlags flags = kNoTransferFlags);

    void BeginTransfer(const char* name, const char* typeName, const void* data, TransferMetaFlags flags);
    void EndTransfer();
    void BeginArrayTransfer(const char* name, const char* typeName, int32_t& size, TransferMetaFlags flags);
    void EndArrayTransfer();
    void SetVersion(int version);
    // The stream pads to 4 bytes after the field just described.
    void Align();

    // The node being built (its byte size and meta flags may be set).
    TypeTreeNode& GetActiveNode() { return m_Tree.Nodes()[m_Open]; }

private:
    TypeTree& m_Tree;
    const uint8_t* m_ObjectPtr;
    size_t m_ObjectSize;
    const uint8_t* m_ScriptingObjectPtr;
    size_t m_ScriptingObjectSize;
    struct Frame
    {
        int open;
        int lastChild;
    };
    int m_Open;          // the open node, -1 before the root and after it closes
    int m_LastChild;     // the last child closed under the open node, or -1
    dynamic_array<Frame> m_Stack;  // the enclosing nodes' state
    int32_t m_NextIndex;
};
