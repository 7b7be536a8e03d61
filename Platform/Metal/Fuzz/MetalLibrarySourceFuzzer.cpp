// Drives the library "compiler" with shader source text as it comes from a
// shader asset: the functions it finds, and a pipeline state made of the
// first vertex and fragment functions.
#include "Platform/Metal/Metal.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static mtl::Device* device = [] {
        auto* d = new mtl::Device();
        d->SetValidationHandler([](const std::string&) {});
        return d;
    }();
    const std::string source(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::shared_ptr<mtl::Library> library = device->NewLibraryWithSource(source, &error);
    if (library == nullptr)
    {
        if (error.empty())
            __builtin_trap(); // a failed compile always says why
        return 0;
    }
    mtl::RenderPipelineDescriptor d;
    for (const std::string& name : library->functionNames())
    {
        std::shared_ptr<mtl::Function> f = library->NewFunction(name);
        if (f == nullptr || f->name().empty())
            __builtin_trap();
        if (f->functionType() == 1 && d.vertexFunction == nullptr)
            d.vertexFunction = f;
        if (f->functionType() == 2 && d.fragmentFunction == nullptr)
            d.fragmentFunction = f;
    }
    d.colorAttachments[0].pixelFormat = mtl::kPixelFormatBGRA8Unorm;
    (void)device->NewRenderPipelineState(d, &error);
    device->ClearValidationErrors();
    return 0;
}
