#pragma once
// Dispatch of engine messages to the classes that handle them.
//
// Each class registers a callback per message it handles (script components
// register one general callback for every message marked for scripts). At
// start-up the messages are numbered (Initialize) and, once every class has
// registered, ResolveCallbacks lets each class inherit the handlers of its
// bases and builds a bit table over (class, message), so that sending a
// message costs one bit test per receiver. Until ResolveCallbacks runs the
// table is empty and every bit test answers "not handled".
//
// Threads: registration, numbering and resolving run on the main thread at
// start-up; sending runs on the main thread.
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Object;
namespace Zelto { class Type; }

// The argument of one delivery: its type (null for none) and value.
struct MessageData
{
    const Zelto::Type* type = nullptr;
    union
    {
        int32_t intValue;
        float floatValue;
        bool boolValue;
        Object* object;
        int64_t raw;
    } data = {};
    // The script object passed with messages whose parameter is a script object.
    ScriptingObjectPtr scriptObject = nullptr;

    MessageData() { data.raw = 0; }
    static MessageData FromInt(int32_t value);
    static MessageData FromFloat(float value);
    static MessageData FromBool(bool value);
    // `type` is the parameter type the message declares (e.g. Component).
    static MessageData FromObject(Object* object, const Zelto::Type* type);
};

typedef void (*MessageCallback)(void* receiver, int messageID, MessageData& data);
typedef bool (*CanHandleMessageCallback)(void* receiver, int messageID, MessageData& data);

class MessageForwarder
{
public:
    explicit MessageForwarder(MemLabelId label = kMemBaseObject);

    void HandleMessage(void* receiver, int messageID, MessageData& data) const;
    bool WillHandleMessage(void* receiver, const MessageIdentifier& identifier) const;
    void RegisterMessageCallback(int messageID, MessageCallback callback, const Zelto::Type* parameterType);
    void RegisterAllMessagesCallback(MessageCallback generalCallback, CanHandleMessageCallback canHandle);
    // Takes every handler of the base that this class does not define itself.
    void AddBaseMessages(const MessageForwarder& base);

    MessageCallback GetCallback(int messageID) const;
    const Zelto::Type* GetParameterType(int messageID) const;
    MessageCallback GetGeneralCallback() const { return m_GeneralCallback; }

private:
    void Grow(size_t count);

    dynamic_array<MessageCallback> m_Callbacks;
    dynamic_array<const Zelto::Type*> m_ParameterTypes;
    MessageCallback m_GeneralCallback;
    CanHandleMessageCallback m_CanHandleGeneral;
};

class MessageHandler
{
public:
    static MessageHandler& Get();

    // Stores the root class and numbers the registered messages.
    void Initialize(const Zelto::Type* baseType);
    void RegisterMessageCallback(const Zelto::Type* type, const MessageIdentifier& identifier, MessageCallback callback,
                                 const Zelto::Type* parameterType);
    void RegisterAllMessagesCallback(const Zelto::Type* type, MessageCallback generalCallback, CanHandleMessageCallback canHandle);
    // Inherits handlers down the class tree and builds the bit table. Needs
    // no graphics device.
    void ResolveCallbacks();
    // Frees the table and the forwarders.
    void Cleanup();

    // The bit test: false outside the table (including before it exists).
    bool HasMessageCallback(uint32_t classIndex, int messageID) const
    {
        if (classIndex >= m_ClassCount || messageID < 0 || uint32_t(messageID) >= m_MessageCount)
            return false;
        const size_t bit = size_t(classIndex) + size_t(messageID) * m_ClassCount;
        return (m_SupportedBits[bit >> 5] >> (bit & 31)) & 1u;
    }
    bool WillHandleMessage(void* receiver, uint32_t classIndex, const MessageIdentifier& identifier) const;
    void HandleMessage(void* receiver, uint32_t classIndex, int messageID, MessageData& data) const
    {
        m_Forwarders[classIndex].HandleMessage(receiver, messageID, data);
    }
    const MessageIdentifier* MessageIDToMessageIdentifier(int messageID) const;

    uint32_t GetClassCount() const { return m_ClassCount; }
    uint32_t GetMessageCount() const { return m_MessageCount; }

private:
    MessageHandler();
    void GrowForwarders(uint32_t classIndex);

    const Zelto::Type* m_BaseType;
    dynamic_array<uint32_t> m_SupportedBits;
    dynamic_array<MessageForwarder> m_Forwarders;
    uint32_t m_ClassCount;
    uint32_t m_MessageCount;
};

// Delivers a message to one object: the bit test for its own class, then its
// handler; nothing else.
void SendMessageDirect(Object& target, const MessageIdentifier& identifier, MessageData& data);

// Registers a member function `void Method(MessageData&)` of a class as its
// handler of a message (call from the class's InitializeClass).
template<class T, void (T::*Method)(MessageData&)>
void RegisterMessageMethod(const MessageIdentifier& identifier, const Zelto::Type* parameterType = nullptr)
{
    MessageHandler::Get().RegisterMessageCallback(
        TypeOf<T>(), identifier,
        [](void* receiver, int, MessageData& data) { (static_cast<T*>(static_cast<Object*>(receiver))->*Method)(data); },
        parameterType);
}
