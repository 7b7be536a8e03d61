#include "Runtime/Serialize/TypeTree.h"

#include <cstring>

TypeTreeIterator TypeTreeIterator::Children() const
{
    if (IsNull())
        return TypeTreeIterator();
    const int next = m_Index + 1;
    if (next < int(m_Tree->Nodes().size()) && m_Tree->Nodes()[next].m_Level == GetNode().m_Level + 1)
        return TypeTreeIterator(m_Tree, next);
    return TypeTreeIterator();
}

TypeTreeIterator TypeTreeIterator::Next() const
{
    if (IsNull())
        return TypeTreeIterator();
    const uint8_t level = GetNode().m_Level;
    const int count = int(m_Tree->Nodes().size());
    for (int i = m_Index + 1; i < count; ++i)
    {
        const uint8_t l = m_Tree->Nodes()[i].m_Level;
        if (l == level)
            return TypeTreeIterator(m_Tree, i);
        if (l < level)
            break;
    }
    return TypeTreeIterator();
}

TypeTreeIterator TypeTreeIterator::FindChild(const char* name) const
{
    for (TypeTreeIterator it = Children(); !it.IsNull(); it = it.Next())
        if (std::strcmp(it.GetNode().m_Name.c_str(), name) == 0)
            return it;
    return TypeTreeIterator();
}
