#include "Runtime/GfxDevice/GfxDrawTrace.h"

#include "Runtime/GfxDevice/RenderSurface.h"

#include <algorithm>

std::atomic<GfxDrawTrace*> GfxDrawTrace::s_Active{nullptr};

namespace
{
// Per thread, not per trace: a device suppresses around one helper call and
// lifts it before it returns, so no count outlives the trace it was for.
thread_local int t_Suppressed = 0;
}

void GfxDrawTrace::SetNameResolver(std::function<std::string(int32_t)> resolver)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Resolver = std::move(resolver);
}

void GfxDrawTrace::NameProgram(const void* program, const char* name)
{
    if (program == nullptr || name == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_ProgramNames[program] = name;
}

std::string GfxDrawTrace::Canonical(uint64_t key, const char* prefix)
{
    auto found = m_Ids.emplace(key, m_Ids.size());
    return prefix + std::to_string(found.first->second);
}

void GfxDrawTrace::Draw(const void* program, const RenderSurfaceBase* target, int targetCount, const Texture* textures, int textureCount)
{
    if (t_Suppressed > 0)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    const RenderSurfaceBase* real = GetRealRenderSurface(target);
    std::string targetText;
    // A device may name its default framebuffer by no surface at all.
    if (real == nullptr || real->backBuffer)
        targetText = "back";
    else
        targetText = Canonical(uint64_t(real->textureID.m_ID) | (uint64_t(1) << 40), "rt");
    targetText += " x" + std::to_string(targetCount);
    if (targetText != m_LastTarget)
    {
        m_Lines.push_back("pass " + targetText);
        m_LastTarget = targetText;
    }
    auto found = m_ProgramNames.find(program);
    std::string line = "draw " + (found != m_ProgramNames.end() ? found->second : std::string("<unnamed>"));
    std::vector<std::pair<std::string, std::string>> bound;
    for (int i = 0; i < textureCount; ++i)
    {
        std::string name = m_Resolver ? m_Resolver(textures[i].name) : std::to_string(textures[i].name);
        std::string id = textures[i].id.m_ID == 0 ? std::string("none") : Canonical(uint64_t(textures[i].id.m_ID), "t");
        bound.emplace_back(std::move(name), std::move(id));
    }
    // By property name: the devices list their slots in orders of their own,
    // and a property two stages both read is one texture.
    std::sort(bound.begin(), bound.end());
    bound.erase(std::unique(bound.begin(), bound.end()), bound.end());
    for (const auto& [name, id] : bound)
        line += " " + name + "=" + id;
    m_Lines.push_back(std::move(line));
    ++m_Draws;
}

void GfxDrawTrace::Suppress(bool on)
{
    t_Suppressed = std::max(t_Suppressed + (on ? 1 : -1), 0);
}

void GfxDrawTrace::EndFrame()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Lines.push_back("frame " + std::to_string(m_Frame++));
    // Every frame starts its first pass afresh.
    m_LastTarget.clear();
}

std::vector<std::string> GfxDrawTrace::Lines() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Lines;
}

size_t GfxDrawTrace::DrawCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Draws;
}
