#pragma once
// Member definitions of ZeltoDefaultAllocator, for explicit instantiation
// (the engine instantiates it over LowLevelAllocator).
#include "Runtime/Allocator/ZeltoDefaultAllocator.h"
#include "Runtime/Allocator/AllocatorMessages.h"
#include "Runtime/Allocator/AllocatorUtility.h"
#include "Runtime/Allocator/MemoryManager.h"
#include <cstring>
#include <type_traits>

// Header of a block, just before the user pointer: a 64-bit word of
// size * 2 plus a padded bit. With padding, the 32-bit word before the header
// holds padding * 2 + 1 and the padding bytes before it are 0xAB.
namespace ZeltoDefaultAllocatorDetail
{
    inline uint64_t& HeaderWord(const void* user) { return *reinterpret_cast<uint64_t*>(const_cast<char*>(static_cast<const char*>(user)) - 8); }
    inline uint32_t& PaddingWord(const void* user) { return *reinterpret_cast<uint32_t*>(const_cast<char*>(static_cast<const char*>(user)) - 12); }

    inline size_t PaddingOf(const void* user)
    {
        return (HeaderWord(user) & 1) ? PaddingWord(user) >> 1 : 0;
    }

    inline char* PlaceUser(char* system, size_t size, size_t align)
    {
        const uintptr_t afterHeader = AsAddress(system) + 8;
        const size_t padding = (align - 1) & (0 - afterHeader);
        char* user = system + 8 + padding;
        HeaderWord(user) = (uint64_t(size) << 1) | (padding ? 1 : 0);
        if (padding)
        {
            PaddingWord(user) = uint32_t(padding * 2 + 1);
            std::memset(system, 0xAB, padding - 4);
        }
        return user;
    }

    // Address bits per level of the membership tree.
    inline unsigned RootIndex(uintptr_t a) { return (a >> 25) & 127; }
    inline unsigned Level2Index(uintptr_t a) { return (a >> 18) & 127; }
    inline unsigned Level3Index(uintptr_t a) { return (a >> 13) & 31; }
    inline unsigned WordIndex(uintptr_t a) { return (a >> 9) & 15; }
    inline uint32_t BitMask(uintptr_t a) { return uint32_t(1) << ((a >> 4) & 31); }
}

using namespace ZeltoDefaultAllocatorDetail;

template<class LL>
ZeltoDefaultAllocator<LL>::ZeltoDefaultAllocator(const char* name)
    : BaseAllocator(name, true)
    , m_Regions{}
    , m_ClaimedRegions(1)  // the first record (upper bits 0) serves addresses below 4 GiB
{
}

template<class LL>
ZeltoDefaultAllocator<LL>::~ZeltoDefaultAllocator()
{
    for (Region& region : m_Regions)
        if (region.root)
            FreeTree(region.root);
    auto release = [](auto*& node) {
        MemoryManager::LowLevelFree(node, sizeof(*node));
        node = nullptr;
    };
    release(m_SpareRoot);
    release(m_SpareLevel2);
    release(m_SpareLevel3);
    release(m_SpareLeaf);
}

template<class LL>
template<class T>
T*& ZeltoDefaultAllocator<LL>::SpareNode()
{
    if constexpr (std::is_same_v<T, Root>)
        return m_SpareRoot;
    else if constexpr (std::is_same_v<T, Level2>)
        return m_SpareLevel2;
    else if constexpr (std::is_same_v<T, Level3>)
        return m_SpareLevel3;
    else
        return m_SpareLeaf;
}

template<class LL>
template<class T>
T* ZeltoDefaultAllocator<LL>::NewNode()
{
    if (T* spare = SpareNode<T>())
    {
        SpareNode<T>() = nullptr;
        return spare;
    }
    T* node = static_cast<T*>(MemoryManager::LowLevelCAllocate(1, sizeof(T)));
    if (node)
        AddBookKeepingBytes(sizeof(T));
    return node;
}

template<class LL>
template<class T>
void ZeltoDefaultAllocator<LL>::FreeNode(T* node)
{
    T*& spare = SpareNode<T>();
    if (!spare)
    {
        spare = node;
        return;
    }
    MemoryManager::LowLevelFree(node, sizeof(T));
    AddBookKeepingBytes(-ptrdiff_t(sizeof(T)));
}

template<class LL>
void ZeltoDefaultAllocator<LL>::FreeTree(Root* root)
{
    for (Level2* l2 : root->children)
    {
        if (!l2)
            continue;
        for (Level3* l3 : l2->children)
        {
            if (!l3)
                continue;
            for (Leaf* leaf : l3->children)
                if (leaf)
                    FreeNode(leaf);
            FreeNode(l3);
        }
        FreeNode(l2);
    }
    FreeNode(root);
}

template<class LL>
typename ZeltoDefaultAllocator<LL>::Region* ZeltoDefaultAllocator<LL>::FindRegion(uintptr_t address, bool claim)
{
    if (Region* region = const_cast<Region*>(static_cast<const ZeltoDefaultAllocator*>(this)->FindRegion(address)))
        return region;
    if (!claim || m_ClaimedRegions == kMaxRegions)
        return nullptr;
    Region& region = m_Regions[m_ClaimedRegions++];
    region.upperBits = uint32_t(uint64_t(address) >> 32);
    return &region;
}

template<class LL>
const typename ZeltoDefaultAllocator<LL>::Region* ZeltoDefaultAllocator<LL>::FindRegion(uintptr_t address) const
{
    const uint32_t upper = uint32_t(uint64_t(address) >> 32);
    for (int i = 0; i < m_ClaimedRegions; ++i)
        if (m_Regions[i].upperBits == upper)
            return &m_Regions[i];
    return nullptr;
}

template<class LL>
bool ZeltoDefaultAllocator<LL>::SetMember(uintptr_t a)
{
    Region* region = FindRegion(a, true);
    if (!region)
        return false;
    // Create the missing nodes first, so that a failed creation leaves the
    // counts as they were.
    Root* root = region->root ? region->root : NewNode<Root>();
    if (!root)
        return false;
    region->root = root;
    Level2*& l2 = root->children[RootIndex(a)];
    const bool newL2 = !l2;
    if (newL2 && !(l2 = NewNode<Level2>()))
        return false;
    Level3*& l3 = l2->children[Level2Index(a)];
    const bool newL3 = !l3;
    if (newL3 && !(l3 = NewNode<Level3>()))
        return false;
    Leaf*& leaf = l3->children[Level3Index(a)];
    const bool newLeaf = !leaf;
    if (newLeaf && !(leaf = NewNode<Leaf>()))
        return false;
    root->count += newL2;
    l2->count += newL3;
    l3->count += newLeaf;
    uint32_t& word = leaf->bits[WordIndex(a)];
    if (!(word & BitMask(a)))
    {
        word |= BitMask(a);
        leaf->count += 1;
    }
    return true;
}

template<class LL>
void ZeltoDefaultAllocator<LL>::ClearMember(uintptr_t a)
{
    Region* region = FindRegion(a, false);
    if (!region || !region->root)
        return;
    Root* root = region->root;
    Level2*& l2 = root->children[RootIndex(a)];
    if (!l2)
        return;
    Level3*& l3 = l2->children[Level2Index(a)];
    if (!l3)
        return;
    Leaf*& leaf = l3->children[Level3Index(a)];
    if (!leaf)
        return;
    uint32_t& word = leaf->bits[WordIndex(a)];
    if (!(word & BitMask(a)))
        return;
    word &= ~BitMask(a);
    // Free every node whose count of children returns to zero.
    if (--leaf->count != 0)
        return;
    FreeNode(leaf);
    leaf = nullptr;
    if (--l3->count != 0)
        return;
    FreeNode(l3);
    l3 = nullptr;
    if (--l2->count != 0)
        return;
    FreeNode(l2);
    l2 = nullptr;
    if (--root->count != 0)
        return;
    FreeNode(root);
    region->root = nullptr;
}

template<class LL>
bool ZeltoDefaultAllocator<LL>::IsMember(uintptr_t a) const
{
    const Region* region = FindRegion(a);
    if (!region || !region->root)
        return false;
    const Level2* l2 = region->root->children[RootIndex(a)];
    if (!l2)
        return false;
    const Level3* l3 = l2->children[Level2Index(a)];
    if (!l3)
        return false;
    const Leaf* leaf = l3->children[Level3Index(a)];
    return leaf && (leaf->bits[WordIndex(a)] & BitMask(a)) != 0;
}

template<class LL>
bool ZeltoDefaultAllocator<LL>::RegisterBlock(const void* user, size_t size)
{
    if (!SetMember(AsAddress(user)))
        return false;
    RegisterAllocationData(size, kBlockOverhead, true);
    return true;
}

template<class LL>
void ZeltoDefaultAllocator<LL>::UnregisterBlock(const void* user, size_t size)
{
    ClearMember(AsAddress(user));
    RegisterDeallocationData(size, kBlockOverhead, true);
}

template<class LL>
void* ZeltoDefaultAllocator<LL>::Allocate(size_t size, size_t align)
{
    if (align < 16)
        align = 16;
    if (size > (SIZE_MAX >> 1) - align - 7)
        return nullptr;
    char* system = static_cast<char*>(LL::Malloc(size + align + 7));
    if (!system)
        return nullptr;
    char* user = PlaceUser(system, size, align);
    bool registered;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        registered = RegisterBlock(user, size);
    }
    if (!registered)
    {
        LL::Free(system, size + align + 7);
        ALLOCATOR_MESSAGE(kAllocatorErrorFlags, "Using memoryadresses from more than %d regions of 4GB of memory", int(kMaxRegions));
        return nullptr;
    }
    return user;
}

template<class LL>
void ZeltoDefaultAllocator<LL>::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    const size_t size = HeaderWord(ptr) >> 1;
    char* system = static_cast<char*>(ptr) - 8 - PaddingOf(ptr);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        UnregisterBlock(ptr, size);
    }
    LL::Free(system, size + kBlockOverhead);
}

// Membership test and unregistration under one lock.
template<class LL>
bool ZeltoDefaultAllocator<LL>::TryDeallocate(void* ptr)
{
    if (ptr == nullptr || (AsAddress(ptr) & 15) != 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!IsMember(AsAddress(ptr)))
            return false;
        UnregisterBlock(ptr, HeaderWord(ptr) >> 1);
    }
    LL::Free(static_cast<char*>(ptr) - 8 - PaddingOf(ptr), (HeaderWord(ptr) >> 1) + kBlockOverhead);
    return true;
}

template<class LL>
void* ZeltoDefaultAllocator<LL>::Reallocate(void* ptr, size_t size, size_t align)
{
    if (ptr == nullptr)
        return Allocate(size, align);
    if (align < 16)
        align = 16;
    if (size > (SIZE_MAX >> 1) - align - 7)
        return nullptr;
    const size_t oldSize = HeaderWord(ptr) >> 1;
    const size_t oldPadding = PaddingOf(ptr);
    char* oldSystem = static_cast<char*>(ptr) - 8 - oldPadding;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        UnregisterBlock(ptr, oldSize);
    }
    char* system = static_cast<char*>(LL::Realloc(oldSystem, size + align + 7, oldSize + kBlockOverhead));
    if (!system)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        RegisterBlock(ptr, oldSize);
        return nullptr;
    }
    const size_t newPadding = (align - 1) & (0 - (AsAddress(system) + 8));
    if (newPadding != oldPadding)
        std::memmove(system + 8 + newPadding, system + 8 + oldPadding, oldSize < size ? oldSize : size);
    char* user = PlaceUser(system, size, align);
    bool registered;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        registered = RegisterBlock(user, size);
    }
    if (!registered)
        return RescueUnregisteredBlock(system, user, size, align);
    return user;
}

// The system moved the block to an address the membership table cannot
// record, and the old block is gone: the data lives only here. It goes to a
// fresh block of ours if one lands in a known region, else to the manager's
// system-heap allocator, whose blocks the owner search recognises (a later
// free or reallocation under any label finds them).
template<class LL>
void* ZeltoDefaultAllocator<LL>::RescueUnregisteredBlock(char* system, char* user, size_t size, size_t align)
{
    ALLOCATOR_MESSAGE(kAllocatorErrorFlags, "Using memoryadresses from more than %d regions of 4GB of memory", int(kMaxRegions));
    void* rescue = nullptr;
    if (char* fresh = static_cast<char*>(LL::Malloc(size + align + 7)))
    {
        char* freshUser = PlaceUser(fresh, size, align);
        bool registered;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            registered = RegisterBlock(freshUser, size);
        }
        if (registered)
            rescue = freshUser;
        else
            LL::Free(fresh, size + align + 7);
    }
    if (!rescue)
        rescue = GetMemoryManager().GetFallbackAllocator()->Allocate(size, align);
    if (rescue)
    {
        std::memcpy(rescue, user, size);
        LL::Free(system, size + kBlockOverhead);
    }
    // Without any memory left the caller's data stays where it is, counted
    // by nobody, rather than being lost.
    return rescue ? rescue : user;
}

template<class LL>
bool ZeltoDefaultAllocator<LL>::Contains(const void* ptr) const
{
    if (ptr == nullptr || (AsAddress(ptr) & 15) != 0)
        return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    return IsMember(AsAddress(ptr));
}

template<class LL>
size_t ZeltoDefaultAllocator<LL>::GetPtrSize(const void* ptr) const
{
    return HeaderWord(ptr) >> 1;
}

