/*
 * Plain sphere and capsule values for the intersection tests; constructors check nothing, and a
 * variable declared without arguments has an unset radius until assigned.
 */
#pragma once
#include "Runtime/Math/Vector3.h"

class Sphere
{
public:
    Vector3f m_Center;
    float m_Radius;

    Sphere() = default;
    Sphere(const Vector3f& center, float radius) : m_Center(center), m_Radius(radius) {}

    const Vector3f& GetCenter() const { return m_Center; }
    float GetRadius() const { return m_Radius; }
};

// A segment swept by a sphere.
class Capsule
{
public:
    Vector3f m_A;
    Vector3f m_B;
    float m_Radius;

    Capsule() = default;
    Capsule(const Vector3f& a, const Vector3f& b, float radius) : m_A(a), m_B(b), m_Radius(radius) {}
};
