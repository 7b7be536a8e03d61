#pragma once
// Lets an XR provider choose the audio output and input drivers the engine
// plays and records on, by a 16-byte driver id. The choice is kept and
// handed to the audio interface whenever the audio configuration changes.
// Without an audio interface (this library registers none) every call
// answers false; a null id asks for the default driver again and, without
// an audio interface, keeps the stored choice.
//
// Providers reach it through a table of two functions registered under
// {0x62A4EC89E8D54F6B, 0x92AE9E5C46BC6E55} when the object is built.
// Ownership: one instance, a runtime static (order 0).
// Threads: main thread; no lock.
#include <cstdint>

struct IZeltoXRAudio
{
    bool (*SetOutput)(const void* driverId);
    bool (*SetInput)(const void* driverId);
};
constexpr uint64_t kZeltoXRAudioInterfaceHigh = 0x62A4EC89E8D54F6BULL;
constexpr uint64_t kZeltoXRAudioInterfaceLow = 0x92AE9E5C46BC6E55ULL;

class XRAudio
{
public:
    XRAudio();
    ~XRAudio();
    XRAudio(const XRAudio&) = delete;
    XRAudio& operator=(const XRAudio&) = delete;

    static XRAudio* GetIfInitialized();

    bool SetOutput(const void* driverId);
    bool SetInput(const void* driverId);
    // Hands the stored drivers to the audio interface; false without one.
    bool AudioConfigurationChanged();

    bool hasOutputDriver = false;
    bool hasInputDriver = false;
    uint8_t outputDriverId[16] = {};
    uint8_t inputDriverId[16] = {};
};
