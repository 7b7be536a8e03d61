#pragma once
// The value types the makeup geometry works in: points and texture
// coordinates of single-precision floats, laid out exactly as the script
// API's Vector3 and Vector2 (x, y[, z], no padding), so a mesh sink can hand
// a generator's arrays to the engine mesh without converting them; the face
// model record the tracker hands over; and the feature-point address.
// Plain values: no runtime, no state, any thread.
#include <cstdint>
#include <vector>

namespace tavrin::makeup
{
struct Vec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend bool operator==(Vec3 a, Vec3 b) = default;
};
static_assert(sizeof(Vec3) == 3 * sizeof(float));

struct Vec2
{
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(Vec2 a, Vec2 b) = default;
};
static_assert(sizeof(Vec2) == 2 * sizeof(float));

inline float Dot(Vec3 a, Vec3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// One feature point of the face core: its group and its index in the group.
struct FeaturePointAddress
{
    int32_t group = 0;
    int32_t index = 0;
};
static_assert(sizeof(FeaturePointAddress) == 2 * sizeof(int32_t));

// The fitted face model of one tracking snapshot. The zero record (counts 0,
// arrays empty) stands for "no face tracker, no snapshot". The triangle list
// arrives with its element order reversed, which also reverses every
// triangle's winding.
struct FaceModel
{
    int32_t vertexNumber = 0;
    std::vector<float> vertices; // x, y, z per vertex
    int32_t triangleNumber = 0;
    std::vector<int32_t> triangles; // three indices per triangle
    std::vector<float> texCoords; // u, v per vertex
};
} // namespace tavrin::makeup
