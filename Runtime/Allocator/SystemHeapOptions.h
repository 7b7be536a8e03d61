#pragma once
// The system heap's options, set once by the memory manager's start-up.
//
// A frame moves a few large blocks through the system heap: a camera image
// (3.7 MB at 1280x720 BGRA) made by the host, handed to the tracker's thread
// and freed there a frame later, the vision library's work images. With
// glibc's defaults a block that large is first mapped and unmapped on its
// own, then (once a freed mapping has raised the heap's threshold) taken from
// the heap's top, which is given back to the system whenever two of them
// happen to be free at once. Either way the next frame's image lands on
// pages the system has to find and zero again (a page fault every 4 kB,
// and the unmapping's own cost). Kept on the heap, with a few frames' worth
// of free top never trimmed, the same pages serve every frame.
//
// Call from the thread that starts the engine, before the frames run; more
// calls change nothing. Returns true when the heap took the options (false
// where the process's heap has no such options, e.g. a sanitizer's own
// allocator, or on a system without glibc: nothing changes then).
#include <cstddef>


namespace system_heap
{
    // Blocks below this many bytes come from the heap, not a mapping of
    // their own: glibc's largest such threshold (a 1080p BGRA frame is
    // 8 MB; a 4K one, 33 MB, keeps a mapping of its own).
    constexpr size_t kMapThresholdBytes = size_t(32) << 20;
    // Free memory at the heap's top kept for the next frames rather than
    // handed back: two of the largest heap blocks, as glibc's own rule for
    // its moving threshold.
    constexpr size_t kKeepTopBytes = 2 * kMapThresholdBytes;

    bool ConfigureForFrames();
    // Whether ConfigureForFrames ran and the heap took its options.
    bool IsConfiguredForFrames();
}
