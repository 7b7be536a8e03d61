#pragma once
// The process-wide state of the device-based input system: the event queue,
// the device registrations and the polling thread. Created at runtime start
// (or on first use) and destroyed at runtime clean-up; its destruction stops
// the polling thread first.
//
// The free functions below are the system's entry points; each works on the
// process-wide state. Tests may build an InputSystemState of their own and
// call its members.
//
// Threads: ReportNewInputDevice, ReportInputDeviceRemoved,
// ReportInputDeviceConfigurationChanged and the queueing functions from any
// thread; InitializeNewInputSystem, ShutdownNewInputSystem and draining on the
// main thread.
#include "Modules/Input/InputDeviceRegistration.h"
#include "Modules/Input/InputEventQueue.h"
#include "Runtime/Threads/Thread.h"

#include <atomic>

class InputSystemState
{
public:
    explicit InputSystemState(MemLabelId label = kMemInput);
    ~InputSystemState();
    InputSystemState(const InputSystemState&) = delete;
    InputSystemState& operator=(const InputSystemState&) = delete;

    int ReportNewDevice(const InputDeviceInfo& info);
    int ReportNewDevice(const InputDeviceDescriptor& descriptor, InputDeviceCallbacks* callbacks);
    // Ids below 1 or never handed out are ignored; a negative time is now.
    void ReportDeviceRemoved(int deviceId, double time);
    void ReportDeviceConfigurationChanged(int deviceId, double time);

    // Prints "New input system (experimental) initialized" and clears the
    // shutdown flag.
    void Initialize();
    // Sets the shutdown flag and stops the polling thread if it runs.
    void Shutdown();
    // Starts the polling thread unless it already runs.
    void StartPollingThread();
    bool IsPollingThreadRunning() const { return m_NeedPoll.load(std::memory_order_acquire) != 0; }

    InputEventState events;
    InputDeviceRegistrationState registration;

private:
    static void* PollingLoop(void* userData);
    void QueueDeviceEvent(uint32_t type, int deviceId, double time);

    Thread m_PollingThread;
    // 1 from the start of a polling thread until its loop ends.
    std::atomic<uint64_t> m_NeedPoll{0};
};

// Polls per second of the polling thread.
extern float g_AsynchronousInputPollingFrequency;

InputSystemState& GetInputSystemState();
// Null when the state was not created (or already destroyed).
InputSystemState* GetInputSystemStatePtr();

int ReportNewInputDevice(const InputDeviceInfo& info);
int ReportNewInputDevice(const InputDeviceDescriptor& descriptor, InputDeviceCallbacks* callbacks);
void ReportInputDeviceRemoved(int deviceId, double time);
void ReportInputDeviceConfigurationChanged(int deviceId, double time);
void InitializeNewInputSystem();
void ShutdownNewInputSystem();
void InputStartPollingThread();
// Hands every queued event of the process-wide queue to `visit` and empties
// it (the reader's once-per-frame step). Main thread only.
size_t DrainInputEvents(InputEventState::EventVisitor* visit, void* userData);
