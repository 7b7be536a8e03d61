#pragma once
// What a subscriber of the frame provider implements, and the handle through
// which it releases the frame it was given.

#include "FaceBridge/Image/Image.h"

namespace fpr
{
    class IPromiseResolver
    {
    public:
        virtual void Resolve() = 0;

    protected:
        // Never deleted through this interface.
        ~IPromiseResolver() = default;
    };

    class IFrameObserver
    {
    public:
        // Runs with the provider's observer lock held: keep it short, copy
        // what is needed before resolving, and never subscribe, unsubscribe
        // or clear from here. The frame is valid until `resolver` is resolved.
        virtual void Notify(long frameId, const VadUV::Image& frame, IPromiseResolver& resolver) = 0;

    protected:
        ~IFrameObserver() = default;
    };
}
