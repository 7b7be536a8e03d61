// Drives the media loader over outside bytes: the input's body is a file
// the loader opens as a slice (the custom scheme through the video data
// provider), prepares and, once ready, plays, steps, seeks, loops and stops
// as the input's first byte says, flushing its update queue between steps
// for a bounded time, then closes. Errors are the expected answer for most
// inputs; a crash, a hang past the libFuzzer timeout or a sanitizer report
// is a fault.
#include "Modules/Video/Public/Base/VideoPlayback.h"
#include "Modules/Video/Public/Media/AVFoundation/AVFoundationMediaLoader.h"
#include "Modules/Video/Public/Media/AVFoundation/VideoBufferManager.h"
#include "Platform/AVPlayback/MediaTime.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <unistd.h>

namespace
{
    void IgnoreError(void*, const core::string&) {}

    // Flushes the update queue until the condition holds, at most `steps`
    // times a millisecond apart.
    bool FlushUntil(AVFoundationMediaLoader& loader, int steps, const std::function<bool()>& condition)
    {
        for (int i = 0; i < steps; ++i)
        {
            loader.UpdateQueueFlush();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The loader reads its slice through the engine's files, as the
    // product's start-up leaves them.
    static const bool started = GetFileSystem() != nullptr || (FileSystem::Start(), true);
    (void)started;
    const uint8_t options = data[0];
    char path[] = "/tmp/media-loader-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    const bool written = write(fd, data + 1, size - 1) == ssize_t(size - 1);
    close(fd);
    if (written)
    {
        VideoPlayback playback;
        PlayerPriv priv;
        priv.playback = &playback;
        {
            AVFoundationMediaLoader loader(&priv, (options & 0x80) != 0);
            priv.loader = &loader;
            loader.SetErrorCallback(&IgnoreError, nullptr);
            if (loader.OpenWithFile(path, 0, size - 1) && FlushUntil(loader, 200, [&] { return loader.IsReady() || loader.GetStatus() == 2; }) &&
                loader.IsReady())
            {
                loader.SetLoop((options & 1) != 0);
                loader.SetPlaybackRate((options & 2) != 0 ? 2.0f : 0.5f);
                loader.Play();
                FlushUntil(loader, 20, [] { return false; });
                if ((options & 4) != 0 && loader.CanStep())
                    loader.StepForward();
                if ((options & 8) != 0)
                    loader.SeekTo(avp::Time::MakeWithSeconds(loader.GetDuration() * 0.5, 600));
                FlushUntil(loader, 20, [] { return false; });
                if ((options & 16) != 0)
                    loader.Pause();
                loader.Stop();
                loader.UpdateQueueFlush();
            }
            loader.Close();
            loader.UpdateQueueFlush();
        }
        VideoBufferManager::FreeAllForTesting();
    }
    unlink(path);
    return 0;
}
