/*
 * Routes messages to per-class callbacks by runtime type index. Registration fills one
 * MessageForwarder per class; ResolveCallbacks then copies inherited callbacks down and condenses
 * the result into a bit table of classes and messages. It must run after registration, as a
 * callback added later reaches neither derived classes nor the bit table until the next run.
 * SendMessageDirect asks HasMessageCallback first and only then dispatches. A callback for a
 * specific message takes precedence over a general callback.
 */
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstdio>

// The type record is looked up by name on each call and marks which member of data was set;
// FromFloat and FromBool work alike.
MessageData MessageData::FromInt(int32_t value)
{
    MessageData d;
    d.type = Zelto::Type::FindTypeByName("int");
    d.data.intValue = value;
    return d;
}

MessageData MessageData::FromFloat(float value)
{
    MessageData d;
    d.type = Zelto::Type::FindTypeByName("float");
    d.data.floatValue = value;
    return d;
}

MessageData MessageData::FromBool(bool value)
{
    MessageData d;
    d.type = Zelto::Type::FindTypeByName("bool");
    d.data.boolValue = value;
    return d;
}

// Keeps the bare pointer, so the object must outlive the message. The type is taken from the
// caller and not compared with the object's own.
MessageData MessageData::FromObject(Object* object, const Zelto::Type* type)
{
    MessageData d;
    d.type = type;
    d.data.object = object;
    return d;
}

// --- MessageForwarder -------------------------------------------------------

MessageForwarder::MessageForwarder(MemLabelId label)
    : m_Callbacks(label), m_ParameterTypes(label), m_GeneralCallback(nullptr), m_CanHandleGeneral(nullptr)
{
}

void MessageForwarder::Grow(size_t count)
{
    if (m_Callbacks.size() < count)
    {
        m_Callbacks.resize_initialized(count, nullptr);
        m_ParameterTypes.resize_initialized(count, nullptr);
    }
}

// The arrays reach only as far as needed: after registering ID 7 alone they have 8 entries, and ID
// 8 or -1 yields null.
MessageCallback MessageForwarder::GetCallback(int messageID) const
{
    return messageID >= 0 && size_t(messageID) < m_Callbacks.size() ? m_Callbacks[messageID] : nullptr;
}

const Zelto::Type* MessageForwarder::GetParameterType(int messageID) const
{
    return messageID >= 0 && size_t(messageID) < m_ParameterTypes.size() ? m_ParameterTypes[messageID] : nullptr;
}

void MessageForwarder::HandleMessage(void* receiver, int messageID, MessageData& data) const
{
    if (MessageCallback callback = GetCallback(messageID))
        callback(receiver, messageID, data);
    else if (m_GeneralCallback != nullptr)
        m_GeneralCallback(receiver, messageID, data);
}

bool MessageForwarder::WillHandleMessage(void* receiver, const MessageIdentifier& identifier) const
{
    if (GetCallback(identifier.GetMessageID()) != nullptr)
        return true;
    if (m_GeneralCallback == nullptr || (identifier.GetOptions() & MessageIdentifier::kScriptsReceive) == 0)
        return false;
    if (m_CanHandleGeneral == nullptr)
        return true;
    // The question comes before any payload exists, so the predicate has to decide from the
    // receiver and the ID.
    MessageData empty;
    return m_CanHandleGeneral(receiver, identifier.GetMessageID(), empty);
}

void MessageForwarder::RegisterMessageCallback(int messageID, MessageCallback callback, const Zelto::Type* parameterType)
{
    if (messageID < 0)
        return;
    Grow(size_t(messageID) + 1);
    m_Callbacks[messageID] = callback;
    m_ParameterTypes[messageID] = parameterType;
}

void MessageForwarder::RegisterAllMessagesCallback(MessageCallback generalCallback, CanHandleMessageCallback canHandle)
{
    m_GeneralCallback = generalCallback;
    m_CanHandleGeneral = canHandle;
}

void MessageForwarder::AddBaseMessages(const MessageForwarder& base)
{
    Grow(base.m_Callbacks.size());
    for (size_t i = 0; i < base.m_Callbacks.size(); ++i)
    {
        if (m_Callbacks[i] == nullptr && base.m_Callbacks[i] != nullptr)
        {
            m_Callbacks[i] = base.m_Callbacks[i];
            m_ParameterTypes[i] = base.m_ParameterTypes[i];
        }
    }
    // Callback and predicate move as a pair, so a predicate never judges for another class's
    // callback. A class with its own general callback keeps it, yet still takes specific callbacks
    // from the base, and those win in HandleMessage.
    if (m_GeneralCallback == nullptr)
    {
        m_GeneralCallback = base.m_GeneralCallback;
        m_CanHandleGeneral = base.m_CanHandleGeneral;
    }
}

// --- MessageHandler ---------------------------------------------------------

MessageHandler::MessageHandler()
    : m_BaseType(nullptr), m_SupportedBits(kMemBaseObject), m_Forwarders(kMemBaseObject), m_ClassCount(0), m_MessageCount(0)
{
}

MessageHandler& MessageHandler::Get()
{
    static MessageHandler s_Instance;
    return s_Instance;
}

void MessageHandler::Initialize(const Zelto::Type* baseType)
{
    m_BaseType = baseType;
    CheckIntegrity();
}

void MessageHandler::GrowForwarders(uint32_t classIndex)
{
    uint32_t last = classIndex;
    if (m_BaseType != nullptr && m_BaseType->GetDescendantCount() > 0)
    {
        // With the base at index 10 and a descendant count of 5, the last index is 14. Covering
        // the whole subtree gives classes that registered nothing a forwarder to inherit into.
        const uint32_t subtreeEnd = m_BaseType->GetRuntimeTypeIndex() + m_BaseType->GetDescendantCount() - 1;
        if (subtreeEnd > last)
            last = subtreeEnd;
    }
    while (m_Forwarders.size() <= last)
        m_Forwarders.emplace_back(kMemBaseObject);
}

void MessageHandler::RegisterMessageCallback(const Zelto::Type* type, const MessageIdentifier& identifier, MessageCallback callback,
                                             const Zelto::Type* parameterType)
{
    // Null types and indices at or past the limit are dropped silently, which also bounds how far
    // the table can grow.
    if (type == nullptr || type->GetRuntimeTypeIndex() >= RTTI::kMaxRuntimeTypeCount)
        return;
    GrowForwarders(type->GetRuntimeTypeIndex());
    m_Forwarders[type->GetRuntimeTypeIndex()].RegisterMessageCallback(identifier.GetMessageID(), callback, parameterType);
}

void MessageHandler::RegisterAllMessagesCallback(const Zelto::Type* type, MessageCallback generalCallback, CanHandleMessageCallback canHandle)
{
    if (type == nullptr || type->GetRuntimeTypeIndex() >= RTTI::kMaxRuntimeTypeCount)
        return;
    GrowForwarders(type->GetRuntimeTypeIndex());
    m_Forwarders[type->GetRuntimeTypeIndex()].RegisterAllMessagesCallback(generalCallback, canHandle);
}

void MessageHandler::ResolveCallbacks()
{
    if (m_BaseType != nullptr)
        GrowForwarders(m_BaseType->GetRuntimeTypeIndex());

    // Each class inherits what its bases handle, nearest base first.
    for (uint32_t i = 0; i < m_Forwarders.size(); ++i)
    {
        const Zelto::Type* type = Zelto::Type::FindTypeByRuntimeTypeIndex(i);
        if (type == nullptr)
            continue;
        // AddBaseMessages fills only empty entries, so walking upwards lets the nearest base win.
        // The order of i does not matter: a base merged earlier merely brings along entries this
        // walk would have added anyway.
        for (const Zelto::Type* base = type->GetBaseClass(); base != nullptr; base = base->GetBaseClass())
            if (base->GetRuntimeTypeIndex() < m_Forwarders.size())
                m_Forwarders[i].AddBaseMessages(m_Forwarders[base->GetRuntimeTypeIndex()]);
    }

    const dynamic_array<MessageIdentifier*>& messages = GetRegisteredMessages();
    m_ClassCount = uint32_t(m_Forwarders.size());
    m_MessageCount = uint32_t(messages.size());
    const size_t bits = size_t(m_ClassCount) * m_MessageCount;
    // Cleared first so that every word starts at zero on a repeated run. The size rounds up: 3
    // classes and 11 messages make 33 bits, hence 2 words.
    m_SupportedBits.clear();
    m_SupportedBits.resize_initialized((bits + 31) / 32, 0u);

    for (uint32_t c = 0; c < m_ClassCount; ++c)
    {
        const MessageForwarder& forwarder = m_Forwarders[c];
        for (const MessageIdentifier* m : messages)
        {
            const int id = m->GetMessageID();
            bool supported = forwarder.GetCallback(id) != nullptr ||
                             (forwarder.GetGeneralCallback() != nullptr && (m->GetOptions() & MessageIdentifier::kScriptsReceive) != 0);
            const Zelto::Type* registered = forwarder.GetParameterType(id);
            // Records are compared by pointer, so even a derived parameter type is refused; a
            // callback registered with a null type skips the check. The refusal holds even if a
            // general callback exists.
            if (supported && forwarder.GetCallback(id) != nullptr && registered != nullptr && registered != m->GetParameterRecord())
            {
                char message[4096];
                std::snprintf(message, sizeof(message),
                              "The message: %s in the class with type index: %d uses a parameter type that is different from the message's parameter type: %s != %s.",
                              m->GetName(), int(c), registered->GetName(),
                              m->GetParameterRecord() != nullptr ? m->GetParameterRecord()->GetName() : "null");
                ErrorString(message);
                supported = false;
            }
            if (supported)
            {
                // Bits are grouped by message, one per class: class 2 with ID 10 among 3 classes
                // is bit 32, which is bit 0 of word 1.
                const size_t bit = size_t(c) + size_t(id) * m_ClassCount;
                m_SupportedBits[bit >> 5] |= 1u << (bit & 31);
            }
        }
    }
}

void MessageHandler::Cleanup()
{
    m_BaseType = nullptr;
    m_SupportedBits.clear_dealloc();
    m_Forwarders.clear_dealloc();
    m_ClassCount = 0;
    m_MessageCount = 0;
}

bool MessageHandler::WillHandleMessage(void* receiver, uint32_t classIndex, const MessageIdentifier& identifier) const
{
    // Short-circuiting means the forwarder is indexed only for a class HasMessageCallback
    // accepted; its predicate can still decline for this receiver.
    return HasMessageCallback(classIndex, identifier.GetMessageID()) &&
           m_Forwarders[classIndex].WillHandleMessage(receiver, identifier);
}

const MessageIdentifier* MessageHandler::MessageIDToMessageIdentifier(int messageID) const
{
    const dynamic_array<MessageIdentifier*>& messages = GetRegisteredMessages();
    return messageID >= 0 && size_t(messageID) < messages.size() ? messages[messageID] : nullptr;
}

void SendMessageDirect(Object& target, const MessageIdentifier& identifier, MessageData& data)
{
    MessageHandler& handler = MessageHandler::Get();
    const uint32_t classIndex = target.GetCachedTypeIndex();
    // An unsupported message is dropped without a report and data stays as passed in. The receiver
    // goes over as the address of the Object, so a callback has to treat the void pointer as an
    // Object pointer.
    if (handler.HasMessageCallback(classIndex, identifier.GetMessageID()))
        handler.HandleMessage(static_cast<void*>(&target), classIndex, identifier.GetMessageID(), data);
}
