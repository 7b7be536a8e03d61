/*
 * Turns a constraint component into the flat record that the constraint job computes from, one
 * constructor per component type. Each constructor first settles which of the component's values
 * count under its evaluation mode, putting a neutral value in place of those that don't. It then
 * resolves the driven transform and the sources into transform accesses. Sources that don't
 * resolve are dropped, so the per-source arrays of a record stay parallel but can be shorter than
 * the component's source list.
 */
#include "Modules/Animation/Constraints/ConstraintComponentData.h"

#include "Modules/Animation/Constraints/Constraints.h"

#include <cmath>

namespace ConstraintJob
{
    float ClampConstraintWeight(float weight)
    {
        // NaN has to be caught first: both comparisons below are false for it, so it would pass
        // through unchanged. Otherwise 1.5 gives 1 and -0.2 gives 0.
        if (std::isnan(weight))
            return 0.0f;
        return weight < 0.0f ? 0.0f : (weight > 1.0f ? 1.0f : weight);
    }
}

namespace
{
    using ConstraintJob::ConstraintComponentData;

    const Vector3f kZero(0.0f, 0.0f, 0.0f);
    const Vector3f kOne(1.0f, 1.0f, 1.0f);

    // Which of a component's values a record takes, by evaluation mode:
    // 0 all (offsets and masks only with the offsets switch), 2 none with
    // full weight, 3 offsets only, any other mode none.
    struct ModeRules
    {
        // When a flag is false the record gets a neutral value instead: zero for translations and
        // rotations, one for scales, and all axes for a mask.
        bool atRest;
        bool offsets;
        bool masks;
        float weight;
    };

    ModeRules RulesOf(const IConstraint& c)
    {
        const int32_t mode = c.GetEvaluationMode();
        const bool offsetsEnabled = c.GetOffsetsEnabled();
        const float clamped = ConstraintJob::ClampConstraintWeight(c.GetWeight());
        switch (mode)
        {
            // The offsets switch matters in this mode only. With it off, the at-rest value is
            // still taken, but the offset is neutral and every axis is driven.
            case 0: return {true, offsetsEnabled, offsetsEnabled, clamped};
            case 2: return {false, false, false, 1.0f};
            // Offsets are taken here even when the switch is off.
            case 3: return {false, true, false, clamped};
            default: return {false, false, false, clamped};
        }
    }

    TransformAccessReadOnly ReadAccessOf(const Transform* transform)
    {
        // A default access has a null hierarchy, which is what callers test to tell that a
        // transform did not resolve.
        if (transform == nullptr || !transform->HasHierarchy())
            return TransformAccessReadOnly();
        return TransformAccessReadOnly(transform->GetTransformAccess());
    }

    // Steps shared by every kind: the driven transform, then the sources
    // whose transforms resolve, with one zero offset pair each.
    void FillTransforms(ConstraintComponentData& r, const IConstraint& c)
    {
        // If any link is missing, constrainedTransform keeps its default value and the sources are
        // still collected.
        if (GameObject* go = c.GetGameObjectPtr())
            if (Transform* own = go->QueryComponent<Transform>())
                if (own->HasHierarchy())
                    r.constrainedTransform = own->GetTransformAccess();
        for (const ConstraintSource& source : c.GetSources())
        {
            const TransformAccessReadOnly access = ReadAccessOf(source.sourceTransform);
            // Skipping leaves no gap: sources A, null, B with weights 1, 2, 3 become transforms A,
            // B with weights 1, 3. Source weights are copied unclamped.
            if (access.hierarchy == nullptr)
                continue;
            r.sourceTransforms.push_back(access);
            r.sourceWeights.push_back(source.weight);
        }
        // Sized after the loop, so both offset arrays match the number of kept sources, not the
        // component's list.
        r.sourceTranslationOffsets.resize_initialized(r.sourceTransforms.size(), kZero);
        r.sourceRotationOffsets.resize_initialized(r.sourceTransforms.size(), kZero);
    }

    // The rotation part shared by the rotation and aim kinds.
    void FillRotation(ConstraintComponentData& r, const IConstraint& c, const Vector3f& atRest, const Vector3f& offset, uint32_t axes)
    {
        const ModeRules rules = RulesOf(c);
        r.rotationAtRest = rules.atRest ? atRest : kZero;
        r.rotationOffset = rules.offsets ? offset : kZero;
        r.rotationAxes = rules.masks ? axes : kConstraintAxisAll;
        r.weight = rules.weight;
    }
}

namespace ConstraintJob
{
    ConstraintComponentData::ConstraintComponentData() = default;

    ConstraintComponentData::ConstraintComponentData(const PositionConstraint& c)
    {
        kind = kConstraintKindPosition;
        const ModeRules rules = RulesOf(c);
        translationAtRest = rules.atRest ? c.m_TranslationAtRest : kZero;
        translationOffset = rules.offsets ? c.m_TranslationOffset : kZero;
        translationAxes = rules.masks ? c.GetTranslationAxis() : kConstraintAxisAll;
        weight = rules.weight;
        FillTransforms(*this, c);
    }

    ConstraintComponentData::ConstraintComponentData(const RotationConstraint& c)
    {
        kind = kConstraintKindRotation;
        FillRotation(*this, c, c.m_RotationAtRest, c.m_RotationOffset, c.GetRotationAxis());
        FillTransforms(*this, c);
    }

    ConstraintComponentData::ConstraintComponentData(const ScaleConstraint& c)
    {
        kind = kConstraintKindScale;
        const ModeRules rules = RulesOf(c);
        // The neutral scale is one, since zero would collapse the object.
        scaleAtRest = rules.atRest ? c.m_ScaleAtRest : kOne;
        scaleOffset = rules.offsets ? c.m_ScaleOffset : kOne;
        scaleAxes = rules.masks ? c.GetScalingAxis() : kConstraintAxisAll;
        weight = rules.weight;
        FillTransforms(*this, c);
    }

    ConstraintComponentData::ConstraintComponentData(const ParentConstraint& c)
    {
        kind = kConstraintKindParent;
        const ModeRules rules = RulesOf(c);
        translationAtRest = rules.atRest ? c.m_TranslationAtRest : kZero;
        rotationAtRest = rules.atRest ? c.m_RotationAtRest : kZero;
        translationAxes = rules.masks ? c.GetTranslationAxis() : kConstraintAxisAll;
        rotationAxes = rules.masks ? c.GetRotationAxis() : kConstraintAxisAll;
        weight = rules.weight;
        // Never read for this kind.
        scaleAtRest = kZero;
        scaleOffset = kZero;
        // Must come before the loop below, which writes into the offset arrays sized here.
        FillTransforms(*this, c);
        // The per-source offsets follow the kept sources index for index,
        // whatever the mode: entry k of all four arrays is one source.
        const dynamic_array<ConstraintSource>& sources = c.GetSources();
        // Index i walks the component's sources and kept walks the record's. With sources A, null,
        // B, the offsets at index 2 land in slot 1.
        size_t kept = 0;
        for (size_t i = 0; i < sources.size(); ++i)
        {
            // This has to be the same test FillTransforms uses; if the two differed, offsets would
            // shift to the wrong source or be written past the end.
            if (ReadAccessOf(sources[i].sourceTransform).hierarchy == nullptr)
                continue;
            // An offset list may be shorter than the source list; sources beyond its end keep the
            // zero offset.
            if (i < c.GetTranslationOffsets().size())
                sourceTranslationOffsets[kept] = c.GetTranslationOffsets()[i];
            if (i < c.GetRotationOffsets().size())
                sourceRotationOffsets[kept] = c.GetRotationOffsets()[i];
            ++kept;
        }
    }

    ConstraintComponentData::ConstraintComponentData(const AimConstraint& c)
    {
        kind = kConstraintKindAim;
        FillRotation(*this, c, c.m_RotationAtRest, c.m_RotationOffset, c.GetRotationAxis());
        aimVector = c.m_AimVector;
        upVector = c.m_UpVector;
        worldUpVector = c.m_WorldUpVector;
        worldUpType = c.m_WorldUpType;
        FillTransforms(*this, c);
        worldUpObject = ReadAccessOf(c.m_WorldUpObject);
    }

    ConstraintComponentData::ConstraintComponentData(const LookAtConstraint& c)
    {
        // Look-at has no kind of its own: it is recorded as an aim constraint whose aim vector is
        // fixed to +Z.
        kind = kConstraintKindAim;
        // Look-at keeps its at-rest rotation only in mode 0 with offsets on,
        // its weight unclamped and every axis.
        const bool normal = c.GetEvaluationMode() == 0 && c.GetOffsetsEnabled();
        rotationAtRest = normal ? c.m_RotationAtRest : kZero;
        // Unlike the at-rest rotation, the offset follows the shared rules, so mode 3 keeps it
        // while the at-rest rotation is zero.
        rotationOffset = RulesOf(c).offsets ? c.m_RotationOffset : kZero;
        rotationAxes = kConstraintAxisAll;
        weight = c.GetWeight();
        aimVector = Vector3f(0.0f, 0.0f, 1.0f);
        upVector = c.m_UpVector;
        worldUpType = c.m_UseUpObject ? 1u : 0u;
        FillTransforms(*this, c);
        worldUpObject = ReadAccessOf(c.m_WorldUpObject);
    }
}
