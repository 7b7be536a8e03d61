#pragma once
// Three slots between one producer and its consumers: the producer writes the
// newest value into the write slot, which then becomes the ready slot; a take
// moves the ready slot into use. Of several values written between two takes
// only the newest survives, and the producer never waits for a consumer.

#include <cstdint>
#include <mutex>
#include <utility>

namespace fpr
{
    template <typename T>
    class TripleBufferObserver
    {
    public:
        // Called with the slot about to be overwritten, before the write.
        virtual void onOverwrite(T& slot) = 0;

    protected:
        ~TripleBufferObserver() = default;
    };

    template <typename T>
    class TripleBuffer
    {
    public:
        explicit TripleBuffer(TripleBufferObserver<T>* observer_) : observer(observer_) {}

        void Write(T&& value)
        {
            std::lock_guard<std::mutex> writeLock(buffersMutex);
            if (observer != nullptr)
                observer->onOverwrite(buffers[wb]);
            buffers[wb] = std::move(value);
            std::lock_guard<std::mutex> indicesLock(indicesMutex);
            std::swap(wb, rb);
            newFrame = true;
        }

        // Moves the newest written value into use when one was written since
        // the last take. Never waits for a write under way: that write ends
        // by setting the flag, and its writer starts the next take itself.
        bool TakeNewest()
        {
            std::lock_guard<std::mutex> indicesLock(indicesMutex);
            if (!newFrame)
                return false;
            std::swap(ub, rb);
            newFrame = false;
            return true;
        }

        bool HasNewFrame()
        {
            std::lock_guard<std::mutex> indicesLock(indicesMutex);
            return newFrame;
        }

        // Every slot back to a default value; nothing is waiting afterwards.
        void Clear()
        {
            std::lock_guard<std::mutex> writeLock(buffersMutex);
            for (T& slot : buffers)
                slot = T();
            std::lock_guard<std::mutex> indicesLock(indicesMutex);
            newFrame = false;
        }

        // The slot the next write overwrites; only the producer may touch it.
        T& WriteSlot() { return buffers[wb]; }
        // The slot consumers were last given.
        T& UseSlot() { return buffers[ub]; }

    private:
        T buffers[3];
        TripleBufferObserver<T>* observer;
        std::mutex indicesMutex;
        std::mutex buffersMutex;
        std::int8_t wb = 0;
        std::int8_t rb = 1;
        std::int8_t ub = 2;
        bool newFrame = false;
    };
}
