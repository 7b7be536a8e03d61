#pragma once
// Address-space reservation with a per-256 KiB-block record of the owner.
#include <cstddef>
#include <cstdint>

// One word per 256 KiB block of address space: bits 0-10 the owning
// allocator's index (0: none), bits 11-23 the reserver's own bits, bits 24-31
// the distance in blocks from the first block of the reservation (saturating
// at 255).
typedef uint32_t BlockInfo;

enum : uint32_t
{
    kVirtualBlockShift = 18,
    kVirtualBlockSize = 1u << kVirtualBlockShift,  // 256 KiB
    kBlockInfoOwnerMask = 0x7FF,
    kBlockInfoUserShift = 11,
    kBlockInfoUserMask = 0x1FFF << kBlockInfoUserShift,
    kBlockInfoDistanceShift = 24,
};

constexpr uint16_t GetBlockInfoOwner(BlockInfo info) { return static_cast<uint16_t>(info & kBlockInfoOwnerMask); }
constexpr uint32_t GetBlockInfoUserBits(BlockInfo info) { return (info & kBlockInfoUserMask) >> kBlockInfoUserShift; }
constexpr BlockInfo MakeBlockInfo(uint16_t owner, uint32_t userBits = 0)
{
    return (owner & kBlockInfoOwnerMask) | ((userBits << kBlockInfoUserShift) & kBlockInfoUserMask);
}

class LowLevelVirtualAllocator
{
public:
    virtual ~LowLevelVirtualAllocator() = default;
    // Reserves size bytes (page-rounded) aligned to 256 KiB, not accessible yet.
    virtual void* ReserveMemoryBlock(size_t size, BlockInfo info) = 0;
    virtual void ReleaseMemoryBlock(void* ptr, size_t size) = 0;
    // Make pages read-write; returns the committed (page-rounded) bytes, 0 on failure.
    virtual size_t CommitMemory(void* ptr, size_t size) = 0;
    virtual size_t DecommitMemory(void* ptr, size_t size) = 0;
    // Start of the reservation holding ptr, or null when no allocator owns it.
    virtual void* GetMemoryBlockFromPointer(const void* ptr) const = 0;
    virtual BlockInfo GetBlockInfoFromPointer(const void* ptr) const = 0;
};
