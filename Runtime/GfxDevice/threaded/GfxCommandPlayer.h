#pragma once
// Reads commands from a command stream and calls the operation each carries
// on a device: the render worker's side of GfxCommandWriter.
//
// - Surfaces named in commands are client surfaces; the player hands the
//   device the real surface behind each (GetRealRenderSurface).
// - Commands whose writer waits for an answer write their result through the
//   pointer they carry and then signal through the reply handler: event 3
//   (reply), event 0 (present asked to signal), event 2 (CPU fence passed).
// - An id the player does not handle goes to HandleUnknownCommand, which logs
//   "Gfx command not handled: %d (Last command: %d)" and reads nothing more.
//
// Threads: the one reader thread of the stream, which owns the device.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/threaded/GfxCommandStream.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"

// Records the calling thread as the owner of `device` when it is the
// process's real device, so the owner queries of device set-up
// (IsRealGfxDeviceThread) follow every hand-over between the client's
// thread and the render worker. Any other device (a test's) changes nothing.
void RecordRealGfxDeviceOwner(GfxDevice& device);

enum GfxPlayResult
{
    kGfxPlayContinue = 0,
    kGfxPlayEndOfStream = 1,  // an end-of-stream command, or no more bytes in a stream that never waits
    kGfxPlayQuit = 2,
};

class GfxCommandPlayer
{
public:
    typedef void (*ReplyHandler)(void* user, int event);
    enum { kEventPresent = 0, kEventCPUFence = 2, kEventReply = 3 };

    explicit GfxCommandPlayer(GfxDevice& device) : m_Device(&device) {}
    virtual ~GfxCommandPlayer() = default;
    GfxCommandPlayer(const GfxCommandPlayer&) = delete;
    GfxCommandPlayer& operator=(const GfxCommandPlayer&) = delete;

    void SetReplyHandler(ReplyHandler handler, void* user)
    {
        m_Reply = handler;
        m_ReplyUser = user;
    }

    // Reads and executes one command.
    GfxPlayResult PlayOne(GfxStreamReader& reader);
    // Executes commands until one ends the stream or quits; gives the read
    // bytes back to the writer after every command.
    GfxPlayResult PlayUntilEnd(GfxStreamReader& reader);

    uint32_t GetLastCommand() const { return m_LastCommand; }
    // Whether the last ownership command handed the device to the writer's
    // thread (and no later one took it back).
    bool HasHandedDeviceOver() const { return m_DeviceHandedOver; }
    // The last CPU fence passed (advanced by each InsertCPUFence, skipping 0).
    uint32_t GetPassedCPUFence() const { return m_PassedCPUFence; }
    GfxDevice& GetDevice() const { return *m_Device; }

protected:
    virtual GfxPlayResult HandleUnknownCommand(uint32_t id, GfxStreamReader& reader);
    // The device state a command's state pointer stands for: the pointer
    // itself, unless a derived player hands out substitutes for states.
    virtual const DeviceBlendState* RealBlendState(const DeviceBlendState* state) { return state; }
    virtual const DeviceDepthState* RealDepthState(const DeviceDepthState* state) { return state; }
    virtual const DeviceStencilState* RealStencilState(const DeviceStencilState* state) { return state; }
    virtual const DeviceRasterState* RealRasterState(const DeviceRasterState* state) { return state; }
    // The device buffer a command's buffer pointer stands for, and the
    // deletion a DeleteBuffer command asks for: the pointer itself and the
    // device's DeleteBuffer, unless a derived player hands out substitutes
    // for buffers.
    virtual GfxBuffer* RealBuffer(GfxBuffer* buffer) { return buffer; }
    // The compute program a command's program word stands for: the handle
    // itself, unless a derived player hands out holders for programs.
    virtual ComputeProgramHandle RealComputeProgram(uintptr_t word)
    {
        ComputeProgramHandle program;
        program.object = word;
        return program;
    }
    virtual void PlayDeleteBuffer(GfxBuffer* buffer);
    // The device's SynchronizeStats, unless a derived player keeps a copy
    // of the statistics for another thread.
    virtual void PlaySynchronizeStats() { m_Device->SynchronizeStats(); }
    void Signal(int event)
    {
        if (m_Reply != nullptr)
            m_Reply(m_ReplyUser, event);
    }

private:
    GfxDevice* m_Device;
    ReplyHandler m_Reply = nullptr;
    void* m_ReplyUser = nullptr;
    uint32_t m_LastCommand = 0;
    bool m_DeviceHandedOver = false;
    uint32_t m_PassedCPUFence = 0;
};
