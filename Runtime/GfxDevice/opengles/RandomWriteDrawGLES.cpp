// Binding the random-write slots before a draw (see ComputeGLES.h).
#include "Runtime/GfxDevice/opengles/ComputeGLES.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"

void ComputeGLES::BindRandomWriteTargetsForDraw(const GpuProgramParameters* params)
{
    for (int i = 0; i <= m_HighestRandomWrite && i < kRandomWriteSlots; ++i)
    {
        if (m_RandomWriteTextures[i].m_ID != 0)
            SetImageTexture(m_RandomWriteTextures[i], kImageWriteBit | uint32_t(i), 0);
        else if (m_RandomWriteBuffers[i] != 0)
        {
            // The program's buffer entry at the slot's index says where its counter is.
            ComputeBufferCounter counter;
            if (params != nullptr && size_t(i) < params->GetBufferParams().size())
            {
                const GpuProgramParameters::BufferParameter& entry = params->GetBufferParams()[i];
                counter.binding = entry.extra0;
                counter.offset = entry.extra1;
            }
            SetComputeBuffer(m_RandomWriteBuffers[i], uint32_t(i), counter, false, true);
        }
    }
    DoMemoryBarriers();
}
