/*
 * Turns the bytes of a TFLite network into a Graph whose shapes, geometry and constants are
 * checked before a runner sees them. LoadGraphFile reads a file and passes its bytes to
 * LoadGraphBuffer, which verifies them, decodes them with the key if need be, and then goes
 * through operator codes, tensors, operations and outputs in that order. Later passes lean on
 * earlier ones: InferShape needs the tensor shapes and the constants already read, and the shapes
 * that preceding operations produced. One MemoryBudget is charged along the way, before the
 * matching storage is allocated. A failure returns false with a reason in error.
 */
#include "Platform/Vestrel/Graph.h"

#include "TfliteSchema_generated.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Vestrel
{
    namespace tfl = vestrel::tflite;

    float ActivateTanh(float v) { return std::tanh(v); }

    namespace
    {
        // No single tensor of a face network comes near 64 MB; the caller's
        // memory limit bounds them all together.
        constexpr int64_t kMaxTensorElements = int64_t(1) << 24;
        // Applied to tensors as declared in the file, to reshape targets and to inferred output
        // shapes alike.
        constexpr size_t kMaxRank = 8;

        // Shape arithmetic on values read from the file: in 64 bits, and false
        // instead of an overflow.
        bool CheckedMultiply(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
        // Operands come by value, so out may be the same variable as an operand, as in
        // CheckedCount and MemoryBudget::Take. After a false result out holds the wrapped value
        // and must not be used.
        bool CheckedAdd(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

        // The element count of a shape, or -1 when a dimension is negative or the
        // count exceeds limit.
        int64_t CheckedCount(const std::vector<int32_t>& shape, int64_t limit)
        {
            // An empty shape is a scalar and counts as one value, matching Tensor::Count.
            int64_t count = 1;
            // The limit is tested after each dimension, so the running product stays small. It
            // also means that order counts: with a limit of 2^24, {0, 2^25} gives 0 while {2^25,
            // 0} gives -1.
            for (int32_t d : shape)
                if (d < 0 || !CheckedMultiply(count, d, count) || count > limit)
                    return -1;
            return count;
        }

        // A 64-bit dimension that must also fit the 32-bit shapes.
        bool FitsDimension(int64_t d) { return d >= 0 && d <= INT32_MAX; }

        // Sums the bytes of memory a network asks for against the caller's limit.
        class MemoryBudget
        {
        public:
            // A limit of 2^30 bytes holds exactly sixteen float tensors of 2^24 elements (2^26
            // bytes each); a seventeenth is refused.
            explicit MemoryBudget(int64_t limit) : limit(limit) {}
            bool Take(int64_t elements, int64_t elementSize)
            {
                // A refused request is not taken back out of used, so a budget that has once said
                // no cannot be used further. The callers here stop loading at that point.
                int64_t bytes;
                return CheckedMultiply(elements, elementSize, bytes) && CheckedAdd(used, bytes, used) && used <= limit;
            }

        private:
            int64_t limit;
            int64_t used = 0;
        };

        // Tells a plain network from encoded or damaged bytes, so LoadGraphBuffer can call it
        // before and after decoding. It vouches only for the FlatBuffers structure: tensor
        // indices, dimensions and buffer sizes are ordinary values to it and need the checks made
        // later.
        bool Verify(const std::vector<uint8_t>& bytes)
        {
            // The identifier sits in bytes 4 to 7, behind the root offset, so anything shorter
            // than 8 bytes must be turned away before it is looked at.
            if (bytes.size() < 8 || !tfl::ModelBufferHasIdentifier(bytes.data()))
                return false;
            flatbuffers::Verifier verifier(bytes.data(), bytes.size());
            return tfl::VerifyModelBuffer(verifier);
        }

        // Widens an IEEE half to a float by moving its bit fields, which is exact because a float
        // can represent every half. For example 0x3C00 has exponent 15 and mantissa 0; 15 + 112 =
        // 127 gives 0x3F800000, which is 1.0.
        float HalfToFloat(uint16_t h)
        {
            const uint32_t sign = uint32_t(h & 0x8000u) << 16;
            uint32_t exponent = (h >> 10) & 0x1Fu;
            uint32_t mantissa = h & 0x3FFu;
            uint32_t bits;
            // Exponent 31 marks infinity or NaN. The mantissa is carried over so that a NaN stays
            // a NaN, and the 112 is the difference between the exponent biases, 127 - 15.
            if (exponent == 0x1F)
                bits = sign | 0x7F800000u | (mantissa << 13);
            else if (exponent != 0)
                bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
            else if (mantissa == 0)
                bits = sign;
            else
            {
                // Subnormal half: normalise it.
                exponent = 113;
                // Shifts the leading one up to bit 10, where it becomes the implicit bit and is
                // masked off below. The smallest half, 0x0001, takes ten shifts, so the exponent
                // ends at 113 - 10 = 103, which is 2^-24. A zero mantissa was handled above and
                // would loop here forever.
                while ((mantissa & 0x400u) == 0)
                {
                    mantissa <<= 1;
                    --exponent;
                }
                bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
            }
            // Copying the bytes reinterprets the bits without breaking the aliasing rules, as a
            // pointer cast would.
            float f;
            std::memcpy(&f, &bits, sizeof(f));
            return f;
        }

        // Bytes per element as stored in the file, or 0 for a type whose constants are refused. A
        // size here does not mean that kernels can read the type: a 64-bit constant passes the
        // size check, but gets no values and is refused if an operation reads it.
        size_t TypeSize(tfl::TensorType type)
        {
            switch (type)
            {
                case tfl::TensorType_FLOAT32:
                case tfl::TensorType_INT32: return 4;
                case tfl::TensorType_FLOAT16:
                case tfl::TensorType_INT16: return 2;
                case tfl::TensorType_UINT8:
                case tfl::TensorType_INT8:
                case tfl::TensorType_BOOL: return 1;
                case tfl::TensorType_INT64:
                case tfl::TensorType_FLOAT64: return 8;
                default: return 0;
            }
        }

        // A view of a constant as the file stores it. data and quantization point into the byte
        // vector held by LoadGraphBuffer, so they last only for that call; Graph gets copies. A
        // null data means that the file holds no values for the tensor, which the dequantize step
        // relies on.
        struct RawConstant
        {
            tfl::TensorType type = tfl::TensorType_FLOAT32;
            const uint8_t* data = nullptr;
            size_t size = 0;
            const tfl::QuantizationParameters* quantization = nullptr;
        };

        std::string Str(const char* text, int64_t value) { return std::string(text) + std::to_string(value); }

        bool ReadOperatorCode(const tfl::OperatorCode* code, int32_t& out)
        {
            if (code == nullptr)
                return false;
            // The code lives in two fields: older files fill only the narrow one, while newer
            // codes above 127 leave a placeholder of 127 there. The larger is right in both cases:
            // 3 and 0 give 3, while 127 and 150 give 150.
            out = std::max<int32_t>(int32_t(code->deprecated_builtin_code()), int32_t(code->builtin_code()));
            return true;
        }

        // "NAME (code)" for a published operator, its custom name or code otherwise.
        std::string OperatorName(const tfl::OperatorCode* opcode, int32_t code)
        {
            // Custom operators share one code, so only the name can tell them apart in the error
            // message.
            if (code == tfl::BuiltinOperator_CUSTOM && opcode->custom_code() != nullptr)
                return "CUSTOM " + opcode->custom_code()->str();
            // The range test keeps a code unknown to the generated schema away from the name
            // lookup; it is then reported by number alone.
            const char* name = code >= tfl::BuiltinOperator_MIN && code <= tfl::BuiltinOperator_MAX
                                   ? tfl::EnumNameBuiltinOperator(tfl::BuiltinOperator(code))
                                   : "";
            return (name != nullptr && *name != '\0' ? std::string(name) + " " : std::string()) + "(" +
                   std::to_string(code) + ")";
        }

        // False means the operator is unsupported, and type is then left untouched. DEQUANTIZE is
        // absent on purpose of this mapping: LoadGraphBuffer accepts it separately and expands it
        // while loading, so no Operation is made for it. An operator added here also needs its
        // cases in MaxInputs and InferShape.
        bool MapOperator(int32_t code, OpType& type)
        {
            switch (code)
            {
                case tfl::BuiltinOperator_ADD: type = OpType::Add; return true;
                case tfl::BuiltinOperator_AVERAGE_POOL_2D: type = OpType::AveragePool2D; return true;
                case tfl::BuiltinOperator_CONCATENATION: type = OpType::Concatenation; return true;
                case tfl::BuiltinOperator_CONV_2D: type = OpType::Conv2D; return true;
                case tfl::BuiltinOperator_DEPTHWISE_CONV_2D: type = OpType::DepthwiseConv2D; return true;
                case tfl::BuiltinOperator_FULLY_CONNECTED: type = OpType::FullyConnected; return true;
                case tfl::BuiltinOperator_LOGISTIC: type = OpType::Logistic; return true;
                case tfl::BuiltinOperator_MAX_POOL_2D: type = OpType::MaxPool2D; return true;
                case tfl::BuiltinOperator_MUL: type = OpType::Mul; return true;
                case tfl::BuiltinOperator_RELU: type = OpType::Relu; return true;
                case tfl::BuiltinOperator_RELU6: type = OpType::Relu6; return true;
                case tfl::BuiltinOperator_RESHAPE: type = OpType::Reshape; return true;
                case tfl::BuiltinOperator_RESIZE_BILINEAR: type = OpType::ResizeBilinear; return true;
                case tfl::BuiltinOperator_SOFTMAX: type = OpType::Softmax; return true;
                case tfl::BuiltinOperator_TANH: type = OpType::Tanh; return true;
                case tfl::BuiltinOperator_PAD: type = OpType::Pad; return true;
                case tfl::BuiltinOperator_SUB: type = OpType::Sub; return true;
                case tfl::BuiltinOperator_PRELU: type = OpType::Prelu; return true;
                default: return false;
            }
        }

        // The largest number of inputs an operation may list, absent ones (-1) included. Whether
        // the required ones are present is checked by InferShape.
        size_t MaxInputs(OpType type)
        {
            switch (type)
            {
                case OpType::Conv2D:
                case OpType::DepthwiseConv2D:
                case OpType::FullyConnected: return 3; // input, weights, optional bias
                case OpType::Add:
                case OpType::Mul:
                case OpType::Sub:
                case OpType::Prelu:
                case OpType::Pad:
                case OpType::Reshape:
                case OpType::ResizeBilinear: return 2;
                case OpType::Concatenation: return SIZE_MAX;
                case OpType::AveragePool2D:
                case OpType::MaxPool2D:
                case OpType::Logistic:
                case OpType::Relu:
                case OpType::Relu6:
                case OpType::Softmax:
                case OpType::Tanh: return 1;
            }
            // Reached only by a value outside the enumerators. Zero then refuses an operation with
            // any input. Without a default case, a compiler can warn when a new OpType is missing
            // above.
            return 0;
        }

        Activation MapActivation(tfl::ActivationFunctionType a)
        {
            switch (a)
            {
                case tfl::ActivationFunctionType_RELU: return Activation::Relu;
                case tfl::ActivationFunctionType_RELU_N1_TO_1: return Activation::ReluN1To1;
                case tfl::ActivationFunctionType_RELU6: return Activation::Relu6;
                case tfl::ActivationFunctionType_TANH: return Activation::Tanh;
                default: return Activation::None;
            }
        }

        // Copies the file's options as they stand, without checking them; InferShape judges
        // strides, sizes and axes afterwards. out.type must be set first, since it picks the
        // options table. When that table is missing or of another kind, the accessor returns null
        // and the defaults of Operation remain: stride 1, SAME padding, a 1 x 1 filter, axis 0,
        // beta 1.
        void ReadOptions(const tfl::Operator* op, Operation& out)
        {
            switch (out.type)
            {
                case OpType::Conv2D:
                    if (const auto* o = op->builtin_options_as_Conv2DOptions())
                    {
                        // Filter height and width are not among these options: InferShape takes
                        // them from the filter tensor.
                        out.samePadding = o->padding() == tfl::Padding_SAME;
                        out.strideW = o->stride_w();
                        out.strideH = o->stride_h();
                        out.dilationW = o->dilation_w_factor();
                        out.dilationH = o->dilation_h_factor();
                        out.activation = MapActivation(o->fused_activation_function());
                    }
                    break;
                case OpType::DepthwiseConv2D:
                    if (const auto* o = op->builtin_options_as_DepthwiseConv2DOptions())
                    {
                        out.samePadding = o->padding() == tfl::Padding_SAME;
                        out.strideW = o->stride_w();
                        out.strideH = o->stride_h();
                        out.dilationW = o->dilation_w_factor();
                        out.dilationH = o->dilation_h_factor();
                        out.activation = MapActivation(o->fused_activation_function());
                    }
                    break;
                case OpType::AveragePool2D:
                case OpType::MaxPool2D:
                    if (const auto* o = op->builtin_options_as_Pool2DOptions())
                    {
                        // Pooling has no filter tensor, so the window size comes from the options.
                        // Dilation keeps its default of 1, which lets InferShape share one formula
                        // with the convolutions.
                        out.samePadding = o->padding() == tfl::Padding_SAME;
                        out.strideW = o->stride_w();
                        out.strideH = o->stride_h();
                        out.filterW = o->filter_width();
                        out.filterH = o->filter_height();
                        out.activation = MapActivation(o->fused_activation_function());
                    }
                    break;
                case OpType::FullyConnected:
                    if (const auto* o = op->builtin_options_as_FullyConnectedOptions())
                    {
                        out.activation = MapActivation(o->fused_activation_function());
                        out.keepNumDims = o->keep_num_dims();
                    }
                    break;
                case OpType::Softmax:
                    if (const auto* o = op->builtin_options_as_SoftmaxOptions())
                        out.beta = o->beta();
                    break;
                case OpType::Concatenation:
                    if (const auto* o = op->builtin_options_as_ConcatenationOptions())
                    {
                        out.axis = o->axis();
                        out.activation = MapActivation(o->fused_activation_function());
                    }
                    break;
                case OpType::Add:
                    if (const auto* o = op->builtin_options_as_AddOptions())
                        out.activation = MapActivation(o->fused_activation_function());
                    break;
                case OpType::Mul:
                    if (const auto* o = op->builtin_options_as_MulOptions())
                        out.activation = MapActivation(o->fused_activation_function());
                    break;
                case OpType::Sub:
                    if (const auto* o = op->builtin_options_as_SubOptions())
                        out.activation = MapActivation(o->fused_activation_function());
                    break;
                case OpType::ResizeBilinear:
                    if (const auto* o = op->builtin_options_as_ResizeBilinearOptions())
                    {
                        out.alignCorners = o->align_corners();
                        out.halfPixelCenters = o->half_pixel_centers();
                    }
                    break;
                case OpType::Reshape:
                    // The shape may be missing here; InferShape then looks for the target
                    // elsewhere.
                    if (const auto* o = op->builtin_options_as_ReshapeOptions(); o != nullptr && o->new_shape() != nullptr)
                        out.newShape.assign(o->new_shape()->begin(), o->new_shape()->end());
                    break;
                default: break;
            }
        }

        // shape was checked when its tensor was read (count within kMaxTensorElements).
        bool Dequantize(const RawConstant& raw, const std::vector<int32_t>& shape, std::vector<float>& out,
                        std::string& error)
        {
            // raw.data must hold count elements of raw.type. LoadGraphBuffer has compared the byte
            // size with this same shape before it fills a RawConstant, so the loops below do no
            // bounds checks of their own.
            const int64_t count = CheckedCount(shape, kMaxTensorElements);
            if (count < 0)
            {
                error = "constant too large";
                return false;
            }
            out.resize(size_t(count));
            if (raw.type == tfl::TensorType_FLOAT32)
            {
                if (count > 0)
                    std::memcpy(out.data(), raw.data, size_t(count) * 4);
                return true;
            }
            if (raw.type == tfl::TensorType_FLOAT16)
            {
                for (int64_t i = 0; i < count; ++i)
                {
                    // Copied out bytewise because a byte buffer promises no alignment for 16-bit
                    // reads.
                    uint16_t h;
                    std::memcpy(&h, raw.data + i * 2, 2);
                    out[size_t(i)] = HalfToFloat(h);
                }
                return true;
            }
            if (raw.type != tfl::TensorType_INT8 && raw.type != tfl::TensorType_UINT8)
            {
                error = Str("cannot dequantize tensor type ", raw.type);
                return false;
            }
            const auto* q = raw.quantization;
            if (q == nullptr || q->scale() == nullptr || q->scale()->size() == 0)
            {
                error = "quantized constant without a scale";
                return false;
            }
            const auto* scales = q->scale();
            const auto* zeros = q->zero_point();
            // One scale covers the whole tensor; several mean one for each index along the
            // quantized dimension.
            const int64_t channels = int64_t(scales->size());
            // Missing or empty zero points count as 0. Otherwise there must be one for each scale,
            // because the loop below uses the same index c for both.
            if (zeros != nullptr && zeros->size() != 0 && int64_t(zeros->size()) != channels)
            {
                error = "quantization zero points do not match scales";
                return false;
            }
            // Per-axis scales run along the quantized dimension; inner is the
            // extent behind it.
            int64_t inner = 1;
            if (channels > 1)
            {
                const int32_t axis = q->quantized_dimension();
                // With a scale for each index of the axis, c stays below the scale count and no
                // scale goes unused.
                if (axis < 0 || size_t(axis) >= shape.size() || shape[size_t(axis)] != channels)
                {
                    error = "quantization scales do not match the quantized dimension";
                    return false;
                }
                for (size_t d = size_t(axis) + 1; d < shape.size(); ++d)
                    inner *= shape[d];
            }
            for (int64_t i = 0; i < count; ++i)
            {
                // Values are stored with the last dimension running fastest. For shape {2, 3} with
                // two scales on axis 0, inner is 3 and i = 4 gives 4 / 3 = 1, the second scale.
                // With three scales on axis 1, inner is 1 and i = 4 gives 4 % 3 = 1.
                const int64_t c = channels > 1 ? (i / inner) % channels : 0;
                const int64_t zero = zeros != nullptr && zeros->size() != 0 ? zeros->Get(flatbuffers::uoffset_t(c)) : 0;
                // The same byte reads differently by type: 0xF6 is -10 as int8 and 246 as uint8.
                // With a zero point of -2 and a scale of 0.5, the int8 value becomes (-10 + 2) *
                // 0.5 = -4.
                const int32_t v = raw.type == tfl::TensorType_INT8 ? int32_t(int8_t(raw.data[i])) : int32_t(raw.data[i]);
                out[size_t(i)] = float(v - zero) * scales->Get(flatbuffers::uoffset_t(c));
            }
            return true;
        }

        // Returns false so that a check can set its reason and leave in a single statement. text
        // is a separate string, so a caller may build it from error itself, as LoadGraphBuffer
        // does to append the operation's number.
        bool Fail(std::string& error, std::string text)
        {
            error = std::move(text);
            return false;
        }

        // The extra rows (or columns) SAME padding adds, more after than before
        // when the total is odd. All operands come from the file; in 64 bits they
        // cannot overflow (each is below 2^31), and a total that does not fit the
        // 32-bit geometry is refused.
        bool SamePadding(int64_t in, int64_t out, int64_t stride, int64_t effectiveKernel, int32_t& before, int32_t& after)
        {
            // The span the windows cover, less the input they have. It can be negative when the
            // stride skips past the filter: input 6, stride 4 and kernel 1 give 2 outputs and 4 +
            // 1 - 6 = -1, which is raised to 0.
            const int64_t total = std::max<int64_t>((out - 1) * stride + effectiveKernel - in, 0);
            if (total > INT32_MAX)
                return false;
            // Input 4, stride 2 and kernel 3 give 2 outputs and a total of 2 + 3 - 4 = 1, split
            // into 0 before and 1 after. Input 5 gives 3 outputs and a total of 2, split evenly.
            before = int32_t(total / 2);
            after = int32_t(total - total / 2);
            return true;
        }

        // Works out an operation's output shape from its inputs, with the
        // geometry the kernels use. Every kernel relies on these checks.
        bool InferShape(Graph& g, Operation& op, std::vector<int32_t>& out, std::string& error)
        {
            // Null stands for both an input left off the list and one marked -1. Indices must
            // already be known to lie within g.tensors; the caller checks that.
            auto in = [&](size_t i) -> const Tensor* {
                return i < op.inputs.size() && op.inputs[i] >= 0 ? &g.tensors[size_t(op.inputs[i])] : nullptr;
            };
            const Tensor* a = in(0);
            if (a == nullptr)
                return Fail(error, "operation without input");
            // Besides the shape, some cases write into op what the kernels need: filter size and
            // padding for the spatial operations, a non-negative axis for concatenation.
            switch (op.type)
            {
                case OpType::Conv2D:
                case OpType::DepthwiseConv2D:
                case OpType::AveragePool2D:
                case OpType::MaxPool2D:
                {
                    if (a->shape.size() != 4)
                        return Fail(error, "spatial operation needs a 4-D input");
                    const bool pool = op.type == OpType::AveragePool2D || op.type == OpType::MaxPool2D;
                    // Pooling keeps the input's channels; the convolutions replace this count with
                    // their filter's.
                    int32_t outChannels = a->shape[3];
                    if (!pool)
                    {
                        const Tensor* f = in(1);
                        if (f == nullptr || !f->constant || f->shape.size() != 4)
                            return Fail(error, "convolution needs a constant 4-D filter");
                        // The filter tensor decides the size, overriding the defaults ReadOptions
                        // left in place.
                        op.filterH = f->shape[1];
                        op.filterW = f->shape[2];
                        if (op.type == OpType::Conv2D)
                        {
                            // A Conv2D filter is laid out as {output channels, height, width,
                            // input channels}.
                            if (f->shape[3] != a->shape[3])
                                return Fail(error, "convolution filter depth does not match its input");
                            outChannels = f->shape[0];
                        }
                        else
                        {
                            outChannels = f->shape[3];
                            // A depthwise filter is {1, height, width, output channels}, and each
                            // input channel yields the same number of outputs: 8 channels accept
                            // 16 but not 12. The zero test has to come before the remainder, which
                            // would divide by zero.
                            if (f->shape[0] != 1 || a->shape[3] == 0 || outChannels % a->shape[3] != 0)
                                return Fail(error, "depthwise filter does not match its input");
                        }
                        const Tensor* bias = in(2);
                        // Only the number of values matters, so a bias of shape {16} or {1, 1, 1,
                        // 16} serves 16 output channels equally. An absent bias is allowed.
                        if (bias != nullptr && (!bias->constant || bias->Count() != outChannels))
                            return Fail(error, "convolution bias does not match its filter");
                    }
                    // Strides divide below, so zero must be stopped here.
                    if (op.strideW < 1 || op.strideH < 1 || op.dilationW < 1 || op.dilationH < 1 || op.filterW < 1 ||
                        op.filterH < 1)
                        return Fail(error, "invalid stride, dilation or filter size");
                    // Strides, dilations and filter sizes are file fields up to
                    // 2^31 - 1: the geometry is worked out in 64 bits.
                    const int64_t effH = int64_t(op.filterH - 1) * op.dilationH + 1;
                    // A filter of 3 with dilation 2 reaches over (3 - 1) * 2 + 1 = 5 input
                    // positions.
                    const int64_t effW = int64_t(op.filterW - 1) * op.dilationW + 1;
                    if (!FitsDimension(effH) || !FitsDimension(effW))
                        return Fail(error, "filter extent too large");
                    const int64_t H = a->shape[1], W = a->shape[2];
                    int64_t outH, outW;
                    if (op.samePadding)
                    {
                        // SAME padding rounds the division up: 5 rows at stride 2 give (5 + 1) / 2
                        // = 3. The padding is then worked out to fit that size.
                        outH = (H + op.strideH - 1) / op.strideH;
                        outW = (W + op.strideW - 1) / op.strideW;
                        if (!SamePadding(H, outH, op.strideH, effH, op.padTop, op.padBottom) ||
                            !SamePadding(W, outW, op.strideW, effW, op.padLeft, op.padRight))
                            return Fail(error, "padding too large");
                    }
                    else
                    {
                        // Without padding only windows that fit whole count: 5 rows with an extent
                        // of 3 at stride 2 give 2 / 2 + 1 = 2. An input smaller than the filter
                        // gives 0, refused just below. The padding fields keep their default of 0.
                        outH = H >= effH ? (H - effH) / op.strideH + 1 : 0;
                        outW = W >= effW ? (W - effW) / op.strideW + 1 : 0;
                    }
                    if (outH < 1 || outW < 1)
                        return Fail(error, "spatial operation has an empty output");
                    out = {a->shape[0], int32_t(outH), int32_t(outW), outChannels};
                    return true;
                }
                case OpType::FullyConnected:
                {
                    const Tensor* w = in(1);
                    // Weights are {units, depth}. A depth of at least 1 is required before it is
                    // used as a divisor.
                    if (w == nullptr || !w->constant || w->shape.size() != 2 || w->shape[1] < 1)
                        return Fail(error, "fully connected layer needs constant 2-D weights");
                    const int32_t units = w->shape[0], depth = w->shape[1];
                    if (a->Count() % depth != 0)
                        return Fail(error, "fully connected input does not divide into its weights");
                    const Tensor* bias = in(2);
                    if (bias != nullptr && (!bias->constant || bias->Count() != units))
                        return Fail(error, "fully connected bias does not match its weights");
                    // The kernels write (count / depth) rows of units values.
                    // Keeping the input's dimensions holds exactly that only when
                    // the last of them is the weight depth.
                    if (op.keepNumDims)
                    {
                        if (a->shape.empty() || a->shape.back() != depth)
                            return Fail(error, "fully connected layer keeps its input's dimensions, but its input's "
                                               "last dimension is not the weight depth");
                        // An input of {2, 5, 8} with depth 8 and 3 units becomes {2, 5, 3} here;
                        // without keepNumDims the same input becomes {10, 3}.
                        out = a->shape;
                        out.back() = units;
                    }
                    else
                        out = {int32_t(a->Count() / depth), units};
                    return true;
                }
                case OpType::Add:
                case OpType::Mul:
                case OpType::Sub:
                case OpType::Prelu:
                {
                    const Tensor* b = in(1);
                    if (b == nullptr)
                        return Fail(error, "binary operation needs two inputs");
                    const size_t rank = std::max(a->shape.size(), b->shape.size());
                    if (rank > 6)
                        return Fail(error, "binary operation of more than 6 dimensions");
                    out.assign(rank, 1);
                    for (size_t i = 0; i < rank; ++i)
                    {
                        // Shapes are aligned at their last dimension, and the shorter one is read
                        // as if it began with ones. With {2, 3, 4} and {3, 1}, the second counts
                        // as {1, 3, 1} and the result is {2, 3, 4}.
                        const int32_t da = i < rank - a->shape.size() ? 1 : a->shape[i - (rank - a->shape.size())];
                        const int32_t db = i < rank - b->shape.size() ? 1 : b->shape[i - (rank - b->shape.size())];
                        if (da != db && da != 1 && db != 1)
                            return Fail(error, "binary operation shapes do not broadcast");
                        // The sizes are equal or one of them is 1 by now, so the one that is not 1
                        // wins. A size of 0 against 1 stays 0.
                        out[i] = da == 1 ? db : da;
                    }
                    // The slope may be stretched to the input but never the other way round. The
                    // comparison includes rank, so an input of {4} with a slope of {1, 4} is
                    // refused too.
                    if (op.type == OpType::Prelu && out != a->shape)
                        return Fail(error, "prelu slope is larger than its input");
                    return true;
                }
                case OpType::Concatenation:
                {
                    const int32_t rank = int32_t(a->shape.size());
                    // A negative axis counts from the end: -1 with rank 4 is axis 3. A scalar
                    // input has no valid axis and is refused by the range test.
                    int32_t axis = op.axis < 0 ? op.axis + rank : op.axis;
                    if (axis < 0 || axis >= rank)
                        return Fail(error, "concatenation axis out of range");
                    // Stored back so that users of the operation find a non-negative axis.
                    op.axis = axis;
                    // Many inputs can sum past 32 bits: the total is counted in 64.
                    int64_t total = 0;
                    for (size_t i = 0; i < op.inputs.size(); ++i)
                    {
                        const Tensor* t = in(i);
                        if (t == nullptr || int32_t(t->shape.size()) != rank)
                            return Fail(error, "concatenation inputs differ in rank");
                        for (int32_t d = 0; d < rank; ++d)
                            if (d != axis && t->shape[size_t(d)] != a->shape[size_t(d)])
                                return Fail(error, "concatenation inputs differ outside the axis");
                        // Testing after each input keeps the sum just above 2^31 at worst, however
                        // many inputs there are.
                        total += t->shape[size_t(axis)];
                        if (!FitsDimension(total))
                            return Fail(error, "concatenation too large");
                    }
                    out = a->shape;
                    out[size_t(axis)] = int32_t(total);
                    return true;
                }
                case OpType::Reshape:
                {
                    std::vector<int32_t> target = op.newShape;
                    const Tensor* s = in(1);
                    // A shape is 32-bit integers, so only ever a constant here.
                    if (s != nullptr && !s->constant)
                        return Fail(error, "reshape to a computed shape");
                    // The target is sought in three places: the constant second input, then the
                    // shape in the options, then the output's declared shape. If all are empty the
                    // target is a scalar, which suits only an input of one value.
                    if (s != nullptr && s->constant && !s->ints.empty())
                        target = s->ints;
                    else if (target.empty() && !op.outputs.empty())
                        target = g.tensors[size_t(op.outputs[0])].shape;
                    if (target.size() > kMaxRank)
                        return Fail(error, "reshape to too many dimensions");
                    int64_t known = 1;
                    int32_t unknown = -1;
                    for (size_t i = 0; i < target.size(); ++i)
                    {
                        // The first -1 is the free dimension. A second one falls through to the
                        // next branch and is refused, since two unknowns could not be settled.
                        if (target[i] == -1 && unknown < 0)
                            unknown = int32_t(i);
                        else if (target[i] < 0)
                            return Fail(error, "invalid reshape dimension");
                        else if (!CheckedMultiply(known, target[i], known) || known > kMaxTensorElements)
                            return Fail(error, "reshape changes the number of values");
                    }
                    if (unknown >= 0)
                    {
                        // A known product of 0 would fit any free dimension, and would also divide
                        // by zero.
                        if (known == 0 || a->Count() % known != 0)
                            return Fail(error, "reshape cannot infer its free dimension");
                        // With 12 values and a target of {3, -1}, known is 3 and the free
                        // dimension becomes 4. known is then brought up to 12, so the comparison
                        // below holds for both kinds of target.
                        target[size_t(unknown)] = int32_t(a->Count() / known);
                        known *= target[size_t(unknown)];
                    }
                    if (known != a->Count())
                        return Fail(error, "reshape changes the number of values");
                    out = target;
                    return true;
                }
                case OpType::Pad:
                {
                    const Tensor* p = in(1);
                    // The paddings are read as a flat list of pairs, before and after for each
                    // dimension, so the list must be twice as long as the rank.
                    if (p == nullptr || !p->constant || p->ints.size() != a->shape.size() * 2 || a->shape.size() > 4)
                        return Fail(error, "pad needs constant paddings of its input's rank (up to 4)");
                    out = a->shape;
                    for (size_t d = 0; d < out.size(); ++d)
                    {
                        // For an input of {1, 4, 4, 3}, paddings of 0, 0, 1, 1, 1, 1, 0, 0 give
                        // {1, 6, 6, 3}.
                        const int32_t before = p->ints[d * 2], after = p->ints[d * 2 + 1];
                        if (before < 0 || after < 0 || before > 1 << 16 || after > 1 << 16)
                            return Fail(error, "invalid padding");
                        out[d] += before + after;
                    }
                    return true;
                }
                case OpType::ResizeBilinear:
                {
                    // The size holds the new height, then the new width. Their caps alone do not
                    // bound the output: 2^15 by 2^15 is 2^30 elements, which LoadGraphBuffer
                    // refuses when it counts the result.
                    const Tensor* size = in(1);
                    if (a->shape.size() != 4 || size == nullptr || !size->constant || size->ints.size() != 2 ||
                        size->ints[0] < 1 || size->ints[1] < 1 || size->ints[0] > 1 << 15 || size->ints[1] > 1 << 15)
                        return Fail(error, "bilinear resize needs a 4-D input and a constant size");
                    // Every output value interpolates between input pixels.
                    if (a->shape[1] < 1 || a->shape[2] < 1)
                        return Fail(error, "bilinear resize of an empty input");
                    out = {a->shape[0], size->ints[0], size->ints[1], a->shape[3]};
                    return true;
                }
                case OpType::Softmax:
                    // The last dimension is the one tested because it has to hold at least one
                    // value to normalise.
                    if (a->shape.empty() || a->shape.back() < 1)
                        return Fail(error, "softmax of an empty tensor");
                    out = a->shape;
                    return true;
                case OpType::Logistic:
                case OpType::Relu:
                case OpType::Relu6:
                case OpType::Tanh:
                    out = a->shape;
                    return true;
            }
            // Reached only by a type outside the enumerators, as the cases above all return.
            return Fail(error, "unknown operation");
        }
    }

    bool LoadGraphFile(const std::string& path, const unsigned char* key, int32_t keyLength, int64_t memoryLimit,
                       Graph& graph, std::string& error)
    {
        // If opening fails, graph still holds what the caller passed in; it is LoadGraphBuffer
        // that resets it.
        std::ifstream file(path, std::ios::binary);
        if (!file.is_open())
            return Fail(error, "cannot open the model file");
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (file.bad())
            return Fail(error, "cannot read the model file");
        return LoadGraphBuffer(std::move(bytes), key, keyLength, memoryLimit, graph, error);
    }

    bool LoadGraphBuffer(std::vector<uint8_t> bytes, const unsigned char* key, int32_t keyLength, int64_t memoryLimit,
                         Graph& graph, std::string& error)
    {
        // Clears what an earlier load left. From here on a failure can leave the graph partly
        // filled, so a caller must not use it after false.
        graph = Graph();
        // A file that is already a plain network opens as it is; otherwise it is
        // the network XOR-ed with the (repeating) key.
        if (!Verify(bytes))
        {
            // A key is needed only for bytes that are not a plain network, so callers with plain
            // files may pass null and 0.
            if (key == nullptr || keyLength <= 0)
                return Fail(error, "not a valid network file (truncated or corrupt)");
            // Decodes in place, which is why bytes is taken by value. With a key of 3 bytes, byte
            // 7 uses key[1].
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] ^= key[i % size_t(keyLength)];
            if (!Verify(bytes))
                return Fail(error, "not a valid network file after decoding (wrong key, truncated or corrupt)");
        }

        // The model and all that is read through it point into bytes, so the vector must not be
        // changed or resized from here on. Only the first subgraph is loaded.
        const tfl::Model* model = tfl::GetModel(bytes.data());
        if (model->subgraphs() == nullptr || model->subgraphs()->size() == 0)
            return Fail(error, "the network has no graph");
        const tfl::SubGraph* sub = model->subgraphs()->Get(0);
        const auto* tensors = sub->tensors();
        const auto* buffers = model->buffers();
        const size_t tensorCount = tensors != nullptr ? tensors->size() : 0;
        if (tensorCount == 0)
            return Fail(error, "the network has no tensors");

        // Operators first: a network that needs one the plug-in lacks is refused
        // by naming it, before its tensors (a sparse constant, say) could be
        // blamed instead.
        const auto* codes = model->operator_codes();
        const size_t opCount = sub->operators() != nullptr ? sub->operators()->size() : 0;
        std::string unsupported;
        for (size_t i = 0; i < opCount; ++i)
        {
            const tfl::Operator* fileOp = sub->operators()->Get(flatbuffers::uoffset_t(i));
            int32_t code = -1;
            // The second pass over the operations uses codes and opcode_index without checks of
            // its own and depends on this one.
            if (fileOp == nullptr || codes == nullptr || fileOp->opcode_index() >= codes->size() ||
                !ReadOperatorCode(codes->Get(fileOp->opcode_index()), code))
                return Fail(error, Str("operation with an invalid operator code: ", int64_t(i)));
            OpType type;
            // type is only a place for MapOperator to write; the result that counts here is
            // whether the code is known. The loop goes on after an unsupported operator, so that
            // the message can name several at once.
            if (code == tfl::BuiltinOperator_DEQUANTIZE || MapOperator(code, type))
                continue;
            const std::string name = OperatorName(codes->Get(fileOp->opcode_index()), code);
            if (unsupported.find(name) == std::string::npos)
                unsupported += (unsupported.empty() ? "" : ", ") + name;
        }
        if (!unsupported.empty())
            return Fail(error, "unsupported operator " + unsupported);

        MemoryBudget budget(memoryLimit);
        // raw and fileTensors run parallel to graph.tensors and share its indices. All three get
        // their full size here, so references into them stay valid throughout the loading.
        std::vector<RawConstant> raw(tensorCount);
        std::vector<const tfl::Tensor*> fileTensors(tensorCount);
        graph.tensors.resize(tensorCount);
        for (size_t i = 0; i < tensorCount; ++i)
        {
            const tfl::Tensor* t = tensors->Get(flatbuffers::uoffset_t(i));
            if (t == nullptr)
                return Fail(error, Str("missing tensor ", int64_t(i)));
            fileTensors[i] = t;
            Tensor& out = graph.tensors[i];
            if (t->name() != nullptr)
                out.name = t->name()->str();
            if (t->sparsity() != nullptr)
                return Fail(error, "sparse tensors are not supported: tensor " + std::to_string(i) + " (" + out.name + ")");
            // A tensor without a shape is a scalar of one value.
            int64_t count = 1;
            if (t->shape() != nullptr)
            {
                if (t->shape()->size() > kMaxRank)
                    return Fail(error, Str("tensor of too many dimensions: ", int64_t(i)));
                out.shape.assign(t->shape()->begin(), t->shape()->end());
                // Tested ahead of CheckedCount, whose -1 could not tell a negative dimension from
                // a tensor that is too large.
                for (int32_t d : out.shape)
                    if (d < 0)
                        return Fail(error, Str("tensor with a negative dimension: ", int64_t(i)));
                count = CheckedCount(out.shape, kMaxTensorElements);
                if (count < 0)
                    return Fail(error, Str("tensor too large: ", int64_t(i)));
            }
            // Buffer 0 is the format's empty buffer: the tensor has no stored values and must be
            // the input or be computed.
            const uint32_t bufferIndex = t->buffer();
            if (bufferIndex == 0)
                continue;
            if (buffers == nullptr || bufferIndex >= buffers->size() || buffers->Get(bufferIndex) == nullptr)
                return Fail(error, Str("tensor refers to a missing buffer: ", int64_t(i)));
            const tfl::Buffer* buffer = buffers->Get(bufferIndex);
            if (buffer->offset() > 1 || buffer->size() > 0)
                return Fail(error, "buffers stored outside the network file are not supported");
            // An empty buffer also leaves the tensor non-constant. A constant therefore has at
            // least one value, so empty values or ints later mean a type that was not expanded.
            if (buffer->data() == nullptr || buffer->data()->size() == 0)
                continue;
            const size_t elementSize = TypeSize(t->type());
            // An exact match is required, and it is what keeps the copies here and in Dequantize
            // within the buffer. {2, 3} of float16 must come with exactly 12 bytes.
            if (elementSize == 0 || uint64_t(buffer->data()->size()) != uint64_t(count) * elementSize)
                return Fail(error, Str("constant data does not match its tensor's shape: ", int64_t(i)));
            out.constant = true;
            raw[i] = {t->type(), buffer->data()->data(), buffer->data()->size(), t->quantization()};
            // Only types expanded right now are charged. Reduced-precision constants cost nothing
            // until a DEQUANTIZE operation turns them into floats, and are charged there at 4
            // bytes a value.
            if ((t->type() == tfl::TensorType_FLOAT32 || t->type() == tfl::TensorType_INT32) && !budget.Take(count, 4))
                return Fail(error, "the network's tensors would take more memory than allowed");
            // Floats go to values and 32-bit integers to ints. Constants of other types keep both
            // empty, yet remain reachable through raw.
            if (t->type() == tfl::TensorType_FLOAT32)
            {
                if (!Dequantize(raw[i], out.shape, out.values, error))
                    return false;
            }
            else if (t->type() == tfl::TensorType_INT32)
            {
                out.ints.resize(size_t(count));
                if (count > 0)
                    std::memcpy(out.ints.data(), raw[i].data, size_t(count) * 4);
            }
        }

        // Accepts -1 because an operation may leave out an optional input. Outputs are held to a
        // stricter test.
        auto validIndex = [&](int32_t index) { return index >= -1 && index < int32_t(tensorCount); };

        if (sub->inputs() == nullptr || sub->inputs()->size() != 1)
            return Fail(error, "the network must have exactly one input");
        graph.input = sub->inputs()->Get(0);
        // The range test comes first, as the others index with the value.
        if (graph.input < 0 || graph.input >= int32_t(tensorCount) || graph.tensors[size_t(graph.input)].constant ||
            fileTensors[size_t(graph.input)]->type() != tfl::TensorType_FLOAT32)
            return Fail(error, "the network input must be a float tensor");
        if (sub->outputs() == nullptr || sub->outputs()->size() == 0)
            return Fail(error, "the network has no output");

        // Marks the tensors that hold computed values at this point of the file's order; constants
        // are tracked by their own flag. Operations are not sorted, so a file that lists a reader
        // before its writer is refused.
        std::vector<bool> produced(tensorCount, false);
        produced[size_t(graph.input)] = true;
        for (size_t i = 0; i < opCount; ++i)
        {
            const tfl::Operator* fileOp = sub->operators()->Get(flatbuffers::uoffset_t(i));
            int32_t code = -1;
            ReadOperatorCode(codes->Get(fileOp->opcode_index()), code); // checked above
            Operation op;
            if (fileOp->inputs() != nullptr)
                op.inputs.assign(fileOp->inputs()->begin(), fileOp->inputs()->end());
            if (fileOp->outputs() != nullptr)
                op.outputs.assign(fileOp->outputs()->begin(), fileOp->outputs()->end());
            for (int32_t index : op.inputs)
                if (!validIndex(index))
                    return Fail(error, Str("operation refers to a missing tensor: ", int64_t(i)));
            if (op.outputs.size() != 1 || op.outputs[0] < 0 || op.outputs[0] >= int32_t(tensorCount))
                return Fail(error, Str("operation must have exactly one output: ", int64_t(i)));
            Tensor& output = graph.tensors[size_t(op.outputs[0])];
            // Each tensor gets its values once. This protects constants, the network input and
            // earlier results, and means that a shape already used by one operation is not changed
            // by a later one.
            if (output.constant || produced[size_t(op.outputs[0])])
                return Fail(error, Str("operation writes a tensor that already has values: ", int64_t(i)));

            if (code == tfl::BuiltinOperator_DEQUANTIZE)
            {
                // Weights stored in reduced precision: expanded once, here.
                // Only values stored in the file: the result of an earlier
                // dequantize has no stored form to expand.
                if (op.inputs.empty() || op.inputs[0] < 0 || !graph.tensors[size_t(op.inputs[0])].constant ||
                    raw[size_t(op.inputs[0])].data == nullptr)
                    return Fail(error, "only constant tensors can be dequantized");
                const Tensor& source = graph.tensors[size_t(op.inputs[0])];
                if (output.Count() != source.Count())
                    return Fail(error, "dequantize changes the number of values");
                if (!budget.Take(source.Count(), 4))
                    return Fail(error, "the network's tensors would take more memory than allowed");
                if (!Dequantize(raw[size_t(op.inputs[0])], source.shape, output.values, error))
                    return false;
                // The output becomes a constant like those stored as floats, so later operations
                // can use it as a filter, weights or bias. No operation is added to the graph, and
                // the constant flag also stops a second write to this tensor.
                output.shape = source.shape;
                output.constant = true;
                continue;
            }
            MapOperator(code, op.type); // every code was checked above
            // Comes after MapOperator, as ReadOptions chooses the table by op.type.
            ReadOptions(fileOp, op);
            // An input the operation does not take would be read by nothing,
            // yet count as read when the runner plans where values live.
            if (op.inputs.size() > MaxInputs(op.type))
                return Fail(error, Str("operation has more inputs than it takes: ", int64_t(i)));
            // Non-constant inputs must be float values computed earlier; this also
            // rejects cycles and reads of tensors nothing writes.
            for (size_t k = 0; k < op.inputs.size(); ++k)
            {
                const int32_t index = op.inputs[k];
                if (index < 0)
                    continue;
                const Tensor& t = graph.tensors[size_t(index)];
                if (t.constant)
                {
                    // The second input of these three holds a shape, paddings or a size and must
                    // be integers; other constant inputs must be float.
                    const bool auxiliary = (op.type == OpType::Reshape || op.type == OpType::Pad ||
                                            op.type == OpType::ResizeBilinear) && k == 1;
                    // An int8 filter of 100 values that no DEQUANTIZE has expanded has an empty
                    // values vector, and 0 against 100 refuses it here.
                    if (!auxiliary && t.values.size() != size_t(t.Count()))
                        return Fail(error, Str("operation reads a constant that is not float: ", int64_t(i)));
                    if (auxiliary && t.ints.size() != size_t(t.Count()))
                        return Fail(error, Str("operation reads a shape that is not 32-bit integers: ", int64_t(i)));
                }
                else if (!produced[size_t(index)] || fileTensors[size_t(index)]->type() != tfl::TensorType_FLOAT32)
                    return Fail(error, Str("operation reads a tensor before it is computed: ", int64_t(i)));
            }
            // The input checks above have to run first: InferShape reads the shapes and integers
            // of these tensors and takes them as valid.
            std::vector<int32_t> shape;
            if (!InferShape(graph, op, shape, error))
                return Fail(error, error + " (operation " + std::to_string(i) + ")");
            // InferShape makes sure of single dimensions, not of their product, so the total is
            // bounded here before it is charged.
            const int64_t count = CheckedCount(shape, kMaxTensorElements);
            if (count < 0 || shape.size() > kMaxRank)
                return Fail(error, Str("operation output too large: ", int64_t(i)));
            // An empty declared shape is taken as not declared. Otherwise only the counts must
            // agree: {1, 10} declared against {10} inferred passes, and the inferred shape is the
            // one kept.
            if (!output.shape.empty() && output.Count() != count)
                return Fail(error, Str("declared output shape does not match the operation: ", int64_t(i)));
            if (fileTensors[size_t(op.outputs[0])]->type() != tfl::TensorType_FLOAT32)
                return Fail(error, Str("operation output is not float: ", int64_t(i)));
            if (!budget.Take(count, 4))
                return Fail(error, "the network's tensors would take more memory than allowed");
            // Set only after all checks, because output.shape holds the declared shape until then,
            // and InferShape may have read it as a reshape target.
            output.shape = shape;
            // Must come before the move below, which empties op.outputs.
            produced[size_t(op.outputs[0])] = true;
            graph.operations.push_back(std::move(op));
        }

        for (int32_t index : *sub->outputs())
        {
            // An output may also be the network input itself or a float constant. A constant
            // without float values is refused, since there would be nothing to return.
            if (index < 0 || index >= int32_t(tensorCount) ||
                (!produced[size_t(index)] && !graph.tensors[size_t(index)].constant) ||
                (graph.tensors[size_t(index)].constant && graph.tensors[size_t(index)].values.empty()))
                return Fail(error, "a network output is never computed");
            graph.outputs.push_back(index);
            // A tensor listed twice is counted twice. Checking the sum at each step keeps it far
            // from overflowing, as a single tensor adds at most 2^24.
            graph.outputCount += graph.tensors[size_t(index)].Count();
            if (graph.outputCount > kMaxTensorElements)
                return Fail(error, "network outputs too large");
        }
        // Several outputs are gathered into one buffer of their own.
        if (graph.outputs.size() > 1 && !budget.Take(graph.outputCount, 4))
            return Fail(error, "the network's tensors would take more memory than allowed");
        return true;
    }
}
