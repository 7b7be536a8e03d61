// The player connection's script side: scripts register callbacks for
// message ids (GUIDs), send byte messages under such ids and hear about
// peers that connect and disconnect. PlayerConnection is the singleton API
// (a scriptable object); PlayerEditorConnectionEvents keeps one subscriber
// record per id and the two connection events; the native bridge is
// IPlayerEditorConnectionNative, by default PlayerConnectionInternal, whose
// internal calls the engine answers as a stub (no peer, nothing sent).
// A test or a transport installs its own bridge in connectionNative.
//
// Bookkeeping: the engine hears of an id (RegisterInternal) on its first
// registration only, and of its end (UnregisterInternal) when the last
// registration of it is gone; the count counts calls, not callbacks.
// Messages for an id nobody listens to are logged as errors and dropped.
//
// Threads: the main thread. Messages arrive through MessageCallbackInternal
// while the bridge's Poll runs, or from a transport thread; BlockUntilRecvMsg
// polls and then sleeps on an event until a message arrives or its time-out
// passes, instead of spinning the thread.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include "Platform/Pelmar/ScriptStream.h"

namespace ZeltoEngine
{
using pelmar::PelmarGuid;

// One received message: the sender's player id and the body (null for an
// empty message). The same object goes to every listener of the id.
struct MessageEventArgs
{
    static constexpr const char* kScriptName = "ZeltoEngine.Networking.PlayerConnection.MessageEventArgs";
    PelmarObject header;
    int32_t playerId;
    pelmar::ArrayRef<uint8_t> data;

    void Construct() {}
};

// An ordered list of listeners of one argument, each called in the order
// added; a firing calls the listeners there were when it started, and a
// listener's exception ends the firing.
template<class A, const char* Name>
struct ListenerEvent
{
    static constexpr const char* kScriptName = Name;
    PelmarObject header;
    pelmar::ActionRef<A> m_Calls;

    void Construct() {}
    void AddListener(pelmar::ActionRef<A> call) { pelmar::EventAdd(&header, &m_Calls, call); }
    void RemoveListener(pelmar::ActionRef<A> call) { pelmar::EventRemove(&header, &m_Calls, call); }
    void Invoke(A argument);
};

inline constexpr char kMessageEventName[] = "ZeltoEngine.Networking.PlayerConnection.PlayerEditorConnectionEvents/MessageEvent";
inline constexpr char kConnectionChangeEventName[] =
    "ZeltoEngine.Networking.PlayerConnection.PlayerEditorConnectionEvents/ConnectionChangeEvent";
using MessageEvent = ListenerEvent<MessageEventArgs*, kMessageEventName>;
using ConnectionChangeEvent = ListenerEvent<int32_t, kConnectionChangeEventName>;

// The subscribers of one message id.
struct MessageTypeSubscribers
{
    static constexpr const char* kScriptName = "ZeltoEngine.Networking.PlayerConnection.PlayerEditorConnectionEvents/MessageTypeSubscribers";
    PelmarObject header;
    PelmarString* m_messageTypeId; // the id's default text form
    int32_t subscriberCount;
    MessageEvent* messageCallback;

    void Construct();
    PelmarGuid GetMessageTypeId() { return pelmar::GuidParse(m_messageTypeId); }
    void SetMessageTypeId(PelmarGuid id);
};

struct PlayerEditorConnectionEvents
{
    static constexpr const char* kScriptName = "ZeltoEngine.Networking.PlayerConnection.PlayerEditorConnectionEvents";
    PelmarObject header;
    pelmar::ListRef<MessageTypeSubscribers*> messageTypeSubscribers;
    ConnectionChangeEvent* connectionEvent;
    ConnectionChangeEvent* disconnectionEvent;

    static constexpr const char* kNoSubscribers = "No actions found for messageId: ";

    void Construct();
    // The id's record (made on first use), counted once more; its event.
    MessageEvent* AddAndCreate(PelmarGuid messageId);
    void UnregisterManagedCallback(PelmarGuid messageId, pelmar::ActionRef<MessageEventArgs*> callback);
    void InvokeMessageIdSubscribers(PelmarGuid messageId, pelmar::ArrayRef<uint8_t> data, int32_t playerId);
    // The record of the id, or null.
    MessageTypeSubscribers* Find(PelmarGuid messageId);
};

// The native bridge, in slot order.
struct IPlayerEditorConnectionNative
{
    static constexpr const char* kScriptName = "ZeltoEngine.Networking.PlayerConnection.IPlayerEditorConnectionNative";
    PelmarObject header;
};

// The default bridge: forwards to the engine's internal calls, the id as
// its default text form.
struct PlayerConnectionInternal
{
    static constexpr const char* kScriptName = "ZeltoEngine.PlayerConnectionInternal";
    PelmarObject header;

    static constexpr const char* kEmptyId = "Cant send message when messageId is empty";

    void Construct() {}

    // The bridge operations (explicit implementations of the interface).
    void BridgeInitialize() { Initialize(); }
    void BridgeDisconnectAll() { DisconnectAll(); }
    void BridgeSendMessage(PelmarGuid messageId, pelmar::ArrayRef<uint8_t> data, int32_t playerId);
    bool BridgeTrySendMessage(PelmarGuid messageId, pelmar::ArrayRef<uint8_t> data, int32_t playerId);
    void BridgePoll() { PollInternal(); }
    void BridgeRegisterInternal(PelmarGuid messageId) { RegisterInternal(pelmar::NewString(pelmar::GuidToString(messageId))); }
    void BridgeUnregisterInternal(PelmarGuid messageId) { UnregisterInternal(pelmar::NewString(pelmar::GuidToString(messageId))); }
    bool BridgeIsConnected() { return IsConnected(); }

    // The internal calls.
    static bool IsConnected()
    {
        static pelmar::InternalCall<uint8_t()> s_Call("ZeltoEngine.PlayerConnectionInternal::IsConnected()");
        return s_Call() != 0;
    }
    static bool TrySendMessage(PelmarString* messageId, pelmar::ArrayRef<uint8_t> data, int32_t playerId)
    {
        static pelmar::InternalCall<uint8_t(PelmarString*, PelmarArray*, int32_t)> s_Call(
            "ZeltoEngine.PlayerConnectionInternal::TrySendMessage(System.String,System.Byte[],System.Int32)");
        return s_Call(messageId, data.Get(), playerId) != 0;
    }
    static void SendMessage(PelmarString* messageId, pelmar::ArrayRef<uint8_t> data, int32_t playerId)
    {
        static pelmar::InternalCall<void(PelmarString*, PelmarArray*, int32_t)> s_Call(
            "ZeltoEngine.PlayerConnectionInternal::SendMessage(System.String,System.Byte[],System.Int32)");
        s_Call(messageId, data.Get(), playerId);
    }
    static void Initialize()
    {
        static pelmar::InternalCall<void()> s_Call("ZeltoEngine.PlayerConnectionInternal::Initialize()");
        s_Call();
    }
    static void PollInternal()
    {
        static pelmar::InternalCall<void()> s_Call("ZeltoEngine.PlayerConnectionInternal::PollInternal()");
        s_Call();
    }
    static void DisconnectAll()
    {
        static pelmar::InternalCall<void()> s_Call("ZeltoEngine.PlayerConnectionInternal::DisconnectAll()");
        s_Call();
    }
    static void RegisterInternal(PelmarString* messageId)
    {
        static pelmar::InternalCall<void(PelmarString*)> s_Call("ZeltoEngine.PlayerConnectionInternal::RegisterInternal(System.String)");
        s_Call(messageId);
    }
    static void UnregisterInternal(PelmarString* messageId)
    {
        static pelmar::InternalCall<void(PelmarString*)> s_Call("ZeltoEngine.PlayerConnectionInternal::UnregisterInternal(System.String)");
        s_Call(messageId);
    }
};

struct PlayerConnection
{
    static constexpr const char* kScriptName = "ZeltoEngine.Networking.PlayerConnection.PlayerConnection";
    using Parent = ScriptableObject;
    ScriptableObject base;
    PlayerEditorConnectionEvents* m_PlayerEditorConnectionEvents;
    pelmar::ListRef<int32_t> m_connectedPlayers;
    bool m_IsInitilized;
    struct Statics
    {
        PelmarObject* connectionNative; // an IPlayerEditorConnectionNative, or null
        PlayerConnection* s_Instance;
    };

    static constexpr const char* kEmptyId = "Cant be Guid.Empty";
    static constexpr const char* kEmptyIdParameter = "messageId";

    void Construct();
    static PlayerConnection* GetInstance();
    bool GetIsConnected();
    void OnEnable();
    void Register(PelmarGuid messageId, pelmar::ActionRef<MessageEventArgs*> callback);
    void Unregister(PelmarGuid messageId, pelmar::ActionRef<MessageEventArgs*> callback);
    void RegisterConnection(pelmar::ActionRef<int32_t> callback);
    void RegisterDisconnection(pelmar::ActionRef<int32_t> callback);
    void UnregisterConnection(pelmar::ActionRef<int32_t> callback);
    void UnregisterDisconnection(pelmar::ActionRef<int32_t> callback);
    void Send(PelmarGuid messageId, pelmar::ArrayRef<uint8_t> data, int32_t playerId);
    bool TrySend(PelmarGuid messageId, pelmar::ArrayRef<uint8_t> data, int32_t playerId);
    // Registers for the id, then polls and waits (on an event, not by
    // spinning) until a message for it arrives or timeoutMs passed; the
    // registration is gone again when it returns. True when one arrived.
    bool BlockUntilRecvMsg(PelmarGuid messageId, int32_t timeoutMs);
    void DisconnectAll();

    // The engine's entry points from its native connection.
    static void MessageCallbackInternal(IntPtr data, uint64_t size, uint64_t playerId, PelmarString* messageId);
    static void ConnectedCallbackInternal(int32_t playerId);
    static void DisconnectedCallback(int32_t playerId);

    // The bridge each operation goes through: the installed one, else a
    // fresh PlayerConnectionInternal.
    static PelmarObject* GetConnectionNativeApi();
};

void RegisterPlayerConnection(pelmar::Registration& registration);
} // namespace ZeltoEngine
