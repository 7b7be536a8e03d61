// Feeds arbitrary text to JSONRead and reads it into a record holding every
// kind of field the reader converts into: numbers of each width (with the
// boolean and hexadecimal flags), strings, containers, every engine value
// type, curves, gradients, rectangle offsets and GUI styles. Whatever was
// read is written again; that text must parse, and reading and writing it
// once more must give the same text (conversions settle after one pass).
//
// With TAVRIN_JSON_WRITE_SEEDS=<folder> set, the writer's forms of a few
// records are saved there as the seed corpus.
#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/JSONSerialize/Public/JSONRead.h"
#include "Modules/JSONSerialize/Public/JSONWrite.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/ValueTypes/BitField.h"
#include "Runtime/ValueTypes/PropertyName.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/ValueTypes/Vector2.h"
#include "Runtime/ValueTypes/VectorInt.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // Used by Record both as a single member and as a list element, which puts a string and an
    // array of vectors one level further down in each case.
    struct Inner
    {
        int32_t count = 0;
        core::string label;
        std::vector<Vector2f> points;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(count, "count");
            transfer.Transfer(label, "label");
            transfer.Transfer(points, "points");
        }
        static const char* GetTypeString() { return "FuzzInner"; }
    };

    // The round-trip check compares text written from two separate Records, so a new member must
    // start from a fixed value, here or in its own constructor; an indeterminate one could make
    // the texts differ for no reason in the input. It also needs a line in Transfer, or the fuzzer
    // does not reach it.
    struct Record
    {
        int8_t i8 = 0;
        int16_t i16 = 0;
        int32_t i32 = 0;
        int64_t i64 = 0;
        uint8_t u8 = 0;
        uint16_t u16 = 0;
        uint32_t u32 = 0;
        uint64_t u64 = 0;
        uint8_t flag = 0;
        // The same hexadecimal flag is applied to an unsigned and a signed 64-bit member, so both
        // conversions are covered.
        uint64_t hex = 0;
        int64_t hexSigned = 0;
        float f = 0;
        double d = 0;
        bool b = false;
        core::string text;
        Vector2f v2 = Vector2f(0, 0);
        Vector3f v3 = Vector3f(0, 0, 0);
        Vector4f v4 = Vector4f(0, 0, 0, 0);
        math::int2_storage i2 = {0, 0};
        math::int3_storage i3 = {0, 0, 0};
        Quaternionf q = Quaternionf(0, 0, 0, 1);
        ColorRGBAf color = ColorRGBAf(0, 0, 0, 0);
        ColorRGBA32 color32 = ColorRGBA32(0, 0, 0, 0);
        Rectf rect = Rectf(0, 0, 0, 0);
        RectInt rectInt = RectInt(0, 0, 0, 0);
        AABB bounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        BoundsInt boundsInt = BoundsInt::zero;
        Matrix4x4f matrix = Matrix4x4f::identity;
        BitField mask = BitField(0);
        PropertyName property = PropertyName(0);
        SphericalHarmonicsL2 sh;
        AnimationCurve curve;
        Gradient gradient;
        RectOffset offset;
        GUIStyle style;
        dynamic_array<int32_t> ints = dynamic_array<int32_t>(kMemTempAlloc);
        dynamic_array<uint8_t> flags = dynamic_array<uint8_t>(kMemTempAlloc);
        std::vector<core::string> texts;
        std::vector<Gradient> gradients;
        std::vector<BitField> masks;
        std::vector<Inner> inners;
        Inner inner;
        int32_t reference = 0;

        // The flags select how a value is represented, and reader and writer must agree on them.
        // Sharing this one body guarantees that; separate lists could drift apart and break the
        // round trip.
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(i8, "i8");
            transfer.Transfer(i16, "i16");
            transfer.Transfer(i32, "i32");
            transfer.Transfer(i64, "i64");
            transfer.Transfer(u8, "u8");
            transfer.Transfer(u16, "u16", kTransferCharacter);
            transfer.Transfer(u32, "u32");
            transfer.Transfer(u64, "u64");
            transfer.Transfer(flag, "flag", kTransferIntegerAsBoolean);
            transfer.Transfer(hex, "hex", kTransferHex64);
            transfer.Transfer(hexSigned, "hexSigned", kTransferHex64);
            transfer.Transfer(f, "f");
            transfer.Transfer(d, "d");
            transfer.Transfer(b, "b");
            transfer.Transfer(text, "text");
            transfer.Transfer(v2, "v2");
            transfer.Transfer(v3, "v3");
            transfer.Transfer(v4, "v4");
            transfer.Transfer(i2, "i2");
            transfer.Transfer(i3, "i3");
            transfer.Transfer(q, "q");
            transfer.Transfer(color, "color");
            transfer.Transfer(color32, "color32");
            transfer.Transfer(rect, "rect");
            transfer.Transfer(rectInt, "rectInt");
            transfer.Transfer(bounds, "bounds");
            transfer.Transfer(boundsInt, "boundsInt");
            transfer.Transfer(matrix, "matrix");
            transfer.Transfer(mask, "mask");
            transfer.Transfer(property, "property");
            transfer.Transfer(sh, "sh");
            transfer.Transfer(curve, "curve");
            transfer.Transfer(gradient, "gradient");
            transfer.Transfer(offset, "offset");
            transfer.Transfer(style, "style");
            transfer.Transfer(ints, "ints");
            // The boolean flag is passed with the array as a whole, which covers its handling for
            // elements as well as for the single value above.
            transfer.Transfer(flags, "flags", kTransferIntegerAsBoolean);
            transfer.Transfer(texts, "texts");
            transfer.Transfer(gradients, "gradients");
            transfer.Transfer(masks, "masks");
            transfer.Transfer(inners, "inners");
            transfer.Transfer(inner, "inner");
            // The type name is passed explicitly, so this plain int32_t is transferred as a PPtr
            // instead of as an ordinary number.
            transfer.TransferWithTypeName(reference, "reference", "PPtr<$>", kNoTransferFlags);
        }
        static const char* GetTypeString() { return "FuzzRecord"; }
    };

    // The record is not const because Transfer is the same non-const function that reading uses. A
    // new writer per call keeps one document from leaking into the next, and the result is built
    // with its length, so it does not depend on a terminator.
    std::string Write(Record& record, bool pretty)
    {
        JSONWrite writer(kTransferInMemory);
        writer.TransferRoot(record);
        core::string text;
        writer.OutputToString(text, pretty);
        return std::string(text.c_str(), text.size());
    }

    // Arbitrary input can cause a great many messages; this handler formats and prints nothing.
    // The failure reports below go straight to stderr and so do not pass through it.
    bool SwallowLog(LogType, const char*, va_list) { return false; }

    void WriteSeed(const char* folder, const char* name, const std::string& text)
    {
        const std::string path = std::string(folder) + "/" + name;
        // Binary mode keeps the bytes exactly as given. An existing file is replaced; a file that
        // cannot be opened, for example because the folder does not exist, is skipped silently.
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }

    void WriteSeeds(const char* folder)
    {
        Record plain;
        WriteSeed(folder, "default.json", Write(plain, false));
        WriteSeed(folder, "default-pretty.json", Write(plain, true));

        Record full;
        // Several values lie outside the range of a neighbouring type: 200 does not fit int8_t,
        // 4000000000 does not fit int32_t, and 18000000000000000000 is above the int64_t maximum
        // of 9223372036854775807. A conversion through the wrong type would change them.
        full.i8 = -8; full.i16 = -1600; full.i32 = -320000; full.i64 = -6400000000LL;
        full.u8 = 200; full.u16 = 65; full.u32 = 4000000000u; full.u64 = 18000000000000000000ULL;
        // The hex value is odd and larger than 2^53, so a double could not hold it exactly. As 64
        // bits, -2 is 0xfffffffffffffffe.
        full.flag = 1; full.hex = 0x0123456789abcdefULL; full.hexSigned = -2;
        full.f = 0.1f; full.d = -1.5e-7; full.b = true;
        // The length is given because the second byte is a null, which would otherwise end the
        // string after "a". The 12 bytes also include a quote, a backslash, a newline, a control
        // character and a two-byte UTF-8 letter.
        full.text = core::string("a\0\"\\\n\x01 caf\xC3\xA9", 12);
        full.v2 = Vector2f(1, 2); full.v3 = Vector3f(1, 2, 3); full.v4 = Vector4f(1, 2, 3, 4);
        full.i2 = {-1, 2}; full.i3 = {3, -4, 5};
        full.color = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f); full.color32 = ColorRGBA32(1, 2, 3, 255);
        full.rect = Rectf(1, 2, 3, 4); full.rectInt = RectInt(-1, -2, 3, 4);
        // The mask has bit 5 and the upper 16 bits set, so its top bit is set too.
        full.mask = BitField(0xFFFF0020u); full.property = PropertyName(17);
        full.sh.sh[5] = 2.5f;
        AnimationCurve::Keyframe keys[2] = {AnimationCurve::Keyframe(0, 1), AnimationCurve::Keyframe(1, 2)};
        // The end pointer is one past the last key, so both keys are taken.
        full.curve.Assign(keys, keys + 2);
        full.gradient.SetNumColorKeys(3);
        // Index 2 is the last of the three keys counted by the line above.
        full.gradient.GetKey(2) = ColorRGBAf(1, 0, 0, 1);
        full.style.name = "button";
        full.style.font.instanceID = 12;
        full.ints.push_back(1);
        full.ints.push_back(-2);
        full.flags.push_back(1);
        full.texts.push_back(core::string("x"));
        // Two gradients left at their defaults, to give the list more than one element.
        full.gradients.resize(2);
        full.masks.push_back(BitField(32));
        full.inners.resize(1);
        full.inners[0].points.push_back(Vector2f(5, 6));
        full.inner.label = "inner";
        full.reference = 1234;
        WriteSeed(folder, "full.json", Write(full, false));
        WriteSeed(folder, "full-pretty.json", Write(full, true));
        // Written by hand for input that the records do not produce: NaN and -Infinity are not
        // standard JSON, 1e10 exceeds the int32_t maximum of 2147483647, 300 exceeds the uint8_t
        // maximum of 255, the hex string has two digits, and an integer is given as a string.
        WriteSeed(folder, "special-numbers.json", "{\"f\":NaN,\"d\":-Infinity,\"i32\":1e10,\"u8\":300,\"hex\":\"01\",\"i64\":\"-12\"}");
        // Also by hand: a gradient key as an object with channels up to 255, and a mask as an
        // object holding m_Bits.
        WriteSeed(folder, "old-forms.json", "{\"gradient\":{\"key0\":{\"r\":255,\"g\":0,\"b\":0,\"a\":255},\"m_NumColorKeys\":1},\"mask\":{\"m_Bits\":32}}");
    }
}

// libFuzzer calls this once before the first input. The handler is installed first so that writing
// the seeds is quiet too; fuzzing goes on afterwards.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetLogEntryHandler(&SwallowLog);
    if (const char* folder = std::getenv("TAVRIN_JSON_WRITE_SEEDS"))
        WriteSeeds(folder);
    return 0;
}

// A return means the input was handled, whether or not it was valid JSON; a failure is reported by
// aborting, which makes libFuzzer save the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // libFuzzer does not allow its data to be modified, and the in-place parse writes to its text,
    // so the bytes are copied. The null is needed because the reader receives a pointer without a
    // length.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    // Parse in place; small inputs are also parsed from a copy.
    JSONRead reader(text.data(), kTransferInMemory, kMemTempAlloc, true);
    if (size < 4096)
    {
        const std::string copy(text.data(), size);
        JSONRead copying(copy.c_str(), kTransferInMemory);
        (void)copying.HasParseError();
    }
    // Malformed text is an ordinary outcome here, not a failure.
    if (reader.HasParseError())
        return 0;
    Record record;
    reader.TransferRoot(record);

    // The layout follows from the input size, so a saved input reproduces the same run: 5 bytes
    // give the pretty form, 6 the compact one. No input byte is spent on the choice.
    const bool pretty = (size & 1) != 0;
    // This text, not the input, is the reference for the comparison. The first reading may change
    // values, such as a number too large for its member, but from here on they must stay the same.
    const std::string written = Write(record, pretty);
    // The reader is given const text and does not parse in place, so written stays intact for the
    // comparison below.
    JSONRead again(written.c_str(), kTransferInMemory);
    if (again.HasParseError())
    {
        std::fprintf(stderr, "the writer's output does not parse (code %d):\n%s\n", again.GetParseErrorCode(), written.c_str());
        std::abort();
    }
    // A fresh record instead of the first one: a value missing from the written text would
    // otherwise survive from the earlier reading and hide the loss.
    Record second;
    again.TransferRoot(second);
    const std::string rewritten = Write(second, pretty);
    // Comparing text avoids needing equality for each member type, and it works for NaN, which is
    // unequal to itself as a number but prints the same both times.
    if (rewritten != written)
    {
        std::fprintf(stderr, "reading the writer's output changed it:\n%s\n%s\n", written.c_str(), rewritten.c_str());
        std::abort();
    }
    return 0;
}
