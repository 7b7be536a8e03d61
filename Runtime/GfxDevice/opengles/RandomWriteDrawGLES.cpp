// Binding the random-write slots before a draw (see ComputeGLES.h).
#include "Runtime/GfxDevice/opengles/ComputeGLES.h"

void ComputeGLES::BindRandomWriteTargetsForDraw()
{
    for (int i = 0; i <= m_HighestRandomWrite && i < kRandomWriteSlots; ++i)
    {
        if (m_RandomWriteTextures[i].m_ID != 0)
            SetImageTexture(m_RandomWriteTextures[i], kImageWriteBit | uint32_t(i), 0);
        else if (m_RandomWriteBuffers[i] != 0)
            SetComputeBuffer(m_RandomWriteBuffers[i], uint32_t(i), false, true);
    }
    DoMemoryBarriers();
}
