/*
 * Makes a prepared draw's five device calls from one force-inlined body, so the two entry points
 * differ only in the work around it and neither adds a further call.
 */
#include "Runtime/Shaders/Benchmarks/ApplyPassPeer.h"

namespace applypasspeer
{
    namespace
    {
        inline __attribute__((always_inline)) void HandOver(GfxDevice& device, const PreparedDraw& draw)
        {
            // The downcast is unchecked, so the device must really be a GfxThreadableDevice; the
            // const_casts only drop the constness the arrays take from the const draw.
            static_cast<GfxThreadableDevice&>(device).SetShadersThreadable(const_cast<GpuProgram**>(draw.programs),
                const_cast<const GpuProgramParameters**>(draw.params), draw.buffers);
            device.SetBlendState(draw.states->blend);
            device.SetDepthState(draw.states->depth);
            device.SetRasterState(draw.states->raster);
            device.SetStencilState(draw.states->stencil, draw.stencilRef);
        }
    }

    void SetShadersDirect(GfxDevice& device, const PreparedDraw& draw) { HandOver(device, draw); }

    void SetShadersDirectCounted(GfxDevice& device, const PreparedDraw& draw)
    {
        device.AddSetPassStat();
        HandOver(device, draw);
        device.GetBuiltinParamValues().ClearDirty();
    }
}
