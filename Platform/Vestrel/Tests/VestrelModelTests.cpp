// Loading (keys, malformed files), running and kernel agreement of the plug-in's
// models.

#include "Platform/Vestrel/Tests/ModelWriter.h"
#include "Platform/Vestrel/Tests/VestrelTestSupport.h"

#include "FaceCore/NeuralNet/Config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace VestrelModelTestsFile
{

using namespace Vestrel;
using namespace Vestrel::Testing;

namespace
{
    // Direct 3x3 same-padded convolution, written independently of the plug-in.
    std::vector<float> NaiveConv(const std::vector<float>& in, int h, int w, int c, const std::vector<float>& filter,
                                 const std::vector<float>& bias, int oc, int k, bool relu)
    {
        // Values are stored with the channel running fastest, so channel o of pixel (y, x) sits at
        // (y * w + x) * oc + o. Convolutions here keep height and width, so the result has h * w *
        // oc values.
        std::vector<float> out(size_t(h * w * oc));
        // The kernel size has to be odd: k = 3 gives offsets -1 to 1, and k = 1 gives the single
        // offset 0. With an even k the loops would visit k + 1 positions and index beyond the
        // filter.
        const int r = k / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int o = 0; o < oc; ++o)
                {
                    // The sum is kept in double so that the expected values carry less rounding
                    // error than the float results they are compared with.
                    double sum = bias[size_t(o)];
                    for (int dy = -r; dy <= r; ++dy)
                        for (int dx = -r; dx <= r; ++dx)
                        {
                            // Skipping a tap outside the image equals padding with zeros. The bias
                            // is still added in full, because the sum starts from it.
                            if (y + dy < 0 || y + dy >= h || x + dx < 0 || x + dx >= w)
                                continue;
                            // The filter is laid out as output channel, row, column, input
                            // channel. With k = 3 and c = 2, the centre tap (dy = dx = 0) of
                            // output 1 for input 0 is ((1 * 3 + 1) * 3 + 1) * 2 = 26.
                            for (int i = 0; i < c; ++i)
                                sum += double(in[size_t(((y + dy) * w + (x + dx)) * c + i)]) *
                                       filter[size_t(((o * k + (dy + r)) * k + (dx + r)) * c + i)];
                        }
                    out[size_t((y * w + x) * oc + o)] = relu && sum < 0 ? 0.0f : float(sum);
                }
        return out;
    }

    // Builds the smallest useful convolution: a 1x1 filter of weight 2 without a bias, so each of
    // the four inputs comes out doubled. Several tests rely on that factor, and on the file being
    // valid before they damage or encrypt it.
    std::vector<uint8_t> SmallNetwork()
    {
        ModelWriter w;
        const int32_t in = w.AddTensor({1, 2, 2, 1});
        const int32_t f = w.AddConstant({1, 1, 1, 1}, {2});
        const int32_t out = w.AddTensor({1, 2, 2, 1});
        w.AddOperator(kConv2D, {in, f}, {out});
        return w.Finish({in}, {out});
    }

    class TempFolder
    {
    public:
        // mkdtemp replaces the X characters in place and returns the same buffer, so the pattern
        // has to be a writable array and not a string literal.
        TempFolder()
        {
            char pattern[] = "/tmp/vestrel-test-XXXXXX";
            path = mkdtemp(pattern);
        }
        // Removes the folder with everything in it. An object of this class must not be copied,
        // since the first copy destroyed would take the files away from the other. Models declared
        // after it in a test are destroyed before it.
        ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
        std::string File(const std::string& name) const { return path + "/" + name; }
        std::string path;
    };

    void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file can be opened by the next one. Opening truncates, so a shorter file replaces a
        // longer one of the same name completely.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

// Loads the same network three ways and expects identical results. A key handed over for a file
// that is not encrypted must do no harm: the loader has to notice that the bytes are already a
// network.
TEST(VestrelModel, KeyedFileOpensWithItsKeyAndPlainFileOpensAsItIs)
{
    TempFolder dir;
    const std::vector<uint8_t> key{0x5A, 0x13, 0xC7};
    std::vector<uint8_t> bytes = SmallNetwork();
    WriteBytes(dir.File("plain.tflite"), bytes);
    // The key repeats over the file: with three key bytes, file bytes 0, 3 and 6 all use key[0].
    // The plain copy is written before this loop because the bytes are changed in place.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] ^= key[i % key.size()];
    WriteBytes(dir.File("keyed.tflite"), bytes);

    Model keyed(dir.File("keyed.tflite"), key.data(), int32_t(key.size()), Reference());
    Model plainWithKey(dir.File("plain.tflite"), key.data(), int32_t(key.size()), Reference());
    Model plain(dir.File("plain.tflite"), nullptr, 0, Reference());
    for (Model* m : {&keyed, &plainWithKey, &plain})
    {
        // The assertion comes before the run because an unloaded model gives no runner. The
        // doubling network turns {1, 2, 3, 4} into {2, 4, 6, 8}.
        ASSERT_TRUE(m->IsLoaded()) << m->GetError();
        EXPECT_EQ(RunOnce(*m, {1, 2, 3, 4}, 2, 2, 1), (std::vector<float>{2, 4, 6, 8}));
    }
}

// Each case is written to disk, loaded, and checked for the same outcome: no runner, no output
// values, and a message on stderr with both the path and the specific reason. The reasons are
// matched as substrings, so they are part of what callers may read in a log.
TEST(VestrelModel, UnusableFilesGiveAnUnloadedModelAndAClearMessage)
{
    TempFolder dir;
    const std::vector<uint8_t> good = SmallNetwork();
    const std::vector<uint8_t> key{1, 2, 3, 4};
    std::vector<uint8_t> keyed = good;
    for (size_t i = 0; i < keyed.size(); ++i)
        keyed[i] ^= key[i % key.size()];
    std::vector<uint8_t> badRoot = good;
    // A FlatBuffers file starts with a little-endian 32-bit root offset. These are its three low
    // bytes, so the offset becomes at least 0x7F7F7F, about 8.3 million, in a file far smaller
    // than that.
    badRoot[0] = badRoot[1] = badRoot[2] = 0x7F; // root offset far past the end

    // The input becomes tensor 0 and the output tensor 1, so whatever body adds starts at index 2;
    // one expected message depends on that number. Both are declared to Finish whether or not body
    // adds an operator that computes the output.
    auto network = [](std::function<void(ModelWriter&, int32_t, int32_t)> body) {
        ModelWriter w;
        const int32_t in = w.AddTensor({1, 2, 2, 1});
        const int32_t out = w.AddTensor({1, 2, 2, 1});
        body(w, in, out);
        return w.Finish({in}, {out});
    };

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        // False passes a null key of length 0; true passes the two-byte wrongKey declared below
        // the table, which differs from the key the bytes were encrypted with.
        bool withKey;
        // Text that has to occur somewhere in the captured message.
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty", {}, false, "not a valid network file"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)), false, "not a valid network file"},
        {"bad root offset", badRoot, false, "not a valid network file"},
        {"garbage", std::vector<uint8_t>(300, 0xAB), false, "not a valid network file"},
        {"keyed file without key", keyed, false, "not a valid network file"},
        {"wrong key", keyed, true /* uses {9,9} below */, "wrong key"},
        {"unknown operator",
         network([](ModelWriter& w, int32_t in, int32_t out) { w.AddOperator(kSquaredDifference, {in, in}, {out}); }), false,
         "unsupported operator SQUARED_DIFFERENCE (99)"},
        // A sparse network: its packed constant is smaller than its shape, and
        // the operator that unpacks it is what the message names.
        {"sparse constant densified",
         network([](ModelWriter& w, int32_t in, int32_t out) {
             const int32_t packed = w.AddConstant({4, 4}, {1, 2, 3});
             w.MarkSparse(packed);
             const int32_t dense = w.AddTensor({4, 4});
             w.AddOperator(kDensify, {packed}, {dense});
             w.AddOperator(kSquaredDifference, {in, in}, {out});
             // A second use of an operator already met, placed after another unsupported one. The
             // expected text still begins with DENSIFY followed directly by SQUARED_DIFFERENCE,
             // which is the order of first use and not of operator numbers (124 before 99).
             w.AddOperator(kDensify, {packed}, {dense});
         }),
         false, "unsupported operator DENSIFY (124), SQUARED_DIFFERENCE (99)"},
        {"sparse constant read directly",
         network([](ModelWriter& w, int32_t in, int32_t out) {
             // One stored value for a shape of one value, so the size is consistent and the
             // multiplication itself is supported. The sparse mark alone has to cause the refusal.
             // The tensor is number 2, after the input and the output.
             const int32_t packed = w.AddConstant({1}, {2});
             w.MarkSparse(packed);
             w.AddOperator(kMul, {in, packed}, {out});
         }),
         false, "sparse tensors are not supported: tensor 2 (t2)"},
        {"dequantize of a computed tensor",
         network([](ModelWriter& w, int32_t in, int32_t out) { w.AddOperator(kDequantize, {in}, {out}); }), false,
         "only constant tensors can be dequantized"},
        {"dequantize of a dequantized tensor",
         network([](ModelWriter& w, int32_t in, int32_t out) {
             const int32_t half = w.AddRawConstant({1}, kFloat16, {0x00, 0x3C});
             // The first dequantize reads a constant and is acceptable. The second reads the first
             // one's result, which does not count as a constant although its value could be known
             // at load time.
             const int32_t once = w.AddTensor({1}), twice = w.AddTensor({1});
             w.AddOperator(kDequantize, {half}, {once});
             w.AddOperator(kDequantize, {once}, {twice});
             w.AddOperator(kMul, {in, twice}, {out});
         }),
         false, "only constant tensors can be dequantized"},
        {"input the operation does not take",
         network([](ModelWriter& w, int32_t in, int32_t out) { w.AddOperator(kLogistic, {in, in}, {out}); }), false,
         "more inputs than it takes"},
        {"reshape to a computed shape",
         network([](ModelWriter& w, int32_t in, int32_t out) {
             // This tensor has no stored data. The first reshape, itself valid because 1 * 2 * 2 *
             // 1 values fit {4}, makes it an operator's result, so the second reshape finds no
             // constant to take its shape from.
             const int32_t shape = w.AddTensor({4});
             w.AddOperator(kReshape, {in}, {shape}, [] {
                 OpOptions o;
                 o.newShape = {4};
                 return o;
             }());
             w.AddOperator(kReshape, {in, shape}, {out});
         }),
         false, "reshape to a computed shape"},
        {"tensor index out of range",
         network([](ModelWriter& w, int32_t in, int32_t out) { w.AddOperator(kRelu, {in + 40}, {out}); }), false,
         "missing tensor"},
        {"declared shape disagrees",
         network([](ModelWriter& w, int32_t in, int32_t) {
             // Relu keeps the shape of its input, so the result has 4 values while the file
             // declares 9. Believing the declaration would leave later readers with values nobody
             // wrote.
             const int32_t wrong = w.AddTensor({1, 3, 3, 1});
             w.AddOperator(kRelu, {in}, {wrong});
         }),
         false, "declared output shape"},
        {"filter depth mismatch",
         network([](ModelWriter& w, int32_t in, int32_t out) {
             // The filter expects 3 input channels and the image has 1. Each output would
             // otherwise read three values per pixel.
             const int32_t f = w.AddConstant({1, 1, 1, 3}, {1, 1, 1});
             w.AddOperator(kConv2D, {in, f}, {out});
         }),
         false, "filter depth"},
        {"output never computed", network([](ModelWriter&, int32_t, int32_t) {}), false, "never computed"},
        {"oversized tensor",
         network([](ModelWriter& w, int32_t in, int32_t out) {
             // 8192 * 8192 is 2^26 values, or 256 MiB as floats. The shape also disagrees with
             // what Relu would produce, yet the size is what the message has to name, so sizes are
             // judged before operators are checked.
             const int32_t huge = w.AddTensor({1, 8192, 8192, 1});
             w.AddOperator(kRelu, {in}, {out});
             w.AddOperator(kRelu, {out}, {huge});
         }),
         false, "tensor too large"},
        {"oversized resize",
         network([](ModelWriter& w, int32_t in, int32_t out) {
             const int32_t size = w.AddIntConstant({2}, {30000, 30000});
             // Declared without dimensions, so the excessive size shows up when the output shape
             // is worked out from the resize operands: 30000 * 30000 is 900 million values per
             // channel. The declared tensors alone give no hint of it.
             const int32_t big = w.AddTensor({});
             w.AddOperator(kResizeBilinear, {in, size}, {big});
             w.AddOperator(kRelu, {in}, {out});
         }),
         false, "operation output too large"},
    };
    const std::vector<uint8_t> wrongKey{9, 9};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one file name. Each write truncates the previous contents, so nothing of
        // a longer earlier case is left behind a shorter one.
        const std::string path = dir.File("bad.tflite");
        WriteBytes(path, c.bytes);
        // The message is printed while the model is constructed, so the capture surrounds just
        // that. GoogleTest allows one stderr capture at a time, so each start needs its matching
        // read before the next case begins.
        testing::internal::CaptureStderr();
        Model model(path, c.withKey ? wrongKey.data() : nullptr, c.withKey ? 2 : 0, Reference());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(model.IsLoaded());
        // An unloaded model stays usable as an object: it answers null and zero instead of
        // failing, so a caller may ask before looking at IsLoaded.
        EXPECT_EQ(model.CreateRunner(), nullptr);
        EXPECT_EQ(model.GetOutputSize(), 0);
        EXPECT_NE(err.find("Vestrel: cannot load network " + path), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }

    testing::internal::CaptureStderr();
    // A file that is absent gets a different reason from one that is present but unreadable as a
    // network, which tells a wrong path from a damaged download.
    Model missing(dir.File("absent.tflite"), nullptr, 0, Reference());
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot open the model file"), std::string::npos);
}

// Every prefix and every single-byte change of a valid file either loads into a
// consistent network or is refused; nothing reads outside the file.
TEST(VestrelModel, DamagedFilesNeverCrash)
{
    const std::vector<uint8_t> good = MakeTwoLayerConvNet(4, 4, 2, 3, 2, 7);
    // 4 * 4 * 2 = 32 values, the size of the undamaged network's input.
    const std::vector<float> input = RandomValues(32, 1);
    testing::internal::CaptureStderr();
    // The lengths start at 0 and go up in steps of three, staying below the full size. A shortened
    // file must be refused whatever part is cut off, even if it is just the tail.
    for (size_t n = 0; n < good.size(); n += 3)
    {
        Model model(std::vector<uint8_t>(good.begin(), good.begin() + long(n)), nullptr, 0, Reference());
        EXPECT_FALSE(model.IsLoaded()) << n;
    }
    size_t loaded = 0;
    for (size_t i = 0; i < good.size(); ++i)
    {
        // The three masks change the lowest bit, the highest bit and all bits: 0x04 becomes 0x05,
        // 0x84 and 0xFB. That moves an offset or count slightly, makes it very large or negative,
        // or replaces it. None of the masks is zero, so the byte really changes.
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)})
        {
            // A fresh copy each time, so exactly one byte differs from the valid file and damage
            // does not add up.
            std::vector<uint8_t> bytes = good;
            bytes[i] ^= flip;
            Model model(std::move(bytes), nullptr, 0, Reference());
            if (!model.IsLoaded())
                continue;
            ++loaded;
            const auto& shape = model.GetGraph().tensors[size_t(model.GetGraph().input)].shape;
            // The changed byte may lie in the input shape, and the model may still load. The
            // prepared input has 32 values, so the network is run just when it asks for that many;
            // a height of 5 would need 5 * 4 * 2 = 40. The number of dimensions is tested first
            // because the rest indexes the shape.
            if (shape.size() == 4 && shape[0] == 1 && shape[1] * shape[2] * shape[3] == 32)
                RunOnce(model, input, shape[1], shape[2], shape[3]);
        }
    }
    testing::internal::GetCapturedStderr();
    // Guards the test itself: if every change were refused, the running part of the loop would
    // never have been exercised.
    EXPECT_GT(loaded, 0u); // most weight bytes are harmless to change
}

namespace
{
    // A network of one input tensor and whatever body adds; the body returns the
    // output tensors.
    std::vector<uint8_t> Network(std::vector<int32_t> inputShape,
                                 const std::function<std::vector<int32_t>(ModelWriter&, int32_t)>& body)
    {
        // The input is tensor 0. Unlike the helper of the malformed-file test, no output tensor is
        // created in advance; body decides which tensors are returned and in what order.
        ModelWriter w;
        const int32_t in = w.AddTensor(std::move(inputShape));
        const std::vector<int32_t> outputs = body(w, in);
        return w.Finish({in}, outputs);
    }

    // Loads from memory and returns the model's own error text, or the marker "(loaded)", so a
    // test looking for a reason also fails when a network is accepted by mistake. It captures
    // stderr itself, so it must not be called while another capture is open.
    std::string LoadError(const std::vector<uint8_t>& bytes, Options options = Reference())
    {
        testing::internal::CaptureStderr();
        Model model(bytes, nullptr, 0, options);
        testing::internal::GetCapturedStderr();
        return model.IsLoaded() ? std::string("(loaded)") : model.GetError();
    }
}

// Shape fields that would make the kernels write past a tensor, or make the
// shape checks themselves overflow, are refused at load.
TEST(VestrelModel, ShapesThatOverflowAreRefused)
{
    // 2^24 values, 64 MiB as floats: a size that is accepted for a single tensor, so the sums and
    // products built from it are what must be caught.
    constexpr int32_t kBig = 1 << 24;
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        // Input {2, 6} on weights {3, 3}: the kernels write 4 rows of 3 values.
        {"fully connected keeping dimensions that do not hold its rows",
         Network({2, 6},
                 [](ModelWriter& w, int32_t in) {
                     // The input's 12 values make 12 / 3 = 4 rows for weights of depth 3, so 12
                     // results are written. Keeping the input's leading dimension gives an output
                     // of {2, 3}, with room for 6.
                     const int32_t wt = w.AddConstant({3, 3}, std::vector<float>(9, 1.0f));
                     const int32_t out = w.AddTensor({2, 3});
                     OpOptions o;
                     o.keepNumDims = true;
                     w.AddOperator(kFullyConnected, {in, wt, -1}, {out}, o);
                     return std::vector<int32_t>{out};
                 }),
         "last dimension is not the weight depth"},
        // 257 x 2^24 wraps to 2^24 in 32 bits.
        {"concatenation whose length wraps",
         Network({1, kBig},
                 [](ModelWriter& w, int32_t in) {
                     // The declared length equals the wrapped one: 257 * 2^24 is 2^32 + 2^24, and
                     // 32 bits keep just 2^24. A 32-bit sum would therefore agree with the
                     // declaration, and the shape comparison would not notice.
                     const int32_t out = w.AddTensor({1, kBig});
                     OpOptions o;
                     o.axis = 1;
                     w.AddOperator(kConcatenation, std::vector<int32_t>(257, in), {out}, o);
                     return std::vector<int32_t>{out};
                 }),
         "concatenation too large"},
        {"dilated filter wider than 32 bits",
         Network({1, 2, 2, 1},
                 [](ModelWriter& w, int32_t in) {
                     const int32_t f = w.AddConstant({1, 3, 3, 1}, std::vector<float>(9, 1.0f));
                     const int32_t out = w.AddTensor({1, 2, 2, 1});
                     OpOptions o;
                     // A 3-tap filter at this dilation spans 2 * 2^30 + 1 = 2^31 + 1 rows, just
                     // beyond the largest 32-bit signed value. Wrapped, the extent would turn
                     // negative and upset the padding computed from it.
                     o.dilationW = o.dilationH = 1 << 30;
                     w.AddOperator(kConv2D, {in, f}, {out}, o);
                     return std::vector<int32_t>{out};
                 }),
         "filter extent too large"},
        {"reshape whose product passes 64 bits",
         Network({1, 4},
                 [](ModelWriter& w, int32_t in) {
                     const int32_t out = w.AddTensor({});
                     OpOptions o;
                     // The true product is 0, which differs from the input's 4 values. Multiplying
                     // from the left passes 64 bits at the third factor, since three factors of
                     // nearly 2^31 make about 2^93, long before the final 0 is reached.
                     o.newShape = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0};
                     w.AddOperator(kReshape, {in}, {out}, o);
                     return std::vector<int32_t>{out};
                 }),
         "reshape changes the number of values"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The shapes are refused at load, so the answer must not depend on which kernels would run
        // the network.
        for (const Options& options : {Reference(), Vector()})
            EXPECT_NE(LoadError(c.bytes, options).find(c.reason), std::string::npos) << LoadError(c.bytes, options);
    }
}

// The sound forms next to the refused ones: dimensions kept where the input's
// last dimension is the depth, and strides far larger than the input.
TEST(VestrelModel, LargeButSoundShapeFieldsStillRun)
{
    const std::vector<uint8_t> keep = Network({1, 2, 3}, [](ModelWriter& w, int32_t in) {
        // The weights have one row per output: the first adds the three inputs, the second takes
        // the first minus the third. For the rows {1, 2, 3} and {4, 5, 6} this gives 6, -2 and 15,
        // -2.
        const int32_t wt = w.AddConstant({2, 3}, {1, 1, 1, 1, 0, -1});
        const int32_t out = w.AddTensor({1, 2, 2});
        OpOptions o;
        o.keepNumDims = true;
        w.AddOperator(kFullyConnected, {in, wt, -1}, {out}, o);
        return std::vector<int32_t>{out};
    });
    const std::vector<uint8_t> strided = Network({1, 3, 3, 1}, [](ModelWriter& w, int32_t in) {
        const int32_t f = w.AddConstant({1, 2, 2, 1}, {1, 2, 3, 4});
        const int32_t out = w.AddTensor({1, 1, 1, 1});
        OpOptions o;
        // The output size is the input size divided by the stride, rounded up. Rounding by adding
        // stride - 1 first gives 3 + 2147483647 - 1 = 2147483649, which does not fit 32 signed
        // bits, so the result of 1 depends on wider arithmetic.
        o.strideW = o.strideH = INT32_MAX; // one output; SAME adds no padding
        w.AddOperator(kConv2D, {in, f}, {out}, o);
        return std::vector<int32_t>{out};
    });
    // SAME padding of a filter dilated to 2^31 - 1 rows: 2^30 - 1 rows of
    // padding on each side, so every tap falls outside the input.
    const std::vector<uint8_t> dilated = Network({1, 3, 3, 1}, [](ModelWriter& w, int32_t in) {
        const int32_t f = w.AddConstant({1, 2, 2, 1}, {1, 1, 1, 1});
        const int32_t out = w.AddTensor({1, 2, 2, 1});
        OpOptions o;
        o.strideW = o.strideH = 2;
        // The largest dilation a 2-tap filter can have here: its extent is 1 * (2^31 - 2) + 1 =
        // 2^31 - 1. With 2 outputs at stride 2 over 3 rows, the total padding is 2 + (2^31 - 1) -
        // 3 = 2^31 - 2, half of it on top.
        o.dilationW = o.dilationH = INT32_MAX - 1;
        w.AddOperator(kConv2D, {in, f}, {out}, o);
        return std::vector<int32_t>{out};
    });
    for (const Options& options : {Reference(), Vector(), Vector(2)})
    {
        Model dilatedModel(dilated, nullptr, 0, options);
        ASSERT_TRUE(dilatedModel.IsLoaded()) << dilatedModel.GetError();
        EXPECT_EQ(dilatedModel.GetGraph().operations[0].padTop, (1 << 30) - 1);
        // The two taps of output row y lie at 2y - (2^30 - 1) and 2y + (2^30 - 1). Neither is
        // among rows 0 to 2, so without a bias each sum is empty and the result is 0.
        EXPECT_EQ(RunOnce(dilatedModel, std::vector<float>(9, 1.0f), 3, 3, 1), (std::vector<float>{0, 0, 0, 0}));
        Model keepModel(keep, nullptr, 0, options);
        ASSERT_TRUE(keepModel.IsLoaded()) << keepModel.GetError();
        EXPECT_EQ(keepModel.GetGraph().tensors[size_t(keepModel.GetGraph().outputs[0])].shape,
                  (std::vector<int32_t>{1, 2, 2}));
        // The values are passed as 1x1x6 although the network's input is {1, 2, 3}; this works
        // because the number of values agrees.
        EXPECT_EQ(RunOnce(keepModel, {1, 2, 3, 4, 5, 6}, 1, 1, 6), (std::vector<float>{6, -2, 15, -2}));
        Model stridedModel(strided, nullptr, 0, options);
        ASSERT_TRUE(stridedModel.IsLoaded()) << stridedModel.GetError();
        EXPECT_EQ(RunOnce(stridedModel, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, 3, 1),
                  (std::vector<float>{1 * 1 + 2 * 2 + 4 * 3 + 5 * 4}));
    }
}

TEST(VestrelModel, TensorMemoryBeyondTheCallersLimitIsRefused)
{
    // Seventeen computed tensors of 64 MiB each: more than the default 1 GiB.
    const std::vector<uint8_t> large = Network({1, 1 << 24}, [](ModelWriter& w, int32_t in) {
        // Each Relu reads the one before, so few of the results are needed at the same moment. The
        // limit still counts all seventeen: 17 * 64 MiB = 1088 MiB.
        int32_t t = in;
        for (int i = 0; i < 17; ++i)
        {
            const int32_t next = w.AddTensor({1, 1 << 24});
            w.AddOperator(kRelu, {t}, {next});
            t = next;
        }
        return std::vector<int32_t>{t};
    });
    EXPECT_NE(LoadError(large).find("more memory than allowed"), std::string::npos) << LoadError(large);
    Options generous = Reference();
    // The shift is done in 64 bits because 2 << 30 is 2^31, one more than a 32-bit int can hold.
    generous.tensorMemoryLimit = int64_t(2) << 30;
    EXPECT_EQ(LoadError(large, generous), "(loaded)");

    // A caller's own, smaller limit counts constants as well: 100 weights and
    // 4 computed values take 416 bytes.
    const std::vector<uint8_t> small = Network({1, 2, 2, 1}, [](ModelWriter& w, int32_t in) {
        const int32_t f = w.AddConstant({1, 10, 10, 1}, std::vector<float>(100, 1.0f));
        const int32_t out = w.AddTensor({1, 2, 2, 1});
        w.AddOperator(kConv2D, {in, f}, {out});
        return std::vector<int32_t>{out};
    });
    Options tight = Reference();
    // One byte less than 100 * 4 + 4 * 4 = 416. The input's own 16 bytes are not part of the sum;
    // otherwise 416 would not be enough below.
    tight.tensorMemoryLimit = 415;
    EXPECT_NE(LoadError(small, tight).find("more memory than allowed"), std::string::npos);
    // Exactly the required amount is accepted, so the limit is the largest total allowed and not
    // the first one refused.
    tight.tensorMemoryLimit = 416;
    EXPECT_EQ(LoadError(small, tight), "(loaded)");
}

// Every value of a bilinear resize interpolates between input pixels: an
// image without any is refused.
TEST(VestrelModel, EmptyImagesAreNotResized)
{
    // The height is 0, so there is no pixel to interpolate from, while the requested 2x2 output
    // would still need four values. The refusal has to come at load.
    const std::vector<uint8_t> bytes = Network({1, 0, 3, 1}, [](ModelWriter& w, int32_t in) {
        const int32_t size = w.AddIntConstant({2}, {2, 2});
        const int32_t out = w.AddTensor({1, 2, 2, 1});
        w.AddOperator(kResizeBilinear, {in, size}, {out});
        return std::vector<int32_t>{out};
    });
    EXPECT_NE(LoadError(bytes).find("bilinear resize of an empty input"), std::string::npos) << LoadError(bytes);
}

// Tensors without values have no storage; running them copies nothing from or
// to a null pointer.
TEST(VestrelModel, EmptyTensorsRunWithoutTouchingMemory)
{
    const std::vector<uint8_t> bytes = Network({1, 0, 2, 1}, [](ModelWriter& w, int32_t in) {
        const int32_t flat = w.AddTensor({0, 2});
        OpOptions o;
        o.newShape = {0, 2};
        w.AddOperator(kReshape, {in}, {flat}, o);
        // One pair per dimension, the padding before and after it. All are zero, so the padded
        // tensor keeps the empty input's shape.
        const int32_t paddings = w.AddIntConstant({4, 2}, {0, 0, 0, 0, 0, 0, 0, 0});
        const int32_t padded = w.AddTensor({1, 0, 2, 1});
        w.AddOperator(kPad, {in, paddings}, {padded});
        return std::vector<int32_t>{flat, padded};
    });
    for (const Options& options : {Reference(), Vector()})
    {
        Model model(bytes, nullptr, 0, options);
        ASSERT_TRUE(model.IsLoaded()) << model.GetError();
        // A loaded model can also report 0 output values, so a size of 0 alone does not tell that
        // loading failed.
        EXPECT_EQ(model.GetOutputSize(), 0);
        std::unique_ptr<Qett::INNRunner> runner(model.CreateRunner());
        ASSERT_TRUE(runner && runner->IsInitialized());
        float unused = 0.0f;
        // The arguments after the type are channels, width and height, here 1, 2 and 0. The
        // pointer is valid but nothing may be read through it, since the image has no values.
        Qett::NNData input(Qett::ImageUtils::INTERLEAVED, Qett::FLOAT32, 1, 2, 0, &unused);
        // The returned pointer is left unchecked: with no output values there is nothing to
        // compare, and the test is that the call completes.
        runner->Forward(input);
    }
}

TEST(VestrelModel, TwoLayerConvNetMatchesDirectComputation)
{
    const int h = 5, w = 4, c = 2, hidden = 3, oc = 2;
    // Random values come from fixed seeds, different for each array, so a failure can be repeated
    // and a mix-up between weights, biases and input shows in the result.
    const std::vector<float> f1 = RandomValues(size_t(hidden * 9 * c), 11), b1 = RandomValues(size_t(hidden), 12);
    const std::vector<float> f2 = RandomValues(size_t(oc * hidden), 13), b2 = RandomValues(size_t(oc), 14);
    ModelWriter wr;
    const int32_t in = wr.AddTensor({1, h, w, c});
    const int32_t cf1 = wr.AddConstant({hidden, 3, 3, c}, f1), cb1 = wr.AddConstant({hidden}, b1);
    const int32_t mid = wr.AddTensor({1, h, w, hidden});
    const int32_t cf2 = wr.AddConstant({oc, 1, 1, hidden}, f2), cb2 = wr.AddConstant({oc}, b2);
    const int32_t out = wr.AddTensor({1, h, w, oc});
    OpOptions relu;
    relu.activation = kActRelu;
    wr.AddOperator(kConv2D, {in, cf1, cb1}, {mid}, relu);
    wr.AddOperator(kConv2D, {mid, cf2, cb2}, {out});
    const std::vector<uint8_t> bytes = wr.Finish({in}, {out});

    const std::vector<float> input = RandomValues(size_t(h * w * c), 15);
    // The calls nest as the network's layers do: the inner one is the 3x3 layer with ReLU and
    // yields 5 * 4 * 3 = 60 values, which the outer 1x1 layer without activation reduces to 2
    // channels.
    const std::vector<float> expected = NaiveConv(NaiveConv(input, h, w, c, f1, b1, hidden, 3, true), h, w, hidden, f2, b2, oc, 1, false);
    // An absurd thread count is bounded by the processors, not obeyed.
    for (const Options& options : {Reference(), Reference(2), Vector(), Vector(2), Vector(100000)})
    {
        Model model(bytes, nullptr, 0, options);
        ASSERT_TRUE(model.IsLoaded());
        const std::vector<float> got = RunOnce(model, input, h, w, c);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-4f) << i;
    }
}

TEST(VestrelModel, VectorKernelsAgreeWithReferenceKernels)
{
    // Strided, dilated and depthwise convolutions and a fully connected head,
    // with the fused activations the vector kernels express as clamps.
    ModelWriter w;
    const int32_t in = w.AddTensor({1, 17, 15, 3});
    const int32_t f1 = w.AddConstant({8, 3, 3, 3}, RandomValues(8 * 27, 1)), b1 = w.AddConstant({8}, RandomValues(8, 2));
    // Stride 2 with same padding rounds up: 17 rows become 9 and 15 columns become 8.
    const int32_t t1 = w.AddTensor({1, 9, 8, 8});
    OpOptions o1;
    o1.strideW = o1.strideH = 2;
    o1.activation = kActRelu6;
    w.AddOperator(kConv2D, {in, f1, b1}, {t1}, o1);
    const int32_t f2 = w.AddConstant({1, 3, 3, 16}, RandomValues(9 * 16, 3)), b2 = w.AddConstant({16}, RandomValues(16, 4));
    const int32_t t2 = w.AddTensor({1, 9, 8, 16});
    OpOptions o2;
    // Each of the 8 input channels yields 2 outputs, hence the 16 channels of the filter, the bias
    // and the result.
    o2.depthMultiplier = 2;
    o2.dilationW = o2.dilationH = 2;
    o2.activation = kActRelu;
    w.AddOperator(kDepthwiseConv2D, {t1, f2, b2}, {t2}, o2);
    const int32_t f3 = w.AddConstant({4, 5, 5, 16}, RandomValues(4 * 25 * 16, 5));
    // Without padding, the size is (input - filter) / stride + 1, rounded down: (9 - 5) / 2 + 1 =
    // 3 rows and (8 - 5) / 3 + 1 = 2 columns. The different strides would expose swapped axes.
    // With 4 channels this makes the 24 inputs of the fully connected layer.
    const int32_t t3 = w.AddTensor({1, 3, 2, 4});
    OpOptions o3;
    o3.valid = true;
    o3.strideW = 3;
    o3.strideH = 2;
    o3.activation = kActReluN1To1;
    w.AddOperator(kConv2D, {t2, f3, -1}, {t3}, o3);
    const int32_t fc = w.AddConstant({10, 24}, RandomValues(240, 6)), fb = w.AddConstant({10}, RandomValues(10, 7));
    const int32_t out = w.AddTensor({1, 10});
    w.AddOperator(kFullyConnected, {t3, fc, fb}, {out});
    const std::vector<uint8_t> bytes = w.Finish({in}, {out});
    const std::vector<float> input = RandomValues(17 * 15 * 3, 8, 2.0f);

    Model reference(bytes, nullptr, 0, Reference());
    ASSERT_TRUE(reference.IsLoaded()) << reference.GetError();
    const std::vector<float> expected = RunOnce(reference, input, 17, 15, 3);
    ASSERT_EQ(expected.size(), 10u);
    for (int threads : {1, 2})
    {
        Model vector(bytes, nullptr, 0, Vector(threads));
        std::unique_ptr<Qett::INNRunner> runner(vector.CreateRunner());
        // All four operations must have gone to the vector kernels. An operation that quietly fell
        // back to the reference kernels would agree with them trivially and prove nothing.
        EXPECT_EQ(static_cast<Runner*>(runner.get())->VectorOperationCount(), 4u);
        const std::vector<float> got = RunOnce(vector, input, 17, 15, 3);
        ASSERT_EQ(got.size(), expected.size());
        // The tolerance grows with the expected value, because float rounding does: 0.0001 near
        // zero, about 0.0011 at 10.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-4f * (1.0f + std::fabs(expected[i]))) << i;
    }
}

TEST(VestrelModel, FusedTanhStaysOnReferenceKernels)
{
    ModelWriter w;
    const int32_t in = w.AddTensor({1, 1, 1, 1});
    const int32_t f = w.AddConstant({1, 1, 1, 1}, {1});
    const int32_t out = w.AddTensor({1, 1, 1, 1});
    OpOptions o;
    o.activation = kActTanh;
    w.AddOperator(kConv2D, {in, f}, {out}, o);
    Model model(w.Finish({in}, {out}), nullptr, 0, Vector());
    std::unique_ptr<Qett::INNRunner> runner(model.CreateRunner());
    // Tanh is not a clamp to a range, so this convolution must be left to the reference kernels.
    // The result is checked as well, to show that the activation is applied and not dropped on the
    // way.
    EXPECT_EQ(static_cast<Runner*>(runner.get())->VectorOperationCount(), 0u);
    EXPECT_NEAR(RunOnce(model, {0.5f}, 1, 1, 1).at(0), std::tanh(0.5f), 1e-6f);
}

TEST(VestrelModel, SeveralOutputsComeOneAfterAnother)
{
    ModelWriter w;
    const int32_t in = w.AddTensor({1, 3});
    const int32_t a = w.AddTensor({1, 3});
    const int32_t two = w.AddConstant({1}, {2});
    const int32_t b = w.AddTensor({1, 3});
    w.AddOperator(kRelu, {in}, {a});
    w.AddOperator(kMul, {in, two}, {b});
    // The outputs are returned in the order given to Finish, not in the order they are computed:
    // first b, the doubled input, then a, the Relu result. Together they make 3 + 3 values.
    Model model(w.Finish({in}, {b, a}), nullptr, 0, Reference());
    ASSERT_TRUE(model.IsLoaded());
    EXPECT_EQ(model.GetOutputSize(), 6);
    EXPECT_EQ(RunOnce(model, {-1, 2, 3}, 1, 1, 3), (std::vector<float>{-2, 4, 6, 0, 2, 3}));
}

// An operation whose result nothing reads (nor returns) still has somewhere
// to write it on either kernel path.
TEST(VestrelModel, ResultsNobodyReadsStillHaveStorage)
{
    ModelWriter w;
    const int32_t in = w.AddTensor({1, 1, 2, 2});
    // One slope per channel. If the unread result were stored over the input, the second value
    // would become -2 * 0.25 = -0.5 and the addition would give -1 instead of the expected -4.
    const int32_t slope = w.AddConstant({2}, {0.5f, 0.25f});
    const int32_t unread = w.AddTensor({1, 1, 2, 2});
    const int32_t out = w.AddTensor({1, 1, 2, 2});
    w.AddOperator(kPrelu, {in, slope}, {unread});
    w.AddOperator(kAdd, {in, in}, {out});
    const std::vector<uint8_t> bytes = w.Finish({in}, {out});
    for (const Options& options : {Reference(), Vector(), Vector(2)})
    {
        Model model(bytes, nullptr, 0, options);
        ASSERT_TRUE(model.IsLoaded()) << model.GetError();
        EXPECT_EQ(RunOnce(model, {1, -2, 3, -4}, 1, 2, 2), (std::vector<float>{2, -4, 6, -8}));
    }
}

// A pooling window of 2^30 rows covers the whole input, and would make the
// vector kernels list 2^31 window pointers per output pixel: that operation
// runs on the reference kernels instead.
TEST(VestrelModel, WindowsBeyondTheMemoryLimitStayOffTheVectorKernels)
{
    ModelWriter w;
    const int32_t in = w.AddTensor({1, 3, 3, 1});
    const int32_t out = w.AddTensor({1, 2, 2, 1});
    OpOptions o;
    o.filterH = 1 << 30;
    o.filterW = 2;
    // Stride 2 over 3 rows and columns gives 2x2 outputs. Horizontally the first window covers
    // columns 0 and 1 and the second column 2 alone, while every window spans all rows. The maxima
    // are therefore 8 and 9, the same in both output rows.
    o.strideW = o.strideH = 2;
    w.AddOperator(kMaxPool2D, {in}, {out}, o);
    Model model(w.Finish({in}, {out}), nullptr, 0, Vector());
    // The oversized window is a reason to choose other kernels, not to refuse the network, so
    // loading still succeeds.
    ASSERT_TRUE(model.IsLoaded()) << model.GetError();
    std::unique_ptr<Qett::INNRunner> runner(model.CreateRunner());
    EXPECT_EQ(static_cast<Runner*>(runner.get())->VectorOperationCount(), 0u);
    EXPECT_EQ(RunOnce(model, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, 3, 1), (std::vector<float>{8, 9, 8, 9}));
}

TEST(VestrelModel, InputThatDoesNotFitIsRefused)
{
    Model model(SmallNetwork(), nullptr, 0, Reference());
    std::unique_ptr<Qett::INNRunner> runner(model.CreateRunner());
    ASSERT_TRUE(runner && runner->IsInitialized());
    // This runner offers no buffer of its own to fill, so callers have to pass their data to
    // Forward.
    EXPECT_EQ(runner->GetInputBuffer(), nullptr);
    std::vector<float> values(9, 1.0f);
    std::vector<unsigned char> bytes(4, 1);
    // 3x3 values where the network takes 2x2. The other two inputs have the right shape and differ
    // in type or in having no data, so each one tests a single reason.
    Qett::NNData tooLarge(Qett::ImageUtils::INTERLEAVED, Qett::FLOAT32, 1, 3, 3, values.data());
    Qett::NNData wrongType(Qett::ImageUtils::INTERLEAVED, Qett::UINT8, 1, 2, 2, bytes.data());
    Qett::NNData noData(Qett::ImageUtils::INTERLEAVED, Qett::FLOAT32, 1, 2, 2, values.data());
    noData.data = nullptr; // borrowed, so nothing is leaked or freed
    for (const Qett::NNData* input : std::vector<const Qett::NNData*>{&tooLarge, &wrongType, &noData})
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(runner->Forward(*input), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("does not fit the network's"), std::string::npos);
    }
    // The same runner takes a proper input after three refusals, so a refused call must leave it
    // usable. The first four of the nine ones are read, and each comes out as 1 * 2.
    Qett::NNData fits(Qett::ImageUtils::INTERLEAVED, Qett::FLOAT32, 1, 2, 2, values.data());
    const float* out = runner->Forward(fits);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[3], 2.0f);
}

namespace
{
    // The plug-in as the build installs it beside the test executable.
    std::string BuiltPluginPath()
    {
        char buffer[4096];
        // readlink does not write a terminating zero, so the string is built from the returned
        // length. On failure that is -1, which is raised to 0 and gives an empty folder; opening
        // the plug-in then fails visibly in the test.
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        std::string folder(buffer, size_t(std::max<ssize_t>(n, 0)));
        folder = folder.substr(0, folder.rfind('/'));
        return folder + "/Frameworks/Vestrel.framework/Vestrel";
    }

    // Direct convolution with explicit padding before the input (top, left),
    // written independently of the plug-in; depthwise when groups == channels.
    std::vector<float> DirectConv(const std::vector<float>& in, int h, int w, int c, const std::vector<float>& filter,
                                  int k, int oc, int stride, int padBefore, bool depthwise, int& oh, int& ow)
    {
        // Rounds up: 7 rows at stride 2 give (7 + 1) / 2 = 4. The caller receives both sizes
        // through the references and passes them on to the next layer.
        oh = (h + stride - 1) / stride;
        ow = (w + stride - 1) / stride;
        std::vector<float> out(size_t(oh * ow * oc), 0.0f);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x)
                for (int o = 0; o < oc; ++o)
                {
                    double sum = 0;
                    for (int ky = 0; ky < k; ++ky)
                        for (int kx = 0; kx < k; ++kx)
                        {
                            // Just the padding before the input is a parameter. Padding after it
                            // follows from the output size, since taps past the end are skipped:
                            // for 7 rows, filter 4, stride 2 and 1 row before, the last output
                            // starts at row 5 and its taps at 7 and 8 fall outside.
                            const int iy = y * stride - padBefore + ky, ix = x * stride - padBefore + kx;
                            if (iy < 0 || iy >= h || ix < 0 || ix >= w)
                                continue;
                            // In the depthwise case, output o reads input channel o alone, so oc
                            // must not exceed c. The filter is then laid out as row, column,
                            // channel, without a leading output dimension.
                            if (depthwise)
                                sum += double(in[size_t((iy * w + ix) * c + o)]) * filter[size_t((ky * k + kx) * oc + o)];
                            else
                                for (int i = 0; i < c; ++i)
                                    sum += double(in[size_t((iy * w + ix) * c + i)]) *
                                           filter[size_t(((o * k + ky) * k + kx) * c + i)];
                        }
                    out[size_t((y * ow + x) * oc + o)] = float(sum);
                }
        return out;
    }
}

// A small keyed network file whose every layer pads more after the input than
// before, run end to end through the built plug-in's entry points: a 4x4
// convolution over 7x7 at stride 2 (1 row before, 2 after), ReLU, a 3x3
// depthwise convolution over 4x4 at stride 2 (0 before, 1 after), and a 2x2
// max pooling over what remains.
TEST(VestrelPlugin, NetworkWithAsymmetricPaddingRunsEndToEnd)
{
    const std::vector<float> f1 = RandomValues(2 * 16 * 3, 31), f2 = RandomValues(9 * 2, 32);
    const std::vector<float> input = RandomValues(7 * 7 * 3, 33);
    ModelWriter w;
    const int32_t in = w.AddTensor({1, 7, 7, 3});
    const int32_t c1 = w.AddConstant({2, 4, 4, 3}, f1), c2 = w.AddConstant({1, 3, 3, 2}, f2);
    const int32_t t1 = w.AddTensor({1, 4, 4, 2}), t2 = w.AddTensor({1, 2, 2, 2}), out = w.AddTensor({1, 1, 1, 2});
    OpOptions conv;
    // Output 4 from 7 rows needs (4 - 1) * 2 + 4 - 7 = 3 rows of padding, which split into 1
    // before and 2 after. Kernels that put the larger half first would shift the result.
    conv.strideW = conv.strideH = 2;
    conv.activation = kActRelu;
    w.AddOperator(kConv2D, {in, c1}, {t1}, conv);
    OpOptions depthwise;
    depthwise.strideW = depthwise.strideH = 2;
    w.AddOperator(kDepthwiseConv2D, {t1, c2}, {t2}, depthwise);
    OpOptions pool;
    pool.filterW = pool.filterH = pool.strideW = pool.strideH = 2;
    w.AddOperator(kMaxPool2D, {t2}, {out}, pool);
    TempFolder dir;
    std::vector<uint8_t> key{0x21, 0x7E, 0x90, 0x04};
    // The depthwise result is returned beside the pooled one although the pool also reads it. This
    // gives 2 + 8 = 10 output values and shows a padding error that the maximum might hide.
    ASSERT_TRUE(w.Write(dir.File("asymmetric.tflite"), {in}, {out, t2}, key));

    int oh, ow;
    std::vector<float> expected = DirectConv(input, 7, 7, 3, f1, 4, 2, 2, 1, false, oh, ow);
    ASSERT_EQ(oh, 4);
    // DirectConv has no activation, so the first layer's ReLU is applied here, before its result
    // feeds the depthwise layer.
    for (float& v : expected)
        v = std::max(v, 0.0f);
    const std::vector<float> second = DirectConv(expected, 4, 4, 2, f2, 3, 2, 2, 0, true, oh, ow);
    ASSERT_EQ(oh, 2);
    // The 2x2x2 result is interleaved, so the even positions belong to channel 0 and the odd ones
    // to channel 1. One pooling window covers all four pixels. The depthwise values follow, as in
    // the order of outputs given to the file.
    expected = {std::max({second[0], second[2], second[4], second[6]}), std::max({second[1], second[3], second[5], second[7]})};
    expected.insert(expected.end(), second.begin(), second.end());

    void* handle = dlopen(BuiltPluginPath().c_str(), RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto initialize = reinterpret_cast<void (*)()>(dlsym(handle, "Initialize"));
    // dlsym returns an untyped address, so these signatures have to match the plug-in's
    // definitions exactly; the compiler cannot check them.
    auto create = reinterpret_cast<Qett::INNModel* (*)(Qett::ModelParams*)>(dlsym(handle, "Create"));
    ASSERT_TRUE(initialize != nullptr && create != nullptr);
    // Called once, before the first model is created, as the runtime does with a plug-in.
    initialize();
    const std::string path = dir.File("asymmetric.tflite");
    for (int32_t threads : {1, 2})
    {
        Qett::ModelParams params;
        // The parameters hold bare pointers into path and key, so both have to stay alive and
        // unchanged while the model is created.
        params.modelPath = path.c_str();
        params.key = key.data();
        params.keyLength = int32_t(key.size());
        params.config.ThreadCount = threads;
        std::unique_ptr<Qett::INNModel> model(create(&params));
        ASSERT_TRUE(model != nullptr && model->IsLoaded());
        ASSERT_EQ(model->GetOutputSize(), 10);
        std::unique_ptr<Qett::INNRunner> runner(model->CreateRunner());
        // A copy, because the image takes a pointer to modifiable data while the input is const
        // and is needed again for the second thread count.
        std::vector<float> values = input;
        Qett::NNData data(Qett::ImageUtils::INTERLEAVED, Qett::FLOAT32, 3, 7, 7, values.data());
        const float* got = runner->Forward(data);
        ASSERT_NE(got, nullptr);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-4f) << "threads " << threads << " value " << i;
        // The runner goes before the model that created it, and both before the handle is closed,
        // because their destructors are the plug-in's code.
        runner.reset();
        model.reset();
    }
    dlclose(handle);
}

// The built plug-in as the runtime opens it: two entry points, and "Create"
// never answers null, even without parameters.
TEST(VestrelPlugin, EntryPointsAnswerWithAModel)
{
    void* handle = dlopen(BuiltPluginPath().c_str(), RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto initialize = reinterpret_cast<void (*)()>(dlsym(handle, "Initialize"));
    auto create = reinterpret_cast<Qett::INNModel* (*)(Qett::ModelParams*)>(dlsym(handle, "Create"));
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(create, nullptr);
    // The lookup also searches the libraries the plug-in depends on, so this name must not be
    // reachable through any of them either.
    EXPECT_EQ(dlsym(handle, "LoadGraphBuffer"), nullptr);
    initialize();

    testing::internal::CaptureStderr();
    // Missing parameters are answered with a model that is not loaded, so the caller can treat
    // this like any other failed load.
    std::unique_ptr<Qett::INNModel> none(create(nullptr));
    Qett::ModelParams params;
    params.modelPath = "/nonexistent/model.tflite";
    std::unique_ptr<Qett::INNModel> missing(create(&params));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(none, nullptr);
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(none->IsLoaded());
    EXPECT_FALSE(missing->IsLoaded());
    EXPECT_EQ(missing->CreateRunner(), nullptr);
    // These would otherwise be destroyed at the end of the test, after dlclose, although
    // destroying them calls into the plug-in.
    none.reset();
    missing.reset();
    dlclose(handle);
}

// Once initialised, the plug-in and the vector-kernel libraries it brings in
// hold process-lifetime state, so closing the last handle must not unmap it,
// whatever the host defines or loaded first. The host here opens the script
// runtime first, as a process running scripts does: it defines some of the
// same unique C++ library symbols, which used to be all that kept the plug-in
// mapped. Runs in a freshly started child, so neither the runtime nor an
// earlier test's opening of the plug-in is in the process it checks.
TEST(VestrelPlugin, StaysLoadedAfterTheLastHandleClosesBesideTheScriptRuntime)
{
    // This style starts the executable anew for the child instead of just forking, so libraries
    // opened by earlier tests are not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code which step failed: 2 for opening the script runtime,
    // 3 for the plug-in or its entry point, 4 for closing it. RTLD_GLOBAL lets the runtime's
    // symbols serve libraries opened later. RTLD_NOLOAD returns a handle just when the plug-in is
    // still mapped, without loading it again. _exit ends the child without running exit handlers
    // or static destructors, which could change the outcome.
    EXPECT_EXIT(
        {
            const std::string path = BuiltPluginPath();
            const std::string runtime = path.substr(0, path.rfind("/Frameworks/")) + "/libPelmar.so";
            if (dlopen(runtime.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr)
                _exit(2);
            void* handle = dlopen(path.c_str(), RTLD_NOW);
            auto initialize = handle ? reinterpret_cast<void (*)()>(dlsym(handle, "Initialize")) : nullptr;
            if (initialize == nullptr)
                _exit(3);
            initialize();
            if (dlclose(handle) != 0)
                _exit(4);
            void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
            _exit(still != nullptr ? 0 : 5); // 5: the last dlclose unloaded the plug-in
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace VestrelModelTestsFile
