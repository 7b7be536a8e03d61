// Single-pass stereo on the recording device: start-up state and buffer
// bindings, per-eye matrices and the constants sent for them, the draw hooks
// of every stereo mode, saves and restores, and the mono and inversion hooks.
// The platform side is a recording implementation, so every test runs in
// mono hardware terms on any machine.
#include "Runtime/GfxDevice/SinglePassStereoSupport.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/PluginInterface/RenderingPlugins.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SinglePassStereoSupportTestsFile
{

namespace
{
    typedef StereoGlobalsConstantBuffer Cb;

    // Gives a rectangle as "x,y,width,height", so the right eye's viewport reads "100,0,100,100"
    // in the log. Four ints of at most 11 characters, three commas and the terminator take 48
    // characters, which fits the 64.
    std::string RectText(const RectInt& r)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%d,%d,%d,%d", r.x, r.y, r.width, r.height);
        return text;
    }

    // The platform side: logs every operation and keeps the bytes each copy
    // of the constants holds on the "GPU".
    class RecordingStereoImpl : public ISinglePassStereoImpl
    {
    public:
        // The flag goes straight to the base class. During initialisation it chooses between one
        // buffer that holds both eye indices and a separate index buffer for each eye.
        explicit RecordingStereoImpl(bool usesEyeIndices = false) : ISinglePassStereoImpl(usesEyeIndices)
        {
            // Zeroed so that the byte copies have a defined content even before initialisation
            // writes the first constants into them.
            std::memset(gpu, 0, sizeof(gpu));
        }

        void SetViewportPlatform(const RectInt& rect) override { log.push_back("Viewport(" + RectText(rect) + ")"); }
        void EnableScissorRectsPlatform() override { log.push_back("EnableScissor"); }
        void SetScissorRectPlatform(const RectInt& rect) override { log.push_back("Scissor(" + RectText(rect) + ")"); }
        void UpdateActiveConstantBuffersPlatform(MonoOrStereoscopicEye eye, bool secondEye) override
        {
            // Logs the eye as its number: 0 is left, 1 is right and 2 is mono. "second" marks the
            // call made between the two halves of a double-wide draw, "first" the one made before
            // a draw.
            log.push_back("ActiveCb(" + std::to_string(int(eye)) + "," + (secondEye ? "second" : "first") + ")");
        }
        void InitStereoGlobalsBuffersPlatform(int copy, int nameIndex, size_t size, const Cb& initial) override
        {
            // The name arrives as an index and is turned back into text here, so that the expected
            // lists can spell out the buffer names.
            log.push_back("InitCb(" + std::to_string(copy) + "," + ZezadoDad::FastPropertyName(nameIndex).GetName() + "," + std::to_string(size) + ")");
            // Keeps the initial content as well. Later matrix and vector writes change only their
            // own ranges, so the rest of the copy still shows what initialisation sent.
            std::memcpy(gpu[copy], &initial, sizeof(Cb));
        }
        void SetStereoGlobalsBufferPlatform(int copy, const Cb& content) override
        {
            log.push_back("SetCb(" + std::to_string(copy) + ")");
            // Replaces the whole copy, unlike the two functions below, which patch a range. A
            // restore arrives here, and the test can then compare the full buffer byte for byte.
            std::memcpy(gpu[copy], &content, sizeof(Cb));
        }
        void SetStereoConstantPlatform(int copy, size_t offset, const Matrix4x4f& value) override
        {
            log.push_back("Matrix(" + std::to_string(copy) + "," + std::to_string(offset) + ")");
            // Checked before the copy because a failed ASSERT returns from this function, so a
            // wrong offset is reported and never writes past the end of the copy. With 1088 bytes,
            // the last offset a 64-byte matrix may take is 1024.
            ASSERT_LE(offset + sizeof(value), sizeof(Cb));
            std::memcpy(gpu[copy] + offset, &value, sizeof(value));
        }
        void SetStereoConstantPlatform(int copy, size_t offset, const Vector4f& value) override
        {
            log.push_back("Vector(" + std::to_string(copy) + "," + std::to_string(offset) + ")");
            // The same bound for a 16-byte vector: 1072 is the last offset that passes.
            ASSERT_LE(offset + sizeof(value), sizeof(Cb));
            std::memcpy(gpu[copy] + offset, &value, sizeof(value));
        }
        void DrawBufferRangesPlatform(const StereoDrawBuffersArgs& args, int instanceMultiplier) override
        {
            (void)args;
            // Only the multiplier is logged, since the tests pass default arguments. "Draw(x2)"
            // means that each requested instance is drawn twice, once per eye.
            log.push_back("Draw(x" + std::to_string(instanceMultiplier) + ")");
            // What the GPU holds for the right eye's projection while it draws.
            std::memcpy(&rightProjectionAtDraw, gpu[1] + Cb::kProjectionOffset + Cb::kMatrixStride, sizeof(Matrix4x4f));
        }

        // Reads a matrix back out of the raw bytes. Copy 0 is the mono buffer and copy 1 the
        // left/right buffer, where the right eye's matrix lies 64 bytes after the left one. The
        // offset is not checked here, so callers must stay inside the buffer.
        Matrix4x4f GpuMatrix(int copy, size_t offset) const
        {
            Matrix4x4f m;
            std::memcpy(&m, gpu[copy] + offset, sizeof(m));
            return m;
        }
        // As above for a vector, where the right eye's value follows 16 bytes after the left one.
        Vector4f GpuVector(int copy, size_t offset) const
        {
            Vector4f v;
            std::memcpy(&v, gpu[copy] + offset, sizeof(v));
            return v;
        }

        // Holds the operations in call order. Tests clear it after their set-up, so that an
        // expected list names only what the step under test sends.
        std::vector<std::string> log;
        // Indexed by copy first: gpu[0] is mono, gpu[1] is left/right. Raw bytes rather than the
        // struct let the tests check offsets as the shaders see them.
        uint8_t gpu[2][sizeof(Cb)];
        // Has a value only once a draw was logged, and each further draw replaces it. It is needed
        // because the projection hidden for a draw is put back by the after-draw hook, so a look
        // at the buffer afterwards would miss it.
        Matrix4x4f rightProjectionAtDraw;
    };

    // The recording device with the constant-buffer bindings recorded too.
    class StereoTestDevice : public RecordingGfxDevice
    {
    public:
        explicit StereoTestDevice(const RecordingGfxDeviceOptions& options = RecordingGfxDeviceOptions()) : RecordingGfxDevice(options) {}

        // Records the update and passes nothing on to the base class. The bytes are copied because
        // the pointer need not stay valid after the call. A second update under the same name
        // replaces the first in the map, while the bindings list keeps both entries.
        void UpdateConstantBuffer(CbKey key, const void* data, size_t size) override
        {
            bindings.push_back("Update(" + NameOf(key) + "," + std::to_string(size) + ")");
            updates[NameOf(key)] = std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        }
        // Logged as left buffer, right buffer, the name the shaders declare, then the size. Equal
        // left and right names mean that both eyes read one shared buffer.
        void SetStereoConstantBuffers(int leftName, int rightName, int declaredName, size_t size) override
        {
            bindings.push_back(std::string("Bind(") + ZezadoDad::FastPropertyName(leftName).GetName() + "," + ZezadoDad::FastPropertyName(rightName).GetName() + "," +
                               ZezadoDad::FastPropertyName(declaredName).GetName() + "," + std::to_string(size) + ")");
        }

        // A constant buffer key carries the index of its name; this takes the index out and looks
        // up the text.
        static std::string NameOf(CbKey key) { return ZezadoDad::FastPropertyName(int32_t(GetCbKeyNameIndex(key))).GetName(); }

        // Updates and binds share one list, so a test can check that an index buffer is filled
        // before it is bound.
        std::vector<std::string> bindings;
        // Looking up a name that was never updated adds an empty entry, which is why the tests
        // assert the size before they read the bytes.
        std::map<std::string, std::vector<uint8_t>> updates;
    };

    // Shared clean-up for the tests. Each one builds its own device, so only state outside the
    // devices has to be reset.
    class SinglePassStereoTest : public ::testing::Test
    {
    protected:
        // Plug-ins and graphics caps outlive a single device. Without this a plug-in that claims
        // both eyes would still answer in the next test and change how often its draws are issued.
        void TearDown() override
        {
            ClearExtensionPluginsForTests();
            ResetGraphicsCapsForTests();
        }
    };

    // Fills the elements with a rising series plus 3 on the diagonal: a start of 1 gives 4, 1.5,
    // 2, 2.5, 3, 6.5 and so on. Without the diagonal part the series would be a rank-two matrix
    // with no inverse, and setting a view needs one. Different starts give different matrices, so
    // a value from the wrong call shows.
    Matrix4x4f MakeMatrix(float start)
    {
        Matrix4x4f m;
        for (int i = 0; i < 16; ++i)
            m.m_Data[i] = start + static_cast<float>(i) * 0.5f + (i % 5 == 0 ? 3.0f : 0.0f);
        return m;
    }

    // A projection with no symmetry to hide behind: the two extra elements make a transposed
    // matrix, or a product taken in the wrong order, differ from the expected one.
    Matrix4x4f Skewed()
    {
        Matrix4x4f m;
        m.SetPerspective(70.0f, 0.9f, 0.1f, 50.0f);
        m.Get(0, 2) = 0.2f;    // an eye's off-centre projection
        m.Get(1, 0) = 0.25f;   // and a skew
        return m;
    }

    // Computes a times b, so b acts first on a column vector; projection times view is therefore
    // Product(projection, view). Written out by hand so that the expected values do not come from
    // the engine's own multiplication.
    Matrix4x4f Product(const Matrix4x4f& a, const Matrix4x4f& b)
    {
        Matrix4x4f r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row)
            {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                    sum += a.Get(row, k) * b.Get(k, c);
                r.Get(row, c) = sum;
            }
        return r;
    }

    // The offset goes into the fourth column, the place from which the camera position of a
    // camera-to-world matrix is read.
    Matrix4x4f Translation(float x, float y, float z)
    {
        Matrix4x4f m = Matrix4x4f::identity;
        m.Get(0, 3) = x;
        m.Get(1, 3) = y;
        m.Get(2, 3) = z;
        return m;
    }

    // Compares with an absolute tolerance of 0.00001, since products and inverses need not be
    // exact to the last bit. EXPECT goes on after a failure, so one run lists every wrong element.
    // Storage is by column: element 12 is reported as row 0, column 3.
    void ExpectMatrixEq(const Matrix4x4f& expected, const Matrix4x4f& actual, const std::string& what)
    {
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(expected.m_Data[i], actual.m_Data[i], 1e-5f) << what << " element " << i << " (row " << i % 4 << ", column " << i / 4 << ")";
    }

    // The projection of a hidden eye. It sends every vertex to the zero vector in clip space, so
    // no triangle has any area left to draw.
    Matrix4x4f Zero()
    {
        Matrix4x4f m;
        std::memset(m.GetPtr(), 0, sizeof(m));
        return m;
    }

    // A device with the recording implementation installed as a platform device would.
    struct StereoRig
    {
        explicit StereoRig(bool usesEyeIndices = false, GfxDeviceRenderer renderer = kGfxRendererOpenGLES3x)
            : impl(usesEyeIndices), device(Options(renderer))
        {
            // Must run before a test uses the hooks: until then the device answers with the shared
            // default implementation, which records nothing.
            device.GetStereoSupport().InitSinglePassStereoSupport(&impl, &device);
        }
        // Static because the constructor calls it in its initialiser list, before the device
        // member exists.
        static RecordingGfxDeviceOptions Options(GfxDeviceRenderer renderer)
        {
            RecordingGfxDeviceOptions options;
            options.renderer = renderer;
            // Clip depth from 0 to 1: the device convention changes the matrices.
            options.caps.usesMinusOneToOneClipDepth = false;
            // Reverse depth would change the converted projections too, so both conventions are
            // fixed here rather than left to the defaults.
            options.caps.usesReverseZ = false;
            return options;
        }
        SinglePassStereoSupportExt& stereo() { return device.GetStereoSupport(); }
        // Eye viewports and scissors side by side in a 200 x 100 target.
        void SetEyeRects()
        {
            device.SetStereoViewport(kStereoscopicEyeLeft, RectInt(0, 0, 100, 100));
            device.SetStereoViewport(kStereoscopicEyeRight, RectInt(100, 0, 100, 100));
            // Inset by one pixel on each side, so a scissor can't be mistaken for the viewport of
            // the same eye in the log.
            const RectInt scissors[2] = { RectInt(1, 1, 98, 98), RectInt(101, 1, 98, 98) };
            device.SetStereoScissorRects(scissors);
        }

        // Declared before the device, so it is built first and destroyed last. The device's stereo
        // support keeps a pointer to it, and the other order would leave that pointer dangling
        // while the device is torn down.
        RecordingStereoImpl impl;
        StereoTestDevice device;
    };

    // Renders both eyes of every double-wide draw itself.
    bool AnswerBothEyes(ZeltoRenderingExtQueryType query) { return query == kRenderingExtQueryRendersBothStereoEyes; }
}

// ---- start-up -------------------------------------------------------------------------------------

TEST_F(SinglePassStereoTest, InitialisationPlacesTheEyesAndBindsTheBuffersUnderTheDeclaredNames)
{
    // The flag and the renderer together decide which index buffers are made. The globals are
    // bound the same way in each case, with one left/right buffer for both eyes, and only the
    // index part differs.
    const struct
    {
        const char* name;
        bool usesEyeIndices;
        GfxDeviceRenderer renderer;
        // In order, because the order is part of the check: globals are bound first, then the
        // index buffers are filled where the case fills them, and the bind of the indices comes
        // last.
        std::vector<std::string> bindings;
    } cases[] = {
        { "per-eye index buffers", false, kGfxRendererOpenGLES3x,
          { "Bind(ZeltoStereoGlobals_LeftRight,ZeltoStereoGlobals_LeftRight,ZeltoStereoGlobals,1088)", "Update(ZeltoStereoEyeIndex,16)",
            "Update(ZeltoEyeIndex_Left,16)", "Update(ZeltoEyeIndex_Right,16)", "Bind(ZeltoEyeIndex_Left,ZeltoEyeIndex_Right,ZeltoStereoEyeIndex,16)" } },
        { "per-eye index buffers, bound unfilled", false, kGfxRendererVulkan,
          { "Bind(ZeltoStereoGlobals_LeftRight,ZeltoStereoGlobals_LeftRight,ZeltoStereoGlobals,1088)",
            "Bind(ZeltoEyeIndex_Left,ZeltoEyeIndex_Right,ZeltoStereoEyeIndex,16)" } },
        { "one buffer of both indices", true, kGfxRendererMetal,
          { "Bind(ZeltoStereoGlobals_LeftRight,ZeltoStereoGlobals_LeftRight,ZeltoStereoGlobals,1088)", "Update(ZeltoStereoEyeIndices,32)",
            "Update(ZeltoStereoEyeIndices_LeftRight,32)", "Bind(ZeltoStereoEyeIndices_LeftRight,ZeltoStereoEyeIndices_LeftRight,ZeltoStereoEyeIndices,32)" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StereoRig rig(c.usesEyeIndices, c.renderer);
        EXPECT_EQ(c.bindings, rig.device.bindings);
        // The same in each case. The size is eight left/right pairs of 64-byte matrices, 1024
        // bytes, plus a pair of camera positions and a pair of scale-offsets at 16 bytes a vector,
        // 64 more.
        EXPECT_EQ((std::vector<std::string>{ "InitCb(0,ZeltoStereoGlobals,1088)", "InitCb(1,ZeltoStereoGlobals_LeftRight,1088)" }), rig.impl.log);

        const Cb& mono = rig.stereo().GetStereoGlobalsCache(0);
        const Cb& leftRight = rig.stereo().GetStereoGlobalsCache(1);
        // The first two numbers scale, the last two shift. Mono covers the full target for both
        // entries. In the left/right copy each eye is half as wide and the right one starts at
        // 0.5, so its 0 to 1 lands on 0.5 to 1.
        EXPECT_EQ(Vector4f(1, 1, 0, 0), mono.scaleOffset[0]);
        EXPECT_EQ(Vector4f(1, 1, 0, 0), mono.scaleOffset[1]);
        EXPECT_EQ(Vector4f(0.5f, 1, 0, 0), leftRight.scaleOffset[0]);
        EXPECT_EQ(Vector4f(0.5f, 1, 0.5f, 0), leftRight.scaleOffset[1]);
        // The platform received the same placement.
        EXPECT_EQ(Vector4f(0.5f, 1, 0.5f, 0), rig.impl.GpuVector(1, Cb::kScaleOffsetOffset + 16));
        EXPECT_EQ(kMonoOrStereoscopicEyeMono, rig.stereo().GetActiveMonoOrStereoscopicEye());
        EXPECT_EQ(kSinglePassStereoNone, rig.device.GetSinglePassStereo());
        EXPECT_EQ(kTargetEyeMaskBoth, rig.device.GetSinglePassStereoEyeMask());
    }

    // The index contents: eye 0 and eye 1 as integers, or as float rows.
    StereoRig perEye;
    // The reference points into the device's map and stays valid as long as perEye lives. The size
    // is asserted first because a missing update would give an empty vector.
    const std::vector<uint8_t>& right = perEye.device.updates["ZeltoEyeIndex_Right"];
    ASSERT_EQ(16u, right.size());
    int32_t rightIndex[4];
    std::memcpy(rightIndex, right.data(), 16);
    EXPECT_EQ(1, rightIndex[0]);
    // The OR of the three is zero only if each of them is zero, so one check covers the padding
    // after the index.
    EXPECT_EQ(0, rightIndex[1] | rightIndex[2] | rightIndex[3]);
    StereoRig both(true, kGfxRendererMetal);
    const std::vector<uint8_t>& rows = both.device.updates["ZeltoStereoEyeIndices_LeftRight"];
    ASSERT_EQ(32u, rows.size());
    // Two rows of four floats, with the eye's index repeated across a row. Values 3 and 4 are the
    // last of the left row and the first of the right one, so they also check where the rows meet.
    float values[8];
    std::memcpy(values, rows.data(), 32);
    EXPECT_EQ(0.0f, values[3]);
    EXPECT_EQ(1.0f, values[4]);
    EXPECT_EQ(1.0f, values[7]);
}

// The shared default implementation stands in until a platform sets its own, so callers can run
// the hooks without asking whether stereo is supported. State kept on the engine side must still
// change.
TEST_F(SinglePassStereoTest, ADeviceWithoutAnImplementationRunsEveryHookWithoutEffect)
{
    // Built without the rig, because the rig would install the recording implementation.
    StereoTestDevice device;
    SinglePassStereoSupportExt& stereo = device.GetStereoSupport();
    EXPECT_EQ(&DefaultGfxDeviceImpl::Shared(), &stereo.GetImplementation());
    device.SetSinglePassStereo(kSinglePassStereoSideBySide);
    device.SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, MakeMatrix(1));
    stereo.BeforeDrawCallStereo();
    stereo.DrawBuffersStereo(StereoDrawBuffersArgs());
    stereo.AfterDrawCallStereo();
    // The state still answers.
    Matrix4x4f view;
    device.GetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, view);
    ExpectMatrixEq(MakeMatrix(1), view, "left view");
    // Both eyes are in the mask, so the double-wide draw still moves from left to right although
    // nothing reaches a platform.
    EXPECT_EQ(kMonoOrStereoscopicEyeRight, stereo.GetActiveMonoOrStereoscopicEye()) << "the second eye of the draw";
}

// ---- matrices ---------------------------------------------------------------------------------------

TEST_F(SinglePassStereoTest, CameraToWorldOfTheRightEyeGivesItsCameraPosition)
{
    StereoRig rig;
    rig.impl.log.clear();
    // The right eye is used because its offsets differ from the start of each pair: 896 + 64 = 960
    // for the matrix and 1024 + 16 = 1040 for the position.
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatCameraToWorld, Translation(1, 2, 3));
    EXPECT_EQ((std::vector<std::string>{ "Matrix(1,960)", "Vector(1,1040)" }), rig.impl.log);
    // The position is the translation column with its fourth element, which is 1 for a point.
    EXPECT_EQ(Vector4f(1, 2, 3, 1), rig.impl.GpuVector(1, 1040));
    EXPECT_EQ(Vector4f(1, 2, 3, 1), rig.stereo().GetStereoGlobalsCache(1).cameraPosition[1]);
    Matrix4x4f back;
    rig.device.GetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatCameraToWorld, back);
    ExpectMatrixEq(Translation(1, 2, 3), back, "state");
}

// Covers the four camera matrices, which are stored and sent as given. Projection and view are
// tested apart, since they are converted or bring other matrices with them.
TEST_F(SinglePassStereoTest, EachMatrixLandsAtItsOffsetInItsBuffer)
{
    const struct { BuiltinShaderMatrixParam param; size_t offset; } cases[] = {
        { kShaderMatWorldToCamera, 768 },
        { kShaderMatCameraProjection, 512 },
        { kShaderMatCameraInvProjection, 640 },
        { kShaderMatCameraToWorld, 896 },
    };
    for (const auto& c : cases)
        for (MonoOrStereoscopicEye eye : { kMonoOrStereoscopicEyeLeft, kMonoOrStereoscopicEyeRight, kMonoOrStereoscopicEyeMono })
        {
            StereoRig rig;
            // The start depends on both parameter and eye, so neighbouring cases send different
            // values.
            const Matrix4x4f m = MakeMatrix(float(c.param) + float(eye));
            rig.device.SetStereoMatrix(eye, c.param, m);
            // Mono has a copy of its own and uses the first slot there, while left and right share
            // copy 1. For camera-to-world this gives 896 in copy 0 for mono, and 896 and 960 in
            // copy 1 for left and right.
            const int copy = eye == kMonoOrStereoscopicEyeMono ? 0 : 1;
            const size_t slot = eye == kMonoOrStereoscopicEyeRight ? 64 : 0;
            const std::string what = "param " + std::to_string(int(c.param)) + " eye " + std::to_string(int(eye));
            ExpectMatrixEq(m, rig.impl.GpuMatrix(copy, c.offset + slot), what);
            Matrix4x4f state;
            rig.device.GetStereoMatrix(eye, c.param, state);
            ExpectMatrixEq(m, state, what + " state");
        }
}

TEST_F(SinglePassStereoTest, ALeftViewAlsoSendsItsInverseAndTheRecomputedViewProjection)
{
    StereoRig rig;
    const Matrix4x4f projection = Skewed();
    // Set before the view, because the view-projection sent along with the view is built from the
    // projection stored for that eye.
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatProj, projection);
    Matrix4x4f view = Translation(0.03f, -1.5f, 4.0f);
    // Makes the view more than a pure translation, so the inverse can't be right by merely
    // negating the offsets.
    view.Get(0, 1) = 0.5f;
    rig.impl.log.clear();
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, view);
    EXPECT_EQ((std::vector<std::string>{ "Matrix(1,128)", "Matrix(1,256)", "Matrix(1,384)" }), rig.impl.log) << "each changed matrix once";

    // The conversion works in place, so it is given a copy; the original is needed below to check
    // the state.
    Matrix4x4f deviceProjection = projection;
    rig.device.CalculateDeviceProjectionMatrix(deviceProjection, false, false);
    ExpectMatrixEq(view, rig.impl.GpuMatrix(1, 128), "view");
    // Multiplying back to the identity tests the inverse without an expected inverse from the code
    // under test.
    ExpectMatrixEq(Matrix4x4f::identity, Product(view, rig.impl.GpuMatrix(1, 256)), "view x inverse");
    ExpectMatrixEq(Product(deviceProjection, view), rig.impl.GpuMatrix(1, 384), "view-projection");
    ExpectMatrixEq(deviceProjection, rig.impl.GpuMatrix(1, 0), "projection in the device convention");
    // The state: the projection as passed in, the view-projection in the device's convention.
    Matrix4x4f state;
    // State and buffer differ for the projection on purpose: the state keeps what the caller
    // passed, so a later flip can be worked out from it, and only the buffer holds the converted
    // matrix.
    rig.device.GetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatProj, state);
    ExpectMatrixEq(projection, state, "projection as passed");
    rig.device.GetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatViewProj, state);
    ExpectMatrixEq(Product(deviceProjection, view), state, "state view-projection");
    // The right eye was not touched.
    ExpectMatrixEq(Zero(), rig.impl.GpuMatrix(1, 128 + 64), "right view");
}

// Inverse view and view-projection are derived when a view is set. Accepting them directly would
// let them disagree with the view and projection they come from.
TEST_F(SinglePassStereoTest, UnsupportedMatrixParametersAreLoggedAndChangeNothing)
{
    StereoRig rig;
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, MakeMatrix(2));
    rig.impl.log.clear();
    for (BuiltinShaderMatrixParam param : { kShaderMatInvView, kShaderMatViewProj, BuiltinShaderMatrixParam(7) })
    {
        // A new capture for each parameter, so the messages of an earlier one can't satisfy the
        // checks.
        ScopedLogCapture log;
        rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeLeft, param, MakeMatrix(9));
        EXPECT_TRUE(log.Contains("Trying to set an unsupported stereo matrix.")) << int(param);
        EXPECT_TRUE(log.Contains("Invalid param to SetStereoMatrix()")) << int(param);
    }
    // A rejected set must stop before the platform is reached. The stored view is then checked as
    // well, since it was set to a known value first.
    EXPECT_TRUE(rig.impl.log.empty());
    Matrix4x4f state;
    rig.device.GetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, state);
    ExpectMatrixEq(MakeMatrix(2), state, "view");

    // A recognisable value for the output, to show that a failed get leaves the caller's matrix as
    // it was rather than clearing it.
    Matrix4x4f untouched = MakeMatrix(42);
    {
        ScopedLogCapture log;
        rig.device.GetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatInvView, untouched);
        EXPECT_TRUE(log.Contains("Trying to get an unsupported stereo matrix."));
    }
    ExpectMatrixEq(MakeMatrix(42), untouched, "output of an unsupported get");
}

// ---- modes, viewports and scissors -----------------------------------------------------------------------

TEST_F(SinglePassStereoTest, DoubleWideAppliesTheLeftViewportAndOffRestoresTheMonoOne)
{
    StereoRig rig;
    rig.SetEyeRects();
    // This is the mono viewport, which has to be remembered while the eyes' viewports are in use
    // and comes back when double-wide ends.
    rig.device.SetViewport(RectInt(0, 0, 200, 100));
    rig.impl.log.clear();
    rig.device.SetSinglePassStereo(kSinglePassStereoSideBySide);
    EXPECT_EQ(kMonoOrStereoscopicEyeLeft, rig.stereo().GetActiveMonoOrStereoscopicEye());
    rig.device.SetSinglePassStereo(kSinglePassStereoSideBySide); // unchanged: nothing
    rig.device.SetSinglePassStereo(kSinglePassStereoNone);
    EXPECT_EQ(kMonoOrStereoscopicEyeMono, rig.stereo().GetActiveMonoOrStereoscopicEye());
    // Instancing also makes the left eye active but applies no viewport, so leaving it has none to
    // undo.
    rig.device.SetSinglePassStereo(kSinglePassStereoInstancing);
    EXPECT_EQ(kMonoOrStereoscopicEyeLeft, rig.stereo().GetActiveMonoOrStereoscopicEye());
    rig.device.SetSinglePassStereo(kSinglePassStereoNone); // not from double-wide: no viewport
    // Five mode changes give two viewports: the first entry comes from entering double-wide, the
    // second from leaving it.
    EXPECT_EQ((std::vector<std::string>{ "Viewport(0,0,100,100)", "Viewport(0,0,200,100)" }), rig.impl.log);
}

// The rectangles are always stored, but the platform has a single viewport here, so only the eye
// being drawn may change it. The other eye's rectangle is applied when the draw switches to it.
TEST_F(SinglePassStereoTest, AStereoViewportIsAppliedOnlyForTheActiveEyeOfDoubleWide)
{
    StereoRig rig;
    rig.device.SetStereoViewport(kStereoscopicEyeLeft, RectInt(0, 0, 10, 10)); // mode off
    rig.device.SetSinglePassStereo(kSinglePassStereoSideBySide);
    rig.impl.log.clear();
    rig.device.SetStereoViewport(kStereoscopicEyeRight, RectInt(10, 0, 10, 10)); // not the active eye
    rig.device.SetStereoViewport(kStereoscopicEyeLeft, RectInt(0, 0, 9, 9));
    // The last argument updates the stored rectangle only, so the platform still has 9 x 9 while
    // the state already says 8 x 8.
    rig.stereo().SetStereoViewport(kStereoscopicEyeLeft, RectInt(0, 0, 8, 8), true); // state only
    EXPECT_EQ((std::vector<std::string>{ "Viewport(0,0,9,9)" }), rig.impl.log);
    EXPECT_EQ(RectInt(0, 0, 8, 8), rig.stereo().GetStereoViewport(kStereoscopicEyeLeft));
    EXPECT_EQ(RectInt(10, 0, 10, 10), rig.stereo().GetStereoViewport(kStereoscopicEyeRight));
}

TEST_F(SinglePassStereoTest, StereoScissorsEnableScissoringAndApplyTheActiveEyes)
{
    StereoRig rig;
    const RectInt rects[2] = { RectInt(1, 2, 3, 4), RectInt(5, 6, 7, 8) };
    rig.impl.log.clear();
    rig.device.SetStereoScissorRects(rects); // mono: the left rectangle
    rig.device.SetSinglePassStereo(kSinglePassStereoSideBySide);
    // Moves the active eye to the right by hand, as the middle of a double-wide draw does. The
    // calls it logs are dropped by the clear that follows.
    rig.stereo().BeforeSecondEyeDrawCall(); // now right
    rig.impl.log.clear();
    rig.device.SetStereoScissorRects(rects);
    EXPECT_EQ((std::vector<std::string>{ "EnableScissor", "Scissor(5,6,7,8)" }), rig.impl.log);
    // The left rectangle was not applied, but it must be stored for when that eye becomes active
    // again.
    EXPECT_EQ(RectInt(1, 2, 3, 4), rig.stereo().GetStereoScissorRect(kStereoscopicEyeLeft));
}

// ---- draws ----------------------------------------------------------------------------------------------

TEST_F(SinglePassStereoTest, DoubleWideDrawsEachEyeInTheMaskAndAlternatesTheFirstEye)
{
    // Each expected list covers two draws in a row. The second draw begins with the eye the first
    // one ended on, so a draw of both eyes needs one viewport change rather than two. With right
    // only, the first draw starts on left, switches without drawing and stays on right from then
    // on.
    const struct
    {
        const char* name;
        TargetEyeMask mask;
        bool scissor;
        bool plugin;
        std::vector<std::string> expected;
    } cases[] = {
        { "both eyes: left, right, then right, left", kTargetEyeMaskBoth, false, false,
          { "ActiveCb(0,first)", "Draw(x1)", "Viewport(100,0,100,100)", "ActiveCb(1,second)", "Draw(x1)",
            "ActiveCb(1,first)", "Draw(x1)", "Viewport(0,0,100,100)", "ActiveCb(0,second)", "Draw(x1)" } },
        { "both eyes with scissoring", kTargetEyeMaskBoth, true, false,
          { "ActiveCb(0,first)", "Draw(x1)", "Viewport(100,0,100,100)", "Scissor(101,1,98,98)", "ActiveCb(1,second)", "Draw(x1)",
            "ActiveCb(1,first)", "Draw(x1)", "Viewport(0,0,100,100)", "Scissor(1,1,98,98)", "ActiveCb(0,second)", "Draw(x1)" } },
        { "left only", kTargetEyeMaskLeft, false, false,
          { "ActiveCb(0,first)", "Draw(x1)", "ActiveCb(0,first)", "Draw(x1)" } },
        { "right only: switches once, then stays", kTargetEyeMaskRight, false, false,
          { "ActiveCb(0,first)", "Viewport(100,0,100,100)", "ActiveCb(1,second)", "Draw(x1)", "ActiveCb(1,first)", "Draw(x1)" } },
        { "a plug-in renders both eyes", kTargetEyeMaskBoth, false, true,
          { "ActiveCb(0,first)", "Draw(x1)", "ActiveCb(0,first)", "Draw(x1)" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The list of plug-ins is shared by the cases, so one registered by an earlier case has to
        // go before this rig is built.
        ClearExtensionPluginsForTests();
        if (c.plugin)
            AddRenderingExtPlugin(RenderingExtPluginDesc{ nullptr, nullptr, &AnswerBothEyes });
        StereoRig rig;
        // Sets the eyes' scissors in each case, yet the lists without scissoring show none during
        // a draw: the eye switch sends them only after SetScissorRect below was called on the
        // device.
        rig.SetEyeRects();
        if (c.scissor)
            rig.device.SetScissorRect(RectInt(0, 0, 200, 100));
        rig.device.SetSinglePassStereo(kSinglePassStereoSideBySide);
        rig.device.SetSinglePassStereoEyeMask(c.mask);
        rig.impl.log.clear();
        for (int draw = 0; draw < 2; ++draw)
        {
            // The three hooks in the order a device runs them: the first announces the active eye,
            // the second draws and switches eyes, and the last puts back what was hidden for the
            // draw.
            rig.stereo().BeforeDrawCallStereo();
            rig.stereo().DrawBuffersStereo(StereoDrawBuffersArgs());
            rig.stereo().AfterDrawCallStereo();
        }
        EXPECT_EQ(c.expected, rig.impl.log);
    }
}

// With the rig's default renderer the viewport set at the last eye switch still holds when the
// next draw starts. On these two it is sent again before each draw, ahead of the constant buffers.
TEST_F(SinglePassStereoTest, DoubleWideOnMetalAndVulkanSetsTheActiveEyesViewportBeforeEachDraw)
{
    for (GfxDeviceRenderer renderer : { kGfxRendererMetal, kGfxRendererVulkan })
    {
        StereoRig rig(false, renderer);
        rig.SetEyeRects();
        rig.device.SetSinglePassStereo(kSinglePassStereoSideBySide);
        // Makes right the active eye, so that a hook that took the left viewport by default would
        // be noticed.
        rig.stereo().BeforeSecondEyeDrawCall();
        rig.impl.log.clear();
        rig.stereo().BeforeDrawCallStereo();
        EXPECT_EQ((std::vector<std::string>{ "Viewport(100,0,100,100)", "ActiveCb(1,first)" }), rig.impl.log) << renderer;
    }
}

// Here one draw serves both eyes, so an eye can't be left out by skipping its draw. Instead its
// projection and view-projection are set to zero before the draw and put back after it.
TEST_F(SinglePassStereoTest, InstancingDoublesInstancesAndCollapsesAnEyeOutsideTheMask)
{
    StereoRig rig;
    rig.SetEyeRects();
    rig.device.SetSinglePassStereo(kSinglePassStereoInstancing);
    const Matrix4x4f rightProjection = Skewed();
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatProj, rightProjection);
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, Translation(1, 0, 0));
    // Read from the buffer, not from the matrix above, because the buffer holds the projection
    // converted to the device convention, and that is what must return after the draw.
    const Matrix4x4f realProjection = rig.impl.GpuMatrix(1, 64);
    const Matrix4x4f realViewProjection = rig.impl.GpuMatrix(1, 384 + 64);

    // Both eyes: twice the instances, nothing hidden.
    rig.impl.log.clear();
    rig.stereo().BeforeDrawCallStereo();
    rig.stereo().DrawBuffersStereo(StereoDrawBuffersArgs());
    rig.stereo().AfterDrawCallStereo();
    EXPECT_EQ((std::vector<std::string>{ "ActiveCb(0,first)", "Draw(x2)" }), rig.impl.log);

    // Left only: one instance each, the right eye's projection is zero while drawing.
    rig.device.SetSinglePassStereoEyeMask(kTargetEyeMaskLeft);
    rig.impl.log.clear();
    rig.stereo().BeforeDrawCallStereo();
    rig.stereo().DrawBuffersStereo(StereoDrawBuffersArgs());
    ExpectMatrixEq(Zero(), rig.impl.rightProjectionAtDraw, "right projection during the draw");
    // Has to be read before the after-draw hook, which writes the real matrix back.
    ExpectMatrixEq(Zero(), rig.impl.GpuMatrix(1, 384 + 64), "right view-projection during the draw");
    rig.stereo().AfterDrawCallStereo();
    // Offset 64 is the right eye's projection and 448 (384 + 64) its view-projection. They appear
    // twice, zeroed before the draw and restored after it.
    EXPECT_EQ((std::vector<std::string>{ "Matrix(1,64)", "Matrix(1,448)", "ActiveCb(0,first)", "Draw(x1)", "Matrix(1,64)", "Matrix(1,448)" }), rig.impl.log);
    ExpectMatrixEq(realProjection, rig.impl.GpuMatrix(1, 64), "right projection after the draw");
    ExpectMatrixEq(realViewProjection, rig.impl.GpuMatrix(1, 448), "right view-projection after the draw");
    // The flag is clear between the hooks of a left-only draw. It has to be set again afterwards,
    // or the next draw of both eyes would keep to one instance.
    EXPECT_TRUE(rig.stereo().GetSecondInstance());

    // Right only: both instances, the left eye hidden, the right viewport and scissor around the draw.
    rig.device.SetScissorRect(RectInt(0, 0, 200, 100));
    rig.device.SetSinglePassStereoEyeMask(kTargetEyeMaskRight);
    rig.impl.log.clear();
    rig.stereo().BeforeDrawCallStereo();
    rig.stereo().DrawBuffersStereo(StereoDrawBuffersArgs());
    rig.stereo().AfterDrawCallStereo();
    // Right only can't drop to one instance, since the right eye is the second of the two. Both
    // are drawn with the left matrices at zero (offsets 0 and 384). The viewport and scissor go
    // back to the left ones because left stays the active eye in this mode.
    EXPECT_EQ((std::vector<std::string>{ "Matrix(1,0)", "Matrix(1,384)", "Viewport(100,0,100,100)", "Scissor(101,1,98,98)", "ActiveCb(0,first)", "Draw(x2)",
                                         "Matrix(1,0)", "Matrix(1,384)", "Viewport(0,0,100,100)", "Scissor(1,1,98,98)" }),
              rig.impl.log);
}

// Without stereo the device's own instance multiplier counts, and 0 is treated as 1. Multiview
// ignores it, because there the hardware repeats the draw for each eye. A mode value that the draw
// hook doesn't handle still announces its eye but draws nothing.
TEST_F(SinglePassStereoTest, TheOtherModesDrawOnceWithTheirMultiplier)
{
    const struct { SinglePassStereo mode; int deviceMultiplier; std::vector<std::string> expected; } cases[] = {
        { kSinglePassStereoNone, 0, { "ActiveCb(2,first)", "Draw(x1)" } },
        { kSinglePassStereoNone, 3, { "ActiveCb(2,first)", "Draw(x3)" } },
        { kSinglePassStereoMultiview, 3, { "ActiveCb(0,first)", "Draw(x1)" } },
        { SinglePassStereo(7), 0, { "ActiveCb(0,first)" } },
    };
    for (const auto& c : cases)
    {
        StereoRig rig;
        rig.device.SetSinglePassStereo(c.mode);
        rig.device.SetInstanceCountMultiplier(c.deviceMultiplier);
        rig.impl.log.clear();
        rig.stereo().BeforeDrawCallStereo();
        rig.stereo().DrawBuffersStereo(StereoDrawBuffersArgs());
        rig.stereo().AfterDrawCallStereo();
        EXPECT_EQ(c.expected, rig.impl.log) << "mode " << int(c.mode) << ", multiplier " << c.deviceMultiplier;
    }
}

// Hiding works as in instancing, through zeroed matrices, but the draw count stays at one because
// the multiplier of this mode doesn't depend on the mask.
TEST_F(SinglePassStereoTest, MultiviewWithOneEyeHidesTheOtherWithoutTouchingViewports)
{
    StereoRig rig;
    rig.SetEyeRects();
    rig.device.SetSinglePassStereo(kSinglePassStereoMultiview);
    rig.device.SetSinglePassStereoEyeMask(kTargetEyeMaskLeft);
    rig.impl.log.clear();
    rig.stereo().BeforeDrawCallStereo();
    rig.stereo().DrawBuffersStereo(StereoDrawBuffersArgs());
    rig.stereo().AfterDrawCallStereo();
    EXPECT_EQ((std::vector<std::string>{ "Matrix(1,64)", "Matrix(1,448)", "ActiveCb(0,first)", "Draw(x1)", "Matrix(1,64)", "Matrix(1,448)" }), rig.impl.log);
}

// ---- saves and restores -----------------------------------------------------------------------------------

TEST_F(SinglePassStereoTest, ARestoreSendsTheWholeSavedBufferAgain)
{
    StereoRig rig;
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, MakeMatrix(1));
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatWorldToCamera, MakeMatrix(2));
    // A copy of the bytes on the platform side, taken at the moment of the save, to compare with
    // what the restore sends.
    std::vector<uint8_t> saved(rig.impl.gpu[1], rig.impl.gpu[1] + sizeof(Cb));
    rig.device.SaveStereoConstants();
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, MakeMatrix(5));
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatWorldToCamera, MakeMatrix(6));
    rig.impl.log.clear();
    rig.device.RestoreStereoConstants();
    // One full write of the left/right copy instead of one write for each changed matrix. The mono
    // copy isn't part of the save.
    EXPECT_EQ((std::vector<std::string>{ "SetCb(1)" }), rig.impl.log);
    EXPECT_EQ(saved, std::vector<uint8_t>(rig.impl.gpu[1], rig.impl.gpu[1] + sizeof(Cb)));
    EXPECT_EQ(0u, rig.stereo().GetSavedStereoConstantsCount());
    // Queries answer with what the shaders see again.
    Matrix4x4f state;
    // The engine's own matrices must go back together with the buffer. Otherwise a later view or
    // projection would be combined with values the shaders no longer use.
    rig.device.GetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, state);
    ExpectMatrixEq(MakeMatrix(1), state, "restored view");

    // Nested saves restore in reverse order; an unpaired restore does nothing.
    rig.device.SaveStereoConstants();
    // The saves form a stack: it holds view 1, then view 7, while 8 is current. The inner restore
    // brings back 7 and the outer one 1.
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, MakeMatrix(7));
    rig.device.SaveStereoConstants();
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, MakeMatrix(8));
    rig.device.RestoreStereoConstants();
    ExpectMatrixEq(MakeMatrix(7), rig.impl.GpuMatrix(1, 128), "inner restore");
    rig.device.RestoreStereoConstants();
    ExpectMatrixEq(MakeMatrix(1), rig.impl.GpuMatrix(1, 128), "outer restore");
    rig.impl.log.clear();
    rig.device.RestoreStereoConstants();
    // With the stack empty the restore returns before it reaches the platform, and the current
    // constants stay.
    EXPECT_TRUE(rig.impl.log.empty());
    ExpectMatrixEq(MakeMatrix(1), rig.impl.GpuMatrix(1, 128), "after an unpaired restore");
}

// ---- mono and inversion hooks --------------------------------------------------------------------------------

TEST_F(SinglePassStereoTest, MonoHooksSendTheDevicesCurrentTransforms)
{
    StereoRig rig;
    rig.device.SetProjectionMatrix(Skewed());
    rig.device.UpdateViewProjectionMatrix();
    rig.device.SetViewMatrix(Translation(1, 2, 3));
    // Drops whatever the device calls above have sent, so the list below holds the work of the
    // three hooks alone.
    rig.impl.log.clear();
    rig.stereo().AfterSetViewMatrix();
    rig.stereo().AfterSetProjectionMatrix();
    rig.stereo().AfterUpdateViewProjectionMatrix();
    // The view hook sends the view, its inverse and the view-projection, the projection hook the
    // projection, and the last hook the view-projection once more. They all go to copy 0.
    EXPECT_EQ((std::vector<std::string>{ "Matrix(0,128)", "Matrix(0,256)", "Matrix(0,384)", "Matrix(0,0)", "Matrix(0,384)" }), rig.impl.log);
    const BuiltinShaderParamValues& values = rig.device.GetBuiltinParamValues();
    ExpectMatrixEq(values.GetMatrixParam(kShaderMatView), rig.impl.GpuMatrix(0, 128), "view");
    ExpectMatrixEq(values.GetMatrixParam(kShaderMatInvView), rig.impl.GpuMatrix(0, 256), "inverse view");
    ExpectMatrixEq(values.GetMatrixParam(kShaderMatViewProj), rig.impl.GpuMatrix(0, 384), "view-projection");
    // Compared with the device projection, not the one passed in: shaders need the clip convention
    // of the device.
    ExpectMatrixEq(rig.device.GetDeviceProjectionMatrix(), rig.impl.GpuMatrix(0, 0), "device projection");
}

// Builds the same state twice, once flipped by the hook and once set up with the flip already on,
// and expects equal buffers. This avoids writing the flipped matrices out by hand.
TEST_F(SinglePassStereoTest, InvertingTheProjectionFlipsBothEyesAsIfSetAfterTheFlip)
{
    // Set before the flip, then flipped by the hook ...
    StereoRig before;
    before.device.SetSinglePassStereo(kSinglePassStereoInstancing);
    // Different for each eye, so a hook that flipped one eye's projection into both slots would
    // fail.
    const Matrix4x4f projections[2] = { Skewed(), MakeMatrix(0.5f) };
    const Matrix4x4f view = Translation(0.5f, 1, -2);
    for (int e = 0; e < 2; ++e)
    {
        before.device.SetStereoMatrix(MonoOrStereoscopicEye(e), kShaderMatProj, projections[e]);
        before.device.SetStereoMatrix(MonoOrStereoscopicEye(e), kShaderMatView, view);
    }
    before.device.SetInvertProjectionMatrix(true);
    // The calls above have already sent the unflipped matrices, and only what the hook sends again
    // is of interest.
    before.impl.log.clear();
    before.stereo().AfterSetInvertProjectionMatrix();
    // Mono comes first, then left, then right, each with its projection and view-projection. Views
    // and their inverses don't depend on the flip and are not sent.
    EXPECT_EQ((std::vector<std::string>{ "Matrix(0,0)", "Matrix(0,384)", "Matrix(1,0)", "Matrix(1,384)", "Matrix(1,64)", "Matrix(1,448)" }), before.impl.log);

    // ... matches setting them after the flip.
    StereoRig after;
    after.device.SetSinglePassStereo(kSinglePassStereoInstancing);
    after.device.SetInvertProjectionMatrix(true);
    for (int e = 0; e < 2; ++e)
    {
        after.device.SetStereoMatrix(MonoOrStereoscopicEye(e), kShaderMatProj, projections[e]);
        after.device.SetStereoMatrix(MonoOrStereoscopicEye(e), kShaderMatView, view);
    }
    for (int e = 0; e < 2; ++e)
    {
        const std::string eye = e == 0 ? "left" : "right";
        ExpectMatrixEq(after.impl.GpuMatrix(1, 64 * e), before.impl.GpuMatrix(1, 64 * e), eye + " projection");
        ExpectMatrixEq(after.impl.GpuMatrix(1, 384 + 64 * e), before.impl.GpuMatrix(1, 384 + 64 * e), eye + " view-projection");
        Matrix4x4f a, b;
        // The stored view-projection is in the device convention, so it must follow the flip as
        // the buffer does.
        after.device.GetStereoMatrix(MonoOrStereoscopicEye(e), kShaderMatViewProj, a);
        before.device.GetStereoMatrix(MonoOrStereoscopicEye(e), kShaderMatViewProj, b);
        ExpectMatrixEq(a, b, eye + " state view-projection");
    }

    // Flipping back restores the first convention; with stereo off only the mono buffer follows.
    before.device.SetInvertProjectionMatrix(false);
    // The second flip has to start from the projection as passed in. Flipping what the buffer
    // holds could add up errors or leave the eye inverted.
    before.stereo().AfterSetInvertProjectionMatrix();
    Matrix4x4f unflipped = projections[0];
    before.device.CalculateDeviceProjectionMatrix(unflipped, false, false);
    ExpectMatrixEq(unflipped, before.impl.GpuMatrix(1, 0), "left projection flipped back");
    before.device.SetSinglePassStereo(kSinglePassStereoNone);
    before.impl.log.clear();
    before.stereo().AfterSetInvertProjectionMatrix();
    // The eyes' matrices are left alone while the mode is off, so the two writes for copy 0 are
    // all that remain.
    EXPECT_EQ((std::vector<std::string>{ "Matrix(0,0)", "Matrix(0,384)" }), before.impl.log);
}

// ---- copies ---------------------------------------------------------------------------------------------------

TEST_F(SinglePassStereoTest, AssignmentCopiesTheStateButNotTheFlags)
{
    StereoRig rig;
    rig.SetEyeRects();
    rig.device.SetSinglePassStereo(kSinglePassStereoSideBySide);
    rig.device.SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, MakeMatrix(3));
    rig.device.SaveStereoConstants();
    // Set to the opposite of what the copy is expected to report, since two equal values would
    // prove nothing.
    rig.stereo().SetCopyMonoTransformsToStereo(true);
    // Leave the second-instance flag clear in the source.
    rig.device.SetSinglePassStereo(kSinglePassStereoInstancing);
    rig.device.SetSinglePassStereoEyeMask(kTargetEyeMaskLeft);
    // A before-draw hook with only the left eye in the mask clears the flag. The after-draw hook
    // is left out on purpose, because it would set the flag again.
    rig.stereo().BeforeDrawCallStereo();
    ASSERT_FALSE(rig.stereo().GetSecondInstance());

    SinglePassStereoSupportExt copy;
    // Assigned to an object that already exists, so this exercises the assignment operator and not
    // the copy constructor.
    copy = rig.stereo();
    EXPECT_EQ(&rig.impl, &copy.GetImplementation());
    EXPECT_EQ(kMonoOrStereoscopicEyeLeft, copy.GetActiveMonoOrStereoscopicEye());
    EXPECT_EQ(RectInt(100, 0, 100, 100), copy.GetStereoViewport(kStereoscopicEyeRight));
    EXPECT_EQ(RectInt(101, 1, 98, 98), copy.GetStereoScissorRect(kStereoscopicEyeRight));
    // The stack of saves is copied too, so a restore on the copy can undo a save made on the
    // source.
    EXPECT_EQ(1u, copy.GetSavedStereoConstantsCount());
    Matrix4x4f view;
    copy.GetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, view);
    ExpectMatrixEq(MakeMatrix(3), view, "copied view");
    EXPECT_EQ(0, std::memcmp(&rig.stereo().GetStereoGlobalsCache(1), &copy.GetStereoGlobalsCache(1), sizeof(Cb)));
    EXPECT_FALSE(copy.GetCopyMonoTransformsToStereo());
    // The source has this flag clear and the other one set, so the opposite answers here show that
    // the copy kept its own defaults.
    EXPECT_TRUE(copy.GetSecondInstance());

    // A worker then takes its own implementation.
    copy.SetImplementation(nullptr);
    // Null selects the shared default implementation, so the getter still has an object to refer
    // to. The copy's pointer is its own, and the rig keeps using its recorder.
    EXPECT_EQ(&DefaultGfxDeviceImpl::Shared(), &copy.GetImplementation());
}
} // namespace SinglePassStereoSupportTestsFile
