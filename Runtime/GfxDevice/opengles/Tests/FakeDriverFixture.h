#pragma once
// A fixture over the fake driver: an entry-point table bound to it, and the
// process-wide state the loader touches (extension bits, command-line
// options) put back after each test.
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/FakeDriverGLES.h"
#include "Runtime/Misc/ProcessArguments.h"

#include <gtest/gtest.h>

class FakeDriverFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        InitializeExtensions(ExtensionNameList());
        SetProcessArguments(0, nullptr);
    }

    static void SetOptions(std::initializer_list<const char*> options)
    {
        std::vector<const char*> argv{"test"};
        argv.insert(argv.end(), options.begin(), options.end());
        SetProcessArguments(static_cast<int>(argv.size()), argv.data());
    }

    // The loader's first steps for a level: the query functions, the
    // extension list and bits, then every entry point. Returns the level
    // brought down to the context.
    GfxDeviceLevelGL Load(GfxDeviceLevelGL requested)
    {
        api.LoadExtensionQuerying(requested);
        int32_t major = 0, minor = 0;
        api.QueryContextVersion(requested, &major, &minor);
        const GfxDeviceLevelGL level = gl::LowerLevelToContext(requested, major, minor);
        api.FillExtensions(names, level);
        InitializeExtensions(names);
        api.Load(level);
        return level;
    }

    FakeDriverGLES fake;
    ApiGLES api{&FakeDriverGLES::GetProcAddress};
    ExtensionNameList names;
};
