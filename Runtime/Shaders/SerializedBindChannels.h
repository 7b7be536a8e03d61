#pragma once
// Which mesh vertex channel feeds which shader vertex input, for one
// serialized program (stored as type "ParserBindChannels"). Valid pairs are
// fixed (CheckChannelBinding); data written with the older channel numbering
// (tangent last) is converted with PatchPre2018VertexBindChannels.
//
// Threads: the thread that loads or writes the shader.
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class ShaderErrors;

namespace ZezadoDad
{
    struct SerializedBindChannel
    {
        int8_t source = 0;   // ShaderChannel: the mesh's vertex channel
        int8_t target = -1;  // VertexComponent: the shader's input; -1 none

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(source, "source");
            transfer.Transfer(target, "target");
        }
        static const char* GetTypeString() { return "ShaderBindChannel"; }
        bool operator==(const SerializedBindChannel& o) const { return source == o.source && target == o.target; }
    };

    class SerializedBindChannels
    {
    public:
        enum { kCheckBinding = 1 };

        SerializedBindChannels() = default;

        // With kCheckBinding in `flags` an invalid pair is reported to
        // `errors` (when given) and nothing changes. A target of -1 binds no
        // channel but still marks the source as used.
        bool Bind(int source, int target, uint32_t flags, ShaderErrors* errors);
        // The sources bound to a target (target -1 excluded), one bit each.
        uint32_t GetBoundChannels() const;

        // Marks more sources as used (a program record's source mask).
        void AddSourceMap(uint32_t sources) { m_SourceMap = int32_t(uint32_t(m_SourceMap) | sources); }
        const dynamic_array<SerializedBindChannel>& GetChannels() const { return m_Channels; }
        int32_t GetSourceMap() const { return m_SourceMap; }

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_Channels, "m_Channels");
            // Channels are two bytes each; the source map stays 4-aligned.
            transfer.Align();
            transfer.Transfer(m_SourceMap, "m_SourceMap");
        }
        static const char* GetTypeString() { return "ParserBindChannels"; }

    private:
        friend void PatchPre2018VertexBindChannels(SerializedBindChannels& channels);

        dynamic_array<SerializedBindChannel> m_Channels{ kMemShader };
        int32_t m_SourceMap = 0;
    };

    // Converts bindings stored with the older vertex channel numbering.
    void PatchPre2018VertexBindChannels(SerializedBindChannels& channels);
}

// True for a valid (source, target) pair; otherwise adds "Invalid channel
// binding (%d to %d)" to `errors` (when given) and returns false.
bool CheckChannelBinding(int source, int target, ShaderErrors* errors);
