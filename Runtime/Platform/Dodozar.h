#pragma once
// The thin platform layer beneath the engine's locks and the memory manager:
// system semaphores, thread-local storage keys, the high-precision timer, page
// allocation and protection, and a replaceable abort. C linkage so that any
// part of the engine (and the allocators, which run before anything else) can
// call it without pulling in engine headers.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Error reporting

typedef int32_t Dodozar_ErrorCode;
enum
{
    Dodozar_ErrorCode_Success = 0,
    Dodozar_ErrorCode_OutOfMemory = 0x1000000,
    Dodozar_ErrorCode_OutOfSystemResources = 0x1000001,
    Dodozar_ErrorCode_InvalidArgument = 0x2000000,
    Dodozar_ErrorCode_InvalidPageSize = 0x2000001,
    Dodozar_ErrorCode_InvalidPageCount = 0x2000002,
    Dodozar_ErrorCode_UnsupportedPageState = 0x2000003,
    Dodozar_ErrorCode_UnexpectedError = -1,
};

typedef uint8_t Dodozar_NativeErrorCodeType;
enum
{
    Dodozar_NativeErrorCodeType_None = 0,
    Dodozar_NativeErrorCodeType_Errno = 1,
};

typedef struct Dodozar_SourceLocation
{
    const char* file;
    const char* function;
} Dodozar_SourceLocation;

// Where a function reports its failure. Only the first error is kept: a
// function writes only into a state that still holds success. A null state
// pointer means the caller does not want to know.
typedef struct Dodozar_ErrorState
{
    Dodozar_ErrorCode code;
    Dodozar_NativeErrorCodeType nativeErrorCodeType;
    int64_t nativeErrorCode;
    Dodozar_SourceLocation sourceLocation;
    uint32_t reserved;
} Dodozar_ErrorState;

// ---------------------------------------------------------------------------
// Process

// Called instead of aborting when installed; a non-zero result cancels the
// abort and the failing call returns with an empty result.
typedef int32_t (*Dodozar_AbortShimFunction)(Dodozar_ErrorCode code, void* userData);

// Installs (or with null removes) the abort shim. None is installed by default.
void Dodozar_Process_SetAbortShim(Dodozar_AbortShimFunction shim, void* userData);
void ShimmableAbort(Dodozar_ErrorCode code);
void Dodozar_Process_Abort(void) __attribute__((noreturn));

// ---------------------------------------------------------------------------
// System semaphore: a kernel semaphore plus the number of posted wake-ups not
// yet consumed, so that over-posting saturates instead of overflowing.

typedef struct Dodozar_SystemSemaphore* Dodozar_SystemSemaphore_Handle;

// Failure to allocate or create ends the process.
Dodozar_SystemSemaphore_Handle Dodozar_SystemSemaphore_Create(void);
// Sleeps until a wake-up is available; signals never make it return early.
void Dodozar_SystemSemaphore_Acquire(Dodozar_SystemSemaphore_Handle handle);
void Dodozar_SystemSemaphore_Release(Dodozar_SystemSemaphore_Handle handle, uint32_t count);
void Dodozar_SystemSemaphore_Free(Dodozar_SystemSemaphore_Handle handle);

// ---------------------------------------------------------------------------
// Thread-local storage keys

typedef intptr_t Dodozar_TLS_Key;
enum { Dodozar_TLS_InvalidKey = -1 };

// A key whose value reads as zero on every thread. Running out of keys goes
// through ShimmableAbort(out of system resources); when the shim cancels the
// abort the invalid key is returned.
Dodozar_TLS_Key Dodozar_TLS_Alloc(void);
void Dodozar_TLS_Free(Dodozar_TLS_Key key);
uintptr_t Dodozar_TLS_GetValue(Dodozar_TLS_Key key);
void Dodozar_TLS_SetValue(Dodozar_TLS_Key key, uintptr_t value);

// ---------------------------------------------------------------------------
// Timer

typedef struct Dodozar_Timer_ConversionRatio
{
    uint64_t ticksToNanosecondsNumerator;
    uint64_t ticksToNanosecondsDenominator;
} Dodozar_Timer_ConversionRatio;

Dodozar_Timer_ConversionRatio Dodozar_Timer_GetTicksToNanosecondsConversionRatio(void);
// A monotonic tick counter; never goes back when the wall clock is changed.
uint64_t Dodozar_Timer_GetHighPrecisionTimerTicks(void);
// Numerator / denominator of the ratio above, computed when the library loads.
extern double Dodozar_Timer_TickToNanosecondsConversionFactor;
// Seconds since the library was loaded, on the monotonic clock.
double Dodozar_Timer_GetTimeSinceStartupInSeconds(void);

// ---------------------------------------------------------------------------
// Pages

typedef struct Dodozar_Memory_PageSizeInfo
{
    size_t defaultPageSize;
    const size_t* supportedPageSizes;
    size_t supportedPageSizesCount;
} Dodozar_Memory_PageSizeInfo;

typedef struct Dodozar_Memory_PageAllocation
{
    void* address;
    size_t pageSize;
    size_t pageCount;
} Dodozar_Memory_PageAllocation;

typedef int32_t Dodozar_Memory_PageState;
enum
{
    Dodozar_Memory_PageState_ReservedAndDecommitted = 0,  // no access, contents given back
    Dodozar_Memory_PageState_NoAccess = 1,
    Dodozar_Memory_PageState_ReadOnly = 2,
    Dodozar_Memory_PageState_ReadWrite = 4,
    Dodozar_Memory_PageState_ReadExecute = 18,
    Dodozar_Memory_PageState_ReadWriteExecute = 20,
};

void Dodozar_Memory_GetPageSizeInfo(Dodozar_Memory_PageSizeInfo* info);
// On failure returns (null, 0, 0) and reports into errorState.
Dodozar_Memory_PageAllocation Dodozar_Memory_AllocatePages(size_t pageSize, size_t pageCount, size_t alignmentInPages, Dodozar_Memory_PageState pageState, Dodozar_ErrorState* errorState);
void Dodozar_Memory_ReleasePages(Dodozar_Memory_PageAllocation allocation, Dodozar_ErrorState* errorState);
void Dodozar_Memory_SetPageState(void* address, size_t pageSize, size_t pageCount, Dodozar_Memory_PageState pageState, Dodozar_ErrorState* errorState);

#ifdef __cplusplus
}
#endif
