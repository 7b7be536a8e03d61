// Native layouts of the script classes of the test assembly; the assembly
// registers its fields with offsetof over these, and the tests compare the
// runtime's answers against them.
#pragma once

#include "Platform/Pelmar/Pelmar.h"

namespace pelmartest
{
constexpr const char kAssemblyFileName[] = "Tavrin.TestAssembly.dll";
constexpr const char kNamespace[] = "Tavrin.Tests";

struct Vector3
{
    float x, y, z;
};

struct Pose
{
    Vector3 position;
    PelmarString* label;
    int32_t id;
};

struct Node
{
    PelmarObject header;
    int32_t value;
    struct Node* next;
    PelmarString* name;
    Vector3 position;
    Pose pose;
    PelmarList* children;
    int16_t mode;
};

struct Leaf
{
    Node base;
    double weight;
};

struct Square
{
    PelmarObject header;
    float side;
};

struct Marker
{
    PelmarObject header;
    int32_t weight;
};

struct Tracked
{
    PelmarObject header;
    int32_t id;
};

struct NodeStatics
{
    Node* root;
    int32_t constructed;
};

struct TrackedStatics
{
    int32_t finalized;
};
} // namespace pelmartest
