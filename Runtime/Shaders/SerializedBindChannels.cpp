#include "Runtime/Shaders/SerializedBindChannels.h"

#include "Runtime/Shaders/ShaderErrors.h"

bool CheckChannelBinding(int source, int target, ShaderErrors* errors)
{
    const bool valid = (source == 0 && target == 0) || target == -1 || (target >= 13 && target <= 28) ||
                       (source >= 1 && source <= 3 && target == source) ||
                       (source >= 4 && source <= 11 && target >= 4 && target <= 12) ||
                       (source == 12 && target == 29) || (source == 13 && target == 30);
    if (!valid && errors != nullptr)
        errors->AddCompileError("Invalid channel binding (%d to %d)", source, target);
    return valid;
}

namespace ZezadoDad
{
    bool SerializedBindChannels::Bind(int source, int target, uint32_t flags, ShaderErrors* errors)
    {
        if ((flags & kCheckBinding) != 0 && !CheckChannelBinding(source, target, errors))
            return false;
        // A source outside 0..31 has no bit in the map; nothing valid is there.
        if (source < 0 || source > 31)
            return false;
        if (target != -1)
        {
            bool replaced = false;
            for (SerializedBindChannel& channel : m_Channels)
            {
                if (channel.target == target)
                {
                    channel.source = int8_t(source);
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                m_Channels.push_back(SerializedBindChannel{ int8_t(source), int8_t(target) });
        }
        m_SourceMap |= int32_t(uint32_t(1) << source);
        return true;
    }

    uint32_t SerializedBindChannels::GetBoundChannels() const
    {
        uint32_t mask = 0;
        for (const SerializedBindChannel& channel : m_Channels)
            if (channel.target != -1 && channel.source >= 0 && channel.source <= 31)
                mask |= uint32_t(1) << channel.source;
        return mask;
    }

    void PatchPre2018VertexBindChannels(SerializedBindChannels& channels)
    {
        for (SerializedBindChannel& channel : channels.m_Channels)
        {
            if (channel.source == 7)
                channel.source = 2;
            else if (channel.source >= 2)
                channel.source = int8_t(channel.source + 1);
            if (channel.target == 1)
                channel.target = 3;
            else if (channel.target == 2)
                channel.target = 1;
            else if (channel.target >= 3)
                channel.target = int8_t(channel.target + 1);
        }
        const uint32_t old = uint32_t(channels.m_SourceMap);
        uint32_t patched = old & 0x3u;                   // bits 0, 1 stay
        patched |= ((old >> 7) & 1u) << 2;               // tangent: 7 -> 2
        patched |= ((old >> 2) & 0x1Fu) << 3;            // 2..6 -> 3..7
        patched |= (old >> 8) << 9;                      // 8.. -> 9.. (bit 8 clear)
        channels.m_SourceMap = int32_t(patched);
    }
}
