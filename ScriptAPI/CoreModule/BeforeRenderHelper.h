// The callbacks the engine runs once per frame before rendering
// (Application.InvokeOnBeforeRender, in the first entry of the frame's
// PostLateUpdate phase): an ordered list of records, each a position key
// and a ZeltoAction.
//
// Nothing in this system adds records, so the frame step costs one lock
// and one count read; script code of the core module (and tests) may add
// records to s_OrderBlocks under the list's monitor.
//
// Threads: the engine calls Invoke on the main thread. Invoke holds the
// list's monitor for the whole run, so a thread that changes the list
// under the same monitor cannot change it under the loop.
#pragma once

#include "ScriptAPI/CoreModule/ZeltoEvents.h"

namespace ZeltoEngine
{
struct BeforeRenderHelper
{
    static constexpr const char* kScriptName = "ZeltoEngine.BeforeRenderHelper";
    PelmarObject header;

    // One callback and the key of its position (not consulted by Invoke,
    // which runs the records in list order). The callback may be null.
    struct OrderBlock
    {
        static constexpr const char* kScriptName = "ZeltoEngine.BeforeRenderHelper/OrderBlock";
        static constexpr bool kValueType = true;
        int32_t order;
        ZeltoAction<> callback;
    };

    struct Statics
    {
        pelmar::ListRef<OrderBlock> s_OrderBlocks;
    };

    // The class's static initialiser: an empty list.
    static void InitializeStatics();
    // Runs the records' callbacks in list order, reading the count before
    // every step and skipping null callbacks. A callback's exception ends
    // the run and propagates (the monitor is released).
    static void Invoke();
};

void RegisterBeforeRenderHelper(pelmar::Registration& registration);
} // namespace ZeltoEngine
