/*
 * Creates the callback list in static storage, runs it under its own monitor, and registers the
 * types, their fields and Invoke with the script runtime. InitializeStatics has to run before
 * Invoke, because Invoke takes the list's monitor without testing the reference for null.
 */
#include "ScriptAPI/CoreModule/BeforeRenderHelper.h"

#include "Platform/Pelmar/ScriptThreading.h"

namespace ZeltoEngine
{
void BeforeRenderHelper::InitializeStatics()
{
    Statics& statics = pelmar::Statics<BeforeRenderHelper>();
    pelmar::StoreReference(nullptr, &statics.s_OrderBlocks, pelmar::ListRef<OrderBlock>::New().Get());
}

void BeforeRenderHelper::Invoke()
{
    // Lock and loop share this one local reference, so both stay on the same list if the static
    // field is replaced meanwhile.
    pelmar::ListRef<OrderBlock> blocks = pelmar::Statics<BeforeRenderHelper>().s_OrderBlocks;
    pelmar::MonitorLock lock(&blocks.Get()->object);
    for (int32_t i = 0; i < blocks.Count(); ++i)
    {
        const OrderBlock block = blocks[i];
        if (!block.callback.IsNull())
            block.callback.Invoke();
    }
}

void RegisterBeforeRenderHelper(pelmar::Registration& registration)
{
    registration.Class<BeforeRenderHelper::OrderBlock>(PELMAR_TYPE_ATTR_NESTED_PUBLIC)
        .Field(PELMAR_MEMBER(BeforeRenderHelper::OrderBlock, order))
        .Field(PELMAR_MEMBER(BeforeRenderHelper::OrderBlock, callback));
    registration.Class<BeforeRenderHelper>(PELMAR_TYPE_ATTR_SEALED)
        .StaticField(PELMAR_STATIC_MEMBER(BeforeRenderHelper, s_OrderBlocks), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&BeforeRenderHelper::Invoke>("Invoke", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC);
}
} // namespace ZeltoEngine
