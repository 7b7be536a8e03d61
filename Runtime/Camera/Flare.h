#pragma once
// The lens-flare asset: a chain of sprites cut from one texture, drawn by
// the flare manager (FlareGeometry.h) along the line from a light's place on
// screen through the centre of the view. A light names one in its "m_Flare"
// field; the manager resolves that reference when it draws.
//
// Made only in code: the element list, texture, texture layout and fog flag
// are set through the setters here, and the serialized form carries the
// name alone.
//
// Ownership: the asset owns its element array; the texture is referenced,
// not owned. Threads: main thread; drawing copies what it reads.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/FlareGeometry.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Texture;

class Flare final : public NamedObject
{
    ZELTO_DECLARE_OBJECT(Flare, NamedObject)
public:
    Flare(MemLabelId label, ObjectCreationMode mode);
    ~Flare() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    void SetTexture(PPtr<Texture> texture) { m_FlareTexture = texture; }
    PPtr<Texture> GetTexture() const { return m_FlareTexture; }
    // Layout of the images in the texture: 0 and 1 the two mixed layouts,
    // L >= 2 a grid of (L - 1) x (L - 1) equal cells.
    void SetTextureLayout(int32_t layout) { m_TextureLayout = layout; }
    int32_t GetTextureLayout() const { return m_TextureLayout; }
    void SetUseFog(bool useFog) { m_UseFog = useFog; }
    bool GetUseFog() const { return m_UseFog; }
    void SetElements(const FlareElement* elements, size_t count);
    const dynamic_array<FlareElement>& GetElements() const { return m_Elements; }

    // What drawing reads of the flare named by `instanceID`: false when it
    // names no live flare or its texture does not resolve.
    static bool Resolve(int32_t instanceID, FlareManager::FlareAsset& out);

private:
    PPtr<Texture> m_FlareTexture;
    int32_t m_TextureLayout = 0;
    bool m_UseFog = true;
    dynamic_array<FlareElement> m_Elements;
};
