#pragma once
// The host message queue: the host asks for a method, given by name, to be
// called with a text argument on the game object at a path.
//
// ZeltoSendMessage may be called from any thread at any time: it builds the
// record outside the lock and only appends it under the queue's mutex. Once
// a frame the main thread delivers what was queued (ProcessSendMessages): it
// takes the whole queue under the mutex and delivers without holding it, so
// a sender never waits on script code and script code that sends (even to
// itself) never re-enters a running pass; such a message is delivered in the
// next pass. Messages of one thread keep their order; messages of different
// threads are delivered in the order they took the lock.
//
// Delivery finds the active game object by path ("a/b/c"; a leading "/"
// requires the first name to be a root) and hands the message to the script
// back end's message send, which calls the method on every script component
// of the object that has one. A missing object or a method no component has
// prints one console line and drops the message; nothing reaches the sender.
// A method the engine itself calls (lifecycle methods such as Awake, Start,
// Update, OnDestroy, and the engine's messages to scripts) is never called
// by a host message: such a message is logged as an error naming the method
// and the object, and dropped. Script code calling methods by name is not
// affected.
//
// The frame provider's address travels through this queue as decimal text
// ("SetFrameProviderPointer"): such a message is delivered only when the text
// names a live frame provider (FaceBridge/FrameProvider/FrameProviderRegistry.h), else it is dropped
// with an error.
//
// Ownership: the queue owns copies of everything it was given.
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class GameObject;

// An owned NUL-terminated text; an empty text has no buffer.
class SimpleString
{
public:
    SimpleString() = default;
    explicit SimpleString(const char* text);
    SimpleString(const char* text, uint32_t length);
    SimpleString(const SimpleString& other) : SimpleString(other.c_str(), other.m_Length) {}
    SimpleString& operator=(const SimpleString& other);
    ~SimpleString();

    uint32_t length() const { return m_Length; }
    // Never null: a missing buffer reads as the empty text.
    const char* c_str() const { return m_Buffer != nullptr ? m_Buffer : ""; }

private:
    uint32_t m_Length = 0;
    char* m_Buffer = nullptr;
};

// A tagged value; only the string kind is produced by the host entry.
class VariantValue
{
public:
    enum Type : int32_t
    {
        kNone = 0,
        kNull = 1,
        kInt = 2,
        kFloat = 3,
        kString = 4,
        kArray = 5,
    };

    VariantValue() = default;
    VariantValue(const VariantValue& other) { CopyFrom(other); }
    VariantValue& operator=(const VariantValue& other);
    ~VariantValue() { ClearArray(); }

    Type GetType() const { return m_Type; }
    int32_t GetInt() const { return m_IntValue; }
    float GetFloat() const { return m_FloatValue; }
    const SimpleString& GetString() const { return m_StringValue; }
    int32_t GetArraySize() const { return m_ArrayCount; }
    const VariantValue& GetArrayElement(int32_t index) const { return m_ArrayValue[index]; }

    void SetInt(int32_t value);
    void SetFloat(float value);
    void SetString(const char* text);
    // A string value with the int and float fields at -1, as the host entry
    // builds it.
    static VariantValue HostString(const char* text);
    // An array of `count` elements of kind kNull; a negative count is 0.
    void SetArray(int32_t count);
    VariantValue& ArrayElement(int32_t index) { return m_ArrayValue[index]; }

private:
    void CopyFrom(const VariantValue& other);
    void ClearArray();

    Type m_Type = kNone;
    int32_t m_IntValue = 0;
    float m_FloatValue = 0.0f;
    SimpleString m_StringValue;
    int32_t m_ArrayCount = 0;
    VariantValue* m_ArrayValue = nullptr;
};

struct WebMessage
{
    SimpleString objectPath;
    SimpleString methodName;
    VariantValue value;
};

// The script back end's message send: calls `methodName` with `argument` on
// every script component of `target` whose script object exists and whose
// class has a method of that name, in component order, stopping when a call
// destroys the game object; returns whether at least one had the method.
// Installed by the script back end when it starts; without one no message
// finds a receiver.
typedef bool ScriptMessageSendFunction(GameObject& target, const char* methodName, const VariantValue& argument);

class WebScripting
{
public:
    // The queue, created on first use (safe when two threads race to it) and
    // kept for the rest of the process.
    static WebScripting& Get();
    static WebScripting& Create() { return Get(); }

    // Appends copies of `count` messages in order. Any thread.
    void AddSendMessages(int count, const WebMessage* messages);
    // Delivers every message queued before the call. Main thread; a call from
    // inside a delivery does nothing.
    void ProcessSendMessages();

    // Main thread; null uninstalls. Returns the previous function.
    static ScriptMessageSendFunction* SetScriptMessageSend(ScriptMessageSendFunction* send);

    // The active game object at `path`, or null.
    static GameObject* FindActiveGameObjectByPath(const char* path);

    size_t GetQueuedCountForTesting();

private:
    WebScripting();
    void Deliver(const WebMessage& message);

    Mutex m_Mutex;
    // Guarded by m_Mutex.
    dynamic_array<WebMessage*> m_SendMessages;
    // The taken queue being delivered; main thread only.
    dynamic_array<WebMessage*> m_Delivering;
    bool m_IsDelivering = false;
};

// Queues `message` for the method `methodName` of the game object at
// `objectPath`; null texts are taken as empty. Any thread; never fails.
extern "C" __attribute__((visibility("default"))) void ZeltoSendMessage(const char* objectPath, const char* methodName,
                                                                         const char* message);
