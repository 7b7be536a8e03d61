#pragma once
// Taking a pool off the list of static memory pools
// (MemoryPool::RegisterStaticMemoryPool) before it is destroyed, so the list
// never names a freed pool. A pool not on the list is ignored.
// Threads: main thread, as registration.
class MemoryPool;
void UnregisterStaticMemoryPool(MemoryPool* pool);
