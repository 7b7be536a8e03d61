#pragma once
// The constraint job: computes, for a batch of constraint records, the new
// local translation, rotation or scale of each record's driven transform
// from the world state of its sources. It writes only its own records'
// entries of `results` and `changed`; it never writes a transform, so the
// manager applies the results on the main thread once the job is done.
//
// Threads: ComputeConstraints runs on job workers, one block range per
// call, and reads the hierarchies of the records' transforms; nothing may
// write those hierarchies until the job's fence completes. It takes no lock
// and touches no engine object.
// Errors: a record of an unknown kind, or without a driven transform, gets
// no result (its flags stay 0). Degenerate directions and rotations end as
// the identity, never NaN.
#include "Modules/Animation/Constraints/ConstraintComponentData.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/AffineTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

namespace ConstraintJob
{
    struct ConstraintJobData
    {
        // One record's flag word, of these bits.
        typedef uint32_t TransformChanged;
        enum : uint32_t
        {
            kNothingChanged = 0,
            kTranslationChanged = 1,
            kRotationChanged = 2,
            kScaleChanged = 4,
        };
        enum { kMaxRanges = 16 };

        BlockRange ranges[kMaxRanges] = {};
        dynamic_array<ConstraintComponentData> components;
        // Filled by the scheduler: identity values, flags 0.
        dynamic_array<math::trsX> results;
        dynamic_array<TransformChanged> changed;
    };

    // The job function of a parallel-for job over `data->ranges`.
    void ComputeConstraints(ConstraintJobData* data, unsigned blockIndex);
    // Computes record `index` of `data` (the per-record body of the job).
    void ComputeConstraint(ConstraintJobData& data, size_t index);

    // Fast log2 and 2^x whose polynomials are part of the scale results.
    float ConstraintLog2(float x);
    float ConstraintExp2(float x);
}

// The shortest rotation turning the direction of `from` onto that of `to`;
// a half turn for opposite directions. Both must be non-zero.
Quaternionf quatArcRotateSafe(const Vector3f& from, const Vector3f& to);

// A world scale into the local scale space of the transform at `access`:
// divides by every local scale from the root down to it (a component below
// 1e-9 in magnitude divides to 0).
void InverseTransformScale(TransformAccessReadOnly access, Vector3f& scale);
