// How stream values land in Metal constant buffers: conversions of typed
// values; for every kind of value (scalars, vectors, matrices, arrays,
// typed values, textures' size and tiling vectors, built-ins), values out of
// their buffer, loose values, buffers bound from buffers and buffers the
// device does not know, a stream written only from the first section that
// differs from the last one leaves the bytes the whole walk leaves, draw
// after draw; copies into bound blocks leave earlier draws' values alone.
#include "Runtime/GfxDevice/metal/MetalValueElement.h"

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

namespace MetalValueElementTestsFile
{
// A value stream as parameter preparation writes it (GpuProgramParameters.h),
// every value from a generator; `bound` marks constant buffers written as a
// binding's lone end word.
struct StreamWriter
{
    std::vector<uint8_t> bytes;
    void Word(uint32_t w)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &w, 4);
    }
    // Sends the bit pattern, so negative zero, infinities and NaN reach the stream unchanged.
    void Float(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        Word(w);
    }
    // Writes a header word for each value, then its floats, and closes with the end word. The
    // header has the element count in the high 16 bits and the position in the low 16, so an array
    // of 3 at position 1 starts with 0x00030001.
    void Section(const dynamic_array<GpuProgramParameters::ValueParameter>& values, uint32_t floatCount, const std::function<float()>& next)
    {
        for (uint32_t i = 0; i < values.size(); ++i)
        {
            const GpuProgramParameters::ValueParameter& p = values[i];
            // A single value has no array size and counts as one element. With a count from 1 to
            // 65535 a header is at least 0x10000, so it cannot be mistaken for the end word
            // 0xFFFF.
            const uint32_t count = p.arraySize > 0 ? uint32_t(p.arraySize) : 1u;
            Word((count << 16) | i);
            const bool matrix = (p.flags & GpuProgramParameters::ValueParameter::kIsMatrix) != 0;
            // The number of floats follows the position, not the columns: the first floatCount
            // values take one float, later ones four, and a matrix 16 wherever it stands. A vector
            // of two or three columns still takes four floats, and a 3 x 3 matrix still takes 16.
            const uint32_t floats = matrix ? 16 : i < floatCount ? 1 : 4;
            for (uint32_t k = 0; k < count * floats; ++k)
                Float(next());
        }
        Word(0xFFFF);
    }
    // Each value section on its own (a bound buffer's lone end word too).
    static std::vector<std::vector<uint8_t>> Sections(const GpuProgramParameters& params, uint32_t bound, const std::function<float()>& next)
    {
        // Section 0 holds the loose values and section c + 1 holds constant buffer c, while bit c
        // of `bound` stands for buffer c. Kept apart, sections from two sets of values can be
        // mixed into one stream.
        std::vector<std::vector<uint8_t>> out;
        StreamWriter loose;
        loose.Section(params.GetValueParams(), params.GetFloatCount(), next);
        out.push_back(loose.bytes);
        for (size_t c = 0; c < params.GetConstantBuffers().size(); ++c)
        {
            StreamWriter w;
            if ((bound & (1u << c)) != 0)
                w.Word(0xFFFF);
            else
                w.Section(params.GetConstantBuffers()[c].valueParams, params.GetConstantBuffers()[c].floatCount, next);
            out.push_back(w.bytes);
        }
        return out;
    }
    // Closes a stream put together from Sections, which yields the value sections alone.
    void Tail()
    {
        Word(0);           // textures
        Word(0xFFFFFFFFu); // buffers
        Word(0);           // samplers
        Word(0);           // bindings
    }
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
// written by the whole walk every time, one only from the first section that
// differs from what it was last given.
struct Stores
{
    // Both scratch buffers get the same arguments, so a difference in the contents comes from how
    // the values were written.
    Stores() : walkScratch(MetalScratchBuffer::MetalScratchBufferType(0), 0x400000, 4, 1, 0), skipScratch(MetalScratchBuffer::MetalScratchBufferType(0), 0x400000, 4, 1, 0)
    {
        walked.SetScratchBuffer(&walkScratch);
        skipped.SetScratchBuffer(&skipScratch);
    }
    // Registers the same buffers in the same order in both stores, so that record i is the same
    // buffer in each and Contents can be compared entry by entry. A skipped buffer takes no
    // record: with four buffers and `unregistered` 2, buffers 0, 2 and 3 become records 0, 1 and
    // 2.
    void Register(const GpuProgramParameters& params, uint32_t unregistered)
    {
        for (size_t c = 0; c < params.GetConstantBuffers().size(); ++c)
        {
            const GpuProgramParameters::ConstantBuffer& cb = params.GetConstantBuffers()[c];
            if ((unregistered & (1u << c)) != 0 || cb.size <= 0)
                continue;
            for (ConstantBuffersMetal* s : {&walked, &skipped})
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
            // A record whose block has no memory yet gives an empty vector, which cannot equal the
            // bytes of a record that has some. The whole record is taken, so gaps between values
            // are compared too.
            out.push_back(base != nullptr ? std::vector<uint8_t>(base + r.offset, base + r.offset + r.size) : std::vector<uint8_t>());
        }
        return out;
    }
    // Declared ahead of the stores that point at them, so they are destroyed after those stores.
    MetalScratchBuffer walkScratch, skipScratch;
    ConstantBuffersMetal walked, skipped;
};

// GoogleTest makes a new fixture for each test, so no program or rig carries over from one test to
// the next.
struct MetalValueElements : testing::Test
{
    MetalValueElements() : savedDevice(metal::g_Device)
    {
        // Done before a test body runs, because the conversions to half values are checked there.
        FloatToHalfConverter::InitializePrecomputeTables();
        // The rig's constructor leaves the global device alone, so it is set here, before a test
        // body builds its Stores.
        metal::g_Device = rig.device;
    }
    ~MetalValueElements() override { metal::g_Device = savedDevice; }
    ScopedBuiltinShaderParamNames names;       // the built-in values' names are known
    metaltestrig::MetalHostRig rig;             // the Metal device scratch buffers are made on
    std::shared_ptr<mtl::Device> savedDevice;
    GpuProgramMetal program;
};

// One parameter layout to try. Both masks use bit c for constant buffer c, in the order `build`
// adds them; the loose values have no bit.
struct ValueCase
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
    // The engine is shared, so copies of the returned function go on with one sequence instead of
    // each replaying it. A given seed always yields the same values, which keeps a failure
    // repeatable.
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng]() {
        const float pool[] = {0.0f, 1.0f, -2.75f, 0.5f, 70000.5f, -0.0f, 3e9f, -1e20f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), 3.25f, 1e-3f};
        const uint32_t r = (*rng)();
        // The low bit chooses between the pool and a plain fraction, and the 12 must stay equal to
        // the pool's length. The fractions are eighths from -125 to 125, exact in a float: r =
        // 2002 leaves 1, which gives -999 * 0.125 = -124.875.
        return (r & 1) != 0 ? pool[(r >> 1) % 12] : float(int32_t(r % 2001) - 1000) * 0.125f;
    };
}

// Checks the conversion alone, without a stream or a buffer. The return value is the number of
// bytes written, which is the element size times the count.
TEST_F(MetalValueElements, IntegerValuesAreTruncatedTowardZeroAndHeldToTheirRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float in[8] = {-2.75f, 2.75f, 70000.5f, -70000.0f, 3e9f, -1e20f, nan, std::numeric_limits<float>::infinity()};
    uint8_t out[64];
    ASSERT_EQ(metal::ConvertConstantValues(4, in, 8, out), 16u);
    int16_t shorts[8];
    std::memcpy(shorts, out, 16);
    // 70000.5 is past the 16-bit range and is held at 32767, where plain wrapping would give 4464.
    // NaN becomes 0, and infinity is held like any value that is too large.
    const int16_t expectedShorts[8] = {-2, 2, 32767, -32768, 32767, -32768, 0, 32767};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(shorts[i], expectedShorts[i]) << i;
    // Both types must give the same signed 4-byte results, so -2.75 is expected as -2 under type 5
    // as well.
    for (int32_t type : {1, 5})
    {
        ASSERT_EQ(metal::ConvertConstantValues(type, in, 8, out), 32u);
        int32_t ints[8];
        std::memcpy(ints, out, 32);
        const int32_t expectedInts[8] = {-2, 2, 70000, -70000, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 0,
                                         std::numeric_limits<int32_t>::max()};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(ints[i], expectedInts[i]) << "type " << type << " value " << i;
    }
    // One byte comes out for each value: 1 for anything that does not compare equal to zero.
    // Negative zero therefore gives 0, while NaN gives 1.
    const float flags[4] = {0.0f, -0.0f, 0.25f, nan};
    ASSERT_EQ(metal::ConvertConstantValues(2, flags, 4, out), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 0, 1, 1}));
    const float one = 1.0f;
    // 1.0 as a half is 0x3C00, and the low byte comes first in memory.
    ASSERT_EQ(metal::ConvertConstantValues(3, &one, 1, out), 2u);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x3C);
}

// Feeds the same streams to a full walk and to the path that skips unchanged leading sections,
// then compares the end pointers and the record bytes after every draw. The walk is the reference,
// so no expected bytes are written out here.
TEST_F(MetalValueElements, EveryKindOfValueLandsAsTheLayoutWalkWritesIt)
{
    const std::vector<ValueCase> cases = {
        {"floats and float arrays",
         [](GpuProgramParameters& p) {
             const int cb = p.AddConstantBuffer("ValueFloats", 64, 0, 0, nullptr);
             p.AddVectorParam("_ValueA", 0, 0, kShaderParamFloat, 1, cb, -1, nullptr);
             p.AddVectorParam("_ValueB", 4, 3, kShaderParamFloat, 1, cb, -1, nullptr);
             p.AddVectorParam("_ValueC", 32, 0, kShaderParamFloat, 1, cb, -1, nullptr);
         }},
        {"vectors of two, three and four components, single and in arrays",
         [](GpuProgramParameters& p) {
             const int cb = p.AddConstantBuffer("ValueVectors", 160, 0, 0, nullptr);
             // The offsets leave the three two-float elements exactly 24 bytes, from 8 to 32, so a
             // wrong stride would run into _ValueV3.
             p.AddVectorParam("_ValueV2", 0, 0, kShaderParamFloat, 2, cb, -1, nullptr);
             p.AddVectorParam("_ValueV2s", 8, 3, kShaderParamFloat, 2, cb, -1, nullptr);
             p.AddVectorParam("_ValueV3", 32, 0, kShaderParamFloat, 3, cb, -1, nullptr);
             p.AddVectorParam("_ValueV4", 48, 0, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddVectorParam("_ValueV4s", 64, 4, kShaderParamFloat, 4, cb, -1, nullptr);
         }},
        {"one-column values read as vectors (a zero-column value sorts before them): 16 bytes each, 4 apart",
         [](GpuProgramParameters& p) {
             // Elements of 16 bytes placed 4 apart overlap: those of _ValueOneColumn cover bytes 0
             // to 15, 4 to 19 and 8 to 23. The later element wins in the shared bytes, so the
             // order of the writes shows in the result.
             const int cb = p.AddConstantBuffer("ValueOverlaps", 64, 0, 0, nullptr);
             p.AddVectorParam("_ValueNoColumns", 48, 0, kShaderParamFloat, 0, cb, -1, nullptr);
             p.AddVectorParam("_ValueOneColumn", 0, 3, kShaderParamFloat, 1, cb, -1, nullptr);
             p.AddVectorParam("_ValueOneColumnHalf", 24, 2, kShaderParamHalf, 1, cb, -1, nullptr);
         }},
        {"matrices, a matrix array and a 3 x 3 matrix",
         [](GpuProgramParameters& p) {
             const int cb = p.AddConstantBuffer("ValueMatrices", 256, 0, 0, nullptr);
             p.AddMatrixParam("_ValueM", 0, 0, kShaderParamFloat, 4, 4, cb, -1, nullptr);
             p.AddMatrixParam("_ValueMs", 64, 2, kShaderParamFloat, 4, 4, cb, -1, nullptr);
             p.AddMatrixParam("_ValueM3", 192, 0, kShaderParamFloat, 3, 3, cb, -1, nullptr);
         }},
        {"half, integer, boolean, short and unsigned values",
         [](GpuProgramParameters& p) {
             // Types 2 and 4 are given by number, as in the conversion test. The offsets pack
             // mixed element sizes closely: four 4-byte integers fill 32 to 47, four 1-byte
             // booleans 48 to 51, and the shorts start at 52.
             const int cb = p.AddConstantBuffer("ValueTyped", 96, 0, 0, nullptr);
             p.AddVectorParam("_ValueHalf", 0, 0, kShaderParamHalf, 4, cb, -1, nullptr);
             p.AddVectorParam("_ValueHalfs", 8, 2, kShaderParamHalf, 4, cb, -1, nullptr);
             p.AddVectorParam("_ValueInt", 32, 0, kShaderParamInt, 4, cb, -1, nullptr);
             p.AddVectorParam("_ValueBool", 48, 0, ShaderParamType(2), 4, cb, -1, nullptr);
             p.AddVectorParam("_ValueShort", 52, 0, ShaderParamType(4), 2, cb, -1, nullptr);
             p.AddVectorParam("_ValueUInt", 64, 0, kShaderParamUInt, 1, cb, -1, nullptr);
             p.AddMatrixParam("_ValueHalfM", 68, 0, kShaderParamHalf, 4, 4, cb, -1, nullptr);
         }},
        {"a texture's tiling and size vectors beside a colour",
         [](GpuProgramParameters& p) {
             const int cb = p.AddConstantBuffer("ValueTexture", 48, 0, 0, nullptr);
             p.AddVectorParam("_Color", 0, 0, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddVectorParam("_MainTex_ST", 16, 0, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddVectorParam("_MainTex_TexelSize", 32, 0, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddTextureParam("_MainTex", 0, 0, false, kTexDim2D, nullptr);
         }},
        {"built-in matrices and vectors; the instance matrices only fill their slots",
         [](GpuProgramParameters& p) {
             const int cb = p.AddConstantBuffer("ValueBuiltins", 224, 0, 0, nullptr);
             p.AddMatrixParamWithFlags("zelto_ObjectToWorld", 0, 0, kShaderParamFloat, 4, 4, cb, -1, 2, nullptr);
             p.AddMatrixParam("zelto_MatrixVP", 64, 0, kShaderParamFloat, 4, 4, cb, -1, nullptr);
             p.AddMatrixParam("zelto_MatrixV", 128, 0, kShaderParamFloat, 4, 4, cb, -1, nullptr);
             p.AddVectorParam("_Time", 192, 0, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddVectorParam("_WorldSpaceCameraPos", 208, 0, kShaderParamFloat, 3, cb, -1, nullptr);
         }},
        {"values past the buffer's end or before its start are dropped, element by element",
         [](GpuProgramParameters& p) {
             // With 40 bytes, only three elements lie wholly inside: those of _ValueRunsPast at 0
             // and 16, and the second of _ValueBefore, at 0. _ValueStraddles would cover 32 to 47
             // and the matrix 0 to 63.
             const int cb = p.AddConstantBuffer("ValueEdges", 40, 0, 0, nullptr);
             p.AddVectorParam("_ValueStraddles", 32, 0, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddVectorParam("_ValueRunsPast", 0, 4, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddVectorParam("_ValueBefore", -16, 2, kShaderParamFloat, 4, cb, -1, nullptr);
             p.AddMatrixParam("_ValueTooBig", 0, 0, kShaderParamFloat, 4, 4, cb, -1, nullptr);
         }},
        {"loose values, a buffer bound from a buffer, a buffer the device does not know",
         [](GpuProgramParameters& p) {
             // A buffer index of -1 makes a value loose, so it goes into section 0 and belongs to
             // no constant buffer.
             p.AddVectorParam("_ValueLoose", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
             p.AddVectorParam("_ValueLooseF", 16, 0, kShaderParamFloat, 1, -1, -1, nullptr);
             const int bound = p.AddConstantBuffer("ValueBound", 32, 0, 0, nullptr);
             p.AddVectorParam("_ValueInBound", 0, 0, kShaderParamFloat, 4, bound, -1, nullptr);
             // The stream still carries this buffer's values although no record exists for them.
             // They have to be stepped over, or ValueKnown would be read from the wrong place.
             const int unknown = p.AddConstantBuffer("ValueUnknown", 32, 1, 0, nullptr);
             p.AddVectorParam("_ValueInUnknown", 0, 0, kShaderParamFloat, 4, unknown, -1, nullptr);
             const int known = p.AddConstantBuffer("ValueKnown", 32, 2, 0, nullptr);
             p.AddVectorParam("_ValueInKnown", 16, 0, kShaderParamFloat, 4, known, -1, nullptr);
             // Has a record but no values, so its section is a lone end word, just like that of a
             // bound buffer.
             p.AddConstantBuffer("ValueEmpty", 16, 3, 0, nullptr);
         },
         1u, 2u},
    };
    for (const ValueCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        GpuProgramParameters params(kMemTempAlloc);
        c.build(params);
        params.UpdatePrepareValuesMaximumBufferSize();
        Stores stores;
        stores.Register(params, c.unregistered);
        const std::function<float()> next = Values(7);
        // Two sets of every section's values, of one shape.
        const std::vector<std::vector<uint8_t>> first = StreamWriter::Sections(params, c.bound, next);
        // Drawn from the same generator, so the numbers go on from where the first set stopped,
        // while the lengths match because they depend on the parameters alone. A section without
        // values is identical in both sets.
        const std::vector<std::vector<uint8_t>> second = StreamWriter::Sections(params, c.bound, next);
        const size_t sections = first.size();
        // One bit for each section, which needs fewer than 32 sections. With five sections this is
        // 31, and the masks below become 0, 0, 16, 16, 1, 31, 21, 0, 31, so draws 1 and 3 repeat
        // the stream of the draw before.
        const uint32_t all = (1u << sections) - 1;
        // Per draw, which sections take the second values: none again, the
        // last, the first, every one, every other one, and back. The first
        // draw writes into fresh blocks, the later ones into bound blocks.
        const uint32_t draws[] = {0, 0, 1u << (sections - 1), 1u << (sections - 1), 1u, all, 0x55555555u & all, 0, all};
        for (size_t draw = 0; draw < std::size(draws); ++draw)
        {
            SCOPED_TRACE("draw " + std::to_string(draw));
            StreamWriter stream;
            for (size_t k = 0; k < sections; ++k)
            {
                const std::vector<uint8_t>& section = (draws[draw] & (1u << k)) != 0 ? second[k] : first[k];
                stream.bytes.insert(stream.bytes.end(), section.begin(), section.end());
            }
            stream.Tail();
            const uint8_t* bytes = stream.bytes.data();
            MetalConstantBuffersSink walkSink(stores.walked), skipSink(stores.skipped);
            const uint8_t* walkedEnd = program.ApplyValueParameters(params, bytes, walkSink);
            // What the device does with a stage's stream.
            ConstantBuffersMetal& s = stores.skipped;
            size_t firstSection = 0;
            uint32_t start = 0;
            // A non-null result means the stream matches what was last applied, so nothing is
            // written and the result is the end to go on from. Otherwise firstSection and start
            // say which section to begin at and where it lies in the stream.
            const uint8_t* skippedEnd = s.AppliedValuesEnd(kMetalShaderFragment, params, bytes, firstSection, start);
            if (skippedEnd == nullptr)
            {
                // One entry for each constant buffer the table can hold, plus one for the loose
                // values.
                uint32_t ends[ConstantBuffersMetal::kMaxTableBuffers + 1];
                ASSERT_LE(sections, std::size(ends));
                skippedEnd = program.ApplyValueSections(params, int(firstSection), bytes + start, skipSink, ends, bytes);
                // Must follow every write: the next draw is compared with what is remembered here,
                // and a stale record would make it skip sections that did change.
                s.RememberAppliedValues(kMetalShaderFragment, params, bytes, skippedEnd, firstSection, ends, sections);
            }
            // Both paths read the same bytes, so the pointers can be compared directly. They must
            // agree even when nothing was written, since the rest of the stream is read from
            // there.
            EXPECT_EQ(skippedEnd, walkedEnd);
            EXPECT_EQ(Stores::Contents(stores.skipped), Stores::Contents(stores.walked));
            // Binding comes after the comparison and is done for both stores, so the next draw
            // meets bound blocks on either side.
            stores.walked.SetBuffers();
            stores.skipped.SetBuffers();
        }
    }
}

// Calls WriteCopies directly with a hand-made copy list, so neither a stream nor a walk takes
// part. It follows one block through a first write, the same write again and a changed write.
TEST_F(MetalValueElements, CopiesIntoABoundBlockMoveItOnlyWhenABytesChangesAndNeverTouchWhatWasBound)
{
    GpuProgramParameters params(kMemTempAlloc);
    const int cb = params.AddConstantBuffer("BoundCB", 192, 0, 0, nullptr);
    params.AddVectorParam("_BoundTint", 0, 0, kShaderParamFloat, 4, cb, -1, nullptr);
    // Eight vectors in a row: one copy longer than the short-write limit.
    params.AddVectorParam("_BoundArray", 16, 8, kShaderParamFloat, 4, cb, -1, nullptr);
    params.UpdatePrepareValuesMaximumBufferSize();
    Stores stores;
    stores.Register(params, 0);
    ConstantBuffersMetal& s = stores.skipped;
    // The tint, then the array: one copy longer than the short-write limit.
    const MetalValueCopy copies[] = {{0, 0, 16, 0}, {16, 16, 128, 0}};
    // The source is packed like the buffer: 16 bytes of tint, then 128 bytes of array that count
    // up from `array`. With 10 the elements run from 10 to 41.
    auto apply = [&](float tint, float array) {
        float source[4 + 32];
        for (int k = 0; k < 4; ++k)
            source[k] = tint;
        for (int k = 0; k < 32; ++k)
            source[4 + k] = array + float(k);
        s.WriteCopies(s.RecordsOf(kMetalShaderFragment, params)[0], reinterpret_cast<const uint8_t*>(source), copies, 2);
    };
    apply(1.0f, 10.0f);
    s.SetBuffers();
    // The block is bound now, which the state 3 shows; its offset and bytes are kept to compare
    // with after the later writes.
    ASSERT_EQ(s.GetBlock(kMetalCbDefault).state, 3);
    const uint32_t boundOffset = s.GetBlock(kMetalCbDefault).offset;
    const std::vector<uint8_t> bound = Stores::Contents(s)[0];

    apply(1.0f, 10.0f);
    EXPECT_EQ(s.GetBlock(kMetalCbDefault).offset, boundOffset) << "the same values, the long array too: the bound block serves";
    EXPECT_EQ(s.GetBlock(kMetalCbDefault).state, 3);

    // Only the array differs. The tint is given again with its old value, so one changed copy out
    // of two is enough to move the block.
    apply(1.0f, 11.0f);
    EXPECT_NE(s.GetBlock(kMetalCbDefault).offset, boundOffset) << "a changed value: a copy of the block takes it";
    EXPECT_EQ(s.GetBlock(kMetalCbDefault).state, 2);
    // Looks at the old place in the scratch area, which the block no longer points to. Adding the
    // block's offset alone works because the only record lies at the start of its block.
    const uint8_t* area = s.GetBlock(kMetalCbDefault).area.GetCPUAddress();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(area + boundOffset, area + boundOffset + bound.size()), bound) << "what the earlier draw reads is as it was";
    float tint;
    std::memcpy(&tint, Stores::Contents(s)[0].data(), 4);
    EXPECT_EQ(tint, 1.0f) << "the copy kept the unchanged value";
    // Byte 16 is where the array starts, so this is its first element in the new block.
    float element;
    std::memcpy(&element, Stores::Contents(s)[0].data() + 16, 4);
    EXPECT_EQ(element, 11.0f);
}

// RecordsOf gives, for each constant buffer of the set, the index of its record in the store, or
// -1 when it has none. The test changes the records in three ways and asks again after each, since
// an earlier answer describes the earlier records.
TEST_F(MetalValueElements, TheRecordTableFollowsTheRecords)
{
    GpuProgramParameters params(kMemTempAlloc);
    params.AddConstantBuffer("TableA", 16, 0, 0, nullptr);
    params.AddConstantBuffer("TableB", 32, 1, 0, nullptr);
    params.UpdatePrepareValuesMaximumBufferSize();
    Stores stores;
    ConstantBuffersMetal& s = stores.skipped;
    // The keys are taken from the set, so that a lookup by the set's own buffers can find the
    // records registered by hand below.
    const CbKey a = params.GetConstantBuffers()[0].GetKey(), b = params.GetConstantBuffers()[1].GetKey();
    s.RegisterConstantBuffer(a, 16, false, kMetalShaderFragment, 0);
    s.RegisterConstantBuffer(b, 32, false, kMetalShaderFragment, 1);
    const int32_t* records = s.RecordsOf(kMetalShaderFragment, params);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records[0], 0);
    EXPECT_EQ(records[1], 1);
    // Another shader set registers them the other way round.
    s.ClearBindings();
    s.RegisterConstantBuffer(b, 32, false, kMetalShaderFragment, 1);
    s.RegisterConstantBuffer(a, 16, false, kMetalShaderFragment, 0);
    records = s.RecordsOf(kMetalShaderFragment, params);
    EXPECT_EQ(records[0], 1);
    EXPECT_EQ(records[1], 0);
    // A resized buffer is another buffer: no longer the set's.
    s.OverrideConstantBufferSize(a, 64);
    records = s.RecordsOf(kMetalShaderFragment, params);
    EXPECT_EQ(records[0], -1);
    // The other buffer keeps its record: resizing one does not disturb the rest of the table.
    EXPECT_EQ(records[1], 0);
    EXPECT_EQ(s.RecordsOf(kMetalShaderCompute + 7, params), nullptr) << "a stage the table does not keep";
}
} // namespace MetalValueElementTestsFile
