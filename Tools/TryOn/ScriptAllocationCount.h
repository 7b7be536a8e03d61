#pragma once
// How many objects, arrays, boxes and strings the script runtime made: the
// try-on's measuring programs (its benchmark, the allocation check) count
// every allocation a frame asks of the collector.
//
// The count is taken at the runtime's allocating entry points, which an
// executable linking ScriptAllocationCount.cpp defines itself: the dynamic
// linker then binds every call to them there, the runtime's own calls
// included, and each definition counts and passes the call on to the
// runtime's. Only one such executable per process, and only executables
// (a library defining them would not take the calls of the others).
//
// Any thread may allocate; the count is atomic. With tracing on, each
// counted allocation also writes the call stack to the standard error
// stream, up to `limit` of them, so a run that should allocate nothing
// names where it did.
#include <cstdint>

namespace tryon
{
uint64_t ScriptAllocations();
void TraceScriptAllocations(int limit);
} // namespace tryon
