#pragma once
// What the video module sets up at load: the list of fences of clip-opening
// jobs, the boot option that allows hardware decoding, and the nanosecond
// rate of the media code.
//
// Threads: the fence list and the option are read on the main thread.
#include "Modules/Video/Public/Base/MediaRational.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace VideoModule
{
    typedef dynamic_array<BackgroundJobQueue::JobFence> JobFenceList;

    // Built on first use, destroyed at runtime clean-up.
    JobFenceList& GetConcurrentOpenJobs();
    // Boot option "video-allow-hw-acceleration", true unless set otherwise.
    bool AllowHardwareAcceleration();
}

namespace Media
{
    extern const MediaRational kNsRate;
}
