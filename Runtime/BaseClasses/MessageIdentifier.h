#pragma once
// One engine message: its name (also the name of the script method that
// receives it), options and parameter type. Declared as static objects by the
// code that sends or handles the message; each links itself into the list of
// registered messages when it is constructed. At start-up the message handler
// checks the list for conflicting definitions, sorts it (optimized messages
// first, then by name) and numbers it.
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

namespace Zelto { class Type; }

class MessageIdentifier
{
public:
    enum Options
    {
        kNoOptions = 0,
        // Delivered to script components.
        kScriptsReceive = 1 << 0,
        // Not delivered to a disabled script component.
        kEnabledOnly = 1 << 2,
        // Has a bit in a game object's supported-message mask.
        kOptimized = 1 << 3,
    };

    // parameterType names the argument's type ("bool", "int", "Component"...),
    // null for none; it is resolved to its registry record when the messages
    // are numbered (types the build does not register stay null).
    MessageIdentifier(const char* name, int options, const char* parameterType = nullptr, const char* scriptParameterName = nullptr);
    ~MessageIdentifier();
    MessageIdentifier(const MessageIdentifier&) = delete;
    MessageIdentifier& operator=(const MessageIdentifier&) = delete;

    const char* GetName() const { return m_Name; }
    int GetOptions() const { return m_Options; }
    const char* GetParameterType() const { return m_ParameterTypeName; }
    const char* GetScriptParameterName() const { return m_ScriptParameterName; }
    // The script method that receives the message has the message's name.
    const char* GetScriptMethodName() const { return m_Name; }
    const Zelto::Type* GetParameterRecord() const { return m_ParameterType; }
    // -1 until numbered.
    int32_t GetMessageID() const { return m_MessageID; }

    // The messages constructed so far, newest first.
    static MessageIdentifier* GetFirstRegistered();
    MessageIdentifier* GetNextRegistered() const { return m_Next; }
    static const MessageIdentifier* Find(const char* name);

    // Checks `messages` for conflicting definitions (logged; duplicates
    // stay), resolves parameter types, sorts them (optimized first, then by
    // name in byte order) and numbers them 0, 1, 2...; returns the number of
    // optimized messages.
    static int CheckIntegrity(dynamic_array<MessageIdentifier*>& messages);

private:
    const char* m_Name;
    int m_Options;
    const char* m_ParameterTypeName;
    const char* m_ScriptParameterName;
    const Zelto::Type* m_ParameterType;
    int32_t m_MessageID;
    MessageIdentifier* m_Next;
};

// The registered messages in ID order (empty until the handler numbers them).
const dynamic_array<MessageIdentifier*>& GetRegisteredMessages();
int GetOptimizedMessageCount();
// Collects every constructed message and numbers them (MessageHandler's
// Initialize runs it).
void CheckIntegrity();

// The messages the object model itself sends.
extern MessageIdentifier kLayerChanged;
extern MessageIdentifier kDidAddComponent;
extern MessageIdentifier kDidRemoveComponent;
