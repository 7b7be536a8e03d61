// The face model's flat number arrays as script code sees them: the proxies
// GlueArrayFloat and GlueArrayInt (element access by position, one bridge
// call each), their bulk read ToArray (one bridge call for the whole array),
// and GlueArrayExtensions.Unwrap, a lazily read sequence of the elements.
//
// A sequence is its own first enumerator on the thread that made it; any
// further GetEnumerator, or one from another thread, gets an independent
// enumerator over the same array. Enumeration reads the size once, then one
// element per step, in index order. The sequence keeps its array proxy
// reachable and never disposes it. Reset raises NotSupportedException.
//
// Main thread only; nothing here locks except Dispose of the proxies.
#pragma once

#include "MakeupScripts/LumoraCore/Proxy.h"

namespace lumora
{
// The bridge functions of one element type.
struct GlueFloatStubs
{
    using Value = float;
    static constexpr const char* kScriptName = "Tavrin.Bridge.GlueArrayFloat";
    static constexpr const char* kSequenceName = "Tavrin.Bridge.GlueArrayFloatSequence";
    static constexpr auto New = &LumoraCoreNexo::new_lmc_GlueArrayFloat;
    static constexpr auto GetSize = &LumoraCoreNexo::lmc_GlueArrayFloat_GetSize;
    static constexpr auto GetAt = &LumoraCoreNexo::lmc_GlueArrayFloat_GetAt;
    static constexpr auto SetAt = &LumoraCoreNexo::lmc_GlueArrayFloat_SetAt;
    static constexpr auto CopyTo = &LumoraCoreNexo::lmc_GlueArrayFloat_CopyTo;
    static constexpr auto Delete = &LumoraCoreNexo::delete_lmc_GlueArrayFloat;
};
struct GlueIntStubs
{
    using Value = int32_t;
    static constexpr const char* kScriptName = "Tavrin.Bridge.GlueArrayInt";
    static constexpr const char* kSequenceName = "Tavrin.Bridge.GlueArrayIntSequence";
    static constexpr auto New = &LumoraCoreNexo::new_lmc_GlueArrayInt;
    static constexpr auto GetSize = &LumoraCoreNexo::lmc_GlueArrayInt_GetSize;
    static constexpr auto GetAt = &LumoraCoreNexo::lmc_GlueArrayInt_GetAt;
    static constexpr auto SetAt = &LumoraCoreNexo::lmc_GlueArrayInt_SetAt;
    static constexpr auto CopyTo = &LumoraCoreNexo::lmc_GlueArrayInt_CopyTo;
    static constexpr auto Delete = &LumoraCoreNexo::delete_lmc_GlueArrayInt;
};

template<class Stubs>
struct GlueArray
{
    static constexpr const char* kScriptName = Stubs::kScriptName;
    static constexpr const char* kSequenceName = Stubs::kSequenceName;
    using Value = typename Stubs::Value;
    TAVRIN_BRIDGE_PROXY(GlueArray, Stubs::Delete)

    // size elements, all 0 (a negative size gives none).
    void Construct(int32_t size);
    int32_t GetSize();
    // Positions outside the array raise ArgumentOutOfRangeException.
    Value GetAt(int32_t index);
    void SetAt(int32_t index, Value value);
    // Every element in one call, into a new script array.
    pelmar::ArrayRef<Value> ToArray();
    // The same into `into` when its length is the array's size (and then
    // returns it); otherwise into a new array. A reader that asks every
    // frame keeps the array it got.
    pelmar::ArrayRef<Value> ToArrayInto(pelmar::ArrayRef<Value> into);
};
using GlueArrayFloat = GlueArray<GlueFloatStubs>;
using GlueArrayInt = GlueArray<GlueIntStubs>;

// The sequence Unwrap returns, which is also its enumerator once started.
// States: -2 made by Unwrap, 0 ready, 1 an element delivered, -1 inside a
// step or finished.
template<class Array>
struct GlueArraySequence
{
    static constexpr const char* kScriptName = Array::kSequenceName;
    using Value = typename Array::Value;
    PelmarObject header;
    int32_t state;
    Value current;
    int32_t initialThreadId;
    Array* array;
    Array* sourceArray;
    int32_t len;
    int32_t i;

    static GlueArraySequence* New(Array* source, int32_t state);
    GlueArraySequence* GetEnumerator();
    bool MoveNext();
    Value get_Current() { return current; }
    PelmarObject* get_CurrentBoxed() { return pelmar::Box(current); }
    void Reset();
    void Dispose() {}
};

using GlueArrayFloatSequence = GlueArraySequence<GlueArrayFloat>;
using GlueArrayIntSequence = GlueArraySequence<GlueArrayInt>;

struct GlueArrayExtensions
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.GlueArrayExtensions";
    PelmarObject header;

    // Reads nothing from the array; a null array fails at the first MoveNext.
    static GlueArrayFloatSequence* UnwrapFloat(GlueArrayFloat* array);
    static GlueArrayIntSequence* UnwrapInt(GlueArrayInt* array);
};

void RegisterGlueArrays(pelmar::Registration& registration);
} // namespace lumora
