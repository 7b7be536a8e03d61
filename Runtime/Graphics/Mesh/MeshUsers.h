#pragma once
// The two lists of a mesh's users. Users own their nodes and link them into
// the mesh's lists themselves; the mesh walks the lists to tell its users
// about changes and empties them when it goes away.
//
// - Object users (renderers) are told by engine message (OnDidModifyMesh,
//   OnDidModifyMeshBounds, OnDidModifyMeshDelete).
// - Intermediate users implement MeshIntermediateUser and are called
//   directly: once when the mesh is cleaned up, and whenever its bounds change.
//
// A node may unlink itself (or be destroyed) while it is being told: the
// walk reads the next node before each call. A node unlinks itself when it
// is destroyed. Threads: the main thread only.
#include <cstddef>

class Mesh;
class Object;

template<class T>
class MeshUserList;

template<class T>
class MeshUserNode
{
public:
    explicit MeshUserNode(T* data = nullptr) : m_Data(data) {}
    ~MeshUserNode() { Unlink(); }
    MeshUserNode(const MeshUserNode&) = delete;
    MeshUserNode& operator=(const MeshUserNode&) = delete;

    T* GetData() const { return m_Data; }
    void SetData(T* data) { m_Data = data; }
    bool IsLinked() const { return m_Next != nullptr; }
    void Unlink()
    {
        if (m_Next == nullptr)
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = m_Next = nullptr;
    }

private:
    friend class MeshUserList<T>;
    MeshUserNode* m_Prev = nullptr;
    MeshUserNode* m_Next = nullptr;
    T* m_Data;
};

// A circular list around a sentinel, so that a node can unlink itself
// without knowing the list.
template<class T>
class MeshUserList
{
public:
    typedef MeshUserNode<T> Node;

    MeshUserList() { m_Root.m_Prev = m_Root.m_Next = &m_Root; }
    ~MeshUserList() { Clear(); }
    MeshUserList(const MeshUserList&) = delete;
    MeshUserList& operator=(const MeshUserList&) = delete;

    bool IsEmpty() const { return m_Root.m_Next == &m_Root; }
    size_t Count() const
    {
        size_t n = 0;
        for (const Node* node = m_Root.m_Next; node != &m_Root; node = node->m_Next)
            ++n;
        return n;
    }
    // Links the node at the back (taking it out of any list it was in).
    void PushBack(Node& node)
    {
        node.Unlink();
        node.m_Prev = m_Root.m_Prev;
        node.m_Next = &m_Root;
        m_Root.m_Prev->m_Next = &node;
        m_Root.m_Prev = &node;
    }
    // Calls f(data) for every node from the front; f may unlink the node it
    // is given.
    template<class F>
    void ForEach(F&& f)
    {
        Node* node = m_Root.m_Next;
        while (node != &m_Root)
        {
            Node* next = node->m_Next;
            f(node->m_Data);
            node = next;
        }
    }
    // Unlinks every node (their links become null).
    void Clear()
    {
        Node* node = m_Root.m_Next;
        while (node != &m_Root)
        {
            Node* next = node->m_Next;
            node->m_Prev = node->m_Next = nullptr;
            node = next;
        }
        m_Root.m_Prev = m_Root.m_Next = &m_Root;
    }

private:
    Node m_Root;
};

// A user that is called directly rather than by message.
class MeshIntermediateUser
{
public:
    MeshIntermediateUser() : m_Node(this) {}
    virtual ~MeshIntermediateUser() = default;
    // The mesh is being cleaned up; the user's node has been unlinked after this.
    virtual void OnMeshCleanup(Mesh& mesh) = 0;
    virtual void OnMeshBoundsChanged(Mesh& mesh) = 0;

    MeshUserNode<MeshIntermediateUser>& GetMeshUserNode() { return m_Node; }

private:
    MeshUserNode<MeshIntermediateUser> m_Node;
};

typedef MeshUserNode<Object> MeshObjectUserNode;
