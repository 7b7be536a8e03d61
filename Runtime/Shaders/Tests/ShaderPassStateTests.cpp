/*
 * Checks how a shader pass gets its inputs: values looked up in a local sheet, then a global
 * sheet, then the device's built-ins or a default, time vectors written into the device's built-in
 * values, sorted sets of property names, and keywords applied for the length of a scope. The
 * lookups and the time update are passed no device, so tests that need built-ins first install a
 * recording device for the calling thread. Most lookups are driven by tables of cases that compare
 * source, offset and value pointer. Some tests change shared state, namely the constant buffer
 * caps, the time manager and the maximum LOD, and set it again themselves for the tests that
 * follow.
 */
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/PropertyNamesSet.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderPropertyLookup.h"
#include "Runtime/Shaders/ShaderRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace ShaderPassStateTestsFile
{

using ZezadoDad::FastPropertyName;

namespace
{
    // Makes a recording device the calling thread's device for one test.
    class ScopedThreadDevice
    {
    public:
        // m_Device is declared before m_Previous, so the recording device is fully built before
        // the old pointer is read and before its own address is installed.
        ScopedThreadDevice() : m_Previous(GetThreadedGfxDevice()) { SetThreadedGfxDevice(&m_Device); }
        // The body runs before the members are destroyed, so the thread stops pointing at m_Device
        // while it still exists. Nested scopes must end in reverse order on the same thread, or an
        // older pointer would be put back too early.
        ~ScopedThreadDevice() { SetThreadedGfxDevice(m_Previous); }
        RecordingGfxDevice& Get() { return m_Device; }

    private:
        RecordingGfxDevice m_Device{ RecordingGfxDeviceOptions() };
        GfxDevice* m_Previous;
    };

    // Sheets are given back through Release and not delete, which is why unique_ptr needs its own
    // deleter. unique_ptr skips the call when it holds null.
    struct SheetDeleter
    {
        void operator()(ShaderPropertySheet* sheet) const { sheet->Release(); }
    };
    using SheetPtr = std::unique_ptr<ShaderPropertySheet, SheetDeleter>;
}

TEST(ShaderPropertyLookup, FloatsResolveLocalThenGlobalThenDefault)
{
    SheetPtr local(ShaderPropertySheet::Create(kMemShader));
    SheetPtr global(ShaderPropertySheet::Create(kMemShader));
    const FastPropertyName both("LookupTests_Both"), globalOnly("LookupTests_GlobalOnly"), absent("LookupTests_Absent");
    // A different name is stored first, so a lookup that took the first float without comparing
    // names would return 9 and not 1.
    local->SetFloat(FastPropertyName("LookupTests_Other"), 9.0f, 0);
    local->SetFloat(both, 1.0f, 0);
    global->SetFloat(both, 2.0f, 0);
    global->SetFloat(globalOnly, 3.0f, 0);

    struct Case { FastPropertyName name; float value; int32_t source; };
    // The name both has a different value in each sheet, so the value alone shows which one
    // answered. The absent and the unset name both read 0, and only the source tells them apart.
    const Case cases[] = {
        { both, 1.0f, shaderprops::kSourceLocalSheet },
        { globalOnly, 3.0f, shaderprops::kSourceGlobalSheet },
        { absent, 0.0f, shaderprops::kSourceDefault },
        { FastPropertyName(-1), 0.0f, shaderprops::kSourceUnsetName },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name.GetName());
        const shaderprops::PropertyLocation at = shaderprops::GetFloat(local.get(), global.get(), c.name);
        EXPECT_EQ(c.source, at.source);
        EXPECT_EQ(c.value, *static_cast<const float*>(at.value));
        EXPECT_EQ(1, at.arraySize);
        // Default and unset-name results lie in no sheet, so their offset is -1. The comparison
        // depends on the order of the source constants: both must stay at or above
        // kSourceUnsetName, and the two sheet sources below it.
        if (c.source >= shaderprops::kSourceUnsetName)
            EXPECT_EQ(-1, at.offset);
        else
            EXPECT_GE(at.offset, 0);
    }
    // A vector of the same name is another kind: not found.
    EXPECT_EQ(shaderprops::kSourceDefault, shaderprops::GetVector(local.get(), global.get(), both).source);
    // With both sheets null the result still points at a readable matrix, so callers can use the
    // value without a null check.
    EXPECT_EQ(Matrix4x4f::identity.m_Data[0], static_cast<const Matrix4x4f*>(shaderprops::GetMatrix(nullptr, nullptr, absent).value)->m_Data[0]);
}

// An entry whose handle is 0 is treated as not set: the search goes on to the next sheet although
// the name was found.
TEST(ShaderPropertyLookup, BufferWithoutHandleDoesNotCount)
{
    SheetPtr local(ShaderPropertySheet::Create(kMemShader));
    SheetPtr global(ShaderPropertySheet::Create(kMemShader));
    const FastPropertyName name("LookupTests_Buffer");
    local->SetComputeBuffer(name, 0, 0);
    global->SetComputeBuffer(name, 42, 0);
    shaderprops::PropertyLocation at = shaderprops::GetComputeBuffer(local.get(), global.get(), name);
    EXPECT_EQ(shaderprops::kSourceGlobalSheet, at.source);
    EXPECT_EQ(42u, *static_cast<const ComputeBufferID*>(at.value));

    // The caps are switched on only while the two constant buffers are stored, and put back before
    // the ASSERT below, which could otherwise leave the test with the changed caps still in force.
    const ShaderConstantBufferCaps previousCaps = GetShaderConstantBufferCaps();
    ShaderConstantBufferCaps caps = previousCaps;
    caps.hasConstantBuffers = true;
    SetShaderConstantBufferCaps(caps);
    local->SetConstantBuffer(name, 0, 0, 16, 0);
    global->SetConstantBuffer(name, 7, 0, 32, 0);
    SetShaderConstantBufferCaps(previousCaps);
    // Makes sure the entry with handle 0 really is in the local sheet. Otherwise the global result
    // below would prove only that a missing name falls through.
    ASSERT_GE(local->FindPropertyOffset(name, kShaderPropertyConstantBuffer), 0);
    at = shaderprops::GetConstantBuffer(local.get(), global.get(), name);
    EXPECT_EQ(shaderprops::kSourceGlobalSheet, at.source);
    EXPECT_EQ(7u, static_cast<const ShaderPropertySheet::ConstantBufferProperty*>(at.value)->bufferID);
    // The local entry exists, yet the offset must be -1 and not that entry's own: once the handle
    // is rejected, nothing of the entry may leak into the result.
    at = shaderprops::GetConstantBuffer(local.get(), nullptr, name);
    EXPECT_EQ(shaderprops::kSourceDefault, at.source);
    EXPECT_EQ(-1, at.offset);
}

TEST(ShaderPropertyLookup, BuiltinNamesReadTheDeviceValues)
{
    ScopedThreadDevice device;
    // A built-in name is a kind flag combined with a slot index, so this one means vector slot 75,
    // and the lookup returns that index as the offset. No sheet is needed.
    const FastPropertyName time(int32_t(ZezadoDad::kFastPropertyBuiltinVector | 75));
    const shaderprops::PropertyLocation at = shaderprops::GetVector(nullptr, nullptr, time);
    EXPECT_EQ(shaderprops::kSourceBuiltin, at.source);
    EXPECT_EQ(75, at.offset);
    // Compares addresses, not contents: the location points straight into the device's values, so
    // later writes to the slot are seen through it.
    EXPECT_EQ(device.Get().GetBuiltinParamValues().GetWritableVectorParam(BuiltinShaderVectorParam(75)), at.value);
}

TEST(ShaderPropertyLookup, TexturesFallBackToTheBuiltinTheirDefaultNames)
{
    ScopedThreadDevice device;
    const int kWhite = 3;
    const FastPropertyName white(int32_t(ZezadoDad::kFastPropertyBuiltinTexEnv | kWhite));
    ::TexEnv whiteSlot;
    whiteSlot.textureID = TextureID(77);
    whiteSlot.texDim = kTexDim2D;
    device.Get().GetBuiltinParamValues().SetTexEnvParam(kWhite, whiteSlot);
    // The address of the device's own slot is kept, because the cases compare pointers and
    // whiteSlot is a separate local object.
    const ::TexEnv* deviceWhite = &device.Get().GetBuiltinParamValues().GetTexEnvParam(kWhite);

    SheetPtr local(ShaderPropertySheet::Create(kMemShader));
    SheetPtr global(ShaderPropertySheet::Create(kMemShader));
    const FastPropertyName empty("LookupTests_EmptyTex"), bound("LookupTests_BoundTex"), plain("LookupTests_PlainTex");
    // Three kinds of entry: empty has no texture but names a built-in default, plain has neither,
    // and bound gets a real texture in the global sheet only.
    local->AddTextureFromInfo(ZezadoDad::FastTexturePropertyName(empty), kTexDim2D, white);
    local->AddTextureFromInfo(ZezadoDad::FastTexturePropertyName(plain), kTexDim2D, FastPropertyName(-1));
    // The entry accepts any dimension when it is added, and the 3D texture set next decides which
    // requests it can serve: 3D is found, 2D falls to the default.
    global->AddTextureFromInfo(ZezadoDad::FastTexturePropertyName(bound), kTexDimAny, FastPropertyName(-1));
    global->SetTextureWithNoAuxiliaryProperties(bound, TextureID(12), kTexDim3D, 0);

    struct Case { FastPropertyName name; TextureDimension dimension; int32_t source; const void* value; };
    const Case cases[] = {
        // No texture, default "white": the device's white slot.
        { empty, kTexDim2D, shaderprops::kSourceBuiltin, deviceWhite },
        { empty, kTexDimAny, shaderprops::kSourceBuiltin, deviceWhite },
        // The built-in is 2D: a cube request falls through to the default.
        { empty, kTexDimCUBE, shaderprops::kSourceDefault, nullptr },
        { bound, kTexDim3D, shaderprops::kSourceGlobalSheet, nullptr },
        { bound, kTexDim2D, shaderprops::kSourceDefault, nullptr },
        { plain, kTexDim2D, shaderprops::kSourceDefault, nullptr },
        { white, kTexDim2D, shaderprops::kSourceBuiltin, deviceWhite },
        { FastPropertyName(-1), kTexDim2D, shaderprops::kSourceUnsetName, nullptr },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name.GetName() << " dim " << int(c.dimension));
        const shaderprops::PropertyLocation at = shaderprops::GetTexEnv(local.get(), global.get(), c.name, c.dimension, false);
        EXPECT_EQ(c.source, at.source);
        // A null value in the table means the address is not compared. It does not mean that the
        // lookup returns null.
        if (c.value != nullptr)
        {
            EXPECT_EQ(c.value, at.value);
        }
        if (c.source == shaderprops::kSourceBuiltin)
        {
            EXPECT_EQ(kWhite, at.offset);
        }
        // The type behind at.value depends on the source: the device's slot is a ::TexEnv, while
        // sheet and default results are ZezadoDad::TexEnv. The source has to be known before the
        // cast.
        if (c.source == shaderprops::kSourceGlobalSheet)
        {
            EXPECT_EQ(12u, static_cast<const ZezadoDad::TexEnv*>(at.value)->m_TextureID.m_ID);
        }
        if (c.source >= shaderprops::kSourceUnsetName)
        {
            EXPECT_FALSE(static_cast<const ZezadoDad::TexEnv*>(at.value)->m_TextureID.IsValid());
        }
    }

    // The local-only lookup answers with a bare pointer. Null stands for a name that is not in the
    // local sheet (bound) and for a default of the wrong dimension (empty as a cube), while plain
    // is present and gives a non-null entry even without a texture.
    EXPECT_EQ(deviceWhite, shaderprops::GetTexEnvLocalOnly(local.get(), empty, kTexDim2D));
    EXPECT_EQ(nullptr, shaderprops::GetTexEnvLocalOnly(local.get(), empty, kTexDimCUBE));
    EXPECT_EQ(nullptr, shaderprops::GetTexEnvLocalOnly(local.get(), bound, kTexDim2D));
    EXPECT_NE(nullptr, shaderprops::GetTexEnvLocalOnly(local.get(), plain, kTexDim2D));
}

TEST(ShaderRuntime, TimeBuiltinsFollowTheGivenTime)
{
    ScopedThreadDevice device;
    BuiltinShaderParamValues& values = device.Get().GetBuiltinParamValues();
    // Cleared first, so the dirty flag checked below can only come from this update.
    values.ClearDirty();
    UpdateGlobalShaderProperties(10.0f, 0.5f, 0.001f);
    EXPECT_TRUE(values.IsDirty());
    struct Case { int index; Vector4f expected; };
    // Slot 75 holds time / 20, time, 2 and 3 times the time. Slot 76 does the same for time minus
    // the second argument, 10 - 0.5 = 9.5, using that delta unclamped. Slots 77 and 78 take sine
    // and cosine of time / 8, / 4, / 2 and time, and slot 79 the remainders of 1 to 4 times the
    // time by pi. Slot 80 pairs each clamped delta with its inverse: 0.5 becomes 0.2 and 5, 0.001
    // becomes 0.005 and 200.
    const Case cases[] = {
        { 75, Vector4f(0.5f, 10.0f, 20.0f, 30.0f) },
        { 76, Vector4f(0.475f, 9.5f, 19.0f, 28.5f) },
        { 77, Vector4f(std::sin(1.25f), std::sin(2.5f), std::sin(5.0f), std::sin(10.0f)) },
        { 78, Vector4f(std::cos(1.25f), std::cos(2.5f), std::cos(5.0f), std::cos(10.0f)) },
        { 79, Vector4f(std::fmod(10.0f, 3.1415927f), std::fmod(20.0f, 3.1415927f), std::fmod(30.0f, 3.1415927f), std::fmod(40.0f, 3.1415927f)) },
        // Deltas clamped to [0.005, 0.2].
        { 80, Vector4f(0.2f, 5.0f, 0.005f, 200.0f) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        const Vector4f& v = values.GetVectorParam(BuiltinShaderVectorParam(c.index));
        EXPECT_FLOAT_EQ(c.expected.x, v.x);
        EXPECT_FLOAT_EQ(c.expected.y, v.y);
        EXPECT_FLOAT_EQ(c.expected.z, v.z);
        EXPECT_FLOAT_EQ(c.expected.w, v.w);
    }

    // A negative time takes the installed clock's.
    ManualTimeManager clock;
    clock.BeginFrame(4.0);
    TimeManager* previous = SetTimeManager(&clock);
    UpdateGlobalShaderProperties(-1.0f);
    // clock is a local object, so the previous manager goes back before any check and before clock
    // is destroyed, or the installed pointer would dangle.
    SetTimeManager(previous);
    EXPECT_FLOAT_EQ(4.0f, values.GetVectorParam(BuiltinShaderVectorParam(75)).y);
}

// Every camera set-up writes the time values, mostly with the same time:
// a repeat must still write them (other code may have changed them since)
// and a new time, or a new delta alone, must give new ones.
TEST(ShaderRuntime, RepeatedTimeBuiltinsAreWrittenAgainAndFollowEveryChange)
{
    ScopedThreadDevice device;
    BuiltinShaderParamValues& values = device.Get().GetBuiltinParamValues();
    // The lambdas return copies read at the time of the call, so they must be called again after
    // each update.
    const auto time = [&] { return values.GetVectorParam(BuiltinShaderVectorParam(75)); };
    const auto delta = [&] { return values.GetVectorParam(BuiltinShaderVectorParam(80)); };
    UpdateGlobalShaderProperties(3.0f, 0.1f, 0.1f);
    ASSERT_FLOAT_EQ(3.0f, time().y);

    *values.GetWritableVectorParam(BuiltinShaderVectorParam(75)) = Vector4f(-1.0f, -1.0f, -1.0f, -1.0f);
    *values.GetWritableVectorParam(BuiltinShaderVectorParam(79)) = Vector4f(-1.0f, -1.0f, -1.0f, -1.0f);
    // The slots now hold -1 and the flag is clear, so the next call, with the same arguments,
    // passes only if it writes the values and marks them dirty again.
    values.ClearDirty();
    UpdateGlobalShaderProperties(3.0f, 0.1f, 0.1f);
    EXPECT_TRUE(values.IsDirty());
    EXPECT_FLOAT_EQ(3.0f, time().y);
    EXPECT_FLOAT_EQ(std::fmod(3.0f, 3.1415927f), values.GetVectorParam(BuiltinShaderVectorParam(79)).x);

    // From here one argument changes at a time. A new second argument alone must move slot 76 to 3
    // - 0.15 = 2.85, and a new third one must reach slot 80. Both lie inside the clamp range and
    // come back unchanged.
    UpdateGlobalShaderProperties(3.0f, 0.15f, 0.1f);
    EXPECT_FLOAT_EQ(2.85f, values.GetVectorParam(BuiltinShaderVectorParam(76)).y);
    EXPECT_FLOAT_EQ(0.15f, delta().x);
    UpdateGlobalShaderProperties(3.0f, 0.15f, 0.05f);
    EXPECT_FLOAT_EQ(0.05f, delta().z);
    UpdateGlobalShaderProperties(5.0f, 0.15f, 0.05f);
    EXPECT_FLOAT_EQ(5.0f, time().y);
    EXPECT_FLOAT_EQ(std::sin(5.0f), values.GetVectorParam(BuiltinShaderVectorParam(77)).w);
    // -0 and +0 compare equal, yet their remainders differ in sign.
    UpdateGlobalShaderProperties(0.0f, 0.1f, 0.1f);
    EXPECT_FALSE(std::signbit(values.GetVectorParam(BuiltinShaderVectorParam(79)).x));
    // -0 is not below zero, so it counts as a given time and does not fall back to the clock. fmod
    // keeps the sign of its first argument, which makes the remainder -0.
    UpdateGlobalShaderProperties(-0.0f, 0.1f, 0.1f);
    EXPECT_TRUE(std::signbit(values.GetVectorParam(BuiltinShaderVectorParam(79)).x));
}

TEST(ShaderRuntime, InitSetsMaximumLodOnce)
{
    const bool wasInitialized = IsShaderRuntimeInitialized();
    // Forces the next InitShaderRuntime to be a first one, whatever ran before this test.
    CleanupShaderRuntime();
    g_GlobalMaximumShaderLOD = 100;
    InitShaderRuntime();
    EXPECT_EQ(2147483647, g_GlobalMaximumShaderLOD);
    // A second call while initialized must leave a limit set in between alone, so 200 has to
    // survive it.
    g_GlobalMaximumShaderLOD = 200;
    InitShaderRuntime();
    EXPECT_EQ(200, g_GlobalMaximumShaderLOD);
    // Later tests get the value that a first initialization sets, and the runtime is left as
    // initialized or not as it was found.
    g_GlobalMaximumShaderLOD = 2147483647;
    if (!wasInitialized)
        CleanupShaderRuntime();
}

TEST(PropertyNamesSet, InsertKeepsSortedUniqueNames)
{
    PropertyNamesSet set;
    // insert returns the name's index in sorted order and whether it was added. -3 moves 5 up to
    // index 1, 9 lands at 2, and the second 5 reports its index 1 with false.
    EXPECT_EQ(std::make_pair(size_t(0), true), set.insert(5));
    EXPECT_EQ(std::make_pair(size_t(0), true), set.insert(-3));
    EXPECT_EQ(std::make_pair(size_t(2), true), set.insert(9));
    EXPECT_EQ(std::make_pair(size_t(1), false), set.insert(5));
    EXPECT_EQ(3u, set.size());
    EXPECT_TRUE(set.contains(-3));
    EXPECT_FALSE(set.contains(6));

    PropertyNamesSet other;
    other.insert(7);
    other.insert(5);
    set.insert(other);
    // Source and target are the same object here, so growing one while reading the other would go
    // wrong. The set must come out unchanged.
    set.insert(set);
    const dynamic_array<int32_t> names = set.GetNames();
    EXPECT_EQ((std::vector<int32_t>{ -3, 5, 7, 9 }), std::vector<int32_t>(names.begin(), names.end()));
}

TEST(PropertyNamesSet, ConcurrentInsertsAndQueries)
{
    PropertyNamesSet set;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&set, t] {
            for (int i = 0; i < 500; ++i)
            {
                // Each thread has its own remainder by 4, so the names never collide and together
                // cover 0 to 1999 once. Thread 1, for example, inserts 1, 5, 9 and so on up to
                // 1997.
                set.insert(i * 4 + t);
                // The answer can depend on how far the other threads have got, so it is not
                // checked. The call is here to read while others write.
                set.contains(i);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(2000u, set.size());
}

TEST(ApplyKeywords, LocalKeywordsApplyOnlyWithTheMaterialsShader)
{
    // These addresses point to no Shader. The test works only as long as ApplyKeywords compares
    // the pointers and never reads through them.
    const Shader* materialShader = reinterpret_cast<const Shader*>(uintptr_t(0x1000));
    const Shader* otherShader = reinterpret_cast<const Shader*>(uintptr_t(0x2000));
    MaterialKeywordState material;
    material.shader = materialShader;
    // 260 is set only in the material and plays the local keyword. 3 is in both the material and
    // the context, so it must stay on under either shader.
    material.keywords.Enable(260);
    material.keywords.Enable(3);

    ShaderPassContext context;
    context.keywords.Enable(3);
    context.keywords.Enable(100);
    const ShaderKeywordSet before = context.keywords;
    {
        ApplyKeywords scope(otherShader, material, context);
        EXPECT_FALSE(context.keywords.IsEnabled(260));
        EXPECT_TRUE(context.keywords.IsEnabled(3));
        EXPECT_TRUE(context.keywords.IsEnabled(100));
        // ApplyKeywords did not enable this one itself, so the end of the scope has to restore the
        // whole saved set and not just undo its own additions.
        context.keywords.Enable(7);   // set-up enables more
    }
    EXPECT_EQ(before, context.keywords);
    {
        ApplyKeywords scope(materialShader, material, context);
        EXPECT_TRUE(context.keywords.IsEnabled(260));
        EXPECT_TRUE(context.keywords.IsEnabled(100));
    }
    EXPECT_EQ(before, context.keywords);
}
} // namespace ShaderPassStateTestsFile
