#pragma once

// The interfaces through which the face core sees a loaded network. The
// inference plug-in implements INNModel and INNRunner itself, so the order of
// the virtual operations here is the binary contract with it.

#include "FaceCore/NeuralNet/NNData.h"

namespace Qett
{
    // One execution context of a network; used by one thread at a time.
    class INNRunner
    {
    public:
        virtual ~INNRunner() = default;
        // Runs the network on input; returns its float outputs (owned by the
        // runner, readable until the next Forward), or null when it cannot run.
        virtual const float* Forward(const NNData& input) = 0;
        virtual bool IsInitialized() const = 0;
        // The runner's own input buffer, or null when it has none to offer.
        virtual void* GetInputBuffer() = 0;
    };

    // One loaded network.
    class INNModel
    {
    public:
        virtual ~INNModel() = default;
        virtual INNRunner* CreateRunner() = 0; // owned by the caller
        virtual bool IsLoaded() const = 0;
        // Number of float values one Forward returns.
        virtual int32_t GetOutputSize() = 0;
        virtual EDataType GetDataType() = 0;
        virtual ImageUtils::ELayoutType GetLayoutType() = 0;
    };

    // What a caller holds for one loaded network.
    class INNFrontend
    {
    public:
        virtual ~INNFrontend() = default;
        virtual INNModel* GetModel() = 0;      // not owned by the caller
        virtual INNRunner* CreateRunner() = 0; // owned by the frontend
    };
}
