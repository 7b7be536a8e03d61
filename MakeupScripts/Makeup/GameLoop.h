#pragma once
// GameLoop: moves each camera frame through the makeup logic. Start makes
// the effect controller (through a factory, so the component decides what
// it is bound to), gives the camera-view material its shader and points
// the tracker at its configuration file. Once the host has sent the
// address of its frame provider, every Update takes one tracking snapshot
// and hands the image it was computed on, with its size, to the screen
// filler and the head of the filter graph; so everything composited in a
// frame matches the feature points of that frame.
//
// Ownership: the game loop owns the controller it made; the tracker port,
// the filter graph port and the scene ports outlive it. Main thread only.
#include "MakeupScripts/Makeup/EffectController.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::makeup
{
// One camera image of a tracking snapshot: plane 0's size and an opaque
// handle of the image for the filter graph; and, when the tracker could
// read them, plane 0's pixels (borrowed: valid as long as the snapshot's
// image, through the next UpdateData), their byte count, bytes per pixel
// and the predefined format code the image has (0: none of them). A planar
// image (Y/U/V or Y/UV) also carries its further planes, borrowed alike.
struct TrackedPlane
{
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* pixels = nullptr;
    size_t size = 0;
    int32_t bytesPerPixel = 0;
};

struct TrackedFrame
{
    int32_t width = 0;
    int32_t height = 0;
    uint64_t image = 0;
    const uint8_t* pixels = nullptr;
    size_t size = 0;
    int32_t bytesPerPixel = 0;
    int32_t format = 0;
    TrackedPlane planes[2] = {}; // planes 1 and 2, when the format has them
};

class TrackerPort
{
public:
    virtual ~TrackerPort() = default;
    virtual void SetConfigFile(std::string_view path) = 0;
    // Replaces the face tracker by one subscribed to the provider at `address`.
    virtual void SetFrameProvider(int64_t address) = 0;
    // Fetches the latest snapshot; its image, or nullopt when there is none.
    virtual std::optional<TrackedFrame> UpdateData() = 0;
    // Whether the last UpdateData found the face tracked; a port that
    // cannot tell answers yes, so the effects stay in the picture.
    virtual bool IsFaceTracked() const { return true; }
};

class FrameSinkPort
{
public:
    virtual ~FrameSinkPort() = default;
    virtual void SetScreenSizes(int32_t imageWidth, int32_t imageHeight, int32_t texWidth, int32_t texHeight) = 0;
    virtual void SetInputImage(const TrackedFrame& frame) = 0;
    virtual void SetCameraViewShader(std::string_view shaderName) = 0;
};

// Parses the host's provider address: optional surrounding white space,
// an optional sign, decimal digits, within signed 64 bits. nullopt (with
// a reason) for anything else.
std::optional<int64_t> ParseProviderAddress(std::string_view text, std::string* error);

// The tracker configuration path by player platform value; nullopt for
// the platform on which the tracker is not supported (17).
std::optional<std::string> ConfigFilePath(int32_t platform, std::string_view dataPath,
                                          std::string_view persistentDataPath, std::string_view streamingAssetsPath);

class GameLoop
{
public:
    static constexpr std::string_view kCameraViewShader = "Tavrin/CameraView";
    static constexpr int32_t kOpenGLCoreDevice = 17;

    using ControllerFactory = std::function<std::unique_ptr<EffectController>()>;
    using Log = std::function<void(std::string_view)>;

    GameLoop(TrackerPort* tracker, FrameSinkPort& sink, Log log);

    // False when the tracker configuration could not be set (no tracker or
    // no path on this platform); the controller exists either way.
    bool Start(const ControllerFactory& makeController, std::optional<std::string> configPath, int32_t deviceType);
    // False (nothing stored) for a text that is not an address.
    bool SetFrameProviderPointer(std::string_view text);
    void Update();

    EffectController* Controller() const { return m_Controller.get(); }
    bool Connected() const { return m_ProviderAddress.has_value(); }

private:
    void OnFrameInternal(const TrackedFrame& frame);

    TrackerPort* m_Tracker;
    FrameSinkPort& m_Sink;
    Log m_Log;
    std::unique_ptr<EffectController> m_Controller;
    std::optional<int64_t> m_ProviderAddress;
    bool m_TrackerBound = false;
};
} // namespace tavrin::makeup
