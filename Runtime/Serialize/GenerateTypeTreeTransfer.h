#pragma once
// Describes a type's serialized layout as a type tree by walking its transfer
// function without touching any data.
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TypeTree.h"

class GenerateTypeTreeTransfer
{
public:
    explicit GenerateTypeTreeTransfer(TypeTree& tree);

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    // Describes the current layout.
    bool IsVersionSmallerOrEqual(int) const { return false; }

    // The root node, named "Base".
    template<class T>
    void TransferRoot(T& data)
    {
        Transfer(data, "Base");
    }

    template<class T>
    bool Transfer(T& data, const char* name, TransferMetaFlags flags = kNoTransferFlags)
    {
        BeginTransfer(name, SerializeTraits<T>::GetTypeString(), &data, flags);
        SerializeTraits<T>::Transfer(data, *this);
        EndTransfer();
        return true;
    }

    template<class T>
    void TransferBasicData(T&)
    {
        m_Tree.Nodes()[m_Stack.back()].m_ByteSize = int32_t(sizeof(T));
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

    void BeginTransfer(const char* name, const char* typeName, void* data, TransferMetaFlags flags);
    void EndTransfer();
    void BeginArrayTransfer(const char* name, const char* typeName, int32_t& size, TransferMetaFlags flags);
    void EndArrayTransfer();
    void SetVersion(int version);
    // The stream pads to 4 bytes after the field just described.
    void Align();

private:
    TypeTree& m_Tree;
    dynamic_array<int> m_Stack;
    int m_LastClosed;
};
