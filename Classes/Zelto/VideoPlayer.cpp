/*
 * Plays a video to a view, in a full-screen controller, or frame by frame into a texture.
 * loadVideo starts an asynchronous load, prepareAsset builds the player item, and once asset and
 * item have both reported in, the delegate's onPlayerReady runs; the play calls return false
 * before that. For textures an asset reader decodes the file beside the player, and
 * curFrameTexture matches its frames to the player's clock. Full-screen playback lives in one
 * process-wide slot; it pauses the engine when it starts and resumes it in finish.
 */
#include "Classes/Zelto/VideoPlayer.h"

#include "Classes/Zelto/CVTextureCache.h"
#include "Classes/Zelto/EngineEntries.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/CoreVideo/CoreVideo.h"
#include "Platform/Foundation/HostFolders.h"
#include "Platform/UIKit/NotificationCenter.h"
#include "Platform/UIKit/RunLoop.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace zelto
{
namespace
{
// Units per second for seeks: one unit is 1/600 s, so seekTo(1.25) asks for 750 units.
constexpr int32_t kSeekTimescale = 600;

// One flag serves all players: a route change sets it, and the first stopped player whose
// curFrameTexture sees it restarts and clears it.
bool& AudioRouteChangedFlag()
{
    static bool changed = false;
    return changed;
}

// This slot keeps the running full-screen playback alive between calls; finish empties it.
std::shared_ptr<AVKitVideoPlayback>& CurrentPlayback()
{
    static std::shared_ptr<AVKitVideoPlayback> playback;
    return playback;
}

std::function<std::unique_ptr<VideoFrameSampler>()>& SamplerFactory()
{
    static std::function<std::unique_ptr<VideoFrameSampler>()> factory;
    return factory;
}

// The texture cache's video-sampling record.
class CMVideoSamplingSampler : public VideoFrameSampler
{
public:
    void Initialize() override { CMVideoSampling_Initialize(&m_Sampling); }
    void Uninitialize() override { CMVideoSampling_Uninitialize(&m_Sampling); }
    uintptr_t Sample(cvstub::PixelBuffer* image, int* width, int* height) override
    {
        return CMVideoSampling_ImageBuffer(&m_Sampling, image, width, height);
    }
    uintptr_t LastTexture() override { return CMVideoSampling_LastSampledTexture(&m_Sampling); }

private:
    CMVideoSampling m_Sampling;
};

// The observation identities of a player's notifications.
const void* RouteObserver(const VideoPlayer* player) { return reinterpret_cast<const char*>(player) + 1; }
// The addresses one and two bytes into the player serve as keys and are not dereferenced here.
// Because they differ, prepareAsset can drop the end observer of an old item while the route
// observer stays.
const void* EndObserver(const VideoPlayer* player) { return reinterpret_cast<const char*>(player) + 2; }
} // namespace

// ---- VideoPlayer ----

std::shared_ptr<VideoPlayer> VideoPlayer::Create()
{
    // A shared_ptr must own the player from the start: loadVideo and prepareAsset use
    // weak_from_this, which would otherwise be empty, and their callbacks would then do nothing.
    return std::shared_ptr<VideoPlayer>(new VideoPlayer());
}

VideoPlayer::VideoPlayer()
{
    m_Duration = m_CurTime = m_CurFrameTimestamp = m_LastFrameTimestamp = avf::Time::Zero();
    // An unset factory, or one that returns null, falls back to the texture cache's sampler, so
    // m_Sampler is never null after construction.
    m_Sampler = SamplerFactory() ? SamplerFactory()() : nullptr;
    if (!m_Sampler)
        m_Sampler = std::make_unique<CMVideoSamplingSampler>();
}

// Undoes what a still loaded player has set up, for an owner that did not call unloadPlayer first.
VideoPlayer::~VideoPlayer()
{
    uikit::NotificationCenter::Default().RemoveObserver(RouteObserver(this));
    uikit::NotificationCenter::Default().RemoveObserver(EndObserver(this));
    if (m_PlayerItem)
        m_PlayerItem->ObserveStatus(nullptr);
    if (m_Player)
        m_Player->ObserveCurrentItem(nullptr);
    if (m_Reader)
        m_Reader->CancelReading();
    if (m_SamplerInitialized)
        m_Sampler->Uninitialize();
}

float VideoPlayer::durationSeconds() const
{
    return m_Duration.IsValid() ? float(m_Duration.Seconds()) : 0.0f;
}

// A null error prints empty texts and still reaches the delegate. The local shared_ptr keeps the
// delegate alive during the call, even if the call makes it drop its other references.
void VideoPlayer::reportError(const avf::Error* error, const char* category)
{
    std::printf("[%s]Error: %s\n", category, error != nullptr ? error->localizedDescription.c_str() : "");
    std::printf("%s\n", error != nullptr ? error->localizedFailureReason.c_str() : "");
    if (std::shared_ptr<VideoPlayerDelegate> d = delegate)
        d->onPlayerError(error);
}

// The delegate gets a null error here, so an onPlayerError implementation must accept null.
void VideoPlayer::reportErrorWithString(const char* message, const char* category)
{
    std::printf("[%s]Error: %s\n", category, message);
    if (std::shared_ptr<VideoPlayerDelegate> d = delegate)
        d->onPlayerError(nullptr);
}

// The flag pairs each Uninitialize with one Initialize, so calling this twice, or on a player that
// never sampled, does nothing more than drop the sample buffer.
void VideoPlayer::cleanupCVTextureCache()
{
    m_SampleBuffer.reset();
    if (m_SamplerInitialized)
    {
        m_Sampler->Uninitialize();
        m_SamplerInitialized = false;
    }
}

// The reader was given a raw pointer to m_VideoOut, so it is cancelled and released before the
// output is.
void VideoPlayer::cleanupAssetReader()
{
    if (m_Reader)
        m_Reader->CancelReading();
    m_Reader.reset();
    m_VideoOut.reset();
}

void VideoPlayer::cleanupPlayer()
{
    // Observers are detached before the player is paused and released, so the teardown raises no
    // callbacks into this object.
    if (m_Player)
    {
        uikit::NotificationCenter::Default().RemoveObserver(RouteObserver(this));
        m_ObservingRoute = false;
        if (m_PlayerItem)
            m_PlayerItem->ObserveStatus(nullptr);
        m_Player->ObserveCurrentItem(nullptr);
        m_Player->Pause();
        m_Player.reset();
    }
    if (m_PlayerItem)
    {
        uikit::NotificationCenter::Default().RemoveObserver(EndObserver(this));
        m_PlayerItem->ObserveStatus(nullptr);
        m_PlayerItem.reset();
    }
}

// Returns the object to its state before loadVideo. Clearing the three ready flags matters for
// reuse: BecomeReadyIfBoth announces a video only while m_PlayerReady is false.
void VideoPlayer::unloadPlayer()
{
    cleanupCVTextureCache();
    cleanupAssetReader();
    cleanupPlayer();
    m_VideoSize = Size{};
    m_Duration = m_CurTime = m_CurFrameTimestamp = m_LastFrameTimestamp = avf::Time::Zero();
    m_PlayerReady = m_AssetReady = m_ItemReady = false;
}

// True means that loading has begun, not that the video can be played; later failures arrive
// through the delegate. The callback holds the asset strongly but the player weakly, so a player
// released during the load is not kept alive by it.
bool VideoPlayer::loadVideo(const avf::URL& url)
{
    std::shared_ptr<avf::Asset> asset = avf::Asset::Create(url);
    if (!asset)
        return false;
    const std::vector<std::string> keys{"tracks", "playable"};
    std::weak_ptr<VideoPlayer> weak = weak_from_this();
    asset->LoadValuesAsynchronously(keys, [weak, asset, keys] {
        if (std::shared_ptr<VideoPlayer> self = weak.lock())
            self->prepareAsset(asset, keys);
    });
    return true;
}

// Runs when the keys have loaded or failed. Both checks come before the old item is touched, so a
// bad asset leaves the present item in place.
void VideoPlayer::prepareAsset(const std::shared_ptr<avf::Asset>& asset, const std::vector<std::string>& keys)
{
    for (const std::string& key : keys)
    {
        std::shared_ptr<avf::Error> error;
        if (asset->StatusOfValue(key, &error) == avf::kKeyValueFailed)
        {
            reportError(error.get(), "prepareAsset");
            return;
        }
    }
    if (!asset->IsPlayable())
    {
        reportErrorWithString("Item cannot be played", "prepareAsset");
        return;
    }
    if (m_PlayerItem)
    {
        m_PlayerItem->ObserveStatus(nullptr);
        uikit::NotificationCenter::Default().RemoveObserver(EndObserver(this));
        m_PlayerItem.reset();
    }
    m_PlayerItem = avf::PlayerItem::Create(asset);
    std::weak_ptr<VideoPlayer> weak = weak_from_this();
    const avf::PlayerItem* item = m_PlayerItem.get();
    // The item is captured as a raw pointer and compared with the present item before it is used.
    // A late status from a replaced item is thus dropped without dereferencing it.
    m_PlayerItem->ObserveStatus([weak, item](avf::PlayerItem::Status status) {
        std::shared_ptr<VideoPlayer> self = weak.lock();
        if (!self || self->m_PlayerItem.get() != item)
            return;
        if (status == avf::PlayerItem::kReadyToPlay)
        {
            // An asset without video tracks still becomes ready; its video size stays as it was.
            const auto& tracks = item->GetAsset()->VideoTracks();
            if (!tracks.empty())
                self->m_VideoSize = Size{tracks[0].naturalWidth, tracks[0].naturalHeight};
            self->m_Duration = item->Duration();
            self->m_AssetReady = true;
            self->BecomeReadyIfBoth();
        }
        else if (status == avf::PlayerItem::kFailed)
            self->reportError(item->GetError().get(), "prepareAsset");
    });
    uikit::NotificationCenter::Default().AddObserver(EndObserver(this), avf::kPlayerItemDidPlayToEndTimeNotification,
                                                     [weak, item](const uikit::Notification& n) {
                                                         // The notification is compared with this item, so
                                                         // the end of another player's video is not taken for
                                                         // the end of this one.
                                                         std::shared_ptr<VideoPlayer> self = weak.lock();
                                                         if (self && n.object == item)
                                                             self->playerItemDidReachEnd();
                                                     });
    // The player, its current-item observer and the route observer are made once and kept for
    // later items, until cleanupPlayer removes them.
    if (!m_Player)
    {
        m_Player = avf::Player::Create(m_PlayerItem);
        m_Player->ObserveCurrentItem([weak](const std::shared_ptr<avf::PlayerItem>& current) {
            std::shared_ptr<VideoPlayer> self = weak.lock();
            if (!self || !current)
                return;
            self->m_ItemReady = true;
            self->BecomeReadyIfBoth();
        });
        m_Player->allowsExternalPlayback = false;
        if (!m_ObservingRoute)
        {
            uikit::NotificationCenter::Default().AddObserver(RouteObserver(this), avf::kAudioSessionRouteChangeNotification,
                                                             [](const uikit::Notification&) { VideoPlayer::audioRouteChanged(); });
            m_ObservingRoute = true;
        }
    }
    // A player just created with this item has nothing to replace and is set to the start; an
    // existing player that holds an older item is switched over.
    if (m_Player->CurrentItem() == m_PlayerItem)
        m_Player->SeekToTime(avf::Time::Zero());
    else
        m_Player->ReplaceCurrentItem(m_PlayerItem);
}

// The asset and item reports may come in either order; the second one announces the player. The
// m_PlayerReady test keeps repeated status changes from calling onPlayerReady again.
void VideoPlayer::BecomeReadyIfBoth()
{
    if (!m_AssetReady || !m_ItemReady || m_PlayerReady)
        return;
    m_PlayerReady = true;
    if (std::shared_ptr<VideoPlayerDelegate> d = delegate)
        d->onPlayerReady();
}

// The common gate of the play calls: nothing starts before the player is ready or when the prepare
// step returns false. An empty function means there is nothing to prepare.
bool VideoPlayer::playWithPrepareBlock(const std::function<bool()>& prepare)
{
    if (!m_PlayerReady)
        return false;
    if (prepare && !prepare())
        return false;
    // With both stamps at zero, the next curFrameTexture takes frames from the reader until one
    // lies past the player's time.
    m_LastFrameTimestamp = m_CurFrameTimestamp = avf::Time::Zero();
    m_Player->Play();
    return true;
}

bool VideoPlayer::playToView(VideoPlayerView& view)
{
    return playWithPrepareBlock([&] {
        view.player = m_Player;
        return true;
    });
}

bool VideoPlayer::playToTexture()
{
    // The reader is built anew for each start, so its frames begin at time zero again.
    return playWithPrepareBlock([this] { return prepareReader(); });
}

bool VideoPlayer::playVideoPlayer()
{
    return playWithPrepareBlock(nullptr);
}

bool VideoPlayer::isPlaying() const
{
    return m_PlayerReady && m_Player && m_Player->Rate() != 0.0f;
}

void VideoPlayer::pause()
{
    if (m_PlayerReady && m_Player->Rate() != 0.0f)
        m_Player->Pause();
}

void VideoPlayer::resume()
{
    if (m_PlayerReady && m_Player->Rate() == 0.0f)
    {
        // Seeking to the present position brings the frame stamps in line with the player's clock
        // before it runs again.
        seekToTimestamp(m_Player->CurrentTime());
        m_Player->Play();
    }
}

void VideoPlayer::rewind()
{
    seekToTimestamp(avf::Time::Zero());
}

void VideoPlayer::seekTo(float seconds)
{
    // Fractions of a second are kept: the time is made at a fine timescale.
    seekToTimestamp(avf::Time::FromSeconds(double(seconds), kSeekTimescale));
}

// Both stamps move to the target even without a player. curFrameTexture then treats a frame as new
// only if its time lies after the target.
void VideoPlayer::seekToTimestamp(const avf::Time& time)
{
    if (m_Player)
        m_Player->SeekToTime(time);
    m_LastFrameTimestamp = time;
    m_CurFrameTimestamp = time;
}

// Meant to be called repeatedly while rendering. It returns 0 without a reader or once the frames
// run out, a newly sampled texture when a frame is due, and the previous texture otherwise.
uintptr_t VideoPlayer::curFrameTexture()
{
    if (!m_Reader)
        return 0;
    uintptr_t texture = m_SamplerInitialized ? m_Sampler->LastTexture() : 0;
    const avf::Time now = m_Player ? m_Player->CurrentTime() : avf::Time::Zero();
    // Playback restarts once after a route change paused it; the flag is
    // then cleared, so a pause made later stays a pause.
    if (AudioRouteChangedFlag() && m_Player && m_Player->Rate() == 0.0f)
    {
        m_Player->SetRate(1.0f);
        AudioRouteChangedFlag() = false;
    }
    // If the player's clock has not moved since the last update, no frame is read and the previous
    // texture is returned.
    if (avf::CompareTimes(now, m_CurTime) != 0 && m_Reader->GetStatus() == avf::AssetReader::kReading)
    {
        m_CurTime = now;
        // Frames that are already late are skipped, and the first one past the clock is kept. With
        // frames every 0.04 s and the clock at 0.10, those at 0, 0.04 and 0.08 are dropped and
        // 0.12 is kept. At 0.11 the loop does not run, since 0.12 is still ahead.
        while (m_Reader->GetStatus() == avf::AssetReader::kReading && avf::CompareTimes(m_CurFrameTimestamp, m_CurTime) <= 0)
        {
            // The old buffer is released before the next is requested, so this object holds one
            // decoded frame at a time.
            m_SampleBuffer.reset();
            m_SampleBuffer = m_VideoOut->CopyNextSampleBuffer();
            if (!m_SampleBuffer)
            {
                // The reader has no further frame, so the last texture is given up with the
                // sampler; later calls return 0 until the sampler is set up again.
                cleanupCVTextureCache();
                return 0;
            }
            m_CurFrameTimestamp = m_SampleBuffer->PresentationTimeStamp();
        }
        // Without a newer frame the same image would be sampled again; the stamp records which
        // frame the texture shows.
        if (avf::CompareTimes(m_LastFrameTimestamp, m_CurFrameTimestamp) < 0 && m_SampleBuffer)
        {
            m_LastFrameTimestamp = m_CurFrameTimestamp;
            int width = 0, height = 0;
            if (!m_SamplerInitialized)
            {
                m_Sampler->Initialize();
                m_SamplerInitialized = true;
            }
            texture = m_Sampler->Sample(m_SampleBuffer->ImageBuffer(), &width, &height);
            // The size now comes from the decoded image and replaces the track's natural size.
            m_VideoSize = Size{double(width), double(height)};
            return texture;
        }
    }
    return texture;
}

// Works on the present item, so it needs a ready player; a new item gets no volume from an earlier
// call.
bool VideoPlayer::setAudioVolume(float volume)
{
    if (!m_PlayerReady || !m_PlayerItem)
        return false;
    // The media layer gives no audio tracks: the mix is installed empty.
    m_PlayerItem->audioMix.clear();
    // Track ids in the mix count from 1: two audio tracks give entries 1 and 2, both with the same
    // volume.
    for (size_t i = 0; i < m_PlayerItem->GetAsset()->AudioTrackCount(); ++i)
        m_PlayerItem->audioMix.emplace_back(int(i) + 1, volume);
    m_PlayerItem->hasAudioMix = true;
    return true;
}

void VideoPlayer::playerItemDidReachEnd()
{
    if (std::shared_ptr<VideoPlayerDelegate> d = delegate)
        d->onPlayerDidFinishPlayingVideo();
}

void VideoPlayer::audioRouteChanged()
{
    AudioRouteChangedFlag() = true;
}

void VideoPlayer::ResetAudioRouteForTests()
{
    AudioRouteChangedFlag() = false;
}

// Builds the reader, its BGRA output and a fresh sampler for playToTexture. Any false return stops
// playback from starting, and the failures found after the ready check are reported to the
// delegate.
bool VideoPlayer::prepareReader()
{
    if (!m_PlayerReady)
        return false;
    // A reader left from an earlier start is cancelled first, so two do not decode side by side.
    cleanupAssetReader();
    const std::shared_ptr<avf::Asset>& asset = m_PlayerItem->GetAsset();
    // Frames are read from a local file; a network URL can still be played to a view.
    if (!asset->Url().IsFileURL())
    {
        reportErrorWithString("non-file url. no video to texture.", "prepareReader");
        return false;
    }
    std::shared_ptr<avf::Error> error;
    m_Reader = avf::AssetReader::Create(asset, &error);
    if (!m_Reader)
    {
        reportError(error.get(), "prepareReader");
        return false;
    }
    // The range covers the whole video, using the duration stored when the item became ready.
    m_Reader->SetTimeRange(avf::Time::Zero(), m_Duration);
    if (asset->VideoTracks().empty())
    {
        reportErrorWithString("no video track. no video to texture.", "prepareReader");
        cleanupAssetReader();
        return false;
    }
    m_VideoOut = std::make_unique<avf::AssetReaderTrackOutput>(asset->VideoTracks()[0], cvstub::kPixelFormatBGRA);
    m_VideoOut->alwaysCopiesSampleData = false;
    if (!m_Reader->CanAddOutput(*m_VideoOut))
    {
        reportErrorWithString("canAddOutput returned false", "prepareReader");
        return false;
    }
    m_Reader->AddOutput(m_VideoOut.get());
    if (!m_Reader->StartReading())
    {
        reportError(m_Reader->GetError().get(), "prepareReader");
        return false;
    }
    m_SampleBuffer.reset();
    // The sampler is closed and opened again, so the new run does not carry on with the record of
    // the previous one.
    if (m_SamplerInitialized)
        m_Sampler->Uninitialize();
    m_Sampler->Initialize();
    m_SamplerInitialized = true;
    return true;
}

// True when the video's shape is so close to the screen's that filling crops less than a pixel of
// the video. For 1920x1080 on 1334x750, r is about 0.9995; 1919.04 and 1079.46 round up to 1920
// and 1080, so it fits. For 640x480 on 1920x1080, r is 0.75 and 480 is not 640. Zero sizes are
// refused before they can divide.
bool VideoPlayer::CheckScalingModeAspectFill(Size video, Size screen)
{
    if (video.height == 0 || screen.width == 0 || screen.height == 0)
        return false;
    const double r = (video.width / video.height) / (screen.width / screen.height);
    return video.width == double(std::ceil(float(video.width * r))) && video.height == double(std::ceil(float(video.height * r)));
}

// ---- full screen ----

int PlayerViewController::SupportedInterfaceOrientations() const
{
    // The video follows the orientations of the application's root controller; the base class
    // answers when there is none.
    if (ZeltoAppController* app = GetAppController(); app != nullptr && app->rootViewController())
        return app->rootViewController()->SupportedInterfaceOrientations();
    return uikit::ViewController::SupportedInterfaceOrientations();
}

bool PlayerViewController::prefersStatusBarHidden() const
{
    if (std::shared_ptr<AVKitVideoPlayback> current = CurrentPlayback())
        return !current->showControls();
    return false;
}

std::shared_ptr<AVKitVideoPlayback> AVKitVideoPlayback::Create()
{
    return std::shared_ptr<AVKitVideoPlayback>(new AVKitVideoPlayback());
}

void AVKitVideoPlayback::initAndPlay(const avf::URL& url, const float bgColor[4], bool showControls, const std::string& videoGravity,
                                     bool cancelOnTouch)
{
    // The engine is paused at once, although the movie starts later from the main run loop; finish
    // takes the pause back.
    zelto::GetEngineEntries().pause(1);
    for (int i = 0; i < 4; ++i)
        m_BgColor[i] = bgColor[i];
    m_ShowControls = showControls;
    m_Gravity = videoGravity;
    m_CancelOnTouch = cancelOnTouch;
    // The weak reference lets a playback that was finished and released before the block runs stay
    // unstarted.
    std::weak_ptr<AVKitVideoPlayback> weak = weak_from_this();
    uikit::RunLoop::Main().Post([weak, url] {
        if (std::shared_ptr<AVKitVideoPlayback> self = weak.lock())
            self->actuallyStartTheMovie(url);
    });
}

void AVKitVideoPlayback::actuallyStartTheMovie(const avf::URL& url)
{
    m_Controller = std::make_shared<PlayerViewController>();
    m_Controller->showsPlaybackControls = m_ShowControls;
    for (int i = 0; i < 4; ++i)
        m_Controller->backgroundColor[i] = m_BgColor[i];
    m_Controller->videoGravity = m_Gravity;
    m_Controller->allowsPictureInPicturePlayback = false;
    m_Controller->hasCancelRecognizer = m_CancelOnTouch;
    m_Player = VideoPlayer::Create();
    // The delegate is set before loading, so an error reported during the load ends the playback
    // through onPlayerError.
    m_Player->delegate = shared_from_this();
    m_Player->loadVideo(url);
}

void AVKitVideoPlayback::handleTap(int state)
{
    if (m_CancelOnTouch && state == 3)
        finish();
}

// Reached once the player has both asset and item. The controller gets the player first, then the
// scaling is settled, playback starts and the controller is presented.
void AVKitVideoPlayback::onPlayerReady()
{
    if (!m_Controller || !m_Player)
        return;
    m_Controller->player = m_Player->player();
    uikit::Size screen;
    ZeltoAppController* app = GetAppController();
    if (app != nullptr && app->rootViewController() && app->rootViewController()->GetView())
        screen = app->rootViewController()->GetView()->Bounds().size;
    const VideoPlayer::Size video = m_Player->videoSize();
    // Bars thinner than a pixel are avoided by switching from fit to fill; the other scaling modes
    // are kept as the caller chose them.
    if (VideoPlayer::CheckScalingModeAspectFill(video, VideoPlayer::Size{screen.width, screen.height}) &&
        m_Controller->videoGravity == "AVLayerVideoGravityResizeAspect")
        m_Controller->videoGravity = "AVLayerVideoGravityResizeAspectFill";
    m_Player->playVideoPlayer();
    if (app != nullptr)
    {
        std::shared_ptr<uikit::ViewController> top = app->topMostController();
        // The controller is not presented again if it is already on top or already shown by the
        // top controller.
        if (top && top != m_Controller && top->PresentedViewController() != m_Controller)
            top->PresentViewController(m_Controller);
    }
}

void AVKitVideoPlayback::onPlayerDidFinishPlayingVideo()
{
    finish();
}

void AVKitVideoPlayback::onPlayerTryResume()
{
    if (m_Player && !m_Player->isPlaying())
        m_Player->resume();
}

void AVKitVideoPlayback::onPlayerError(const avf::Error*)
{
    finish();
}

void AVKitVideoPlayback::animationControllerForDismissedController()
{
    finish();
}

// The single way out for the end of the video, errors, a cancelling tap, dismissal and the stop
// call. The mutex is recursive, so a finish entered again on the same thread does not deadlock,
// and the null checks let a second run pass over what is already gone.
void AVKitVideoPlayback::finish()
{
    std::lock_guard<std::recursive_mutex> lock(m_FinishLock);
    // Keeps this playback alive through its own finish.
    std::shared_ptr<AVKitVideoPlayback> self = shared_from_this();
    if (ZeltoAppController* app = GetAppController(); app != nullptr && m_Controller)
    {
        std::shared_ptr<uikit::ViewController> top = app->topMostController();
        if (top && top->PresentedViewController() == m_Controller)
            top->DismissPresentedViewController();
    }
    if (m_Player)
    {
        // The delegate is cleared before unloading, so the teardown cannot call back into this
        // playback.
        m_Player->delegate = nullptr;
        m_Player->unloadPlayer();
    }
    m_Player.reset();
    m_Controller.reset();
    // The slot is emptied only if it still holds this playback; a newer one put there stays.
    if (CurrentPlayback() == self)
        CurrentPlayback().reset();
    if (zelto::GetEngineEntries().isPaused() != 0)
        zelto::GetEngineEntries().pause(0);
}

namespace
{
    // "/a//b/./c" -> "/a/b/c"; false for a ".." segment.
    bool NormalisePath(const std::string& path, std::string& out)
    {
        std::string result;
        size_t start = 0;
        // The <= lets the piece after a final slash, or an empty path, pass as an empty segment.
        // It adds nothing, so "/a/" becomes "/a" and "" becomes "/".
        while (start <= path.size())
        {
            size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            const std::string segment = path.substr(start, end - start);
            // Only a whole ".." segment is refused; a name such as "..a" passes.
            if (segment == "..")
                return false;
            if (!segment.empty() && segment != ".")
            {
                result += '/';
                result += segment;
            }
            start = end + 1;
        }
        out = result.empty() ? std::string("/") : result;
        return true;
    }
} // namespace

// Turns the caller's text into a URL. "movie.mp4" becomes the bundle folder plus
// "/Data/Raw/movie.mp4", "/x/movie.mp4" the bundle folder plus "/x/movie.mp4", and text with "://"
// is parsed as a URL. Empty text, an unplayable scheme or a ".." segment in a file path gives no
// value.
std::optional<avf::URL> FullScreenVideoURL(const char* text)
{
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    const std::string s(text);
    if (s.find("://") != std::string::npos)
    {
        std::optional<avf::URL> url = avf::URL::Parse(s);
        if (!url || !avf::IsPlayableScheme(url->scheme))
            return std::nullopt;
        // File URLs are rebuilt from the normalised path; other playable URLs are returned as
        // parsed.
        if (url->IsFileURL())
        {
            std::string path;
            if (!NormalisePath(url->path, path))
                return std::nullopt;
            return avf::URL::FileURLWithPath(path);
        }
        return url;
    }
    const char* bundle = ZeltoDataBundleDir();
    if (bundle == nullptr)
        return std::nullopt;
    std::string relative = s.front() == '/' ? s : "/Data/Raw/" + s;
    std::string normalised;
    if (!NormalisePath(relative, normalised))
        return std::nullopt;
    return avf::URL::FileURLWithPath(std::string(bundle) + normalised);
}

std::shared_ptr<AVKitVideoPlayback> CurrentFullScreenPlayback()
{
    return CurrentPlayback();
}

// Affects players created afterwards; existing ones keep the sampler they were built with.
void SetVideoFrameSamplerFactoryForTests(std::function<std::unique_ptr<VideoFrameSampler>()> factory)
{
    SamplerFactory() = std::move(factory);
}
} // namespace zelto

using zelto::AVKitVideoPlayback;
using zelto::CurrentPlayback;

extern "C" void ZeltoPlayFullScreenVideo(const char* pathOrURL, const float* color, int controlMode, int scalingMode)
{
    const float black[4] = {0, 0, 0, 1};
    const float* bg = color != nullptr ? color : black;
    // The path is checked before the current playback is touched, so a bad path leaves a running
    // video alone.
    std::optional<avf::URL> url = zelto::FullScreenVideoURL(pathOrURL);
    if (!url)
    {
        std::printf("ZeltoPlayFullScreenVideo: \"%s\" is not a playable video path or URL\n", pathOrURL != nullptr ? pathOrURL : "");
        return;
    }
    // Modes 0 and 1, and values outside 0 to 3, show the controls. Mode 2 hides them and lets a
    // tap end the video; mode 3 hides them and ignores taps.
    const bool showControls = controlMode == 0 || controlMode == 1 || controlMode < 0 || controlMode > 3;
    const bool cancelOnTouch = controlMode == 2;
    static const char* const kGravities[] = {"AVLayerVideoGravityResizeAspectFill", "AVLayerVideoGravityResizeAspect",
                                             "AVLayerVideoGravityResizeAspectFill", "AVLayerVideoGravityResize"};
    // An out-of-range mode, say 5, uses entry 1, which fits the whole picture.
    const std::string gravity = scalingMode >= 0 && scalingMode <= 3 ? kGravities[scalingMode] : kGravities[1];
    // The old playback must finish before the new one starts: its finish resumes the engine and
    // would otherwise undo the pause that initAndPlay makes.
    if (std::shared_ptr<AVKitVideoPlayback> current = CurrentPlayback())
        current->finish();
    std::shared_ptr<AVKitVideoPlayback> playback = AVKitVideoPlayback::Create();
    CurrentPlayback() = playback;
    playback->initAndPlay(*url, bg, showControls, gravity, cancelOnTouch);
}

extern "C" void ZeltoStopFullScreenVideoIfPlaying()
{
    if (std::shared_ptr<AVKitVideoPlayback> current = CurrentPlayback())
        current->finish();
}

extern "C" bool ZeltoIsFullScreenPlaying()
{
    // True from the play request until finish, so also while the video is still loading or is
    // paused.
    return CurrentPlayback() != nullptr;
}

extern "C" void TryResumeFullScreenVideo()
{
    // Before the posted start block has run there is no player yet, and the call does nothing.
    if (std::shared_ptr<AVKitVideoPlayback> current = CurrentPlayback(); current && current->videoPlayer() &&
                                                                          !current->videoPlayer()->isPlaying())
        current->videoPlayer()->resume();
}
