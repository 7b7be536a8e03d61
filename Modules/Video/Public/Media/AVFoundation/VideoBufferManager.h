#pragma once
// The pool of read buffers the custom-scheme byte serving reads into: eight
// lists of unused buffers of 128 KiB x 2^i bytes (128 KiB ... 16 MiB),
// reused last in, first out, and freed by age on a one-second timer that
// runs exactly while the pool holds buffers.
//
// Sizes: a request is served from the smallest class that holds it; 0
// bytes takes the smallest class; a request above 16 MiB gets a buffer of
// its own size that never enters the pool (Checkin frees it), so no size
// reaches past the eight lists.
//
// Ageing: each eviction pass walks a list from its oldest buffer; with n
// buffers in the list the oldest may reach age max(10 - n, 1), the next
// one more, and so on; older ones are freed; the survivors grow one older.
//
// Threads: Checkout and Checkin from any thread (each list has its own
// spin lock; the pooled count is atomic); the eviction pass runs on the
// low-priority queue's timer thread; buffers are freed outside the locks.
#include <cstddef>
#include <cstdint>

class VideoBufferManager
{
public:
    static constexpr int kClassCount = 8;
    static constexpr uint64_t kSmallestBuffer = 131072;
    static constexpr uint64_t kLargestBuffer = kSmallestBuffer << (kClassCount - 1);

    // The class of a size: ceil(log2 size) - 17, at least 0; -1 above 16 MiB.
    static int SizeClass(uint64_t size);
    // A buffer of at least size bytes, 16-byte aligned (never null).
    static void* Checkout(uint64_t size);
    // Gives back a buffer under the size it was checked out with.
    static void Checkin(void* buffer, uint64_t size);
    static void CheckEvictionLoop();
    static void EvictBuffers();

    // For tests and diagnostics.
    static int32_t GetUnusedBufferCount();
    static size_t GetListSize(int sizeClass);
    // Age of the buffer at position index of a list (0 the oldest), or -1.
    static int32_t GetBufferAge(int sizeClass, size_t index);
    static bool IsEvictionTimerRunning();
    // Frees every pooled buffer and stops the timer.
    static void FreeAllForTesting();

    // While one exists, the timer is only noted as wanted, never started,
    // so a test runs the eviction passes itself. Frees the pool on both
    // ends, so no buffer crosses from or into another test.
    class ScopedManualEviction
    {
    public:
        ScopedManualEviction();
        ~ScopedManualEviction();
        ScopedManualEviction(const ScopedManualEviction&) = delete;
        ScopedManualEviction& operator=(const ScopedManualEviction&) = delete;
    };
};
