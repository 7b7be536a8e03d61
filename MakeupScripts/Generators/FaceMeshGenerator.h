#pragma once
// FaceMeshGenerator: the whole-face mesh of the three whole-face feature
// types. The fitted face model's vertices and triangles become the mesh;
// 13 fixed vertices (FaceFeatureTables.h) move in y, and half as far against
// z, by amounts proportional to the face's width, measured in x between
// face-model vertices 338 and 340. Texture coordinates come from the
// generator's own constant text, not from the face model.
//
// A face model of no vertices keeps the last mesh; one too small for the
// reference or moved vertices (fewer than 341) is refused through
// SetFailure and also keeps the last mesh. Main thread only.
#include "MakeupScripts/Generators/MeshGenerator.h"

namespace tavrin::makeup
{
class FaceMeshGenerator final : public MeshGenerator
{
public:
    explicit FaceMeshGenerator(const TrackerSource& tracker);

    void Update() override;
    std::string_view GetTexCoordsString() const override;

private:
    FaceModel m_Model; // the face model of the last tracked Update
};
} // namespace tavrin::makeup
