#pragma once
// Keeps render entries that follow a light's transform (halos, lens
// flares) following it when the transform is replaced (a Transform swapped
// for a RectTransform and back gives the game object a new transform
// object).
//
// A watch registers two hierarchy-change systems interested in replaced
// transforms, one per owner kind (index 1 for lights, 0 for any other
// owner), named by `nameFormat` with the kind. Follow moves one entry's
// interest from the transform it followed to its new one; the handler the
// owner passed is called with the replaced transforms, and
// LightOfReplacedTransform reads one of them.
//
// Ownership: the owner keeps the watch for its own lifetime and drops
// every entry's interest (Follow(..., nullptr)) before the watch is
// destroyed, so a system registered later under the same handle inherits
// no stale interest. The destructor unregisters both systems.
//
// Without a hierarchy-change dispatch (a process that made none) nothing is
// registered and Follow only records nothing.
//
// Threads: main thread.
#include <cstdint>

class Light;
class Transform;
struct TransformAccess;

class TransformReplacementWatch
{
public:
    typedef void (*Handler)(const TransformAccess* accesses, uint32_t count);

    // `nameFormat` holds one %d for the owner kind.
    TransformReplacementWatch(const char* nameFormat, Handler handler);
    ~TransformReplacementWatch();
    TransformReplacementWatch(const TransformReplacementWatch&) = delete;
    TransformReplacementWatch& operator=(const TransformReplacementWatch&) = delete;

    // Moves an entry's interest from `from` to `to` (either may be null).
    void Follow(Transform* from, Transform* to, bool lightOwned);

    // The transform now at a replaced place (null for an access without a
    // hierarchy) and the light on its game object (null when none).
    static const Light* LightOfReplacedTransform(const TransformAccess& access, Transform*& transform);

private:
    int32_t m_Systems[2] = {-1, -1}; // per owner kind
};
