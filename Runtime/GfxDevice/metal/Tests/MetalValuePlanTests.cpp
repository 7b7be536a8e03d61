// Value plans of the Metal device: for every kind of value (scalars,
// vectors, matrices, arrays, typed values, textures' size and tiling
// vectors, built-ins), for values out of their buffer, loose values,
// buffers bound from buffers and streams of another shape, the bytes a plan
// writes into the constant buffers are the layout walk's, draw after draw;
// a plan is kept per parameter set and program and made again when the set
// changes; copies into bound blocks leave earlier draws' values alone.
#include "Runtime/GfxDevice/metal/MetalValuePlan.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/Testing/ScopedBuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/metal/ConstantBuffersMetal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalScratchBuffer.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace MetalValuePlanTestsFile
{
// A value stream as parameter preparation writes it (GpuProgramParameters.h),
// every value from a generator; `bound` marks constant buffers written as a
// binding's lone end word.
struct StreamWriter
{
    std::vector<uint8_t> bytes;
    void Word(uint32_t w)
    {
        // The old size is where the new word starts; it is taken before the resize, which may move
        // the storage.
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &w, 4);
    }
    // Copies the bits rather than converting, so the NaN and negative zero from Values arrive as
    // they are.
    void Float(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        Word(w);
    }
    // One section is a run of values closed by the end word. Each value starts with its element
    // count in the high half of a word and its position in the low half: 8 elements at position 0
    // give 0x00080000.
    void Section(const dynamic_array<GpuProgramParameters::ValueParameter>& values, uint32_t floatCount, const std::function<float()>& next)
    {
        for (uint32_t i = 0; i < values.size(); ++i)
        {
            const GpuProgramParameters::ValueParameter& p = values[i];
            // An array size of 0 marks a single value, written as one element. The count is
            // therefore never 0, which sets a header apart from the end word 0xFFFF.
            const uint32_t count = p.arraySize > 0 ? uint32_t(p.arraySize) : 1u;
            Word((count << 16) | i);
            const bool matrix = (p.flags & GpuProgramParameters::ValueParameter::kIsMatrix) != 0;
            // A matrix takes 16 floats whatever its rows and columns. Otherwise the position
            // decides: one float below floatCount, four from there on, so even a two-column vector
            // has two floats of filling.
            const uint32_t floats = matrix ? 16 : i < floatCount ? 1 : 4;
            for (uint32_t k = 0; k < count * floats; ++k)
                Float(next());
        }
        Word(0xFFFF);
    }
    // Writes a whole stream: the loose values, one section for each constant buffer in the set's
    // order, then the four closing words. A bound buffer still needs its end word, because a
    // reader tells the sections apart only by counting them.
    void Full(const GpuProgramParameters& params, uint32_t bound, const std::function<float()>& next)
    {
        Section(params.GetValueParams(), params.GetFloatCount(), next);
        for (size_t c = 0; c < params.GetConstantBuffers().size(); ++c)
        {
            if ((bound & (1u << c)) != 0)
                Word(0xFFFF);
            else
                Section(params.GetConstantBuffers()[c].valueParams, params.GetConstantBuffers()[c].floatCount, next);
        }
        Word(0);           // textures
        Word(0xFFFFFFFFu); // buffers
        Word(0);           // samplers
        Word(0);           // bindings
    }
};

// Two stores with the same records, each on a scratch buffer of its own: one
// written by the walk, one by the plan.
struct Stores
{
    // The two sides differ only in how they are written; their scratch buffers are made with equal
    // arguments.
    Stores() : walkScratch(MetalScratchBuffer::MetalScratchBufferType(0), 0x400000, 4, 1, 0), planScratch(MetalScratchBuffer::MetalScratchBufferType(0), 0x400000, 4, 1, 0)
    {
        walked.SetScratchBuffer(&walkScratch);
        planned.SetScratchBuffer(&planScratch);
    }
    // Goes through both stores for each buffer, so the record numbers agree between them. The
    // binding index stays the buffer's own index even when buffers before it were left out:
    // without buffer 1, buffer 2 gets record 1 but index 2.
    void Register(const GpuProgramParameters& params, uint32_t unregistered)
    {
        for (size_t c = 0; c < params.GetConstantBuffers().size(); ++c)
        {
            const GpuProgramParameters::ConstantBuffer& cb = params.GetConstantBuffers()[c];
            if ((unregistered & (1u << c)) != 0 || cb.size <= 0)
                continue;
            for (ConstantBuffersMetal* s : {&walked, &planned})
                s->RegisterConstantBuffer(cb.GetKey(), uint32_t(cb.size), false, kMetalShaderFragment, int(c));
        }
    }
    // Every record's bytes in its current block.
    static std::vector<std::vector<uint8_t>> Contents(const ConstantBuffersMetal& s)
    {
        std::vector<std::vector<uint8_t>> out;
        for (size_t i = 0; i < s.GetRecordCount(); ++i)
        {
            const ConstantBuffersMetal::BindingInfo& r = s.GetRecord(int(i));
            const uint8_t* base = s.GetBlockCPUAddress(r.type);
            // Without memory behind the block the entry is empty rather than left out, so entry i
            // remains record i. Bytes that no value covers are included.
            out.push_back(base != nullptr ? std::vector<uint8_t>(base + r.offset, base + r.offset + r.size) : std::vector<uint8_t>());
        }
        return out;
    }
    // The stores hold pointers to these, so they are declared first and destroyed last.
    MetalScratchBuffer walkScratch, planScratch;
    ConstantBuffersMetal walked, planned;
};

// Each test runs on a new fixture, so the program starts without plans. The counts of kept plans
// below depend on that.
struct MetalValuePlans : testing::Test
{
    MetalValuePlans() : savedDevice(metal::g_Device)
    {
        // The tables are filled ahead of any test body, as half values are converted in several of
        // them.
        FloatToHalfConverter::InitializePrecomputeTables();
        // Constructing the rig does not set the global device. It has to be in place before a test
        // makes its Stores.
        metal::g_Device = rig.device;
    }
    ~MetalValuePlans() override { metal::g_Device = savedDevice; }
    ScopedBuiltinShaderParamNames names;       // the built-in values' names are known
    metaltestrig::MetalHostRig rig;             // the Metal device scratch buffers are made on
    std::shared_ptr<mtl::Device> savedDevice;
    GpuProgramMetal program;
};

// `build` adds the parameters, and the two masks pick constant buffers by the order in which it
// adds them: bit 0 is the first buffer.
struct PlanCase
{
    const char* what;
    std::function<void(GpuProgramParameters&)> build;
    uint32_t bound = 0;        // buffers bound from a buffer in the stream
    uint32_t unregistered = 0; // buffers the device does not know
};

// Values that exercise the conversions: fractions, negatives, zero, values
// past a 16-bit and a 32-bit integer's range, not numbers.
std::function<float()> Values(uint32_t seed)
{
    // Held by shared pointer so that every copy of the function advances the same engine. The
    // fixed seed makes each run see the same values.
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng]() {
        const float pool[] = {0.0f, 1.0f, -2.75f, 0.5f, 70000.5f, -0.0f, 3e9f, -1e20f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), 3.25f, 1e-3f};
        const uint32_t r = (*rng)();
        // Half of the numbers come from the pool of special values, the rest are eighths between
        // -125 and 125. The shift drops the bit already used for the choice: r = 17 is odd, 17 >>
        // 1 is 8, and entry 8 is NaN.
        return (r & 1) != 0 ? pool[(r >> 1) % 12] : float(int32_t(r % 2001) - 1000) * 0.125f;
    };
}

// The plan and the walk are only compared with each other further down, so a mistake common to
// both would pass there. This test pins the converted values themselves.
TEST_F(MetalValuePlans, IntegerValuesAreTruncatedTowardZeroAndHeldToTheirRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float in[8] = {-2.75f, 2.75f, 70000.5f, -70000.0f, 3e9f, -1e20f, nan, std::numeric_limits<float>::infinity()};
    uint8_t out[64];
    // Eight values of two bytes each; the buffer of 64 bytes also has room for the eight 4-byte
    // results below.
    ASSERT_EQ(metal::ConvertConstantValues(4, in, 8, out), 16u);
    int16_t shorts[8];
    std::memcpy(shorts, out, 16);
    const int16_t expectedShorts[8] = {-2, 2, 32767, -32768, 32767, -32768, 0, 32767};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(shorts[i], expectedShorts[i]) << i;
    for (int32_t type : {1, 5})
    {
        ASSERT_EQ(metal::ConvertConstantValues(type, in, 8, out), 32u);
        int32_t ints[8];
        std::memcpy(ints, out, 32);
        // 70000 fits here, unlike in 16 bits, and its fraction is cut off. 3e9 is past 2147483647
        // and is held there; -1e20 is held at the lowest value.
        const int32_t expectedInts[8] = {-2, 2, 70000, -70000, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 0,
                                         std::numeric_limits<int32_t>::max()};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(ints[i], expectedInts[i]) << "type " << type << " value " << i;
    }
    const float flags[4] = {0.0f, -0.0f, 0.25f, nan};
    ASSERT_EQ(metal::ConvertConstantValues(2, flags, 4, out), 4u);
    // 0.25 becomes 1 although it would truncate to 0: a boolean asks whether the value differs
    // from zero, and NaN does.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 0, 1, 1}));
    const float one = 1.0f;
    ASSERT_EQ(metal::ConvertConstantValues(3, &one, 1, out), 2u);
    // The half 0x3C00, low byte first.
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x3C);
}

// Runs each layout through the plan and the walk over four draws. After each draw both must have
// stopped at the same place in the stream and left the same bytes in every record.
TEST_F(MetalValuePlans, EveryKindOfValueLandsAsTheLayoutWalkWritesIt)
{
    const std::vector<PlanCase> cases = {
        {"floats and float arrays",
         [](GpuProgramParameters& p) {
             const int cb = p.AddConstantBuffer("PlanFloats", 64, 0, 0, nullptr);
             p.AddVectorParam("_PlanA", 0, 0, kShaderParamFloat, 1, cb, -1, nullptr);
             p.AddVectorParam("_PlanB", 4, 3, kShaderParamFloat, 1, cb, -1, nullptr);
             p.AddVectorParam("_PlanC", 32, 0, kShaderParamFloat, 1, cb, -1, nullptr);
         }},
        {"vectors of two, three and four components, single and in arrays",
         [](GpuProgramParameters& p) {
             // Columns change while the stream does not: a value of two, three or four columns
             // brings four floats each time, and the layout decides how many of them land.
             const int cb = p.AddConstantBuffer("PlanVectors", 160, 0, 0, nullptr);
             p.AddVectorParam("_PlanV2", 0, 0, kShaderParamFloat, 2, cb, -1, nullptr);
             p.AddVectorParam("_PlanV2s", 8, 3, kShaderParamFloat, 2, cb, -1, nullptr);
             p.AddVectorParam("_PlanV3", 32, 0, kShaderParamFloat, 3, cb, -1, nullptr);
             p.AddVectorParam("_PlanV4", 48, 0, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddVectorParam("_PlanV4s", 64, 4, kShaderParamFloat, 4, cb, -1, nullptr);
         }},
        {"one-column values read as vectors (a zero-column value sorts before them): 16 bytes each, 4 apart",
         [](GpuProgramParameters& p) {
             // The elements overlap, 16 bytes wide but only 4 apart: the first covers 0 to 15, the
             // second 4 to 19, the third 8 to 23. A plan has to keep their order, or a different
             // element would win in the shared bytes.
             const int cb = p.AddConstantBuffer("PlanOverlaps", 64, 0, 0, nullptr);
             p.AddVectorParam("_PlanNoColumns", 48, 0, kShaderParamFloat, 0, cb, -1, nullptr);
             p.AddVectorParam("_PlanOneColumn", 0, 3, kShaderParamFloat, 1, cb, -1, nullptr);
             p.AddVectorParam("_PlanOneColumnHalf", 24, 2, kShaderParamHalf, 1, cb, -1, nullptr);
         }},
        {"matrices, a matrix array and a 3 x 3 matrix",
         [](GpuProgramParameters& p) {
             // A 4 x 4 float matrix takes 64 bytes, so the array of two fills 64 to 191 and the 3
             // x 3 matrix starts at 192.
             const int cb = p.AddConstantBuffer("PlanMatrices", 256, 0, 0, nullptr);
             p.AddMatrixParam("_PlanM", 0, 0, kShaderParamFloat, 4, 4, cb, -1, nullptr);
             p.AddMatrixParam("_PlanMs", 64, 2, kShaderParamFloat, 4, 4, cb, -1, nullptr);
             p.AddMatrixParam("_PlanM3", 192, 0, kShaderParamFloat, 3, 3, cb, -1, nullptr);
         }},
        {"half, integer, boolean, short and unsigned values",
         [](GpuProgramParameters& p) {
             // Several conversions meet in one buffer, so a plan cannot treat the section as one
             // plain run of bytes.
             const int cb = p.AddConstantBuffer("PlanTyped", 96, 0, 0, nullptr);
             p.AddVectorParam("_PlanHalf", 0, 0, kShaderParamHalf, 4, cb, -1, nullptr);
             p.AddVectorParam("_PlanHalfs", 8, 2, kShaderParamHalf, 4, cb, -1, nullptr);
             p.AddVectorParam("_PlanInt", 32, 0, kShaderParamInt, 4, cb, -1, nullptr);
             p.AddVectorParam("_PlanBool", 48, 0, ShaderParamType(2), 4, cb, -1, nullptr);
             p.AddVectorParam("_PlanShort", 52, 0, ShaderParamType(4), 2, cb, -1, nullptr);
             p.AddVectorParam("_PlanUInt", 64, 0, kShaderParamUInt, 1, cb, -1, nullptr);
             p.AddMatrixParam("_PlanHalfM", 68, 0, kShaderParamHalf, 4, 4, cb, -1, nullptr);
         }},
        {"a texture's tiling and size vectors beside a colour",
         [](GpuProgramParameters& p) {
             const int cb = p.AddConstantBuffer("PlanTexture", 48, 0, 0, nullptr);
             p.AddVectorParam("_Color", 0, 0, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddVectorParam("_MainTex_ST", 16, 0, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddVectorParam("_MainTex_TexelSize", 32, 0, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddTextureParam("_MainTex", 0, 0, false, kTexDim2D, nullptr);
         }},
        {"built-in matrices and vectors; the instance matrices only fill their slots",
         [](GpuProgramParameters& p) {
             const int cb = p.AddConstantBuffer("PlanBuiltins", 224, 0, 0, nullptr);
             p.AddMatrixParamWithFlags("zelto_ObjectToWorld", 0, 0, kShaderParamFloat, 4, 4, cb, -1, 2, nullptr);
             p.AddMatrixParam("zelto_MatrixVP", 64, 0, kShaderParamFloat, 4, 4, cb, -1, nullptr);
             p.AddMatrixParam("zelto_MatrixV", 128, 0, kShaderParamFloat, 4, 4, cb, -1, nullptr);
             p.AddVectorParam("_Time", 192, 0, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddVectorParam("_WorldSpaceCameraPos", 208, 0, kShaderParamFloat, 3, cb, -1, nullptr);
         }},
        {"values past the buffer's end or before its start are dropped, element by element",
         [](GpuProgramParameters& p) {
             // The buffer ends at 40, so _PlanRunsPast has its elements at 0 and 16 inside, while
             // the one at 32 crosses the end and the one at 48 is past it. _PlanBefore has one
             // element before the start and one at 0.
             const int cb = p.AddConstantBuffer("PlanEdges", 40, 0, 0, nullptr);
             p.AddVectorParam("_PlanStraddles", 32, 0, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddVectorParam("_PlanRunsPast", 0, 4, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddVectorParam("_PlanBefore", -16, 2, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddMatrixParam("_PlanTooBig", 0, 0, kShaderParamFloat, 4, 4, cb, -1, nullptr);
         }},
        {"loose values, a buffer bound from a buffer, a buffer the device does not know",
         [](GpuProgramParameters& p) {
             // The -1 puts these two outside any constant buffer, in the stream's first section.
             p.AddVectorParam("_PlanLoose", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
             p.AddVectorParam("_PlanLooseF", 16, 0, kShaderParamFloat, 1, -1, -1, nullptr);
             const int bound = p.AddConstantBuffer("PlanBound", 32, 0, 0, nullptr);
             p.AddVectorParam("_PlanInBound", 0, 0, kShaderParamFloat, 4, bound, -1, nullptr);
             // Left without a record by mask 2, yet its values are in the stream, so the plan has
             // to pass over them to reach PlanKnown.
             const int unknown = p.AddConstantBuffer("PlanUnknown", 32, 1, 0, nullptr);
             p.AddVectorParam("_PlanInUnknown", 0, 0, kShaderParamFloat, 4, unknown, -1, nullptr);
             const int known = p.AddConstantBuffer("PlanKnown", 32, 2, 0, nullptr);
             p.AddVectorParam("_PlanInKnown", 16, 0, kShaderParamFloat, 4, known, -1, nullptr);
             // With no values its section is only the end word, the same as for PlanBound, but
             // this buffer does have a record.
             p.AddConstantBuffer("PlanEmpty", 16, 3, 0, nullptr);
         },
         1u, 2u},
    };
    for (const PlanCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        GpuProgramParameters params(kMemTempAlloc);
        c.build(params);
        params.UpdatePrepareValuesMaximumBufferSize();
        Stores stores;
        stores.Register(params, c.unregistered);
        // A program of its own: a program keeps the plans of a few sets only.
        GpuProgramMetal program;
        // Asked for after the last parameter is added, since a plan belongs to the set's layout at
        // that moment.
        const MetalValuePlan* plan = program.GetValuePlan(params);
        ASSERT_NE(plan, nullptr);
        // Made once per case, outside the draws, so that each new stream goes on in the sequence
        // and gets other values.
        const std::function<float()> next = Values(7);
        std::vector<uint8_t> previous;
        // Draw after draw: the first writes into fresh blocks, the later ones
        // into bound blocks, the third repeating the second's values.
        for (int draw = 0; draw < 4; ++draw)
        {
            SCOPED_TRACE("draw " + std::to_string(draw));
            StreamWriter stream;
            // Draw 3 takes the bytes of draw 2 again, while draws 0 to 2 each get new values. This
            // covers writing into a bound block when nothing has changed.
            if (draw == 3)
                stream.bytes = previous;
            else
                stream.Full(params, c.bound, next);
            previous = stream.bytes;
            MetalConstantBuffersSink walkSink(stores.walked), planSink(stores.planned);
            const uint8_t* walkedEnd = program.ApplyValueParameters(params, stream.bytes.data(), walkSink);
            // The table maps each constant buffer of the set to its record in this store; it tells
            // the plan where a section's bytes belong.
            const int32_t* records = stores.planned.RecordsOf(kMetalShaderFragment, params);
            ASSERT_NE(records, nullptr);
            // The program, the set and the sink go along for sections that do not have the plan's
            // shape, which are handed to the walk.
            const uint8_t* plannedEnd =
                plan->Apply(stream.bytes.data(), stores.planned, records, params.GetConstantBuffers().size(), program, params, planSink);
            EXPECT_EQ(plannedEnd, walkedEnd);
            EXPECT_EQ(Stores::Contents(stores.planned), Stores::Contents(stores.walked));
            // Both stores bind only after the comparison. From the second draw on, both sides then
            // write over blocks that an earlier draw reads.
            stores.walked.SetBuffers();
            stores.planned.SetBuffers();
        }
    }
}

// The first buffer's section has the shape the plan expects and the second's does not, so a single
// Apply has to change over partway. The result must still match a walk of the whole stream.
TEST_F(MetalValuePlans, AStreamOfAnotherShapeGoesToTheWalkFromTheSectionThatDiffers)
{
    GpuProgramParameters params(kMemTempAlloc);
    const int first = params.AddConstantBuffer("ShapeFirst", 32, 0, 0, nullptr);
    params.AddVectorParam("_ShapeA", 0, 0, kShaderParamFloat, 4, first, -1, nullptr);
    const int second = params.AddConstantBuffer("ShapeSecond", 48, 1, 0, nullptr);
    params.AddVectorParam("_ShapeB", 0, 0, kShaderParamFloat, 4, second, -1, nullptr);
    params.AddVectorParam("_ShapeC", 16, 2, kShaderParamHalf, 4, second, -1, nullptr);
    params.UpdatePrepareValuesMaximumBufferSize();
    const MetalValuePlan* plan = program.GetValuePlan(params);
    ASSERT_NE(plan, nullptr);
    // The set may order its values differently from the calls above, so _ShapeC is found by its
    // array size of 2 instead of being assumed second.
    const uint32_t positionC = params.GetConstantBuffers()[1].valueParams[0].arraySize == 2 ? 0u : 1u;

    struct Shape
    {
        const char* what;
        std::function<void(StreamWriter&)> second;
    };
    const std::vector<Shape> shapes = {
        // What an overriding stream holds: only the values a sheet supplies.
        {"only the second value", [&](StreamWriter& s) {
             // Two elements of four floats each, with _ShapeB left out. The parameter is of half
             // type, but the stream still holds plain floats.
             s.Word((2u << 16) | positionC);
             for (int k = 0; k < 8; ++k)
                 s.Float(0.5f * float(k));
         }},
        {"an array shorter than the parameter's", [&](StreamWriter& s) {
             // A count of 1 where the parameter has 2, so only four floats follow; taking eight
             // would run into the end word and past it.
             s.Word((1u << 16) | positionC);
             for (int k = 0; k < 4; ++k)
                 s.Float(-1.0f - float(k));
         }},
        {"a position the set does not have", [&](StreamWriter& s) {
             // The buffer has two values, so position 9 names none. Its four floats still have to
             // be passed over to reach the end word.
             s.Word((1u << 16) | 9u);
             for (int k = 0; k < 4; ++k)
                 s.Float(2.0f);
         }},
    };
    for (const Shape& shape : shapes)
    {
        SCOPED_TRACE(shape.what);
        Stores stores;
        stores.Register(params, 0);
        StreamWriter s;
        // An empty section for the loose values, followed by the first buffer's section: one
        // element at position 0, four floats and the end word.
        s.Word(0xFFFF);
        s.Word((1u << 16) | 0u);
        for (float f : {1.0f, 2.0f, 3.0f, 4.0f})
            s.Float(f);
        s.Word(0xFFFF);
        shape.second(s);
        s.Word(0xFFFF);
        s.Word(0);
        MetalConstantBuffersSink walkSink(stores.walked), planSink(stores.planned);
        const uint8_t* walkedEnd = program.ApplyValueParameters(params, s.bytes.data(), walkSink);
        const uint8_t* plannedEnd = plan->Apply(s.bytes.data(), stores.planned, stores.planned.RecordsOf(kMetalShaderFragment, params),
                                                params.GetConstantBuffers().size(), program, params, planSink);
        EXPECT_EQ(plannedEnd, walkedEnd);
        // Both stop after the last value section, with just the one closing word left, hence 4
        // bytes before the end.
        EXPECT_EQ(plannedEnd, s.bytes.data() + s.bytes.size() - 4);
        EXPECT_EQ(Stores::Contents(stores.planned), Stores::Contents(stores.walked));
    }
}

// Follows the program's store of plans from the first plan to the limit. The order matters: the
// counts further down include the two plans made for `params` before and after its change.
TEST_F(MetalValuePlans, APlanIsKeptPerSetAndProgramAndMadeAgainWhenTheSetChanges)
{
    GpuProgramParameters params(kMemTempAlloc);
    const int cb = params.AddConstantBuffer("KeptCB", 64, 0, 0, nullptr);
    params.AddVectorParam("_KeptA", 0, 0, kShaderParamFloat, 4, cb, -1, nullptr);
    params.UpdatePrepareValuesMaximumBufferSize();
    const MetalValuePlan* plan = program.GetValuePlan(params);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(program.GetValuePlan(params), plan) << "the same set again: the same plan";
    const GpuProgramParameters copy = params;
    EXPECT_EQ(program.GetValuePlan(copy), plan) << "a copy of the set has its layout";
    EXPECT_EQ(program.GetValuePlanCount(), 1u);

    // A second program given the same set must make its own plan, and doing so leaves the first
    // program's count alone.
    GpuProgramMetal other;
    const MetalValuePlan* otherPlan = other.GetValuePlan(params);
    ASSERT_NE(otherPlan, nullptr);
    EXPECT_NE(otherPlan, plan) << "each program keeps its own";
    EXPECT_EQ(program.GetValuePlanCount(), 1u);

    // The set changes: a new value, so a new layout.
    params.AddVectorParam("_KeptB", 32, 0, kShaderParamFloat, 4, cb, -1, nullptr);
    // Brings the set up to date after the added value, before a plan is asked for again.
    params.UpdatePrepareValuesMaximumBufferSize();
    const MetalValuePlan* changed = program.GetValuePlan(params);
    ASSERT_NE(changed, nullptr);
    EXPECT_NE(changed, plan);
    EXPECT_EQ(changed->GetStamp(), params.GetStamp());
    // The values cover 0 to 15 and 32 to 47 with a gap between them, and the plan has one copy for
    // each. The old plan is still read on the next line, so making a new one must not free or
    // rebuild it.
    EXPECT_EQ(changed->GetCopies().size(), 2u);
    EXPECT_EQ(plan->GetCopies().size(), 1u) << "the old plan stays as it was for the old layout";

    Stores stores;
    stores.Register(params, 0);
    StreamWriter stream;
    stream.Full(params, 0, Values(3));
    MetalConstantBuffersSink walkSink(stores.walked), planSink(stores.planned);
    program.ApplyValueParameters(params, stream.bytes.data(), walkSink);
    // The 1 is the number of constant buffers in the set, and so of entries in the record table.
    changed->Apply(stream.bytes.data(), stores.planned, stores.planned.RecordsOf(kMetalShaderFragment, params), 1, program, params, planSink);
    EXPECT_EQ(Stores::Contents(stores.planned), Stores::Contents(stores.walked));

    // A program meets a bounded number of sets; past that they are walked.
    std::vector<GpuProgramParameters> more;
    // With room set aside for all of them, adding a set does not move the ones already there.
    more.reserve(GpuProgramMetal::kMaxValuePlans);
    for (int i = 0; i < GpuProgramMetal::kMaxValuePlans; ++i)
    {
        // These sets have no parameters at all, yet each must count as a set of its own and use up
        // a place.
        more.emplace_back(kMemTempAlloc);
        more.back().UpdatePrepareValuesMaximumBufferSize();
    }
    size_t made = 0;
    for (const GpuProgramParameters& p : more)
        made += program.GetValuePlan(p) != nullptr ? 1 : 0;
    // Two places are already taken, by `plan` and `changed`, so the last two sets find none left
    // and get null.
    EXPECT_EQ(made, size_t(GpuProgramMetal::kMaxValuePlans) - 2);
    EXPECT_EQ(program.GetValuePlanCount(), size_t(GpuProgramMetal::kMaxValuePlans));
    // A full store still answers for the sets it knows; the limit stops new plans and does not
    // push out old ones.
    EXPECT_EQ(program.GetValuePlan(params), changed) << "the plans made stay";
}

// Writes through a plan into a block that is already bound. A repeated stream must leave the block
// where it is, and a changed one must go to a copy, because the earlier draw still reads the old
// bytes.
TEST_F(MetalValuePlans, CopiesIntoABoundBlockMoveItOnlyWhenABytesChangesAndNeverTouchWhatWasBound)
{
    GpuProgramParameters params(kMemTempAlloc);
    const int cb = params.AddConstantBuffer("BoundCB", 192, 0, 0, nullptr);
    params.AddVectorParam("_BoundTint", 0, 0, kShaderParamFloat, 4, cb, -1, nullptr);
    // Eight vectors in a row: one copy longer than the short-write limit.
    params.AddVectorParam("_BoundArray", 16, 8, kShaderParamFloat, 4, cb, -1, nullptr);
    params.UpdatePrepareValuesMaximumBufferSize();
    const MetalValuePlan* plan = program.GetValuePlan(params);
    ASSERT_NE(plan, nullptr);
    Stores stores;
    stores.Register(params, 0);
    ConstantBuffersMetal& s = stores.planned;
    MetalConstantBuffersSink sink(s);
    // Builds the stream for one draw by hand: no loose values, then the tint and the array of the
    // only buffer.
    auto apply = [&](float tint, float array) {
        StreamWriter w;
        w.Word(0xFFFF);
        // The order of the two values is taken from the set, not assumed; the array is known by
        // its size of 8.
        const auto& values = params.GetConstantBuffers()[0].valueParams;
        for (uint32_t i = 0; i < values.size(); ++i)
        {
            const bool isArray = values[i].arraySize == 8;
            w.Word(((isArray ? 8u : 1u) << 16) | i);
            // The array takes 8 * 4 = 32 floats that count up from `array`, so with 10 they run
            // from 10 to 41. The tint repeats one number four times.
            for (int k = 0; k < (isArray ? 32 : 4); ++k)
                w.Float(isArray ? array + float(k) : tint);
        }
        w.Word(0xFFFF);
        w.Word(0);
        plan->Apply(w.bytes.data(), s, s.RecordsOf(kMetalShaderFragment, params), 1, program, params, sink);
    };
    apply(1.0f, 10.0f);
    s.SetBuffers();
    // SetBuffers has bound the block. The offset and bytes noted here are what the later writes
    // are measured against.
    ASSERT_EQ(s.GetBlock(kMetalCbDefault).state, 3);
    const uint32_t boundOffset = s.GetBlock(kMetalCbDefault).offset;
    const std::vector<uint8_t> bound = Stores::Contents(s)[0];

    apply(1.0f, 10.0f);
    EXPECT_EQ(s.GetBlock(kMetalCbDefault).offset, boundOffset) << "the same values, the long array too: the bound block serves";
    EXPECT_EQ(s.GetBlock(kMetalCbDefault).state, 3);

    // The tint stays the same and every array element goes up by one. Even so the whole block
    // moves, and it has to bring the tint along.
    apply(1.0f, 11.0f);
    EXPECT_NE(s.GetBlock(kMetalCbDefault).offset, boundOffset) << "a changed value: a copy of the block takes it";
    // Back from 3 to 2: the copy has been written but SetBuffers has not bound it yet.
    EXPECT_EQ(s.GetBlock(kMetalCbDefault).state, 2);
    // Reads the old bytes from the scratch area at the offset noted earlier, since the block
    // itself now points elsewhere. This holds because the single record starts where its block
    // starts.
    const uint8_t* area = s.GetBlock(kMetalCbDefault).area.GetCPUAddress();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(area + boundOffset, area + boundOffset + bound.size()), bound) << "what the earlier draw reads is as it was";
    float tint;
    std::memcpy(&tint, Stores::Contents(s)[0].data(), 4);
    EXPECT_EQ(tint, 1.0f) << "the copy kept the unchanged value";
    float element;
    // The array begins at byte 16, so its first element shows the new value.
    std::memcpy(&element, Stores::Contents(s)[0].data() + 16, 4);
    EXPECT_EQ(element, 11.0f);
}

// The table must answer for the records as they are now. The same set is looked up after a first
// registration, after one in the other order and after a resize.
TEST_F(MetalValuePlans, TheRecordTableFollowsTheRecords)
{
    GpuProgramParameters params(kMemTempAlloc);
    params.AddConstantBuffer("TableA", 16, 0, 0, nullptr);
    params.AddConstantBuffer("TableB", 32, 1, 0, nullptr);
    params.UpdatePrepareValuesMaximumBufferSize();
    Stores stores;
    ConstantBuffersMetal& s = stores.planned;
    // Taken before any registration, so the records carry the very keys that the set's buffers are
    // looked up by.
    const CbKey a = params.GetConstantBuffers()[0].GetKey(), b = params.GetConstantBuffers()[1].GetKey();
    s.RegisterConstantBuffer(a, 16, false, kMetalShaderFragment, 0);
    s.RegisterConstantBuffer(b, 32, false, kMetalShaderFragment, 1);
    const int32_t* records = s.RecordsOf(kMetalShaderFragment, params);
    ASSERT_NE(records, nullptr);
    // Entry i belongs to the set's buffer i, and its value is the record's index in the order of
    // registration.
    EXPECT_EQ(records[0], 0);
    EXPECT_EQ(records[1], 1);
    // Another shader set registers them the other way round.
    s.ClearBindings();
    s.RegisterConstantBuffer(b, 32, false, kMetalShaderFragment, 1);
    s.RegisterConstantBuffer(a, 16, false, kMetalShaderFragment, 0);
    records = s.RecordsOf(kMetalShaderFragment, params);
    // TableA was registered second this time, so its entry moves to 1, although the set itself has
    // not changed.
    EXPECT_EQ(records[0], 1);
    EXPECT_EQ(records[1], 0);
    // A resized buffer is another buffer: no longer the set's.
    s.OverrideConstantBufferSize(a, 64);
    records = s.RecordsOf(kMetalShaderFragment, params);
    // The set still describes TableA with 16 bytes while the record now has 64, so they no longer
    // match and the entry is -1.
    EXPECT_EQ(records[0], -1);
    EXPECT_EQ(records[1], 0);
    EXPECT_EQ(s.RecordsOf(kMetalShaderCompute + 7, params), nullptr) << "a stage the table does not keep";
}
} // namespace MetalValuePlanTestsFile
