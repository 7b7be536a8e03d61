/*
 * Gives the manager one factory lambda per mesh type. A generator is built each time a creator
 * runs with a tracker, and it is returned as a unique_ptr to the MeshGenerator base, so ownership
 * passes to the caller.
 */
#include "MakeupScripts/Generators/FaceAreaCreators.h"

#include "MakeupScripts/Generators/EyebrowsMeshGenerator.h"
#include "MakeupScripts/Generators/FaceMeshGenerator.h"
#include "MakeupScripts/Generators/LipstickGenerator.h"
#include "MakeupScripts/Generators/MeshGeneratorManager.h"

namespace tavrin::makeup
{
void RegisterFaceAreaCreators(MeshGeneratorManager& manager)
{
    namespace p = generatorparameters;
    // The shape parameters are public fields set after construction, so they are filled in while
    // the pointer still has the concrete type, before the conversion to the base pointer.
    manager.SetCreator(meshtype::kLips, [](const TrackerSource& tracker) {
        auto lips = std::make_unique<LipstickGenerator>(tracker);
        lips->LowerLipInnerVerticesShift = p::kLowerLipInnerVerticesShift;
        lips->UpperLipInnerVerticesShift = p::kUpperLipInnerVerticesShift;
        lips->EdgeLipInnerVerticesShift = p::kEdgeLipInnerVerticesShift;
        lips->LowerLipOuterVerticesYShift = p::kLowerLipOuterVerticesYShift;
        lips->UpperLipOuterVerticesYShift = p::kUpperLipOuterVerticesYShift;
        lips->LowerLipThickness = p::kLowerLipThickness;
        lips->UpperLipThickness = p::kUpperLipThickness;
        lips->EdgeWidth = p::kEdgeWidth;
        return std::unique_ptr<MeshGenerator>(std::move(lips));
    });
    manager.SetCreator(meshtype::kFace, [](const TrackerSource& tracker) {
        return std::unique_ptr<MeshGenerator>(std::make_unique<FaceMeshGenerator>(tracker));
    });
    // The reference to the manager is used only during this call. The stored creator captures
    // factor by value instead, since it may run after this function has returned.
    const auto eyebrows = [&manager](std::string_view type, float factor) {
        manager.SetCreator(type, [factor](const TrackerSource& tracker) {
            return std::unique_ptr<MeshGenerator>(std::make_unique<EyebrowsMeshGenerator>(tracker, factor));
        });
    };
    eyebrows(meshtype::kEyebrows1, p::kEyebrows1Factor);
    eyebrows(meshtype::kEyebrows2, p::kEyebrows2Factor);
    eyebrows(meshtype::kEyebrows3, p::kEyebrows3Factor);
}
} // namespace tavrin::makeup
