#pragma once
// Decides, for one script class and one transfer kind, which fields take part
// in serialization and which command serves each, and writes the result as a
// flat queue: the class's before-serialize callback, the fields of its base
// classes (most distant first), its own fields in declaration order, its
// after-serialize callback. A nested object's own queue is inlined behind the
// command that holds it.
//
// Field rules: static, read-only and not-serialized fields, dictionaries,
// delegates and events, names containing '.', and fields typed by their own
// declaring class (unless an engine object or a managed reference) never
// take part; otherwise public fields, fields marked SerializeField or
// SerializeReference, and every field of a class marked
// SerializePrivateVariables do. Nesting stops at depth 8: deeper class, array
// and list fields are dropped and one warning per class build names the
// field and the chain of fields that led to it.
//
// Nothing here fails: a field no command can serve is skipped. The builder
// calls the script runtime (it allocates an instance to find a callback's
// implementation), so it runs on a thread attached to the runtime; it keeps
// no state between calls and may run on several threads at once.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCommand.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationScriptingClasses.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferFunctionScriptingTraits.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

class AllowNameConversions;

// The deepest nesting level whose class, array and list fields are kept is
// one less than this.
inline constexpr int kSerializationDepthLimit = 8;

struct BuildSerializationCommandQueueArgs
{
    ScriptingClassPtr klass = nullptr;      // walked now (a base class in the base-class pass)
    ScriptingClassPtr rootClass = nullptr;  // where the walk started
    const SerializationScriptingClasses* coreClasses = nullptr;
    int depth = 0;
    TransferRequestSignature signature;
    const TransferFunctionScriptingTraits* traits = nullptr;
};

class SerializationCommandQueueBuilder
{
public:
    explicit SerializationCommandQueueBuilder(bool depthLimitAlreadyReported = false)
        : depthLimitReported(depthLimitAlreadyReported) {}

    // Appends every command of another queue, in order.
    void Add(const dynamic_array<SerializationCommand>& other)
    {
        for (const SerializationCommand& command : other)
            commands.push_back(command);
    }

    dynamic_array<SerializationCommand> commands{kMemSerializationCache};
    // Set once the depth-limit warning was logged; nested builders start
    // with their parent's value and give theirs back by OR.
    bool depthLimitReported;
};

// One candidate field while building.
struct TransferField_Info
{
    ScriptingFieldPtr field = nullptr;
    ScriptingClassPtr fieldClass = nullptr;
    ScriptingTypePtr type = nullptr;
    int typeCode = 0;
    int attributes = 0;
    const char* name = nullptr;
    TransferRequestSignature signature;
    TransferMetaFlags metaFlags = 0;
    int depth = 0;
    const SerializationScriptingClasses* coreClasses = nullptr;
    // The field holding the nested object or collection this field belongs
    // to; null at the top and in the base-class pass.
    const TransferField_Info* parent = nullptr;
};

// Appends the queue of args.klass. Outside callers pass baseClassPass false
// and no enclosing field.
void BuildSerializationCommandQueueFor(const BuildSerializationCommandQueueArgs& args, SerializationCommandQueueBuilder& builder,
                                       AllowNameConversions*& allowNameConversions, bool baseClassPass,
                                       const TransferField_Info* enclosing);

// Appends the whole queue of a class for one transfer signature: the walk
// from the class itself with the core classes, the form the cache and a
// transfer without a cached queue both build.
void BuildRootSerializationCommandQueue(ScriptingClassPtr klass, const TransferRequestSignature& signature,
                                        const TransferFunctionScriptingTraits& traits, SerializationCommandQueueBuilder& builder,
                                        AllowNameConversions*& allowNameConversions);

// The steps of the walk, exposed for the tests.
void EmitSerializationCommandsForField(const BuildSerializationCommandQueueArgs& args, TransferField_Info& info,
                                       SerializationCommandQueueBuilder& builder, AllowNameConversions*& allowNameConversions);
bool InitializeTransferFieldFromScriptingField(TransferField_Info& info, const TransferField_Info* enclosing, ScriptingFieldPtr field,
                                               ScriptingClassPtr klass, const BuildSerializationCommandQueueArgs& args,
                                               SerializationCommandQueueBuilder& builder);
bool IsFieldSerializedInEditor(ScriptingFieldPtr field, ScriptingTypePtr type, ScriptingClassPtr fieldClass, int typeCode, int attributes,
                               const char* name, const SerializationScriptingClasses& coreClasses, bool& definitive);
bool ShouldTraverseUpToParentClass(ScriptingClassPtr parent, const SerializationScriptingClasses& coreClasses);
const TransferFunctionScriptingTraits::CommandGroup* SerializationCommandGroupFor(const TransferFunctionScriptingTraits& traits,
                                                                                  ScriptingClassPtr klass, ScriptingFieldPtr field,
                                                                                  const SerializationScriptingClasses& coreClasses);

enum ETransferTypeAsNestedObjectConstraints
{
    kNestedByValue = 0,
    kNestedAsManagedReference = 1,
};
bool CanTransferTypeAsNestedObject(ScriptingClassPtr klass, ETransferTypeAsNestedObjectConstraints constraint);

// "Namespace::Class.field", or "Class.field" without a namespace.
core::string GetFullFieldName(const TransferField_Info& info);
// "Unsupported enum type '%s' used for field '%s' in class '%s'".
core::string ErrorMessageForUnsupportedEnumField(ScriptingFieldPtr field, ScriptingClassPtr enumClass);
