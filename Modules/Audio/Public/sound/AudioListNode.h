#pragma once
// An intrusive doubly linked list link with an owner pointer: the audio
// layer's objects carry these to sit in the sound manager's lists without
// allocating. A list is a head pointer; links are unlinked by their owners.
// Main thread only, like the lists.
template<class T>
struct AudioListNode
{
    AudioListNode* next = nullptr;
    AudioListNode* prev = nullptr;
    T* owner = nullptr;
    bool linked = false;

    void InsertFront(AudioListNode*& head)
    {
        RemoveFromList(head);
        next = head;
        prev = nullptr;
        if (head != nullptr)
            head->prev = this;
        head = this;
        linked = true;
    }

    void RemoveFromList(AudioListNode*& head)
    {
        if (!linked)
            return;
        if (prev != nullptr)
            prev->next = next;
        else if (head == this)
            head = next;
        if (next != nullptr)
            next->prev = prev;
        next = prev = nullptr;
        linked = false;
    }
};
