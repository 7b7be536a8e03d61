#pragma once
// How an engine class declares itself and registers with the type registry.
//
// In the class body:
//     ZELTO_DECLARE_OBJECT(TagManager, GlobalGameManager)
// declares the type hooks (its record, its base as Super, its type-tree name
// and the forwarding of every transfer kind to the class's own template
// Transfer). In the class's .cpp file:
//     ZELTO_IMPLEMENT_OBJECT_SERIALIZE(TagManager)
//     ZELTO_REGISTER_CLASS(TagManager, "TagManager", "", 78, kTypeIsSealed, HasNoReferencesAttribute)
// defines the forwarding and links one registration into the class list that
// RegisterAllClasses registers at start-up: one line per class, so every
// subsystem adds its classes where they are written.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/TypeManager.h"

#define ZELTO_DECLARE_OBJECT(klass, baseKlass)                                                     \
public:                                                                                            \
    typedef baseKlass Super;                                                                       \
    static const char* GetTypeString() { return #klass; }                                          \
    const Zelto::Type* GetTypeVirtualInternal() const override { return TypeOf<klass>(); }        \
    void VirtualRedirectTransfer(StreamedBinaryWrite& transfer) override;                          \
    void VirtualRedirectTransfer(StreamedBinaryRead& transfer) override;                           \
    void VirtualRedirectTransfer(SafeBinaryRead& transfer) override;                               \
    void VirtualRedirectTransfer(GenerateTypeTreeTransfer& transfer) override;                     \
    void VirtualRedirectTransfer(RemapPPtrTransfer& transfer) override;

// Needs the transfer headers (ObjectSerialize.h).
#define ZELTO_IMPLEMENT_OBJECT_SERIALIZE(klass)                                                           \
    void klass::VirtualRedirectTransfer(StreamedBinaryWrite& transfer) { transfer.TransferRoot(*this); }  \
    void klass::VirtualRedirectTransfer(StreamedBinaryRead& transfer) { transfer.TransferRoot(*this); }   \
    void klass::VirtualRedirectTransfer(SafeBinaryRead& transfer) { transfer.TransferRoot(*this); }       \
    void klass::VirtualRedirectTransfer(GenerateTypeTreeTransfer& transfer) { transfer.TransferRoot(*this); } \
    void klass::VirtualRedirectTransfer(RemapPPtrTransfer& transfer) { transfer.TransferRoot(*this); }

enum TypeRegistrationFlags : uint32_t
{
    kTypeNoFlags = 0,
    kTypeIsAbstract = 1 << 0,
    kTypeIsSealed = 1 << 1,
    // The class has static InitializeClass / PostInitializeClass / CleanupClass.
    kTypeHasInitializeClass = 1 << 2,
    kTypeHasPostInitializeClass = 1 << 3,
    kTypeHasCleanupClass = 1 << 4,
};

namespace ObjectRegistrationDetail
{
    // Allocates the class's storage under the label with its alignment and
    // runs its constructor; neither assigns an ID nor registers.
    template<class T, bool IsAbstract>
    struct ProduceHelper
    {
        static Object* Produce(MemLabelId label, ObjectCreationMode mode)
        {
            void* storage = ZELTO_MALLOC_ALIGNED_NULL(label, sizeof(T), ZeltoAlignOf<T>());
            if (storage == nullptr)
                return nullptr;
            return new (storage) T(label, mode);
        }
        static constexpr RTTI::FactoryFunction* kFactory = &Produce;
    };
    template<class T>
    struct ProduceHelper<T, true>
    {
        static constexpr RTTI::FactoryFunction* kFactory = nullptr;
    };

    template<class T, bool Has> struct InitializeCallback { static constexpr TypeRegistrationDesc::CallbackFunction* kValue = nullptr; };
    template<class T> struct InitializeCallback<T, true> { static constexpr TypeRegistrationDesc::CallbackFunction* kValue = &T::InitializeClass; };
    template<class T, bool Has> struct PostInitializeCallback { static constexpr TypeRegistrationDesc::CallbackFunction* kValue = nullptr; };
    template<class T> struct PostInitializeCallback<T, true> { static constexpr TypeRegistrationDesc::CallbackFunction* kValue = &T::PostInitializeClass; };
    template<class T, bool Has> struct CleanupCallback { static constexpr TypeRegistrationDesc::CallbackFunction* kValue = nullptr; };
    template<class T> struct CleanupCallback<T, true> { static constexpr TypeRegistrationDesc::CallbackFunction* kValue = &T::CleanupClass; };

    template<class... Attributes>
    struct AttributeList
    {
        static constexpr uint64_t kCount = sizeof...(Attributes);
        static const ConstVariantRef* Get()
        {
            if constexpr (sizeof...(Attributes) == 0)
                return nullptr;
            else
            {
                static const ConstVariantRef kAttributes[] = {ConstVariantRef{TypeOf<Attributes>(), nullptr}...};
                return kAttributes;
            }
        }
    };

    template<class T, uint32_t Flags, class... Attributes>
    TypeRegistrationDesc MakeDescription(const char* className, const char* classNamespace, int32_t persistentTypeID, const char* module)
    {
        TypeRegistrationDesc desc;
        desc.base = TypeOf<typename T::Super>();
        desc.factory = ProduceHelper<T, (Flags & kTypeIsAbstract) != 0>::kFactory;
        desc.className = className;
        desc.classNamespace = classNamespace;
        desc.module = module;
        desc.persistentTypeID = persistentTypeID;
        desc.size = int32_t(sizeof(T));
        desc.isAbstract = (Flags & kTypeIsAbstract) != 0;
        desc.isSealed = (Flags & kTypeIsSealed) != 0;
        desc.attributes = AttributeList<Attributes...>::Get();
        desc.attributeCount = AttributeList<Attributes...>::kCount;
        desc.type = &TypeContainer<T>::rtti;
        desc.initializeCallback = InitializeCallback<T, (Flags & kTypeHasInitializeClass) != 0>::kValue;
        desc.postInitializeCallback = PostInitializeCallback<T, (Flags & kTypeHasPostInitializeClass) != 0>::kValue;
        desc.cleanupCallback = CleanupCallback<T, (Flags & kTypeHasCleanupClass) != 0>::kValue;
        return desc;
    }
}

// One entry of the class list: links itself at load time.
class ZeltoClassRegistrar
{
public:
    typedef void RegisterFunction(const char* module);

    ZeltoClassRegistrar(const char* className, RegisterFunction* function);
    ZeltoClassRegistrar(const ZeltoClassRegistrar&) = delete;
    ZeltoClassRegistrar& operator=(const ZeltoClassRegistrar&) = delete;

    const char* GetClassName() const { return m_ClassName; }
    RegisterFunction* GetFunction() const { return m_Function; }
    const ZeltoClassRegistrar* GetNext() const { return m_Next; }
    static const ZeltoClassRegistrar* GetFirst();

private:
    const char* m_ClassName;
    RegisterFunction* m_Function;
    const ZeltoClassRegistrar* m_Next;
};

// The registration of one class (filled by ZELTO_REGISTER_CLASS).
template<class T>
void RegisterZeltoClass(const char* module);

template<class T>
struct ZeltoClassRegistration
{
    static ZeltoClassRegistrar s_Registrar;
};

#define ZELTO_REGISTER_CLASS(klass, className, classNamespace, persistentTypeID, flags, ...)                       \
    template<>                                                                                                    \
    void RegisterZeltoClass<klass>(const char* module)                                                            \
    {                                                                                                             \
        GlobalRegisterType(ObjectRegistrationDetail::MakeDescription<klass, (flags) __VA_OPT__(, ) __VA_ARGS__>( \
            className, classNamespace, persistentTypeID, module));                                                \
    }                                                                                                             \
    template<>                                                                                                    \
    ZeltoClassRegistrar ZeltoClassRegistration<klass>::s_Registrar(className, &RegisterZeltoClass<klass>);

// Registers the non-object types and every class of the class list with
// module "Core", in class-name order ignoring case.
void RegisterAllClasses();
// The engine start-up's class step: registers every class, numbers the
// types, binds the manager slots, numbers the messages, runs the classes'
// initialisers (which register their message handlers) and builds the
// handler table. Once per process: the registry keeps the classes.
void RegisterAndInitializeAllClasses();
