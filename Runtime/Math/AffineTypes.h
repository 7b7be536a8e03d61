#pragma once
// Plain value records of the math layer that batched jobs read and write:
// a stored three-float vector, a translation-rotation-scale triple and a
// rigid/affine transform (3x3 linear part and translation). Values only; no
// operations beyond construction.
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

namespace math
{
    typedef Vector3f float3_storage;

    struct trsX
    {
        Vector3f t = Vector3f(0.0f, 0.0f, 0.0f);
        Quaternionf q = Quaternionf::identity();
        Vector3f s = Vector3f(1.0f, 1.0f, 1.0f);
    };

    struct affineX
    {
        Matrix3x3f rs;
        Vector3f t;
    };
}
