/*
 * Wraps pthread keys as integer-valued thread-local slots, with an invalid key that reads as zero
 * and ignores writes and frees.
 */
#include "Runtime/Platform/Dodozar.h"
#include <pthread.h>

extern "C" Dodozar_TLS_Key Dodozar_TLS_Alloc(void)
{
    pthread_key_t key;
    // No destructor is registered, so a value that points to something is not freed when its
    // thread ends.
    if (pthread_key_create(&key, nullptr) != 0)
    {
        ShimmableAbort(Dodozar_ErrorCode_OutOfSystemResources);
        return Dodozar_TLS_InvalidKey;
    }
    return static_cast<Dodozar_TLS_Key>(key);
}

extern "C" void Dodozar_TLS_Free(Dodozar_TLS_Key key)
{
    if (key == Dodozar_TLS_InvalidKey)
        return;
    pthread_key_delete(static_cast<pthread_key_t>(key));
}

extern "C" uintptr_t Dodozar_TLS_GetValue(Dodozar_TLS_Key key)
{
    if (key == Dodozar_TLS_InvalidKey)
        return 0;
    return reinterpret_cast<uintptr_t>(pthread_getspecific(static_cast<pthread_key_t>(key)));
}

extern "C" void Dodozar_TLS_SetValue(Dodozar_TLS_Key key, uintptr_t value)
{
    if (key == Dodozar_TLS_InvalidKey)
        return;
    pthread_setspecific(static_cast<pthread_key_t>(key), reinterpret_cast<void*>(value));
}
