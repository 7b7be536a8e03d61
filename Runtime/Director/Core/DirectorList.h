#pragma once
// The intrusive doubly linked lists of the director: the playables and the
// outputs of a graph, and the director's playing and stopped graphs. The
// link sits inside the element, so linking and unlinking never allocate and
// an element knows whether it is in a list.
//
// Ownership: a list owns nothing; whoever owns the elements unlinks them
// before destroying them (an element's link unlinks itself when destroyed).
// Threads: none of its own; the owner's thread.
#include <cstddef>

struct DirectorListLink
{
    DirectorListLink* prev = nullptr;
    DirectorListLink* next = nullptr;
    void* owner = nullptr;  // the element holding the link, set when linked

    DirectorListLink() = default;
    DirectorListLink(const DirectorListLink&) = delete;
    DirectorListLink& operator=(const DirectorListLink&) = delete;
    ~DirectorListLink() { Unlink(); }

    bool IsInList() const { return next != nullptr; }
    void Unlink()
    {
        if (next == nullptr)
            return;
        prev->next = next;
        next->prev = prev;
        prev = next = nullptr;
    }
};

// T holds a DirectorListLink member named by Member.
template<class T, DirectorListLink T::*Member>
class DirectorList
{
public:
    DirectorList() { m_Root.prev = m_Root.next = &m_Root; }
    ~DirectorList() { Clear(); }
    DirectorList(const DirectorList&) = delete;
    DirectorList& operator=(const DirectorList&) = delete;

    bool empty() const { return m_Root.next == &m_Root; }
    size_t size() const
    {
        size_t n = 0;
        for (const DirectorListLink* l = m_Root.next; l != &m_Root; l = l->next)
            ++n;
        return n;
    }

    // Appends `element`, taking it out of any list it is in first.
    void push_back(T& element)
    {
        DirectorListLink& link = element.*Member;
        link.Unlink();
        link.owner = &element;
        link.prev = m_Root.prev;
        link.next = &m_Root;
        m_Root.prev->next = &link;
        m_Root.prev = &link;
    }

    // Unlinks every element (they stay alive).
    void Clear()
    {
        while (!empty())
            m_Root.next->Unlink();
    }

    class iterator
    {
    public:
        explicit iterator(DirectorListLink* link) : m_Link(link) {}
        T& operator*() const { return *Owner(m_Link); }
        T* operator->() const { return Owner(m_Link); }
        iterator& operator++()
        {
            m_Link = m_Link->next;
            return *this;
        }
        bool operator==(const iterator& other) const { return m_Link == other.m_Link; }
        bool operator!=(const iterator& other) const { return m_Link != other.m_Link; }

    private:
        DirectorListLink* m_Link;
    };
    iterator begin() { return iterator(m_Root.next); }
    iterator end() { return iterator(&m_Root); }

    static T* Owner(DirectorListLink* link) { return static_cast<T*>(link->owner); }

private:
    DirectorListLink m_Root;
};
