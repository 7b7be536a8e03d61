#include "Modules/Input/InputSystemState.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Platform/Dodozar.h"
#include "Runtime/Threads/CurrentThread.h"

float g_AsynchronousInputPollingFrequency = 60.0f;

namespace
{
    RuntimeStatic<InputSystemState> s_InputSystemState(kMemInput, kDefaultMemoryAlignment, "Input", "InputSystemState");
}

InputSystemState::InputSystemState(MemLabelId label) : events(label), registration(label)
{
}

InputSystemState::~InputSystemState()
{
    Shutdown();
}

int InputSystemState::ReportNewDevice(const InputDeviceInfo& info)
{
    bool shouldPoll = false;
    const int id = registration.Register(info, &shouldPoll);
    if (shouldPoll)
        StartPollingThread();
    return id;
}

int InputSystemState::ReportNewDevice(const InputDeviceDescriptor& descriptor, InputDeviceCallbacks* callbacks)
{
    InputDeviceInfo info;
    info.descriptorJson = descriptor.ToJson();
    info.callbacks = callbacks;
    return ReportNewDevice(info);
}

void InputSystemState::QueueDeviceEvent(uint32_t type, int deviceId, double time)
{
    InputEventData event;
    event.Init(type, uint16_t(sizeof(event)), uint16_t(deviceId), time < 0.0 ? GetInputEventTimeNow() : time);
    events.QueueEvent(event);
}

void InputSystemState::ReportDeviceRemoved(int deviceId, double time)
{
    if (!registration.IsKnownId(deviceId))
        return;
    QueueDeviceEvent(kInputEventDeviceRemoved, deviceId, time);
    registration.RemoveCallbacks(deviceId);
}

void InputSystemState::ReportDeviceConfigurationChanged(int deviceId, double time)
{
    if (!registration.IsKnownId(deviceId))
        return;
    QueueDeviceEvent(kInputEventDeviceConfigChanged, deviceId, time);
}

void InputSystemState::Initialize()
{
    printf_console("New input system (experimental) initialized\n");
    events.SetShutdown(false);
}

void InputSystemState::Shutdown()
{
    events.SetShutdown(true);
    m_PollingThread.WaitForExit(true);
}

void InputSystemState::StartPollingThread()
{
    uint64_t expected = 0;
    if (!m_NeedPoll.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
        return;
    // A loop that ended on its own still needs joining before the next run.
    m_PollingThread.WaitForExit(false);
    m_PollingThread.SetName("InputPolling");
    if (!m_PollingThread.Run(&PollingLoop, this))
        m_NeedPoll.store(0, std::memory_order_release);
}

void* InputSystemState::PollingLoop(void* userData)
{
    InputSystemState& state = *static_cast<InputSystemState*>(userData);
    while (!state.m_PollingThread.IsQuitSignaled())
    {
        const double start = Dodozar_Timer_GetTimeSinceStartupInSeconds();
        state.registration.PollDevices();
        const double remaining = 1.0 / double(g_AsynchronousInputPollingFrequency) - (Dodozar_Timer_GetTimeSinceStartupInSeconds() - start);
        if (remaining > 0.0)
            CurrentThread::SleepForSeconds(remaining);
    }
    state.m_NeedPoll.store(0, std::memory_order_release);
    return nullptr;
}

InputSystemState& GetInputSystemState()
{
    return *s_InputSystemState.EnsureInitialized();
}

InputSystemState* GetInputSystemStatePtr()
{
    return s_InputSystemState.GetIfInitialized();
}

int ReportNewInputDevice(const InputDeviceInfo& info)
{
    return GetInputSystemState().ReportNewDevice(info);
}

int ReportNewInputDevice(const InputDeviceDescriptor& descriptor, InputDeviceCallbacks* callbacks)
{
    return GetInputSystemState().ReportNewDevice(descriptor, callbacks);
}

void ReportInputDeviceRemoved(int deviceId, double time)
{
    GetInputSystemState().ReportDeviceRemoved(deviceId, time);
}

void ReportInputDeviceConfigurationChanged(int deviceId, double time)
{
    GetInputSystemState().ReportDeviceConfigurationChanged(deviceId, time);
}

void InitializeNewInputSystem()
{
    GetInputSystemState().Initialize();
}

void ShutdownNewInputSystem()
{
    GetInputSystemState().Shutdown();
}

void InputStartPollingThread()
{
    GetInputSystemState().StartPollingThread();
}

size_t DrainInputEvents(InputEventState::EventVisitor* visit, void* userData)
{
    return GetInputSystemState().events.DrainEvents(visit, userData);
}
