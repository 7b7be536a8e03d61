/*
 * Wraps mbedTLS certificate parsing in C functions that report through an error state held by the
 * caller, and backs mbedTLS mutex records with engine Mutex objects. The parse and reference calls
 * check their arguments first and the state second, and work only when the state is valid and
 * holds no error. The hook functions reach their mutex through StoredMutex, which hides the two
 * record layouts, and a static start-up object hands them to mbedTLS where alternative threading
 * is built in.
 */
#include "Modules/TLS/Private/TLSInterface.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Threads/Mutex.h"

#include <mbedtls/error.h>

#include <new>

namespace
{
    // The magic tells a state made by zeltotls_errorstate_create from a zeroed one. With a null or
    // unmarked state the calls still fail, but nothing is written to it.
    bool ValidState(const zeltotls_errorstate* state)
    {
        return state != nullptr && state->magic == ZELTOTLS_ERRORSTATE_MAGIC;
    }
    // Writes only over success: once code 1 is stored, a later code 2 is dropped together with its
    // reserved value.
    void SetError(zeltotls_errorstate* state, uint32_t code, uint64_t reserved)
    {
        if (ValidState(state) && state->code == ZELTOTLS_ERR_SUCCESS)
        {
            state->code = code;
            state->reserved = reserved;
        }
    }

    std::atomic<bool> s_HooksInstalled{false};

#if defined(MBEDTLS_THREADING_ALT)
    // Reads the first bytes of the record as the Mutex pointer, so mbedTLS's alternative mutex
    // type must begin with a field that can hold one.
    Mutex*& StoredMutex(ZeltoTLSMutexRecord* record) { return *reinterpret_cast<Mutex**>(record); }
#else
    Mutex*& StoredMutex(ZeltoTLSMutexRecord* record) { return record->mutex; }
#endif

    struct MbedtlsStartupObject
    {
        MbedtlsStartupObject()
        {
#if defined(MBEDTLS_THREADING_ALT)
            mbedtls_threading_set_alt(&ZeltoTLSMutexInit, &ZeltoTLSMutexFree, &ZeltoTLSMutexLock, &ZeltoTLSMutexUnlock);
            s_HooksInstalled.store(true);
#endif
        }
        ~MbedtlsStartupObject()
        {
#if defined(MBEDTLS_THREADING_ALT)
            mbedtls_threading_free_alt();
            s_HooksInstalled.store(false);
#endif
        }
    };
    RuntimeStatic<MbedtlsStartupObject> s_MbedtlsStartup(kMemTLS, kDefaultMemoryAlignment, "TLS", "MbedtlsStartupObject");

    // Made at library load, kept to exit.
    Mutex s_DefaultCAMutex;
} // namespace

extern "C" zeltotls_errorstate zeltotls_errorstate_create(void)
{
    return zeltotls_errorstate{ZELTOTLS_ERRORSTATE_MAGIC, ZELTOTLS_ERR_SUCCESS, 0};
}

extern "C" zeltotls_x509* zeltotls_x509_parse_der(const uint8_t* buffer, size_t length, zeltotls_errorstate* errorState)
{
    // Checked ahead of the state, so a bad buffer is recorded in a valid state that holds no error
    // yet.
    if (buffer == nullptr || length == 0)
    {
        SetError(errorState, ZELTOTLS_ERR_INVALID_ARGUMENT, 0);
        return nullptr;
    }
    if (!ValidState(errorState) || errorState->code != ZELTOTLS_ERR_SUCCESS)
        return nullptr;
    void* memory = ZELTO_MALLOC_ALIGNED(kMemTLS, sizeof(zeltotls_x509), 16);
    zeltotls_x509* certificate = new (memory) zeltotls_x509;
    mbedtls_x509_crt_init(certificate);
    const int result = mbedtls_x509_crt_parse_der(certificate, buffer, length);
    if (result == 0)
        return certificate;
    // The init call above makes this free valid even when parsing stopped part way.
    zeltotls_x509_free(certificate);
    // The negative mbedTLS result is sign-extended before it is stored, so a cast back to int64_t
    // restores it: -1 is kept as 0xFFFFFFFFFFFFFFFF.
    SetError(errorState, ZELTOTLS_ERR_TLS_LIBRARY, uint64_t(int64_t(result)));
    return nullptr;
}

extern "C" zeltotls_x509_ref zeltotls_x509_get_ref(zeltotls_x509* certificate, zeltotls_errorstate* errorState)
{
    if (certificate == nullptr)
    {
        SetError(errorState, ZELTOTLS_ERR_INVALID_ARGUMENT, 0);
        return ZELTOTLS_INVALID_REF;
    }
    if (!ValidState(errorState) || errorState->code != ZELTOTLS_ERR_SUCCESS)
        return ZELTOTLS_INVALID_REF;
    // The reference is the address itself and owns nothing, so it is good only until the
    // certificate is freed. Certificates from zeltotls_x509_parse_der are 16-byte aligned, so
    // their reference cannot equal ZELTOTLS_INVALID_REF, which is 1.
    return zeltotls_x509_ref(reinterpret_cast<uintptr_t>(certificate));
}

extern "C" void zeltotls_x509_free(zeltotls_x509* certificate)
{
    if (certificate == nullptr)
        return;
    mbedtls_x509_crt_free(certificate);
    ZELTO_FREE(kMemTLS, certificate);
}

void ZeltoTLSMutexInit(ZeltoTLSMutexRecord* record)
{
    if (record == nullptr)
        return;
    // Overwrites whatever pointer the record held, so a record in use must be freed before it is
    // initialised again.
    StoredMutex(record) = ZELTO_NEW(Mutex, kMemTLS)();
}

void ZeltoTLSMutexFree(ZeltoTLSMutexRecord* record)
{
    if (record == nullptr || StoredMutex(record) == nullptr)
        return;
    Mutex* mutex = StoredMutex(record);
    ZELTO_DELETE(mutex, kMemTLS);
    // The null makes a second free do nothing and a later lock or unlock return the error code.
    StoredMutex(record) = nullptr;
}

int ZeltoTLSMutexLock(ZeltoTLSMutexRecord* record)
{
    if (record == nullptr || StoredMutex(record) == nullptr)
        return MBEDTLS_ERR_THREADING_MUTEX_ERROR;
    StoredMutex(record)->Lock();
    return 0;
}

int ZeltoTLSMutexUnlock(ZeltoTLSMutexRecord* record)
{
    if (record == nullptr || StoredMutex(record) == nullptr)
        return MBEDTLS_ERR_THREADING_MUTEX_ERROR;
    StoredMutex(record)->Unlock();
    return 0;
}

bool ZeltoTLSThreadingHooksInstalled()
{
    return s_HooksInstalled.load();
}

Mutex& GetDefaultCAMutex()
{
    return s_DefaultCAMutex;
}
