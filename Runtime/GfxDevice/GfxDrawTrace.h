#pragma once
// GfxDrawTrace: a device-neutral account of the work a graphics device
// encodes, for comparing what two devices draw for the same frames. Each
// device reports, at the point where it sends a draw to its API, the
// program the draw runs (by the name the engine gave it), the colour target
// it draws into and the textures its program samples (each by the shader
// property it is fed from and the engine's texture id the device has bound
// for it). A change of colour target between two draws starts a new pass in
// the account. Ids are written as the order in which they first appeared,
// so two runs that create their textures in the same order compare equal
// whatever ids their devices handed out.
//
// Install one with GfxDrawTrace::Install before the devices make their
// programs (program names are learnt from SetGpuProgramName); nothing is
// recorded while none is installed, and a device's check is one atomic
// load. Frames are separated by EndFrame, called by the host once the
// frame's rendering is done.
//
// Ownership: the installer owns the trace and uninstalls it before it goes.
// Threads: every call takes the trace's lock, so the device thread (main or
// render worker) and the host may call at once.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct RenderSurfaceBase;

class GfxDrawTrace
{
public:
    // One texture a draw's program samples: the property name (an interned
    // name; see SetNameResolver) and the bound id (0: nothing bound).
    struct Texture
    {
        int32_t name;
        TextureID id;
    };

    GfxDrawTrace() = default;
    GfxDrawTrace(const GfxDrawTrace&) = delete;
    GfxDrawTrace& operator=(const GfxDrawTrace&) = delete;

    // The trace the devices report to, or null.
    static GfxDrawTrace* Active() { return s_Active.load(std::memory_order_acquire); }
    static void Install(GfxDrawTrace* trace) { s_Active.store(trace, std::memory_order_release); }

    // Turns interned property names into text when lines are written (the
    // graphics device floor does not know the names table).
    void SetNameResolver(std::function<std::string(int32_t)> resolver);
    // Devices: a program's name; later names replace earlier ones.
    void NameProgram(const void* program, const char* name);
    // Devices: one draw about to be sent. `target` is the first colour
    // target (null: the back buffer, as a device's default framebuffer). Textures are listed in any order.
    void Draw(const void* program, const RenderSurfaceBase* target, int targetCount, const Texture* textures, int textureCount);
    // While suppressed, draws are not recorded: a device's own helper draws
    // that the other device does without a draw. The count is the calling
    // thread's own: a helper's draws are made on the thread that suppresses
    // them, while graphics jobs on other threads may be encoding real draws
    // at the same moment, and those are still recorded.
    void Suppress(bool on);
    // Host: the frame is complete.
    void EndFrame();

    // One line per pass, draw and frame end ("frame N" ends frame N).
    std::vector<std::string> Lines() const;
    size_t DrawCount() const;

private:
    std::string Canonical(uint64_t key, const char* prefix);

    static std::atomic<GfxDrawTrace*> s_Active;
    mutable std::mutex m_Lock;
    std::function<std::string(int32_t)> m_Resolver;
    std::unordered_map<const void*, std::string> m_ProgramNames;
    std::unordered_map<uint64_t, size_t> m_Ids;
    std::vector<std::string> m_Lines;
    std::string m_LastTarget;
    size_t m_Draws = 0;
    int m_Frame = 0;
};
