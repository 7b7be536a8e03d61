#pragma once
// ConstraintJob::ConstraintComponentData: the flat snapshot of one active
// constraint that the constraint job computes from. The manager builds one
// per constraint of a group on the main thread (the constructors below), the
// job workers only read them.
//
// Building a record resolves the driven transform and the sources to
// (hierarchy, slot) accesses; a source whose transform no longer exists is
// left out, so a record never refers to a destroyed transform. Resolving the
// driven transform completes any job still running on its hierarchy.
// The evaluation mode and the offsets switch decide which of the component's
// at-rest values, offsets and axis masks the record takes (see the .cpp).
//
// Ownership: the record owns its four per-source arrays (all under one
// memory label); copying a record copies them. It holds no object pointer.
// A component whose game object has no built transform gets a record with
// no driven transform, which the job and the manager skip.
#include "Runtime/Math/AffineTypes.h"
#include "Runtime/Transform/TransformAccess.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class PositionConstraint;
class RotationConstraint;
class ScaleConstraint;
class ParentConstraint;
class AimConstraint;
class LookAtConstraint;

// What the job computes for a record. A look-at record is an aim record.
enum ConstraintKind : uint32_t
{
    kConstraintKindNone = 0,
    kConstraintKindPosition = 1,
    kConstraintKindRotation = 2,
    kConstraintKindScale = 3,
    kConstraintKindParent = 4,
    kConstraintKindAim = 6,
};

namespace ConstraintJob
{
    struct ConstraintComponentData
    {
        explicit ConstraintComponentData(const PositionConstraint& constraint);
        explicit ConstraintComponentData(const RotationConstraint& constraint);
        explicit ConstraintComponentData(const ScaleConstraint& constraint);
        explicit ConstraintComponentData(const ParentConstraint& constraint);
        explicit ConstraintComponentData(const AimConstraint& constraint);
        explicit ConstraintComponentData(const LookAtConstraint& constraint);
        // An empty record of no kind (the job leaves it without result);
        // tests and benchmarks fill records by hand from here.
        ConstraintComponentData();

        ConstraintKind kind = kConstraintKindNone;
        Vector3f translationAtRest = Vector3f(0.0f, 0.0f, 0.0f);
        Vector3f rotationAtRest = Vector3f(0.0f, 0.0f, 0.0f);  // Euler degrees
        Vector3f scaleAtRest = Vector3f(1.0f, 1.0f, 1.0f);
        Vector3f translationOffset = Vector3f(0.0f, 0.0f, 0.0f);
        Vector3f rotationOffset = Vector3f(0.0f, 0.0f, 0.0f);  // Euler degrees
        Vector3f scaleOffset = Vector3f(1.0f, 1.0f, 1.0f);
        float weight = 0.0f;
        uint32_t translationAxes = 0;
        uint32_t rotationAxes = 0;
        uint32_t scaleAxes = 0;
        Vector3f aimVector = Vector3f(0.0f, 0.0f, 0.0f);
        Vector3f upVector = Vector3f(0.0f, 0.0f, 0.0f);
        Vector3f worldUpVector = Vector3f(0.0f, 0.0f, 0.0f);
        TransformAccessReadOnly worldUpObject;
        uint32_t worldUpType = 0;
        dynamic_array<TransformAccessReadOnly> sourceTransforms;
        dynamic_array<float> sourceWeights;
        dynamic_array<math::float3_storage> sourceTranslationOffsets;
        dynamic_array<math::float3_storage> sourceRotationOffsets;
        TransformAccess constrainedTransform;
    };

    // max(0, min(1, w)); NaN gives 0.
    float ClampConstraintWeight(float weight);
}
