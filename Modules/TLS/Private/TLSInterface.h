#pragma once
// The engine's TLS interface: a small C interface in front of mbedTLS that
// parses a server certificate handed over by the web transport and gives a
// reference to it, and the engine's mutexes as mbedTLS's threading
// primitives.
//
// Errors go into an error state made by zeltotls_errorstate_create: the
// first error stays, and a call given a state that already holds one does
// nothing. Nothing is logged.
//
// Threading hooks: installed at runtime start and removed at clean-up when
// mbedTLS is built with alternative threading. Debian's mbedTLS uses its own
// pthread mutexes and has no hook to install, so there the start-up object
// installs nothing; the hook functions are still the ones below.
//
// Threads: the functions keep no shared state; any thread.
#include <cstddef>
#include <cstdint>

#include <mbedtls/threading.h>
#include <mbedtls/x509_crt.h>

class Mutex;

extern "C"
{
    struct zeltotls_errorstate
    {
        uint32_t magic;
        uint32_t code;
        uint64_t reserved;
    };
    enum : uint32_t
    {
        ZELTOTLS_ERRORSTATE_MAGIC = 0x06CBFAC7u,
        ZELTOTLS_ERR_SUCCESS = 0,
        ZELTOTLS_ERR_INVALID_ARGUMENT = 1,
        ZELTOTLS_ERR_TLS_LIBRARY = 2,
    };
    typedef mbedtls_x509_crt zeltotls_x509;
    typedef uint64_t zeltotls_x509_ref;
    enum : uint64_t
    {
        ZELTOTLS_INVALID_REF = 1,
    };

    zeltotls_errorstate zeltotls_errorstate_create(void);
    // A certificate from DER bytes, or null (the state says why). Free it
    // with zeltotls_x509_free.
    zeltotls_x509* zeltotls_x509_parse_der(const uint8_t* buffer, size_t length, zeltotls_errorstate* errorState);
    zeltotls_x509_ref zeltotls_x509_get_ref(zeltotls_x509* certificate, zeltotls_errorstate* errorState);
    void zeltotls_x509_free(zeltotls_x509* certificate);
}

// The record a threading hook works on: mbedTLS's own mutex type when it
// takes alternative threading, else one of ours with the same one field.
#if defined(MBEDTLS_THREADING_ALT)
typedef mbedtls_threading_mutex_t ZeltoTLSMutexRecord;
#else
struct ZeltoTLSMutexRecord
{
    Mutex* mutex = nullptr;
};
#endif
void ZeltoTLSMutexInit(ZeltoTLSMutexRecord* record);
void ZeltoTLSMutexFree(ZeltoTLSMutexRecord* record);
// MBEDTLS_ERR_THREADING_MUTEX_ERROR (-30) for a null record or one never
// initialised; else 0.
int ZeltoTLSMutexLock(ZeltoTLSMutexRecord* record);
int ZeltoTLSMutexUnlock(ZeltoTLSMutexRecord* record);
// Whether start-up installed the hooks into mbedTLS.
bool ZeltoTLSThreadingHooksInstalled();
// Guards the default certificate-authority list.
Mutex& GetDefaultCAMutex();
