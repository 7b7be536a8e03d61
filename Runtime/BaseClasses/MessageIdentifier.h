#pragma once
// One engine message: its name, options and parameter type. Declared as
// static objects by the code that sends or handles the message; the message
// registry collects them at start-up.
#include <cstdint>

class MessageIdentifier
{
public:
    enum Options
    {
        kNoOptions = 0,
        kSendToScripts = 1 << 0,
        kDontSendToDisabled = 1 << 2,
        kUseNotificationManager = 1 << 3,
    };

    MessageIdentifier(const char* name, int options, const char* parameterType = nullptr, const char* scriptMethodName = nullptr);
    ~MessageIdentifier();
    MessageIdentifier(const MessageIdentifier&) = delete;
    MessageIdentifier& operator=(const MessageIdentifier&) = delete;

    const char* GetName() const { return m_Name; }
    int GetOptions() const { return m_Options; }
    const char* GetParameterType() const { return m_ParameterType; }
    const char* GetScriptMethodName() const { return m_ScriptMethodName ? m_ScriptMethodName : m_Name; }

    // The messages constructed so far, newest first.
    static MessageIdentifier* GetFirstRegistered();
    MessageIdentifier* GetNextRegistered() const { return m_Next; }
    static const MessageIdentifier* Find(const char* name);

private:
    const char* m_Name;
    int m_Options;
    const char* m_ParameterType;
    const char* m_ScriptMethodName;
    MessageIdentifier* m_Next;
};
