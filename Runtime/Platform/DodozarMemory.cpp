/*
 * Hands out, releases and re-protects anonymous memory in whole system pages through mmap, munmap,
 * mprotect and madvise. Arguments are checked before the system calls that create or change a
 * mapping, and a failure goes into the caller's error state through Report or ReportErrno, which
 * keep the first error. Nothing is recorded here about live allocations, so the caller must keep
 * the address, page size and page count to release the pages later.
 */
#include "Runtime/Platform/Dodozar.h"
#include <cerrno>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
    size_t SystemPageSize()
    {
        static const size_t s_PageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        return s_PageSize;
    }

    // The first error wins: later failures of the same call chain do not
    // overwrite what went wrong first.
    void Report(Dodozar_ErrorState* state, Dodozar_ErrorCode code)
    {
        // The state must start out as success: one left uninitialised may look like an earlier
        // error and swallow this one.
        if (state == nullptr || state->code != Dodozar_ErrorCode_Success)
            return;
        state->code = code;
        state->nativeErrorCodeType = Dodozar_NativeErrorCodeType_None;
        state->nativeErrorCode = 0;
    }

    void ReportErrno(Dodozar_ErrorState* state, int error)
    {
        if (state == nullptr || state->code != Dodozar_ErrorCode_Success)
            return;
        Dodozar_ErrorCode code = Dodozar_ErrorCode_UnexpectedError;
        if (error == ENOMEM)
            code = Dodozar_ErrorCode_OutOfMemory;
        else if (error == EACCES)
            code = Dodozar_ErrorCode_UnsupportedPageState;
        state->code = code;
        state->nativeErrorCodeType = Dodozar_NativeErrorCodeType_Errno;
        state->nativeErrorCode = error;
    }

    bool ProtectionForState(Dodozar_Memory_PageState state, int& protection)
    {
        // States are matched as whole values, not as bit flags, so 3 or 7 is refused. protection
        // is then left unset and the caller must return.
        switch (state)
        {
            // Both give PROT_NONE; they differ only in Dodozar_Memory_SetPageState, which also
            // gives the contents back for the first.
            case Dodozar_Memory_PageState_ReservedAndDecommitted:
            case Dodozar_Memory_PageState_NoAccess: protection = PROT_NONE; return true;
            case Dodozar_Memory_PageState_ReadOnly: protection = PROT_READ; return true;
            case Dodozar_Memory_PageState_ReadWrite: protection = PROT_READ | PROT_WRITE; return true;
            case Dodozar_Memory_PageState_ReadExecute: protection = PROT_READ | PROT_EXEC; return true;
            case Dodozar_Memory_PageState_ReadWriteExecute: protection = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
            default: return false;
        }
    }

    // Shared checks of release and state change: the page size must be the
    // system's and the byte size must fit in 64 bits.
    bool CheckRange(size_t pageSize, size_t pageCount, size_t& bytes, Dodozar_ErrorState* error)
    {
        if (pageSize != SystemPageSize())
        {
            Report(error, Dodozar_ErrorCode_InvalidPageSize);
            return false;
        }
        if (__builtin_mul_overflow(pageSize, pageCount, &bytes))
        {
            Report(error, Dodozar_ErrorCode_OutOfMemory);
            return false;
        }
        return true;
    }
}

extern "C" void Dodozar_Memory_GetPageSizeInfo(Dodozar_Memory_PageSizeInfo* info)
{
    if (info == nullptr)
        return;
    static const size_t s_Supported[1] = { SystemPageSize() };
    info->defaultPageSize = s_Supported[0];
    info->supportedPageSizes = s_Supported;
    info->supportedPageSizesCount = 1;
}

extern "C" Dodozar_Memory_PageAllocation Dodozar_Memory_AllocatePages(size_t pageSize, size_t pageCount, size_t alignmentInPages, Dodozar_Memory_PageState pageState, Dodozar_ErrorState* error)
{
    const Dodozar_Memory_PageAllocation empty = { nullptr, 0, 0 };
    // Must come before the overflow test below, which divides by pageCount.
    if (pageCount == 0)
    {
        Report(error, Dodozar_ErrorCode_InvalidPageCount);
        return empty;
    }
    if (pageSize != SystemPageSize())
    {
        Report(error, Dodozar_ErrorCode_InvalidPageSize);
        return empty;
    }
    // A power of two shares no bit with itself minus one: 16 & 15 is 0, but 3 & 2 is 2. Zero would
    // pass that test, so it is refused separately.
    if (alignmentInPages == 0 || (alignmentInPages & (alignmentInPages - 1)) != 0)
    {
        Report(error, Dodozar_ErrorCode_InvalidArgument);
        return empty;
    }
    size_t bytes;
    if (__builtin_mul_overflow(pageSize, pageCount, &bytes))
    {
        Report(error, Dodozar_ErrorCode_OutOfMemory);
        return empty;
    }
    size_t mappedPages, mappedBytes;
    // pageCount is at least 1, so mappedPages is at least alignmentInPages; once mappedBytes fits,
    // alignmentBytes below cannot overflow either.
    if (alignmentInPages > SIZE_MAX / pageCount
        || __builtin_add_overflow(alignmentInPages - 1, pageCount, &mappedPages)
        || __builtin_mul_overflow(pageSize, mappedPages, &mappedBytes))
    {
        Report(error, Dodozar_ErrorCode_InvalidArgument);
        return empty;
    }
    int protection;
    if (!ProtectionForState(pageState, protection))
    {
        Report(error, Dodozar_ErrorCode_UnsupportedPageState);
        return empty;
    }

    void* mapped = mmap(nullptr, mappedBytes, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
    {
        ReportErrno(error, errno);
        return empty;
    }

    // Over-map by alignment - 1 pages and give back the unaligned head and
    // the unused tail.
    const uintptr_t base = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t alignmentBytes = static_cast<uintptr_t>(pageSize) * alignmentInPages;
    // With 4096-byte pages, 3 pages aligned to 16 map 18. If base lies 3 pages past a 64 KiB
    // boundary, head is 13 pages and tail 2; if it lies on one, head is 0 and tail 15. mmap
    // returns page-aligned addresses, so head never exceeds alignment - 1 pages and tail cannot go
    // below zero.
    const uintptr_t aligned = (base + alignmentBytes - 1) & ~(alignmentBytes - 1);
    const size_t head = aligned - base;
    const size_t tail = mappedBytes - head - bytes;
    if (head != 0 && munmap(mapped, head) != 0)
    {
        // Saved first, since the clean-up munmap may change errno.
        const int e = errno;
        munmap(mapped, mappedBytes);
        ReportErrno(error, e);
        return empty;
    }
    if (tail != 0 && munmap(reinterpret_cast<void*>(aligned + bytes), tail) != 0)
    {
        const int e = errno;
        // The head is already gone, so only the part from aligned onwards is left to unmap.
        munmap(reinterpret_cast<void*>(aligned), mappedBytes - head);
        ReportErrno(error, e);
        return empty;
    }

    Dodozar_Memory_PageAllocation allocation = { reinterpret_cast<void*>(aligned), pageSize, pageCount };
    return allocation;
}

extern "C" void Dodozar_Memory_ReleasePages(Dodozar_Memory_PageAllocation allocation, Dodozar_ErrorState* error)
{
    // The empty result of a failed allocation ends here, before its page size of 0 could be
    // reported as invalid.
    if (allocation.address == nullptr || allocation.pageCount == 0)
        return;
    size_t bytes;
    if (!CheckRange(allocation.pageSize, allocation.pageCount, bytes, error))
        return;
    if (munmap(allocation.address, bytes) != 0)
        ReportErrno(error, errno);
}

extern "C" void Dodozar_Memory_SetPageState(void* address, size_t pageSize, size_t pageCount, Dodozar_Memory_PageState pageState, Dodozar_ErrorState* error)
{
    if (address == nullptr || pageCount == 0)
        return;
    size_t bytes;
    if (!CheckRange(pageSize, pageCount, bytes, error))
        return;
    int protection;
    // Refused before madvise runs, so an unknown state cannot cost the pages their contents.
    if (!ProtectionForState(pageState, protection))
    {
        Report(error, Dodozar_ErrorCode_UnsupportedPageState);
        return;
    }

    // Advice failures are reported but do not stop the protection change:
    // the pages are still usable, only the kernel's bookkeeping differs.
    if (pageState == Dodozar_Memory_PageState_ReservedAndDecommitted)
    {
#ifdef MADV_FREE
        // An error is reported only when both kinds of advice fail. After MADV_FREE the old bytes
        // may remain until the kernel takes the page, so nobody may count on zeros.
        if (madvise(address, bytes, MADV_FREE) != 0 && madvise(address, bytes, MADV_DONTNEED) != 0)
            ReportErrno(error, errno);
#else
        if (madvise(address, bytes, MADV_DONTNEED) != 0)
            ReportErrno(error, errno);
#endif
    }
    else if (madvise(address, bytes, MADV_NORMAL) != 0)
    {
        ReportErrno(error, errno);
    }

    if (mprotect(address, bytes, protection) != 0)
        ReportErrno(error, errno);
}
