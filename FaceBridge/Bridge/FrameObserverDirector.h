#pragma once
// A frame observer whose notifications go to a C function pointer, so that
// script code can subscribe to the frame provider through the flat bridge.

#include "FaceBridge/Bridge/BridgeExports.h"
#include "FaceBridge/FrameProvider/FrameObserver.h"

#include <atomic>
#include <stdexcept>
#include <string>

namespace Swig
{
    // The base of errors raised by a director; carries its message.
    class DirectorException : public std::exception
    {
    public:
        explicit DirectorException(std::string message_) : message(std::move(message_)) {}
        const char* what() const noexcept override { return message.c_str(); }

    protected:
        std::string message;
    };

    // A director asked to run an operation no callback was connected for.
    class DirectorPureVirtualException : public DirectorException
    {
    public:
        explicit DirectorPureVirtualException(const char* method)
            : DirectorException(std::string("Attempt to invoke pure virtual method ") + method)
        {
        }
    };

    class Director
    {
    };
}

// Made by the bridge (Tethra_new_fpr_IFrameObserver) and freed by it
// (Tethra_delete_fpr_IFrameObserver), after it was unsubscribed. The
// callback is connected once on the script thread and read on whatever
// thread the provider notifies on, hence atomic.
class SwigDirector_fpr_IFrameObserver final : public fpr::IFrameObserver, public Swig::Director
{
public:
    SwigDirector_fpr_IFrameObserver() = default;
    virtual ~SwigDirector_fpr_IFrameObserver() = default;

    void swig_connect_director(Tethra_NotifyCallback callback) { notifyCallback.store(callback); }
    void swig_init_callbacks() { notifyCallback.store(nullptr); }

    // Calls the connected callback with the frame's and the resolver's
    // addresses; without one throws Swig::DirectorPureVirtualException.
    void Notify(long frameId, const VadUV::Image& frame, fpr::IPromiseResolver& resolver) override;

private:
    std::atomic<Tethra_NotifyCallback> notifyCallback{nullptr};
};
