// The binary kinds' queue choice and callback policy.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingTransferKinds.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptingTransferKindsTestsFile
{

// A kind that takes values out of an instance asks for the before-serialize callback, one that
// puts values in asks for the after-deserialize callback, and type tree generation asks for
// neither. The policy is a question put to the transfer object and nothing is transferred here, so
// an empty tree and a null buffer are enough for the safe reader.
TEST(ScriptingTransferKinds, CallbackPolicyPerKindAndFlag)
{
    StreamedBinaryRead read;
    read.Init(0);
    EXPECT_FALSE(ScriptingTransferKind<StreamedBinaryRead>::InvokesBeforeSerialize(read));
    EXPECT_TRUE(ScriptingTransferKind<StreamedBinaryRead>::InvokesAfterDeserialize(read));
    read.Init(kTransferDontInvokeScriptCallbacks);
    EXPECT_FALSE(ScriptingTransferKind<StreamedBinaryRead>::InvokesAfterDeserialize(read));

    TypeTree stored;
    SafeBinaryRead safe(stored, nullptr, 0, 0);
    EXPECT_FALSE(ScriptingTransferKind<SafeBinaryRead>::InvokesBeforeSerialize(safe));
    EXPECT_TRUE(ScriptingTransferKind<SafeBinaryRead>::InvokesAfterDeserialize(safe));
    SafeBinaryRead quietSafe(stored, nullptr, 0, kTransferDontInvokeScriptCallbacks);
    EXPECT_FALSE(ScriptingTransferKind<SafeBinaryRead>::InvokesAfterDeserialize(quietSafe));

    StreamedBinaryWrite write(0);
    EXPECT_TRUE(ScriptingTransferKind<StreamedBinaryWrite>::InvokesBeforeSerialize(write));
    EXPECT_FALSE(ScriptingTransferKind<StreamedBinaryWrite>::InvokesAfterDeserialize(write));
    StreamedBinaryWrite quietWrite(kTransferDontInvokeScriptCallbacks);
    EXPECT_FALSE(ScriptingTransferKind<StreamedBinaryWrite>::InvokesBeforeSerialize(quietWrite));

    TypeTree tree;
    GenerateTypeTreeTransfer generate(tree, 0);
    EXPECT_FALSE(ScriptingTransferKind<GenerateTypeTreeTransfer>::InvokesBeforeSerialize(generate));
    EXPECT_FALSE(ScriptingTransferKind<GenerateTypeTreeTransfer>::InvokesAfterDeserialize(generate));

    // Visiting references without writing back takes from the instance and leaves it unchanged, so
    // it has the same policy as a write.
    RemapPPtrTransfer visit(0, false);
    EXPECT_TRUE(ScriptingTransferKind<RemapPPtrTransfer>::InvokesBeforeSerialize(visit));
    EXPECT_FALSE(ScriptingTransferKind<RemapPPtrTransfer>::InvokesAfterDeserialize(visit));
    // The flag silences before-serialize here, but after-deserialize still runs on a write-back,
    // unlike in the two readers above, which the same flag makes quiet.
    RemapPPtrTransfer writeBack(kTransferDontInvokeScriptCallbacks, true);
    EXPECT_FALSE(ScriptingTransferKind<RemapPPtrTransfer>::InvokesBeforeSerialize(writeBack));
    EXPECT_TRUE(ScriptingTransferKind<RemapPPtrTransfer>::InvokesAfterDeserialize(writeBack));
}

TEST(ScriptingTransferKinds, RemappingRunsTheReferencesOnlyQueueOutsideSerializedFiles)
{
    // The second part of the signature is the references-only choice. Without the serialized-file
    // flag it is true, with the flag it is false and the full queue runs.
    RemapPPtrTransfer memory(0, true);
    EXPECT_TRUE(ScriptingTransferKind<RemapPPtrTransfer>::Signature(memory) == TransferRequestSignature(kTransferTypeRemapPPtr, true));
    RemapPPtrTransfer file(kTransferSerializedFile, true);
    EXPECT_TRUE(ScriptingTransferKind<RemapPPtrTransfer>::Signature(file) == TransferRequestSignature(kTransferTypeRemapPPtr, false));
    // The flag matters to remapping alone: a streamed write carrying it still has a plain
    // signature.
    StreamedBinaryWrite write(kTransferSerializedFile);
    EXPECT_TRUE(ScriptingTransferKind<StreamedBinaryWrite>::Signature(write) == TransferRequestSignature(kTransferTypeStreamedBinaryWrite, false));
}
} // namespace ScriptingTransferKindsTestsFile
