#pragma once
// The animation constraint components: behaviours that drive their game
// object's Transform from a weighted list of source transforms. IConstraint
// holds what every kind answers (weight, active switch, offsets switch,
// sources, evaluation mode); the six kinds add their at-rest values, offsets
// and axis masks. The components only hold values: the constraint manager
// (ConstraintManager.h) snapshots them each frame into flat records
// (ConstraintComponentData.h) and the constraint job computes from those.
//
// An enabled constraint on an active game object is in the manager's lists
// (AddToManager / RemoveFromManager); whether it is evaluated is decided by
// the manager each frame (active switch on, at least one source).
//
// Their values are not serialized: nothing this library loads carries a
// constraint, so the file form stays the behaviour's.
// Ownership: a constraint holds its sources by instance ID (PPtr), never the
// transforms. Threads: main thread only.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

struct ConstraintSource
{
    PPtr<Transform> sourceTransform;
    float weight = 1.0f;
};

// Bits of an axis mask: 1 x, 2 y, 4 z.
enum ConstraintAxis : uint32_t
{
    kConstraintAxisNone = 0,
    kConstraintAxisX = 1,
    kConstraintAxisY = 2,
    kConstraintAxisZ = 4,
    kConstraintAxisAll = 7,
};

class IConstraint : public Behaviour
{
    ZELTO_DECLARE_OBJECT(IConstraint, Behaviour)
public:
    IConstraint(MemLabelId label, ObjectCreationMode mode);
    ~IConstraint() override;

    virtual float GetWeight() const { return m_Weight; }
    virtual bool GetActive() const { return m_Active; }
    virtual bool GetOffsetsEnabled() const { return m_OffsetsEnabled; }
    virtual const dynamic_array<ConstraintSource>& GetSources() const { return m_Sources; }
    // 0 normal; 1, 2 and 3 the special modes the record rules describe.
    virtual int32_t GetEvaluationMode() const { return m_EvaluationMode; }

    void SetWeight(float weight) { m_Weight = weight; }
    void SetActive(bool active) { m_Active = active; }
    void SetOffsetsEnabled(bool enabled) { m_OffsetsEnabled = enabled; }
    void SetEvaluationMode(int32_t mode) { m_EvaluationMode = mode; }
    // Appends a source; returns its index. Kinds with per-source data grow
    // it with the list.
    int AddSource(const ConstraintSource& source);
    void SetSource(int index, const ConstraintSource& source) { m_Sources[index] = source; }
    void ClearSources() { ResizeSources(0); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

protected:
    void AddToManager() override;
    void RemoveFromManager() override;
    virtual void ResizeSources(size_t count) { m_Sources.resize_initialized(count); }

    dynamic_array<ConstraintSource> m_Sources;

private:
    BehaviourListNode m_ManagerNode;
    float m_Weight = 1.0f;
    int32_t m_EvaluationMode = 0;
    bool m_Active = true;
    bool m_OffsetsEnabled = true;
};

class PositionConstraint final : public IConstraint
{
    ZELTO_DECLARE_OBJECT(PositionConstraint, IConstraint)
public:
    PositionConstraint(MemLabelId label, ObjectCreationMode mode) : IConstraint(label, mode) {}

    uint32_t GetTranslationAxis() const { return m_AffectTranslation & 7u; }
    void SetTranslationAxis(uint32_t axes) { m_AffectTranslation = axes; }

    Vector3f m_TranslationAtRest = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_TranslationOffset = Vector3f(0.0f, 0.0f, 0.0f);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    uint32_t m_AffectTranslation = kConstraintAxisAll;
};

class RotationConstraint final : public IConstraint
{
    ZELTO_DECLARE_OBJECT(RotationConstraint, IConstraint)
public:
    RotationConstraint(MemLabelId label, ObjectCreationMode mode) : IConstraint(label, mode) {}

    uint32_t GetRotationAxis() const { return m_AffectRotation & 7u; }
    void SetRotationAxis(uint32_t axes) { m_AffectRotation = axes; }

    // Euler angles in degrees.
    Vector3f m_RotationAtRest = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_RotationOffset = Vector3f(0.0f, 0.0f, 0.0f);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    uint32_t m_AffectRotation = kConstraintAxisAll;
};

class ScaleConstraint final : public IConstraint
{
    ZELTO_DECLARE_OBJECT(ScaleConstraint, IConstraint)
public:
    ScaleConstraint(MemLabelId label, ObjectCreationMode mode) : IConstraint(label, mode) {}

    uint32_t GetScalingAxis() const { return m_AffectScaling & 7u; }
    void SetScalingAxis(uint32_t axes) { m_AffectScaling = axes; }

    Vector3f m_ScaleAtRest = Vector3f(1.0f, 1.0f, 1.0f);
    Vector3f m_ScaleOffset = Vector3f(1.0f, 1.0f, 1.0f);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    uint32_t m_AffectScaling = kConstraintAxisAll;
};

// Position and rotation together; one translation and one rotation offset
// per source, kept index for index with the source list.
class ParentConstraint final : public IConstraint
{
    ZELTO_DECLARE_OBJECT(ParentConstraint, IConstraint)
public:
    ParentConstraint(MemLabelId label, ObjectCreationMode mode);

    // One field holds both masks: translation in bits 0-2, rotation in 3-5.
    uint32_t GetTranslationAxis() const { return m_AffectAxes & 7u; }
    uint32_t GetRotationAxis() const { return (m_AffectAxes >> 3) & 7u; }
    void SetAxesField(uint32_t field) { m_AffectAxes = field; }

    const dynamic_array<Vector3f>& GetTranslationOffsets() const { return m_TranslationOffsets; }
    const dynamic_array<Vector3f>& GetRotationOffsets() const { return m_RotationOffsets; }
    void SetTranslationOffset(int index, const Vector3f& offset) { m_TranslationOffsets[index] = offset; }
    void SetRotationOffset(int index, const Vector3f& offsetDegrees) { m_RotationOffsets[index] = offsetDegrees; }

    Vector3f m_TranslationAtRest = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_RotationAtRest = Vector3f(0.0f, 0.0f, 0.0f);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

protected:
    void ResizeSources(size_t count) override;

private:
    uint32_t m_AffectAxes = 077;
    dynamic_array<Vector3f> m_TranslationOffsets;
    dynamic_array<Vector3f> m_RotationOffsets;
};

class AimConstraint final : public IConstraint
{
    ZELTO_DECLARE_OBJECT(AimConstraint, IConstraint)
public:
    AimConstraint(MemLabelId label, ObjectCreationMode mode) : IConstraint(label, mode) {}

    uint32_t GetRotationAxis() const { return m_AffectRotation & 7u; }
    void SetRotationAxis(uint32_t axes) { m_AffectRotation = axes; }

    Vector3f m_RotationAtRest = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_RotationOffset = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_AimVector = Vector3f(0.0f, 0.0f, 1.0f);
    Vector3f m_UpVector = Vector3f(0.0f, 1.0f, 0.0f);
    Vector3f m_WorldUpVector = Vector3f(0.0f, 1.0f, 0.0f);
    PPtr<Transform> m_WorldUpObject;
    // 0 scene up, 1 towards the object, 2 the object's rotated up, 3 the
    // given vector, 4 none.
    uint32_t m_WorldUpType = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    uint32_t m_AffectRotation = kConstraintAxisAll;
};

class LookAtConstraint final : public IConstraint
{
    ZELTO_DECLARE_OBJECT(LookAtConstraint, IConstraint)
public:
    LookAtConstraint(MemLabelId label, ObjectCreationMode mode) : IConstraint(label, mode) {}

    Vector3f m_RotationAtRest = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_RotationOffset = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_UpVector = Vector3f(0.0f, 1.0f, 0.0f);
    PPtr<Transform> m_WorldUpObject;
    bool m_UseUpObject = false;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};
