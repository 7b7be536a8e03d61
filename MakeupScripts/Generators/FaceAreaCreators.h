#pragma once
// Registers the creators of the lips, whole-face and three eyebrow mesh
// types with a generator manager, each creating its generator with the
// product parameters. Called once when the manager is set up; main thread.
namespace tavrin::makeup
{
class MeshGeneratorManager;
void RegisterFaceAreaCreators(MeshGeneratorManager& manager);
} // namespace tavrin::makeup
