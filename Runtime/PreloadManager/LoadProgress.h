#pragma once
// The progress record a load hands to the persistent manager: where the
// progress goes, how far reading every object takes it, and the callbacks
// to run for each object read. Used by one loading thread at a time; the
// target may be read by other threads meanwhile.
#include "Runtime/Utilities/dynamic_array.h"
#include <atomic>

class Object;

struct LoadProgress
{
    typedef void (*Callback)(Object& object, void* userData);
    struct CallbackData
    {
        Callback callback;
        void* userData;
    };

    // target: receives the progress (may be null); ceiling: the progress
    // once every object has been read; total: objects to read.
    LoadProgress(std::atomic<float>* target, float ceiling, float total)
        : target(target), ceiling(ceiling), total(total), read(0.0f), callbacks(kMemSerialization) {}

    void AddCallback(Callback callback, void* userData) { callbacks.push_back(CallbackData{ callback, userData }); }

    // Before reading each object: counts it (capped at the total) and moves
    // the target to ceiling × read ÷ total (1 when there is nothing to read).
    void AdvanceBeforeObject()
    {
        read = read + 1.0f < total ? read + 1.0f : total;
        if (target != nullptr)
            target->store(total == 0.0f ? 1.0f : ceiling * read / total, std::memory_order_relaxed);
    }

    // After reading an object: every callback, in registration order.
    void InvokeCallbacks(Object& object)
    {
        for (const CallbackData& data : callbacks)
            data.callback(object, data.userData);
    }

    std::atomic<float>* target;
    float ceiling;
    float total;
    float read;
    dynamic_array<CallbackData> callbacks;
};
