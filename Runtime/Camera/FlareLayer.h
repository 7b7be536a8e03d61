#pragma once
// The component that makes its camera draw lens flares: a camera whose
// game object has an enabled flare layer draws, after its render loop, the
// flares of every light that has a flare asset (Camera::RenderLensFlares).
// While enabled on an active game object it keeps the camera's visibility
// values in the flare manager, one per flare source, so that every source
// fades in and out per camera; they are dropped when it is disabled.
//
// No fields of its own: the serialized form is the behaviour's. Main thread.
#include "Runtime/GameCode/Behaviour.h"

class FlareLayer final : public Behaviour
{
    ZELTO_DECLARE_OBJECT(FlareLayer, Behaviour)
public:
    FlareLayer(MemLabelId label, ObjectCreationMode mode);
    ~FlareLayer() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    // The camera whose values this layer made (0: none).
    int32_t m_CameraID = 0;
};
