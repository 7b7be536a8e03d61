#include "ScriptAPI/CoreModule/PlayerConnection.h"

#include "ScriptAPI/CoreModule/CoreModuleServices.h"

#include "Platform/Pelmar/ScriptThreading.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace ZeltoEngine
{
namespace
{
// How long BlockUntilRecvMsg sleeps on its event between two polls of the
// bridge: a message that a poll delivers is seen at once, one delivered by
// another thread wakes the wait.
constexpr int32_t kPollSliceMs = 10;

template<class T>
T* NewObject()
{
    auto* object = reinterpret_cast<T*>(pelmar_object_new(pelmar::RegisteredClass<T>()));
    if (object == nullptr)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    object->Construct();
    return object;
}

void CheckNotEmpty(PelmarGuid messageId, const char* message, const char* parameter)
{
    if (messageId.IsEmpty())
        pelmar::ThrowArgument("ArgumentException", message, parameter);
}

// The bridge's own implementation of the interface method, called with the
// arguments; its exception propagates.
PelmarObject* CallBridge(PelmarObject* bridge, const char* name, void** args, int count)
{
    PelmarClass* iface = pelmar::RegisteredClass<IPlayerEditorConnectionNative>();
    PelmarMethod* slot = pelmar_class_get_method_from_name(iface, name, count);
    PelmarMethod* method = slot != nullptr ? pelmar_object_get_virtual_method(bridge, slot) : nullptr;
    if (method == nullptr)
        pelmar::Throw("MissingMethodException", name);
    PelmarObject* exception = nullptr;
    PelmarObject* result = pelmar_runtime_invoke(method, bridge, args, &exception);
    if (exception != nullptr)
        pelmar_raise_exception(exception);
    return result;
}

bool BoxedBool(PelmarObject* boxed)
{
    return boxed != nullptr && *static_cast<const uint8_t*>(pelmar_object_unbox(boxed)) != 0;
}

// Sets its event when a message arrives: the listener of BlockUntilRecvMsg.
struct BlockingReceiver
{
    static constexpr const char* kScriptName = "ZeltoEngine.Networking.PlayerConnection.PlayerConnection/BlockingReceiver";
    PelmarObject header;
    pelmar::PelmarManualResetEvent* m_Received;

    void Construct() { pelmar::StoreReference(&header, &m_Received, pelmar::ManualResetEventNew(false)); }
    void OnMessage(MessageEventArgs*) { pelmar::ManualResetEventSet(m_Received); }
};
} // namespace

// ---- Events -------------------------------------------------------------------

template<class A, const char* Name>
void ListenerEvent<A, Name>::Invoke(A argument)
{
    // Delegates never change once made: holding this list is the snapshot.
    pelmar::PelmarDelegate* calls = __atomic_load_n(reinterpret_cast<pelmar::PelmarDelegate* const*>(&m_Calls), __ATOMIC_ACQUIRE);
    if (calls == nullptr)
        return;
    if (calls->invocationList == nullptr)
        return pelmar::ActionRef<A>(calls).Invoke(argument);
    // Each single call through its typed view, so that callbacks of native
    // functions run as well as script methods.
    PelmarArray* list = calls->invocationList;
    const size_t count = list->length;
    auto* const* singles = reinterpret_cast<pelmar::PelmarDelegate* const*>(reinterpret_cast<char*>(list) + PELMAR_ARRAY_HEADER_SIZE);
    for (size_t i = 0; i < count; ++i)
        pelmar::ActionRef<A>(singles[i]).Invoke(argument);
}

template struct ListenerEvent<MessageEventArgs*, kMessageEventName>;
template struct ListenerEvent<int32_t, kConnectionChangeEventName>;

void MessageTypeSubscribers::Construct()
{
    subscriberCount = 0;
    pelmar::StoreReference(&header, &messageCallback, NewObject<MessageEvent>());
}

void MessageTypeSubscribers::SetMessageTypeId(PelmarGuid id)
{
    pelmar::StoreReference(&header, &m_messageTypeId, pelmar::NewString(pelmar::GuidToString(id)));
}

void PlayerEditorConnectionEvents::Construct()
{
    pelmar::StoreReference(&header, &messageTypeSubscribers, pelmar::ListRef<MessageTypeSubscribers*>::New().Get());
    pelmar::StoreReference(&header, &connectionEvent, NewObject<ConnectionChangeEvent>());
    pelmar::StoreReference(&header, &disconnectionEvent, NewObject<ConnectionChangeEvent>());
}

MessageTypeSubscribers* PlayerEditorConnectionEvents::Find(PelmarGuid messageId)
{
    for (MessageTypeSubscribers* record : messageTypeSubscribers.Elements().Span())
        if (record->GetMessageTypeId() == messageId)
            return record;
    return nullptr;
}

MessageEvent* PlayerEditorConnectionEvents::AddAndCreate(PelmarGuid messageId)
{
    MessageTypeSubscribers* record = Find(messageId);
    if (record == nullptr)
    {
        record = NewObject<MessageTypeSubscribers>();
        record->SetMessageTypeId(messageId);
        messageTypeSubscribers.Add(record);
    }
    ++record->subscriberCount;
    return record->messageCallback;
}

void PlayerEditorConnectionEvents::UnregisterManagedCallback(PelmarGuid messageId, pelmar::ActionRef<MessageEventArgs*> callback)
{
    MessageTypeSubscribers* record = Find(messageId);
    if (record == nullptr)
        return;
    --record->subscriberCount;
    record->messageCallback->RemoveListener(callback);
    if (record->subscriberCount <= 0)
        messageTypeSubscribers.Remove(record);
}

void PlayerEditorConnectionEvents::InvokeMessageIdSubscribers(PelmarGuid messageId, pelmar::ArrayRef<uint8_t> data, int32_t playerId)
{
    MessageTypeSubscribers* record = Find(messageId);
    if (record == nullptr)
    {
        std::string text = kNoSubscribers;
        text += pelmar::GuidToString(messageId);
        Debug::LogError(reinterpret_cast<PelmarObject*>(pelmar::NewString(text)));
        return;
    }
    auto* args = NewObject<MessageEventArgs>();
    args->playerId = playerId;
    pelmar::StoreReference(&args->header, &args->data, data.Get());
    record->messageCallback->Invoke(args);
}

// ---- The default bridge ---------------------------------------------------------

void PlayerConnectionInternal::BridgeSendMessage(PelmarGuid messageId, pelmar::ArrayRef<uint8_t> data, int32_t playerId)
{
    CheckNotEmpty(messageId, kEmptyId, PlayerConnection::kEmptyIdParameter);
    SendMessage(pelmar::NewString(pelmar::GuidToString(messageId)), data, playerId);
}

bool PlayerConnectionInternal::BridgeTrySendMessage(PelmarGuid messageId, pelmar::ArrayRef<uint8_t> data, int32_t playerId)
{
    CheckNotEmpty(messageId, kEmptyId, PlayerConnection::kEmptyIdParameter);
    return TrySendMessage(pelmar::NewString(pelmar::GuidToString(messageId)), data, playerId);
}

// ---- PlayerConnection -------------------------------------------------------------

void PlayerConnection::Construct()
{
    pelmar::StoreReference(&base.base.header, &m_PlayerEditorConnectionEvents, NewObject<PlayerEditorConnectionEvents>());
    pelmar::StoreReference(&base.base.header, &m_connectedPlayers, pelmar::ListRef<int32_t>::New().Get());
    m_IsInitilized = false;
}

PlayerConnection* PlayerConnection::GetInstance()
{
    Statics& statics = pelmar::Statics<PlayerConnection>();
    if (Object::CompareBaseObjects(statics.s_Instance != nullptr ? &statics.s_Instance->base.base : nullptr, nullptr))
    {
        ScriptableObject* made = ScriptableObject::CreateInstance(TypeRef::Of(pelmar::RegisteredClass<PlayerConnection>()));
        if (made == nullptr)
            pelmar::Throw("InvalidOperationException", "The player connection could not be created.");
        auto* instance = reinterpret_cast<PlayerConnection*>(made);
        // An engine that made the object without running its constructor
        // still gets a usable one.
        if (instance->m_PlayerEditorConnectionEvents == nullptr)
            instance->Construct();
        pelmar::StoreReference(nullptr, &statics.s_Instance, instance);
        made->base.SetHideFlags(static_cast<HideFlags>(61));
    }
    return statics.s_Instance;
}

PelmarObject* PlayerConnection::GetConnectionNativeApi()
{
    if (PelmarObject* installed = pelmar::Statics<PlayerConnection>().connectionNative)
        return installed;
    return &NewObject<PlayerConnectionInternal>()->header;
}

bool PlayerConnection::GetIsConnected()
{
    return BoxedBool(CallBridge(GetConnectionNativeApi(), "IsConnected", nullptr, 0));
}

void PlayerConnection::OnEnable()
{
    if (m_IsInitilized)
        return;
    m_IsInitilized = true;
    CallBridge(GetConnectionNativeApi(), "Initialize", nullptr, 0);
}

void PlayerConnection::Register(PelmarGuid messageId, pelmar::ActionRef<MessageEventArgs*> callback)
{
    CheckNotEmpty(messageId, kEmptyId, kEmptyIdParameter);
    if (m_PlayerEditorConnectionEvents->Find(messageId) == nullptr)
    {
        void* args[] = {&messageId};
        CallBridge(GetConnectionNativeApi(), "RegisterInternal", args, 1);
    }
    m_PlayerEditorConnectionEvents->AddAndCreate(messageId)->AddListener(callback);
}

void PlayerConnection::Unregister(PelmarGuid messageId, pelmar::ActionRef<MessageEventArgs*> callback)
{
    m_PlayerEditorConnectionEvents->UnregisterManagedCallback(messageId, callback);
    if (m_PlayerEditorConnectionEvents->Find(messageId) == nullptr)
    {
        void* args[] = {&messageId};
        CallBridge(GetConnectionNativeApi(), "UnregisterInternal", args, 1);
    }
}

void PlayerConnection::RegisterConnection(pelmar::ActionRef<int32_t> callback)
{
    // The peers connected already, in connection order, before later ones.
    for (int32_t i = 0; i < m_connectedPlayers.Count(); ++i)
        callback.Invoke(m_connectedPlayers[i]);
    m_PlayerEditorConnectionEvents->connectionEvent->AddListener(callback);
}

void PlayerConnection::RegisterDisconnection(pelmar::ActionRef<int32_t> callback)
{
    m_PlayerEditorConnectionEvents->disconnectionEvent->AddListener(callback);
}

void PlayerConnection::UnregisterConnection(pelmar::ActionRef<int32_t> callback)
{
    m_PlayerEditorConnectionEvents->connectionEvent->RemoveListener(callback);
}

void PlayerConnection::UnregisterDisconnection(pelmar::ActionRef<int32_t> callback)
{
    m_PlayerEditorConnectionEvents->disconnectionEvent->RemoveListener(callback);
}

void PlayerConnection::Send(PelmarGuid messageId, pelmar::ArrayRef<uint8_t> data, int32_t playerId)
{
    CheckNotEmpty(messageId, kEmptyId, kEmptyIdParameter);
    void* args[] = {&messageId, data.Get(), &playerId};
    CallBridge(GetConnectionNativeApi(), "SendMessage", args, 3);
}

bool PlayerConnection::TrySend(PelmarGuid messageId, pelmar::ArrayRef<uint8_t> data, int32_t playerId)
{
    CheckNotEmpty(messageId, kEmptyId, kEmptyIdParameter);
    void* args[] = {&messageId, data.Get(), &playerId};
    return BoxedBool(CallBridge(GetConnectionNativeApi(), "TrySendMessage", args, 3));
}

bool PlayerConnection::BlockUntilRecvMsg(PelmarGuid messageId, int32_t timeoutMs)
{
    auto* receiver = NewObject<BlockingReceiver>();
    PelmarMethod* onMessage = pelmar_class_get_method_from_name(pelmar::RegisteredClass<BlockingReceiver>(), "OnMessage", 1);
    const auto callback = pelmar::ActionRef<MessageEventArgs*>::Create(&receiver->header, onMessage);
    Register(messageId, callback);
    bool received = false;
    try
    {
        const pelmar::Stopwatch watch = pelmar::Stopwatch::StartNew();
        const int64_t timeoutTicks = static_cast<int64_t>(timeoutMs) * (pelmar::Stopwatch::kFrequency / 1000);
        for (;;)
        {
            if (watch.ElapsedTicks() >= timeoutTicks)
                break;
            CallBridge(GetConnectionNativeApi(), "Poll", nullptr, 0);
            const int64_t left = timeoutTicks - watch.ElapsedTicks();
            if (left <= 0)
                break;
            // Whole milliseconds, rounded up, and never under 2: a wait of
            // 1 ms may end at once, which would spin the last millisecond.
            const int64_t leftMs = (left + pelmar::Stopwatch::kFrequency / 1000 - 1) / (pelmar::Stopwatch::kFrequency / 1000);
            const int32_t slice = static_cast<int32_t>(std::clamp<int64_t>(leftMs, 2, kPollSliceMs));
            if (pelmar::ManualResetEventWaitOne(receiver->m_Received, slice))
            {
                received = true;
                break;
            }
        }
    }
    catch (const pelmar::ScriptException&)
    {
        Unregister(messageId, callback);
        throw;
    }
    Unregister(messageId, callback);
    return received;
}

void PlayerConnection::DisconnectAll()
{
    CallBridge(GetConnectionNativeApi(), "DisconnectAll", nullptr, 0);
}

void PlayerConnection::MessageCallbackInternal(IntPtr data, uint64_t size, uint64_t playerId, PelmarString* messageId)
{
    pelmar::ArrayRef<uint8_t> bytes;
    if (size != 0)
    {
        if (size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            pelmar::Throw("OverflowException", "Arithmetic operation resulted in an overflow.");
        if (data == IntPtr{})
            pelmar::ThrowArgument("ArgumentNullException", "Value cannot be null.", "data");
        bytes = pelmar::ArrayRef<uint8_t>::New(static_cast<size_t>(size));
        std::memcpy(bytes.MutableElements().data(), reinterpret_cast<const void*>(static_cast<intptr_t>(data)), static_cast<size_t>(size));
    }
    const PelmarGuid id = pelmar::GuidParse(messageId);
    GetInstance()->m_PlayerEditorConnectionEvents->InvokeMessageIdSubscribers(id, bytes, static_cast<int32_t>(playerId));
}

void PlayerConnection::ConnectedCallbackInternal(int32_t playerId)
{
    PlayerConnection* instance = GetInstance();
    instance->m_connectedPlayers.Add(playerId);
    instance->m_PlayerEditorConnectionEvents->connectionEvent->Invoke(playerId);
}

void PlayerConnection::DisconnectedCallback(int32_t playerId)
{
    PlayerConnection* instance = GetInstance();
    instance->m_connectedPlayers.Remove(playerId);
    instance->m_PlayerEditorConnectionEvents->disconnectionEvent->Invoke(playerId);
}

// ---- Registration -------------------------------------------------------------------

namespace
{
template<class E>
void RegisterListenerEvent(pelmar::Registration& registration)
{
    registration.Class<E>(PELMAR_TYPE_ATTR_PUBLIC)
        .Field(PELMAR_MEMBER(E, m_Calls), PELMAR_FIELD_ATTR_PRIVATE)
        .template Constructor<&E::Construct>()
        .template Method<&E::AddListener>("AddListener")
        .template Method<&E::RemoveListener>("RemoveListener")
        .template Method<&E::Invoke>("Invoke");
}
} // namespace

void RegisterPlayerConnection(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    constexpr uint32_t kEngineEntry = PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC;
    constexpr uint32_t kBridge = PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_VIRTUAL;
    registration.Class<MessageEventArgs>(PELMAR_TYPE_ATTR_PUBLIC)
        .Field(PELMAR_MEMBER(MessageEventArgs, playerId))
        .Field(PELMAR_MEMBER(MessageEventArgs, data))
        .Constructor<&MessageEventArgs::Construct>();
    RegisterListenerEvent<MessageEvent>(registration);
    RegisterListenerEvent<ConnectionChangeEvent>(registration);
    registration.Class<MessageTypeSubscribers>(PELMAR_TYPE_ATTR_PUBLIC)
        .Field(PELMAR_MEMBER(MessageTypeSubscribers, m_messageTypeId), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(MessageTypeSubscribers, subscriberCount))
        .Field(PELMAR_MEMBER(MessageTypeSubscribers, messageCallback))
        .Constructor<&MessageTypeSubscribers::Construct>()
        .Property<&MessageTypeSubscribers::GetMessageTypeId, &MessageTypeSubscribers::SetMessageTypeId>("MessageTypeId");
    registration.Class<PlayerEditorConnectionEvents>(PELMAR_TYPE_ATTR_PUBLIC)
        .Field(PELMAR_MEMBER(PlayerEditorConnectionEvents, messageTypeSubscribers))
        .Field(PELMAR_MEMBER(PlayerEditorConnectionEvents, connectionEvent))
        .Field(PELMAR_MEMBER(PlayerEditorConnectionEvents, disconnectionEvent))
        .Constructor<&PlayerEditorConnectionEvents::Construct>()
        .Method<&PlayerEditorConnectionEvents::AddAndCreate>("AddAndCreate")
        .Method<&PlayerEditorConnectionEvents::UnregisterManagedCallback>("UnregisterManagedCallback")
        .Method<&PlayerEditorConnectionEvents::InvokeMessageIdSubscribers>("InvokeMessageIdSubscribers");

    const uint32_t kSlot = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_ABSTRACT | PELMAR_METHOD_ATTR_NEW_SLOT;
    registration.Class<IPlayerEditorConnectionNative>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT)
        .AbstractMethod<void()>("Initialize", kSlot)
        .AbstractMethod<void()>("DisconnectAll", kSlot)
        .AbstractMethod<void(PelmarGuid, pelmar::ArrayRef<uint8_t>, int32_t)>("SendMessage", kSlot)
        .AbstractMethod<bool(PelmarGuid, pelmar::ArrayRef<uint8_t>, int32_t)>("TrySendMessage", kSlot)
        .AbstractMethod<void()>("Poll", kSlot)
        .AbstractMethod<void(PelmarGuid)>("RegisterInternal", kSlot)
        .AbstractMethod<void(PelmarGuid)>("UnregisterInternal", kSlot)
        .AbstractMethod<bool()>("IsConnected", kSlot);

#define ZELTO_BRIDGE_NAME(name) "ZeltoEngine.Networking.PlayerConnection.IPlayerEditorConnectionNative." name
    registration.Class<PlayerConnectionInternal>(PELMAR_TYPE_ATTR_SEALED)
        .Implements<IPlayerEditorConnectionNative>()
        .Constructor<&PlayerConnectionInternal::Construct>()
        .Method<&PlayerConnectionInternal::BridgeInitialize>(ZELTO_BRIDGE_NAME("Initialize"), kBridge)
        .Method<&PlayerConnectionInternal::BridgeDisconnectAll>(ZELTO_BRIDGE_NAME("DisconnectAll"), kBridge)
        .Method<&PlayerConnectionInternal::BridgeSendMessage>(ZELTO_BRIDGE_NAME("SendMessage"), kBridge)
        .Method<&PlayerConnectionInternal::BridgeTrySendMessage>(ZELTO_BRIDGE_NAME("TrySendMessage"), kBridge)
        .Method<&PlayerConnectionInternal::BridgePoll>(ZELTO_BRIDGE_NAME("Poll"), kBridge)
        .Method<&PlayerConnectionInternal::BridgeRegisterInternal>(ZELTO_BRIDGE_NAME("RegisterInternal"), kBridge)
        .Method<&PlayerConnectionInternal::BridgeUnregisterInternal>(ZELTO_BRIDGE_NAME("UnregisterInternal"), kBridge)
        .Method<&PlayerConnectionInternal::BridgeIsConnected>(ZELTO_BRIDGE_NAME("IsConnected"), kBridge)
        .Method<&PlayerConnectionInternal::IsConnected>("IsConnected", kStatic)
        .Method<&PlayerConnectionInternal::TrySendMessage>("TrySendMessage", kStatic)
        .Method<&PlayerConnectionInternal::SendMessage>("SendMessage", kStatic)
        .Method<&PlayerConnectionInternal::Initialize>("Initialize", kStatic)
        .Method<&PlayerConnectionInternal::PollInternal>("PollInternal", kStatic)
        .Method<&PlayerConnectionInternal::DisconnectAll>("DisconnectAll", kStatic)
        .Method<&PlayerConnectionInternal::RegisterInternal>("RegisterInternal", kStatic)
        .Method<&PlayerConnectionInternal::UnregisterInternal>("UnregisterInternal", kStatic);
#undef ZELTO_BRIDGE_NAME

    registration.Class<PlayerConnection>(PELMAR_TYPE_ATTR_PUBLIC)
        .Field(PELMAR_MEMBER(PlayerConnection, m_PlayerEditorConnectionEvents), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(PlayerConnection, m_connectedPlayers), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(PlayerConnection, m_IsInitilized), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(PlayerConnection, connectionNative), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(PlayerConnection, s_Instance), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&PlayerConnection::Construct>()
        .Property<&PlayerConnection::GetInstance>("instance", kStatic)
        .Property<&PlayerConnection::GetIsConnected>("isConnected")
        .Method<&PlayerConnection::OnEnable>("OnEnable", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&PlayerConnection::Register>("Register")
        .Method<&PlayerConnection::Unregister>("Unregister")
        .Method<&PlayerConnection::RegisterConnection>("RegisterConnection")
        .Method<&PlayerConnection::RegisterDisconnection>("RegisterDisconnection")
        .Method<&PlayerConnection::UnregisterConnection>("UnregisterConnection")
        .Method<&PlayerConnection::UnregisterDisconnection>("UnregisterDisconnection")
        .Method<&PlayerConnection::Send>("Send")
        .Method<&PlayerConnection::TrySend>("TrySend")
        .Method<&PlayerConnection::BlockUntilRecvMsg>("BlockUntilRecvMsg")
        .Method<&PlayerConnection::DisconnectAll>("DisconnectAll")
        .Method<&PlayerConnection::MessageCallbackInternal>("MessageCallbackInternal", kEngineEntry, {RequiredByNativeCodeUse(false, false)})
        .Method<&PlayerConnection::ConnectedCallbackInternal>("ConnectedCallbackInternal", kEngineEntry, {RequiredByNativeCodeUse(false, false)})
        .Method<&PlayerConnection::DisconnectedCallback>("DisconnectedCallback", kEngineEntry, {RequiredByNativeCodeUse(false, false)});
    registration.Class<BlockingReceiver>(PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(BlockingReceiver, m_Received), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&BlockingReceiver::Construct>()
        .Method<&BlockingReceiver::OnMessage>("OnMessage");
}
} // namespace ZeltoEngine
