#pragma once
// A reader for the asynchronous upload manager's tests: it holds every read
// the manager issues until the test completes it, on the calling thread or
// on a thread of its own, successfully or not. One instance at a time
// (SetReadFunction takes a plain function).
#include "Runtime/File/AsyncReadManager.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

// Holds every read the manager issues until the test completes it. The
// bytes written are (offset + i) & 0xFF, so a test can tell which file
// range landed where.
class ScriptedReader
{
public:
    ScriptedReader() { s_Current = this; }
    ~ScriptedReader() { s_Current = nullptr; }

    static void Read(AsyncReadCommand* command)
    {
        std::lock_guard<std::mutex> lock(s_Current->m_Mutex);
        s_Current->m_Pending.push_back(command);
        ++s_Current->m_Issued;
    }

    size_t PendingCount()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Pending.size();
    }
    int IssuedCount()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Issued;
    }
    // Completes the oldest pending read on the calling thread.
    bool CompleteNext(bool success)
    {
        AsyncReadCommand* command = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Pending.empty())
                return false;
            command = m_Pending.front();
            m_Pending.pop_front();
        }
        if (success)
        {
            uint8_t* bytes = static_cast<uint8_t*>(command->buffer);
            for (uint64_t i = 0; i < command->size; ++i)
                bytes[i] = uint8_t((command->offset + i) & 0xFF);
        }
        command->callback(command, success ? AsyncReadCommand::kCompleted : AsyncReadCommand::kFailed);
        return true;
    }
    // Completes the oldest pending read on a thread of its own, as the
    // reading thread would.
    void CompleteNextOnReaderThread(bool success)
    {
        std::thread reader([this, success] { CompleteNext(success); });
        reader.join();
    }

private:
    static inline ScriptedReader* s_Current = nullptr;
    std::mutex m_Mutex;
    std::deque<AsyncReadCommand*> m_Pending;
    int m_Issued = 0;
};
