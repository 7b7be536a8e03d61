/*
 * Resolves parameters that refer to a camera, a pass or another parameter at the moment of use, so
 * each Apply binds the target current at that call. With a null reference the getters return null
 * or 0 and the setters do nothing, but Apply differs: a camera parameter binds nothing, while the
 * other two throw.
 */
#include "MakeupScripts/Compositing/Parameters.h"

#include <stdexcept>

namespace tavrin::compositing
{
std::shared_ptr<TextureParameter> TextureParameter::Clone() const
{
    throw std::logic_error("TextureParameter.Clone is not implemented");
}

void CameraParameter::Apply(std::string_view name, Material& material) const
{
    if (std::shared_ptr<RenderTexture> target = GetTarget())
        material.SetTexture(name, std::move(target));
}

std::shared_ptr<RenderTexture> CameraParameter::GetTarget() const
{
    return m_Camera ? m_Camera->GetTargetTexture() : nullptr;
}

void CameraParameter::SetTarget(std::shared_ptr<RenderTexture> target)
{
    if (m_Camera)
        m_Camera->SetTargetTexture(std::move(target));
}

float CameraParameter::GetDepth() const
{
    // A real camera may also have depth 0, so the result cannot tell a missing camera apart.
    return m_Camera ? m_Camera->GetDepth() : 0.0f;
}

void RenderPassParameter::Apply(std::string_view name, Material& material) const
{
    // Checked first because the call below dereferences the pass.
    if (!m_Pass)
        throw std::invalid_argument("RenderPassParameter has no render pass");
    material.SetTexture(name, m_Pass->GetTarget());
}

std::shared_ptr<RenderTexture> RenderPassParameter::GetTarget() const
{
    return m_Pass ? m_Pass->GetTarget() : nullptr;
}

void RenderPassParameter::SetTarget(std::shared_ptr<RenderTexture> target)
{
    if (m_Pass)
        m_Pass->SetTarget(std::move(target));
}

float RenderPassParameter::GetDepth() const
{
    return m_Pass ? m_Pass->GetDepth() : 0.0f;
}

void NamedParameter::Apply(std::string_view name, Material& material) const
{
    if (!m_Parameter)
        throw std::invalid_argument("NamedParameter has no parameter");
    // Uses the caller's name; the one-argument overload passes m_Name.
    m_Parameter->Apply(name, material);
}
} // namespace tavrin::compositing
