// Writes the compressed-mesh decode fuzzer's seeds: consistent records with
// positions and triangles, with every attribute, and with bone weights.
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Mesh/CompressedMesh.h"

#include "cmake/FuzzSeedWriter.h"

#include <vector>

// Stays false once one seed fails to be written, and decides the exit code at the end of main.
static bool g_Ok = true;

// The selector byte, then the record's bytes.
static void WriteSeed(const char* folder, const char* name, uint8_t selector, CompressedMesh& record)
{
    const dynamic_array<uint8_t> bytes = WriteForm(record);
    std::vector<uint8_t> seed(1, selector);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    // The write stands left of && so that it still runs after an earlier failure; swapped, the
    // first failure would skip all later seeds.
    g_Ok = fuzzseeds::WriteSeed(folder, name, seed) && g_Ok;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const char* folder = argv[1];
    const float positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};

    CompressedMesh plain;
    // Four positions of three floats, 12 bytes apart, at 16 bits per value; the other arrays must
    // match these four vertices.
    plain.m_Vertices.PackFloats(positions, 3, 12, 4, 16, false);
    plain.m_Triangles.PackInts(triangles, 6);
    WriteSeed(folder, "quad16", 0, plain);
    WriteSeed(folder, "quad32", 1, plain);

    CompressedMesh full = plain;
    // Two components per normal, with the third one's sign packed separately: (0.6, 0) leaves a
    // length of 0.8 for it.
    const float normals[8] = {0, 0, 0, 0, 0.6f, 0, 0, 1};
    const uint32_t normalSigns[4] = {1, 0, 1, 0};
    full.m_Normals.PackFloats(normals, 2, 8, 4, 10, false);
    full.m_NormalSigns.PackInts(normalSigns, 4);
    // Two signs per tangent, hence eight for four vertices.
    const uint32_t tangentSigns[8] = {1, 1, 0, 0, 1, 0, 0, 1};
    full.m_Tangents.PackFloats(normals, 2, 8, 4, 10, false);
    full.m_TangentSigns.PackInts(tangentSigns, 8);
    const float uv[12] = {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f, 0.25f, 0.75f};
    full.m_UV.PackFloats(uv, 8, 0, 1, 16, true);
    full.m_UVInfo = 0x5;  // set 0, two components
    const float colors[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 2, 1, 1, 0};
    full.m_FloatColors.PackFloats(colors, 4, 16, 4, 8, false);
    WriteSeed(folder, "attributes", 0, full);

    CompressedMesh skinned = plain;
    // A vertex's weights add up to 31. 15 + 16 completes the first with two bones; 12 + 9 + 6 = 27
    // leaves an implied fourth weight of 4.
    const uint32_t steps[5] = {15, 16, 12, 9, 6};  // then two vertices of one full step
    std::vector<uint32_t> allSteps(steps, steps + 5);
    allSteps.push_back(31);
    allSteps.push_back(31);
    skinned.m_Weights.PackInts(allSteps.data(), allSteps.size());
    // One index per influence, implied weights included: 2 + 4 + 1 + 1 = 8, so changing the steps
    // means changing this list.
    const uint32_t bones[8] = {3, 4, 1, 2, 3, 4, 0, 1};
    skinned.m_BoneIndices.PackInts(bones, 8);
    WriteSeed(folder, "skinned", 0, skinned);
    return g_Ok ? 0 : 1;
}
