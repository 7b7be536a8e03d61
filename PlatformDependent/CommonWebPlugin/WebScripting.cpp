#include "PlatformDependent/CommonWebPlugin/WebScripting.h"
#include "FaceBridge/FrameProvider/FrameProviderRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoScriptCache.h"

#include <cstring>
#include <new>

// --- SimpleString ------------------------------------------------------------

SimpleString::SimpleString(const char* text) : SimpleString(text, text != nullptr ? uint32_t(std::strlen(text)) : 0)
{
}

SimpleString::SimpleString(const char* text, uint32_t length)
{
    if (text == nullptr || length == 0)
        return;
    m_Buffer = static_cast<char*>(ZELTO_MALLOC(kMemString, size_t(length) + 1));
    if (m_Buffer == nullptr)
        return;
    std::memcpy(m_Buffer, text, length);
    m_Buffer[length] = '\0';
    m_Length = length;
}

SimpleString& SimpleString::operator=(const SimpleString& other)
{
    if (this != &other)
    {
        SimpleString copy(other);
        std::swap(m_Length, copy.m_Length);
        std::swap(m_Buffer, copy.m_Buffer);
    }
    return *this;
}

SimpleString::~SimpleString()
{
    if (m_Buffer != nullptr)
        ZELTO_FREE(kMemString, m_Buffer);
}

// --- VariantValue ------------------------------------------------------------

VariantValue& VariantValue::operator=(const VariantValue& other)
{
    if (this != &other)
    {
        VariantValue copy(other);
        ClearArray();
        CopyFrom(copy);
    }
    return *this;
}

void VariantValue::CopyFrom(const VariantValue& other)
{
    m_Type = other.m_Type;
    m_IntValue = other.m_IntValue;
    m_FloatValue = other.m_FloatValue;
    m_StringValue = other.m_StringValue;
    if (other.m_Type == kArray)
    {
        SetArray(other.m_ArrayCount);
        for (int32_t i = 0; i < m_ArrayCount; ++i)
            m_ArrayValue[i] = other.m_ArrayValue[i];
    }
}

void VariantValue::ClearArray()
{
    for (int32_t i = 0; i < m_ArrayCount; ++i)
        m_ArrayValue[i].~VariantValue();
    if (m_ArrayValue != nullptr)
        ZELTO_FREE(kMemDefault, m_ArrayValue);
    m_ArrayValue = nullptr;
    m_ArrayCount = 0;
}

void VariantValue::SetInt(int32_t value)
{
    ClearArray();
    m_Type = kInt;
    m_IntValue = value;
}

void VariantValue::SetFloat(float value)
{
    ClearArray();
    m_Type = kFloat;
    m_FloatValue = value;
}

void VariantValue::SetString(const char* text)
{
    ClearArray();
    m_Type = kString;
    m_StringValue = SimpleString(text);
}

VariantValue VariantValue::HostString(const char* text)
{
    VariantValue value;
    value.SetString(text);
    value.m_IntValue = -1;
    value.m_FloatValue = -1.0f;
    return value;
}

void VariantValue::SetArray(int32_t count)
{
    ClearArray();
    m_Type = kArray;
    if (count <= 0)
        return;
    void* storage = ZELTO_MALLOC(kMemDefault, sizeof(VariantValue) * size_t(count));
    if (storage == nullptr)
        return;
    m_ArrayValue = static_cast<VariantValue*>(storage);
    for (int32_t i = 0; i < count; ++i)
    {
        new (&m_ArrayValue[i]) VariantValue();
        m_ArrayValue[i].m_Type = kNull;
    }
    m_ArrayCount = count;
}

// --- WebScripting ------------------------------------------------------------

namespace
{
    ScriptMessageSendFunction* s_ScriptMessageSend = nullptr;

    const char kFrameProviderMethod[] = "SetFrameProviderPointer";

    WebMessage* NewMessage(const WebMessage& source)
    {
        return ZELTO_NEW(WebMessage, kMemDefault)(source);
    }

    void DeleteMessage(WebMessage* message)
    {
        ZELTO_DELETE(message, kMemDefault);
    }

    // Walks the names of `path` from `index` below `parent`.
    GameObject* FindBelow(GameObject& parent, const dynamic_array<core::string>& names, size_t index,
                          const GameObjectHierarchyHooks& hooks)
    {
        if (index == names.size())
            return parent.IsActive() ? &parent : nullptr;
        if (hooks.getChildCount == nullptr || hooks.getChild == nullptr)
            return nullptr;
        const int count = hooks.getChildCount(parent);
        for (int i = 0; i < count; ++i)
        {
            GameObject* child = hooks.getChild(parent, i);
            if (child == nullptr || names[index] != child->GetName())
                continue;
            if (GameObject* found = FindBelow(*child, names, index + 1, hooks))
                return found;
        }
        return nullptr;
    }
}

WebScripting::WebScripting() : m_SendMessages(kMemDefault), m_Delivering(kMemDefault)
{
}

WebScripting& WebScripting::Get()
{
    // Function-local statics start once even when threads race; the queue
    // is never destroyed, so late senders during process exit stay safe.
    alignas(WebScripting) static unsigned char s_Storage[sizeof(WebScripting)];
    static WebScripting* s_Instance = new (s_Storage) WebScripting();
    return *s_Instance;
}

ScriptMessageSendFunction* WebScripting::SetScriptMessageSend(ScriptMessageSendFunction* send)
{
    ScriptMessageSendFunction* previous = s_ScriptMessageSend;
    s_ScriptMessageSend = send;
    return previous;
}

void WebScripting::AddSendMessages(int count, const WebMessage* messages)
{
    if (count <= 0 || messages == nullptr)
        return;
    // Copies are made before the lock, so senders hold it only to append.
    dynamic_array<WebMessage*> copies(kMemTempAlloc);
    copies.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        copies.push_back(NewMessage(messages[i]));
    Mutex::AutoLock lock(m_Mutex);
    for (WebMessage* copy : copies)
        m_SendMessages.push_back(copy);
}

size_t WebScripting::GetQueuedCountForTesting()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_SendMessages.size();
}

void WebScripting::ProcessSendMessages()
{
    if (m_IsDelivering)
        return;
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Delivering.swap(m_SendMessages);
    }
    m_IsDelivering = true;
    for (WebMessage* message : m_Delivering)
    {
        Deliver(*message);
        DeleteMessage(message);
    }
    m_Delivering.clear();
    m_IsDelivering = false;
}

void WebScripting::Deliver(const WebMessage& message)
{
    const char* path = message.objectPath.c_str();
    const char* method = message.methodName.c_str();
    if (std::strcmp(method, kFrameProviderMethod) == 0)
    {
        uintptr_t address = 0;
        const char* text = message.value.GetType() == VariantValue::kString ? message.value.GetString().c_str() : "";
        if (!FrameProviderRegistry::ParseAddress(text, address) || !FrameProviderRegistry::IsLiveAddress(address))
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0,
                                       "SendMessage: %s to object %s refused: \"%s\" does not name a live frame provider.",
                                       kFrameProviderMethod, path, text);
            return;
        }
    }
    // Lifecycle and engine messages run when the engine decides; a host that
    // could call OnDestroy or Awake by name would break the receiver's state.
    if (IsEngineMethodName(method))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0,
                                   "SendMessage: function %s of object %s refused: only the engine calls it; the "
                                   "message is dropped.",
                                   method, path);
        return;
    }
    GameObject* target = FindActiveGameObjectByPath(path);
    if (target == nullptr)
    {
        printf_console("SendMessage: object %s not found!\n", path);
        return;
    }
    if (s_ScriptMessageSend == nullptr || !s_ScriptMessageSend(*target, method, message.value))
        printf_console("SendMessage: object %s does not have receiver for function %s!\n", path, method);
}

GameObject* WebScripting::FindActiveGameObjectByPath(const char* path)
{
    GameObjectManager* manager = GetGameObjectManagerPtr();
    if (path == nullptr || manager == nullptr)
        return nullptr;
    bool rootOnly = false;
    if (*path == '/')
    {
        rootOnly = true;
        ++path;
    }
    dynamic_array<core::string> names(kMemTempAlloc);
    const char* start = path;
    for (const char* c = path;; ++c)
    {
        if (*c == '/' || *c == '\0')
        {
            names.push_back(core::string(start, size_t(c - start), kMemTempAlloc));
            if (*c == '\0')
                break;
            start = c + 1;
        }
    }
    if (names.empty() || names[0].empty())
        return nullptr;

    static const GameObjectHierarchyHooks kNoHierarchy = {nullptr, nullptr, nullptr};
    const GameObjectHierarchyHooks* installed = GetGameObjectHierarchyHooks();
    const GameObjectHierarchyHooks& hooks = installed != nullptr ? *installed : kNoHierarchy;

    // The first name may be any active object (a root when the path starts
    // with "/"); the others walk down the children by name.
    dynamic_array<GameObject*> active(kMemTempAlloc);
    manager->Collect(manager->GetTaggedList(), active);
    manager->Collect(manager->GetUntaggedList(), active);
    for (GameObject* candidate : active)
    {
        if (names[0] != candidate->GetName())
            continue;
        if (rootOnly && hooks.getParent != nullptr && hooks.getParent(*candidate) != nullptr)
            continue;
        if (GameObject* found = FindBelow(*candidate, names, 1, hooks))
            return found;
    }
    return nullptr;
}

extern "C" void ZeltoSendMessage(const char* objectPath, const char* methodName, const char* message)
{
    WebMessage record;
    record.objectPath = SimpleString(objectPath);
    record.methodName = SimpleString(methodName);
    record.value = VariantValue::HostString(message);
    WebScripting::Get().AddSendMessages(1, &record);
}
