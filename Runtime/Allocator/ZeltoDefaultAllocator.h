#pragma once
// General-purpose allocator over a system-heap wrapper (LowLevelAllocator):
// each block carries its size in a header word, and a membership table with
// one bit per 16 bytes of address space is the allocator's own ownership
// record, so Contains never reads the memory it is asked about.
#include "Runtime/Allocator/BaseAllocator.h"
#include <mutex>

template<class LLAllocator>
class ZeltoDefaultAllocator : public BaseAllocator
{
public:
    explicit ZeltoDefaultAllocator(const char* name);
    ~ZeltoDefaultAllocator() override;

    void* Allocate(size_t size, size_t align) override;
    void* Reallocate(void* ptr, size_t size, size_t align) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;

    // The membership table groups addresses by their upper 32 bits into 4 GiB
    // regions. glibc's heap spans two or three of them, but a sanitizer's
    // allocator puts each size class in a region of its own.
    enum { kBlockOverhead = 23, kMaxRegions = 64 };

private:
    struct Leaf { uint32_t bits[16]; uint32_t count; };
    struct Level3 { Leaf* children[32]; uint64_t count; };
    struct Level2 { Level3* children[128]; uint64_t count; };
    struct Root { Level2* children[128]; uint64_t count; };
    struct Region { uint32_t upperBits; Root* root; };

    // Under m_Mutex. False when the address lies in a region beyond the last.
    bool RegisterBlock(const void* user, size_t size);
    void UnregisterBlock(const void* user, size_t size);
    bool SetMember(uintptr_t address);
    void ClearMember(uintptr_t address);
    bool IsMember(uintptr_t address) const;
    Region* FindRegion(uintptr_t address, bool claim);
    const Region* FindRegion(uintptr_t address) const;
    void FreeTree(Root* root);
    void* RescueUnregisteredBlock(char* system, char* user, size_t size, size_t align);
    template<class T> T* NewNode();
    template<class T> void FreeNode(T* node);
    template<class T> T*& SpareNode();

    mutable std::mutex m_Mutex;
    Region m_Regions[kMaxRegions];
    int m_ClaimedRegions;
    // One emptied node per level is kept for the next use: an allocate/free
    // pattern at the edge of a region would otherwise free and re-create the
    // whole path every time. An emptied node is all zeros already.
    Root* m_SpareRoot = nullptr;
    Level2* m_SpareLevel2 = nullptr;
    Level3* m_SpareLevel3 = nullptr;
    Leaf* m_SpareLeaf = nullptr;
};

#include "Runtime/Allocator/LowLevelAllocator.h"
extern template class ZeltoDefaultAllocator<LowLevelAllocator>;
