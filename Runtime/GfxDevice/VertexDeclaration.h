#pragma once
// VertexDeclaration: the device object that describes one vertex layout to a
// draw. Back ends derive from it (keeping whatever native description they
// need); the base keeps which vertex streams the layout reads.
//
// Ownership: a declaration is made and destroyed by its device's
// VertexDeclarationCache; draws only borrow it.
//
// Threads: immutable after construction; any thread may read it.
#include "Runtime/Graphics/Mesh/VertexData.h"

#include <cstdint>

class VertexDeclaration
{
public:
    // Bit s of the stream mask: some present channel lives in stream s.
    // A record whose stream byte is 32 or more names no stream a mask can
    // hold and sets no bit.
    static uint32_t CalculateStreamMask(const VertexChannelsInfo& channels);

    explicit VertexDeclaration(const VertexChannelsInfo& channels) : m_StreamMask(CalculateStreamMask(channels)) {}
    virtual ~VertexDeclaration() = default;
    VertexDeclaration(const VertexDeclaration&) = delete;
    VertexDeclaration& operator=(const VertexDeclaration&) = delete;

    uint32_t GetStreamMask() const { return m_StreamMask; }
    // Stream 1 is where draws that lack a channel bind the device's default
    // vertex stream.
    bool ReadsDefaultStream() const { return (m_StreamMask & 2u) != 0; }

private:
    uint32_t m_StreamMask;
};
