#pragma once
// Filter parameters: values a pass's shader needs, held by the pass and
// written into its material every time its camera is about to render
// (RenderPassInputManager). A parameter holds a fixed value or refers to a
// camera or another pass; a reference is resolved when it is applied, so a
// pass moved to another render texture is read from its new texture at the
// consumer's next render without anything re-registered.
//
// Parameters are shared objects (std::shared_ptr): a pipe may keep the
// bounding box it hands to its blend and change it later. Main thread only.
#include "MakeupScripts/Compositing/CompositingPorts.h"
#include "MakeupScripts/Compositing/RenderPass.h"

#include <memory>
#include <string>
#include <string_view>

namespace tavrin::compositing
{
class IParameter
{
public:
    virtual ~IParameter() = default;
    // Writes the current value into the material's property `name`.
    virtual void Apply(std::string_view name, Material& material) const = 0;
};

using ParameterPtr = std::shared_ptr<IParameter>;

class FloatParameter final : public IParameter
{
public:
    explicit FloatParameter(float value) : m_Value(value) {}
    void Apply(std::string_view name, Material& material) const override { material.SetFloat(name, m_Value); }
    float Get() const { return m_Value; }
    // For a value that changes every frame (a measured level): every holder
    // of the parameter sees the new value at its next Apply.
    void Set(float value) { m_Value = value; }

private:
    float m_Value;
};

// Stored by the engine as a float.
class IntParameter final : public IParameter
{
public:
    explicit IntParameter(int32_t value) : m_Value(value) {}
    void Apply(std::string_view name, Material& material) const override { material.SetInt(name, m_Value); }
    int32_t Get() const { return m_Value; }

private:
    int32_t m_Value;
};

class Vector4Parameter final : public IParameter
{
public:
    Vector4Parameter(float x, float y, float z, float w) : m_Value{x, y, z, w} {}
    void Apply(std::string_view name, Material& material) const override { material.SetVector(name, m_Value); }
    void Set(const Vector4& value) { m_Value = value; }
    const Vector4& Get() const { return m_Value; }

private:
    Vector4 m_Value;
};

class TextureParameter final : public IParameter
{
public:
    explicit TextureParameter(std::shared_ptr<Texture> value) : m_Value(std::move(value)) {}
    void Apply(std::string_view name, Material& material) const override { material.SetTexture(name, m_Value); }
    void Set(std::shared_ptr<Texture> value) { m_Value = std::move(value); }
    const std::shared_ptr<Texture>& Get() const { return m_Value; }
    // Not supported: throws std::logic_error (the runtime's not-implemented
    // error).
    [[noreturn]] std::shared_ptr<TextureParameter> Clone() const;

private:
    std::shared_ptr<Texture> m_Value;
};

// A camera's target texture. The camera belongs to the scene and must
// outlive the parameter's use.
class CameraParameter final : public IParameter
{
public:
    explicit CameraParameter(Camera* camera) : m_Camera(camera) {}
    // Binds the camera's target; leaves the property alone when the camera
    // has none (or is gone).
    void Apply(std::string_view name, Material& material) const override;
    Camera* Get() const { return m_Camera; }
    std::shared_ptr<CameraParameter> Clone() const { return std::make_shared<CameraParameter>(m_Camera); }
    std::shared_ptr<RenderTexture> GetTarget() const;
    void SetTarget(std::shared_ptr<RenderTexture> target);
    float GetDepth() const;

private:
    Camera* m_Camera;
};

// Another pass's current target, read at every Apply (also when it is null).
class RenderPassParameter final : public IParameter
{
public:
    explicit RenderPassParameter(RenderPassPtr pass) : m_Pass(std::move(pass)) {}
    // Throws std::invalid_argument when the parameter has no pass.
    void Apply(std::string_view name, Material& material) const override;
    const RenderPassPtr& Get() const { return m_Pass; }
    std::shared_ptr<RenderPassParameter> Clone() const { return std::make_shared<RenderPassParameter>(m_Pass); }
    std::shared_ptr<RenderTexture> GetTarget() const;
    void SetTarget(std::shared_ptr<RenderTexture> target);
    float GetDepth() const;

private:
    RenderPassPtr m_Pass;
};

// A shader property name paired with a parameter.
class NamedParameter
{
public:
    NamedParameter(std::string name, ParameterPtr parameter) : m_Name(std::move(name)), m_Parameter(std::move(parameter)) {}

    const std::string& GetName() const { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }
    const ParameterPtr& GetParameter() const { return m_Parameter; }
    void SetParameter(ParameterPtr parameter) { m_Parameter = std::move(parameter); }

    // Throws std::invalid_argument when there is no parameter.
    void Apply(Material& material) const { Apply(m_Name, material); }
    void Apply(std::string_view name, Material& material) const;

private:
    std::string m_Name;
    ParameterPtr m_Parameter;
};
} // namespace tavrin::compositing
