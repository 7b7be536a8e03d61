// The script-side pieces of the transform API beyond its forwarders: the
// enumerator over a transform's direct children, the rect transform with
// its reapply-driven-properties event, and the parent setter's warning for
// rect transforms.
//
// Threads: the main thread, like every use of the scene graph. The
// enumerator reads the live child list on each step (no snapshot): children
// added during a walk are visited, and removing one shifts the next into
// the index already visited.
// Failures: Current before MoveNext, or past the end, raises the engine's
// "Transform child out of bounds" ZeltoException from GetChild.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

namespace pelmar
{
class Registration;
}

namespace ZeltoEngine
{
// Walks the direct children of outer by index (System.Collections.IEnumerator).
struct TransformEnumerator
{
    static constexpr const char* kScriptName = "ZeltoEngine.TransformEnumerator";
    PelmarObject header;
    Transform* outer;
    int32_t currentIndex; // -1 before the first MoveNext

    static TransformEnumerator* New(Transform* transform);
    // Reads the child count first, then steps.
    bool MoveNext();
    PelmarObject* GetCurrent();
    void Reset() { currentIndex = -1; }
};

// A transform whose layout may be driven; native code tells script code
// when the driven values must be applied again.
struct RectTransform
{
    static constexpr const char* kScriptName = "ZeltoEngine.RectTransform";
    using Parent = Transform;
    Transform base;
    struct Statics
    {
        // ReapplyDrivenProperties(RectTransform driven); null without subscribers.
        pelmar::ActionRef<RectTransform*> reapplyDrivenProperties;
    };

    // Called by the native rect transform; subscribers in subscription order.
    static void SendReapplyDrivenProperties(RectTransform* driven);
};

// The text logged when script code sets the parent of a rect transform
// through the parent property (which keeps the world pose, seldom what a
// layout wants).
inline constexpr const char kRectTransformParentWarning[] =
    "Parent of RectTransform is being set with parent property. Consider using the SetParent method instead, with the "
    "worldPositionStays argument set to false. This will retain local orientation and scale rather than world "
    "orientation and scale, which can prevent common UI scaling issues.";

void RegisterTransformScriptApi(pelmar::Registration& registration);
} // namespace ZeltoEngine
