/*
 * Hands the processor to other threads while Lock waits for a held lock.
 */
#include "Runtime/Core/SimpleSpinLock.h"
#include <sched.h>

void SimpleSpinLock::Pause()
{
    sched_yield();
}
