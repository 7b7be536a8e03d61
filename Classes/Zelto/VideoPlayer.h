#pragma once
// The host layer's two video players over the media layer
// (Platform/AVFoundation): VideoPlayer prepares an asset from a URL,
// reports readiness, end and errors to its delegate, and plays into a view
// or to a texture (decoding the first video track frame by frame and
// sampling each due frame into a texture); AVKitVideoPlayback is the
// full-screen movie player behind ZeltoPlayFullScreenVideo, which pauses
// the engine while the movie plays and resumes it when the movie ends,
// fails or is dismissed.
//
// Paths: a text with "://" is a URL and must be file, http or https; any
// other text names a file under the data bundle folder ("Data/Raw/<text>",
// or the text itself when it starts with "/"). Paths are normalised and a
// ".." segment is refused, so no text reaches outside the data bundle.
// Seeking keeps fractions of a second. The audio-route restart of a paused
// player happens once per route change, so pause keeps working after it.
//
// Ownership: a player holds its delegate strongly (the full-screen playback
// is its player's delegate: the playback breaks that cycle in finish).
// Threads: main thread only.
#include "Platform/AVFoundation/MediaPlayback.h"
#include "Platform/UIKit/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <string>

// In namespace zelto: the engine has video-player names of its own.
namespace zelto
{
class VideoPlayerDelegate
{
public:
    virtual ~VideoPlayerDelegate() = default;
    virtual void onPlayerReady() {}
    virtual void onPlayerDidFinishPlayingVideo() {}
    // Null when the failure has no error record.
    virtual void onPlayerError(const avf::Error*) {}
};

class VideoPlayerView : public uikit::View
{
public:
    using uikit::View::View;
    ~VideoPlayerView() override { player = nullptr; }
    std::shared_ptr<avf::Player> player;
};

// Turns a decoded frame into a texture: the video-sampling record of the
// texture cache by default; tests put a recorder in its place.
class VideoFrameSampler
{
public:
    virtual ~VideoFrameSampler() = default;
    virtual void Initialize() = 0;
    virtual void Uninitialize() = 0;
    // The texture (0 for none) and the frame's size.
    virtual uintptr_t Sample(cvstub::PixelBuffer* image, int* width, int* height) = 0;
    virtual uintptr_t LastTexture() = 0;
};

class VideoPlayer : public std::enable_shared_from_this<VideoPlayer>
{
public:
    static std::shared_ptr<VideoPlayer> Create();
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    std::shared_ptr<VideoPlayerDelegate> delegate;
    const std::shared_ptr<avf::Player>& player() const { return m_Player; }

    bool readyToPlay() const { return m_PlayerReady; }
    struct Size
    {
        double width = 0, height = 0;
    };
    Size videoSize() const { return m_VideoSize; }
    avf::Time duration() const { return m_Duration; }
    float durationSeconds() const;

    void reportError(const avf::Error* error, const char* category);
    void reportErrorWithString(const char* message, const char* category);

    void cleanupCVTextureCache();
    void cleanupAssetReader();
    void cleanupPlayer();
    void unloadPlayer();

    bool loadVideo(const avf::URL& url);
    bool playWithPrepareBlock(const std::function<bool()>& prepare);
    bool playToView(VideoPlayerView& view);
    bool playToTexture();
    bool playVideoPlayer();
    bool isPlaying() const;
    void pause();
    void resume();
    void rewind();
    void seekTo(float seconds);
    void seekToTimestamp(const avf::Time& time);
    uintptr_t curFrameTexture();
    bool setAudioVolume(float volume);

    void playerItemDidReachEnd();
    static void audioRouteChanged();
    void prepareAsset(const std::shared_ptr<avf::Asset>& asset, const std::vector<std::string>& keys);
    bool prepareReader();

    static bool CanPlayToTexture(const avf::URL& url) { return url.IsFileURL(); }
    static bool CheckScalingModeAspectFill(Size video, Size screen);

    // Tests: the sampler in place of the texture cache's.
    void setFrameSamplerForTests(std::unique_ptr<VideoFrameSampler> sampler) { m_Sampler = std::move(sampler); }
    // Forgets the process-wide route-change flag (tests).
    static void ResetAudioRouteForTests();

private:
    VideoPlayer();
    void BecomeReadyIfBoth();

    std::shared_ptr<avf::PlayerItem> m_PlayerItem;
    std::shared_ptr<avf::Player> m_Player;
    std::unique_ptr<avf::AssetReader> m_Reader;
    std::unique_ptr<avf::AssetReaderTrackOutput> m_VideoOut;
    std::shared_ptr<avf::SampleBuffer> m_SampleBuffer;
    std::unique_ptr<VideoFrameSampler> m_Sampler;
    bool m_SamplerInitialized = false;
    avf::Time m_Duration;
    avf::Time m_CurTime;
    avf::Time m_CurFrameTimestamp;
    avf::Time m_LastFrameTimestamp;
    Size m_VideoSize;
    bool m_PlayerReady = false;
    bool m_AssetReady = false;
    bool m_ItemReady = false;
    bool m_ObservingRoute = false;
};

// The platform's full-screen movie view controller, as the playback sets
// it up.
class PlayerViewController : public uikit::ViewController
{
public:
    bool showsPlaybackControls = true;
    float backgroundColor[4] = {0, 0, 0, 1};
    std::string videoGravity = "AVLayerVideoGravityResizeAspect";
    bool allowsPictureInPicturePlayback = true;
    bool hasCancelRecognizer = false;
    std::shared_ptr<avf::Player> player;
    // What the application controller's root view controller answers.
    int SupportedInterfaceOrientations() const override;
    bool prefersStatusBarHidden() const;
};

class AVKitVideoPlayback : public VideoPlayerDelegate, public std::enable_shared_from_this<AVKitVideoPlayback>
{
public:
    static std::shared_ptr<AVKitVideoPlayback> Create();
    void initAndPlay(const avf::URL& url, const float bgColor[4], bool showControls, const std::string& videoGravity, bool cancelOnTouch);
    void actuallyStartTheMovie(const avf::URL& url);
    // The cancel recogniser's action (state 3: ended).
    void handleTap(int state);
    void onPlayerReady() override;
    void onPlayerDidFinishPlayingVideo() override;
    void onPlayerTryResume();
    void onPlayerError(const avf::Error* error) override;
    void animationControllerForDismissedController();
    void finish();

    const std::shared_ptr<PlayerViewController>& videoViewController() const { return m_Controller; }
    const std::shared_ptr<VideoPlayer>& videoPlayer() const { return m_Player; }
    bool showControls() const { return m_ShowControls; }
    bool cancelOnTouch() const { return m_CancelOnTouch; }
    const std::string& videoGravity() const { return m_Gravity; }

private:
    AVKitVideoPlayback() = default;

    std::shared_ptr<PlayerViewController> m_Controller;
    std::shared_ptr<VideoPlayer> m_Player;
    float m_BgColor[4] = {0, 0, 0, 1};
    std::string m_Gravity;
    bool m_ShowControls = true;
    bool m_CancelOnTouch = false;
    std::recursive_mutex m_FinishLock;
};

// The URL a full-screen path or URL text plays, or nothing when it is
// refused (a scheme other than file, http or https; a ".." segment).
std::optional<avf::URL> FullScreenVideoURL(const char* pathOrURL);
// The playback now showing, or null.
std::shared_ptr<AVKitVideoPlayback> CurrentFullScreenPlayback();
// Makes new players sample frames with the sampler the factory makes
// (tests; null: the texture cache's).
void SetVideoFrameSamplerFactoryForTests(std::function<std::unique_ptr<VideoFrameSampler>()> factory);
} // namespace zelto

extern "C"
{
    void ZeltoPlayFullScreenVideo(const char* pathOrURL, const float* color, int controlMode, int scalingMode);
    void ZeltoStopFullScreenVideoIfPlaying();
    bool ZeltoIsFullScreenPlaying();
    void TryResumeFullScreenVideo();
}
