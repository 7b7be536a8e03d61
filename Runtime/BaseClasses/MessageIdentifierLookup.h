#pragma once
// MessageIdentifierLookup: a message found by name once and remembered until
// any message definition is constructed or destroyed (a later lookup then
// searches again, so a definition that goes away is never handed out). For
// senders that look the same name up many times a frame, such as the camera
// notifications. Main thread.
#include "Runtime/BaseClasses/MessageIdentifier.h"

#include <cstdint>

// Changes whenever a message definition is constructed or destroyed; never 0.
uint32_t GetMessageIdentifierListGeneration();

class MessageIdentifierLookup
{
public:
    explicit MessageIdentifierLookup(const char* name) : m_Name(name) {}
    // What MessageIdentifier::Find(name) gives now.
    const MessageIdentifier* Get();

private:
    const char* m_Name;
    const MessageIdentifier* m_Found = nullptr;
    uint32_t m_Generation = 0;  // 0: not looked up yet
};
