#pragma once
// The input form of the batching fuzz target, shared with its seed writer:
// a mesh's records as a damaged or hostile mesh may carry them (sub-mesh
// ranges, topologies, base vertices, indices), nodes and a run of instances.
// Every field is read little-endian from a cursor; missing bytes read 0.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace batchfuzz
{
    struct SubMeshRecord
    {
        uint32_t firstByte = 0;
        uint16_t indexCount = 0;
        uint16_t firstVertex = 0;
        uint16_t vertexCount = 0;
        uint8_t topology = 0;   // taken modulo 6
        uint8_t baseVertex = 0; // taken modulo 2
    };

    struct Input
    {
        uint8_t flags = 0;         // bit 0 normals, bit 1 static nodes, bit 2 batching off, bit 3 odd scale on node 1
        uint16_t vertexCount = 0;  // taken modulo 400
        uint8_t masks = 1;         // shader channels 0..7
        std::vector<SubMeshRecord> subMeshes; // at most 4
        std::vector<std::pair<uint8_t, int8_t>> instances; // (node modulo 4, sub-mesh), at most 32
        std::vector<uint16_t> indices;        // at most 4000
    };

    class Reader
    {
    public:
        Reader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
        template<class T>
        T Read()
        {
            T v = 0;
            for (size_t i = 0; i < sizeof(T); ++i)
                v = static_cast<T>(v | (static_cast<T>(m_Pos < m_Size ? m_Data[m_Pos++] : 0) << (8 * i)));
            return v;
        }

    private:
        const uint8_t* m_Data;
        size_t m_Size;
        size_t m_Pos = 0;
    };

    inline Input Parse(const uint8_t* data, size_t size)
    {
        Reader r(data, size);
        Input in;
        in.flags = r.Read<uint8_t>();
        in.vertexCount = static_cast<uint16_t>(r.Read<uint16_t>() % 400);
        in.masks = static_cast<uint8_t>(r.Read<uint8_t>() | 1u);
        const uint32_t subCount = r.Read<uint8_t>() % 5;
        for (uint32_t i = 0; i < subCount; ++i)
        {
            SubMeshRecord s;
            s.firstByte = r.Read<uint32_t>();
            s.indexCount = r.Read<uint16_t>();
            s.firstVertex = r.Read<uint16_t>();
            s.vertexCount = r.Read<uint16_t>();
            s.topology = static_cast<uint8_t>(r.Read<uint8_t>() % 6);
            s.baseVertex = static_cast<uint8_t>(r.Read<uint8_t>() % 2);
            in.subMeshes.push_back(s);
        }
        const uint32_t instanceCount = r.Read<uint8_t>() % 33;
        for (uint32_t i = 0; i < instanceCount; ++i)
        {
            const uint8_t node = static_cast<uint8_t>(r.Read<uint8_t>() % 4);
            const int8_t sub = static_cast<int8_t>(r.Read<uint8_t>());
            in.instances.push_back({node, sub});
        }
        const uint32_t indexCount = r.Read<uint16_t>() % 4001;
        for (uint32_t i = 0; i < indexCount; ++i)
            in.indices.push_back(r.Read<uint16_t>());
        return in;
    }

    inline std::vector<uint8_t> Write(const Input& in)
    {
        std::vector<uint8_t> out;
        auto put = [&out](uint64_t v, size_t bytes) {
            for (size_t i = 0; i < bytes; ++i)
                out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        put(in.flags, 1);
        put(in.vertexCount, 2);
        put(in.masks, 1);
        put(in.subMeshes.size(), 1);
        for (const SubMeshRecord& s : in.subMeshes)
        {
            put(s.firstByte, 4);
            put(s.indexCount, 2);
            put(s.firstVertex, 2);
            put(s.vertexCount, 2);
            put(s.topology, 1);
            put(s.baseVertex, 1);
        }
        put(in.instances.size(), 1);
        for (const auto& i : in.instances)
        {
            put(i.first, 1);
            put(static_cast<uint8_t>(i.second), 1);
        }
        put(in.indices.size(), 2);
        for (uint16_t i : in.indices)
            put(i, 2);
        return out;
    }
}
