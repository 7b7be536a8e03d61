/* Drives the flat bridge from C: constructors and getters, the null-argument
 * table, out-of-range offsets and codes, native exceptions routed to the
 * registered callbacks, text results through the string callback. */
#include "FaceBridge/Bridge/BridgeExports.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Failed checks over the whole run. A failure does not stop the test; main turns a non-zero total
   into exit code 1. */
static int g_Failures = 0;

/* The do/while wrapper makes the macro one statement, so it can stand under an if without braces.
   A failed check is logged and the code after it still runs, even when the failed condition was a
   null handle. */
#define CHECK(condition)                                                                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
        {                                                                                                              \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                               \
            ++g_Failures;                                                                                              \
        }                                                                                                              \
    } while (0)

/* What the callbacks saw since the last Reset. */
enum Kind
{
    /* Zero, so g_Kind starts here even before the first Reset. */
    kNone,
    kArgument,
    kArgumentNull,
    kArgumentOutOfRange,
    kApplication,
    kInvalidOperation,
    kOutOfMemory,
    kSystem,
    /* Shared by the seven general callbacks that main registers as OnOther; an error landing here
       can be told apart only by its message. */
    kOtherGeneral
};
/* The kind and text of the latest error; a second error overwrites the first, and g_Count then
   shows that there were two. */
static enum Kind g_Kind;
static int g_Count;
/* Holds a copy, so the checks do not depend on the message pointer after the callback has
   returned. */
static char g_Message[512];
/* Calls to OnString. Reset leaves this count alone, so a test sets it to 0 itself before the call
   it wants to measure. */
static int g_Strings;

static void Record(enum Kind kind, const char* message)
{
    g_Kind = kind;
    ++g_Count;
    /* Text beyond 511 characters is cut off, and a null message is stored as readable text, so
       that strstr in ExpectError has a string to search. */
    snprintf(g_Message, sizeof g_Message, "%s", message ? message : "(null)");
}

static void Reset(void)
{
    g_Kind = kNone;
    g_Count = 0;
    g_Message[0] = '\0';
}

static void OnArgument(const char* message, const char* paramName)
{
    (void)paramName;
    Record(kArgument, message);
}
static void OnArgumentNull(const char* message, const char* paramName)
{
    /* The expected messages name the type or the argument themselves; the separate parameter name
       is expected to be null. */
    CHECK(paramName == NULL);
    Record(kArgumentNull, message);
}
static void OnArgumentOutOfRange(const char* message, const char* paramName)
{
    (void)paramName;
    Record(kArgumentOutOfRange, message);
}
static void OnApplication(const char* message)
{
    Record(kApplication, message);
}
static void OnInvalidOperation(const char* message)
{
    Record(kInvalidOperation, message);
}
static void OnOutOfMemory(const char* message)
{
    Record(kOutOfMemory, message);
}
static void OnSystem(const char* message)
{
    Record(kSystem, message);
}
static void OnOther(const char* message)
{
    Record(kOtherGeneral, message);
}
static char* OnString(const char* text)
{
    ++g_Strings;
    /* Must come from malloc, because the receiver of a text result releases it with free(). */
    char* copy = malloc(strlen(text) + 1);
    strcpy(copy, text);
    return copy;
}

/* Passes only if exactly one error arrived since the last Reset, of the given kind and with
   message somewhere in its text. A null message accepts any text. Two errors of the right kind
   still fail, since g_Count is then 2. */
static int ExpectError(enum Kind kind, const char* message, int line)
{
    int ok = g_Kind == kind && g_Count == 1 && (message == NULL || strstr(g_Message, message) != NULL);
    if (!ok)
    {
        fprintf(stderr, "%s:%d: expected error %d \"%s\", saw %d error(s), last %d \"%s\"\n", __FILE__, line, kind,
                message ? message : "", g_Count, g_Kind, g_Message);
        ++g_Failures;
    }
    /* Clears the record after a failure too, so one wrong error does not spoil the checks that
       follow. */
    Reset();
    return ok;
}
/* A macro, so that __LINE__ gives the line of the failing expectation and not one inside
   ExpectError. */
#define EXPECT_ERROR(kind, message) ExpectError(kind, message, __LINE__)
#define EXPECT_NO_ERROR() ExpectError(kNone, NULL, __LINE__)

static int ExpectNoError(int line)
{
    /* Looks at everything since the last Reset, so one call vouches for the whole stretch of
       bridge calls before it. */
    if (g_Count != 0)
    {
        fprintf(stderr, "%s:%d: unexpected error %d \"%s\"\n", __FILE__, line, g_Kind, g_Message);
        ++g_Failures;
    }
    Reset();
    return g_Count == 0;
}
#undef EXPECT_NO_ERROR
#define EXPECT_NO_ERROR() ExpectNoError(__LINE__)

static void TestBeforeRegistration(void)
{
    /* Errors before the callbacks exist are dropped, and still give the
     * neutral value rather than a crash. */
    CHECK(Tethra_new_VadUV_Image__SWIG_3(NULL) == NULL);
    /* With no string callback registered, the bridge makes the copy itself with malloc, so free()
       is right here as well. */
    char* name = Tethra_lmc_FDP_GetFPName(2, 1);
    CHECK(name != NULL && strcmp(name, "2.1") == 0);
    free(name);
}

static void TestConstructorsAndGetters(void)
{
    /* A small image with one plane: 4 * 2 pixels of 3 bytes give the 24 bytes that the size checks
       below rely on. */
    void* image = Tethra_new_VadUV_Image__SWIG_2(4, 2, 1 /* RGB */);
    CHECK(image != NULL);
    CHECK(Tethra_VadUV_Image_GetPlaneCount(image) == 1);
    CHECK(Tethra_VadUV_Image_GetSize(image) == 4 * 2 * 3);
    void* plane = Tethra_VadUV_Image_GetPlane__SWIG_0(image, 0);
    CHECK(plane != NULL);
    CHECK(Tethra_VadUV_Plane_GetWidth(plane) == 4);
    CHECK(Tethra_VadUV_Plane_GetHeight(plane) == 2);
    CHECK(Tethra_VadUV_Plane_GetBytesPerPixel(plane) == 3.0f);
    CHECK(Tethra_VadUV_Plane_GetSize(plane) == 24);
    /* Offset 5 is the last byte of the second pixel. The value is read back through unsigned char
       because a plain char may be signed and would then give -1 instead of 255. */
    Tethra_VadUV_Plane_SetByte(plane, 5, (char)0xFF);
    CHECK((unsigned char)Tethra_VadUV_Plane_GetByte(plane, 5) == 255);
    /* The buffer handle points at the plane's own bytes, so the write made through SetByte is
       visible in it. */
    CHECK(((unsigned char*)Tethra_VadUV_Plane_GetBuffer(plane))[5] == 0xFF);

    /* A sharing copy sees writes into the original; a clone does not. */
    void* shared = Tethra_new_VadUV_Image__SWIG_3(image);
    /* The clone has to be taken before byte 0 is written, or it would hold the 7 as well. */
    void* clone = Tethra_VadUV_Image_Clone(image);
    Tethra_VadUV_Plane_SetByte(plane, 0, 7);
    CHECK(Tethra_VadUV_Plane_GetByte(Tethra_VadUV_Image_GetPlane__SWIG_0(shared, 0), 0) == 7);
    /* Nothing wrote byte 0 before the clone was made, so this also expects a new image to start
       zeroed. */
    CHECK(Tethra_VadUV_Plane_GetByte(Tethra_VadUV_Image_GetPlane__SWIG_0(clone, 0), 0) == 0);

    /* SetBufferInternal copies exactly the plane's size. */
    unsigned char source[24];
    /* Fills the source with 100 to 123, each of which fits in a byte. */
    for (int i = 0; i < 24; ++i)
        source[i] = (unsigned char)(100 + i);
    Tethra_VadUV_Plane_SetBufferInternal(plane, source);
    /* Offset 23 is the last byte of the plane: finding 100 + 23 there shows that the copy ran to
       the end. */
    CHECK((unsigned char)Tethra_VadUV_Plane_GetByte(plane, 23) == 123);

    /* Unlike the plane handle, this one is owned by the caller and is deleted at the end of the
       test. */
    void* details = Tethra_VadUV_Plane_GetDetails(plane);
    CHECK(Tethra_VadUV_PlaneDetails_GetBytesPerPixel(details) == 3);
    g_Strings = 0;
    char* name = Tethra_VadUV_PlaneDetails_GetName(details);
    CHECK(g_Strings == 1 && name != NULL);
    free(name);

    void* format = Tethra_VadUV_Image_GetFormat(image);
    void* predefined = Tethra_GetFormat(1);
    CHECK(Tethra_VadUV_IFormat_Equals(format, predefined) == 1);
    CHECK(Tethra_VadUV_IFormat_NotEquals(format, predefined) == 0);
    CHECK(Tethra_VadUV_IFormat_Equals(format, Tethra_GetFormat(9)) == 0);
    CHECK(Tethra_VadUV_IFormat_GetNumberOfPlanes(Tethra_GetFormat(9)) == 2);
    /* The codes next to both ends of the range. Here they give null without an error, which the
       later EXPECT_NO_ERROR confirms; making an image from the same codes is reported as out of
       range. */
    CHECK(Tethra_GetFormat(0) == NULL && Tethra_GetFormat(10) == NULL);
    /* The single RGB plane is not subsampled, so 8 by 6 comes back unchanged. */
    void* size = Tethra_VadUV_IFormat_CalculateSizeForPlane(format, 0, 8, 6);
    CHECK(Tethra_VadUV_Dimensions_GetWidth(size) == 8 && Tethra_VadUV_Dimensions_GetHeight(size) == 6);

    void* byFormat = Tethra_new_VadUV_Image__SWIG_1(2, 2, format);
    /* 2 * 2 pixels of 3 bytes. */
    CHECK(byFormat != NULL && Tethra_VadUV_Image_GetSize(byFormat) == 12);

    void* sampling = Tethra_new_VadUV_Dimensions__SWIG_0(2, 2);
    void* uv = Tethra_new_VadUV_PlaneDetails__SWIG_0(sampling, 2, "UV");
    void* empty = Tethra_new_VadUV_PlaneDetails__SWIG_1();
    CHECK(Tethra_VadUV_PlaneDetails_Equals(uv, uv) == 1);
    CHECK(Tethra_VadUV_PlaneDetails_NotEquals(uv, empty) == 1);
    CHECK(Tethra_VadUV_PlaneDetails_GetWidthSampling(uv) == 2);
    /* The count must match the number of details behind the handle, and uv is a single one. */
    void* oneplane = Tethra_new_VadUV_IFormat__SWIG_0(uv, 1);
    CHECK(Tethra_VadUV_IFormat_GetNumberOfPlanes(oneplane) == 1);

    CHECK(Tethra_isSingleThreaded_get() == 0);
    /* The two format numberings differ: 3 in the tracker's is 2 in the bridge's format codes. */
    CHECK(Tethra_TrackImageFormat2EFormat(3) == 2 /* RGBA */);
    CHECK(Tethra_lmc_FDP_FP_START_GROUP_INDEX_get() == 2);
    CHECK(Tethra_lmc_FDP_FP_END_GROUP_INDEX_get() == 15);
    /* Both ends count as groups: 15 - 2 + 1 = 14. */
    CHECK(Tethra_lmc_FDP_FP_NUMBER_OF_GROUPS_get() == 14);
    g_Strings = 0;
    name = Tethra_lmc_FDP_GetFPName(2, 1);
    CHECK(g_Strings == 1 && name != NULL && strcmp(name, "2.1") == 0);
    free(name);

    void* vector = Tethra_new_lmc_Vector3(1.0f, 2.0f, 3.0f);
    Tethra_lmc_Vector3_y_set(vector, 5.0f);
    Tethra_lmc_Vector3_y_set(NULL, 5.0f); /* a set on null does nothing */
    CHECK(Tethra_lmc_Vector3_x_get(vector) == 1.0f && Tethra_lmc_Vector3_y_get(vector) == 5.0f &&
          Tethra_lmc_Vector3_z_get(vector) == 3.0f);

    void* ints = Tethra_new_lmc_GlueArrayInt(3);
    Tethra_lmc_GlueArrayInt_SetAt(ints, 2, 42);
    CHECK(Tethra_lmc_GlueArrayInt_GetSize(ints) == 3 && Tethra_lmc_GlueArrayInt_GetAt(ints, 2) == 42);

    /* A snapshot made without tracking has no feature-point sets: null
     * results, no error. */
    void* face = Tethra_new_lmc_BeautyFaceData();
    CHECK(Tethra_lmc_BeautyFaceData_GetFeaturePoints2D(face) == NULL);
    /* In contrast to the feature points, the image of an untracked snapshot is present. */
    CHECK(Tethra_lmc_BeautyFaceData_GetImage(face) != NULL);
    void* translation = Tethra_lmc_BeautyFaceData_GetFaceTranslation(face);
    CHECK(translation != NULL && Tethra_lmc_Vector3_x_get(translation) == 0.0f);
    /* Covers every bridge call since main's Reset, including the set on a null vector and the null
       feature points. */
    EXPECT_NO_ERROR();

    /* Frames through the provider to a director. */
    void* provider = Tethra_new_fpr_FrameProvider();
    int64_t first = Tethra_fpr_FrameProvider_AddFrame__SWIG_0(provider, image);
    /* Ids go up by one per added frame, even when the same image is added again. */
    CHECK(Tethra_fpr_FrameProvider_AddFrame__SWIG_0(provider, image) == first + 1);
    /* Handles carry no type, so a provider must be upcast before it is passed as a resolver. Here
       the base lies at the same address. */
    CHECK(Tethra_fpr_FrameProvider_SWIGUpcast(provider) == provider);
    Tethra_fpr_FrameProvider_Clear(provider);

    /* Each owned handle is freed once. The plane is left out because it belongs to its image, and
       the predefined format because it was not created here. */
    Tethra_delete_lmc_Vector3(translation);
    Tethra_delete_lmc_BeautyFaceData(face);
    Tethra_delete_lmc_GlueArrayInt(ints);
    Tethra_delete_lmc_Vector3(vector);
    Tethra_delete_VadUV_IFormat(oneplane);
    Tethra_delete_VadUV_PlaneDetails(empty);
    Tethra_delete_VadUV_PlaneDetails(uv);
    Tethra_delete_VadUV_Dimensions(sampling);
    Tethra_delete_VadUV_Image(byFormat);
    Tethra_delete_VadUV_Dimensions(size);
    Tethra_delete_VadUV_IFormat(format);
    Tethra_delete_VadUV_PlaneDetails(details);
    Tethra_delete_VadUV_Image(clone);
    Tethra_delete_VadUV_Image(shared);
    Tethra_delete_VadUV_Image(image);
    Tethra_delete_fpr_FrameProvider(provider);
    /* Deletes of null handles do nothing. */
    Tethra_delete_VadUV_Image(NULL);
    Tethra_delete_lmc_FaceTracker(NULL);
    EXPECT_NO_ERROR();
}

/* Not set back between tests; TestDirector expects it to go from 0 to 1. */
static int g_Notified;
static int64_t g_NotifiedId;
static void OnNotify(int64_t frameId, void* image, void* resolver)
{
    ++g_Notified;
    g_NotifiedId = frameId;
    CHECK(image != NULL && resolver != NULL);
    /* Resolves the frame inside the notification, so it is not left pending when the test
       unsubscribes and deletes the provider. */
    Tethra_fpr_IPromiseResolver_Resolve(resolver);
}

static void TestDirector(void)
{
    void* provider = Tethra_new_fpr_FrameProvider();
    void* image = Tethra_new_VadUV_Image__SWIG_2(2, 2, 2);
    void* observer = Tethra_new_fpr_IFrameObserver();

    /* Not connected: notifying it is reported, not thrown through C. */
    Tethra_fpr_IFrameObserver_Notify(observer, 1, image, Tethra_fpr_FrameProvider_SWIGUpcast(provider));
    /* The director throws without a callback; the bridge catches that and passes the text to the
       application callback. */
    EXPECT_ERROR(kApplication, "Attempt to invoke pure virtual method fpr::IFrameObserver::Notify");

    /* Connected before subscribing, since a frame added to the provider would otherwise reach an
       observer that throws. */
    Tethra_fpr_IFrameObserver_director_connect(observer, OnNotify);
    Tethra_fpr_FrameProvider_Subscribe(provider, observer);
    int64_t id = Tethra_fpr_FrameProvider_AddFrame__SWIG_0(provider, image);
    /* There is no wait before this check, so it counts on AddFrame having notified the observer by
       the time it returns. */
    CHECK(g_Notified == 1 && g_NotifiedId == id);
    /* The observer is taken off explicitly here, so the delete below has no subscription left to
       undo. */
    Tethra_fpr_FrameProvider_Unsubscribe(provider, observer);
    EXPECT_NO_ERROR();

    Tethra_delete_fpr_IFrameObserver(observer);
    Tethra_delete_VadUV_Image(image);
    Tethra_delete_fpr_FrameProvider(provider);
}

static void TestNullArguments(void)
{
    void* image = Tethra_new_VadUV_Image__SWIG_2(2, 2, 2);
    void* provider = Tethra_new_fpr_FrameProvider();
    /* Another view of the provider, not an object of its own; it is not deleted separately and is
       valid only while the provider lives. */
    void* resolver = Tethra_fpr_FrameProvider_SWIGUpcast(provider);
    void* format = Tethra_new_VadUV_IFormat__SWIG_1();
    void* details = Tethra_new_VadUV_PlaneDetails__SWIG_1();
    void* observer = Tethra_new_fpr_IFrameObserver();
    void* output = Tethra_new_lmc_Output__SWIG_0();
    void* handler = Tethra_new_lmc_SyncComputed();

    /* Each row: the call with its null argument, the neutral value it must
     * give, and the message reported. */
    CHECK(Tethra_new_VadUV_PlaneDetails__SWIG_0(NULL, 1, "Y") == NULL);
    /* The wording depends on the parameter: the sampling, the format of a new image and the jobs
       report a dereference, while other object handles report that the reference is null. */
    EXPECT_ERROR(kArgumentNull, "Attempt to dereference null VadUV::Dimensions");
    CHECK(Tethra_VadUV_PlaneDetails_Equals(details, NULL) == 0);
    EXPECT_ERROR(kArgumentNull, "VadUV::PlaneDetails const & is null");
    CHECK(Tethra_VadUV_PlaneDetails_NotEquals(details, NULL) == 0);
    EXPECT_ERROR(kArgumentNull, "VadUV::PlaneDetails const & is null");
    CHECK(Tethra_VadUV_IFormat_Equals(format, NULL) == 0);
    EXPECT_ERROR(kArgumentNull, "VadUV::IFormat const & is null");
    CHECK(Tethra_VadUV_IFormat_NotEquals(format, NULL) == 0);
    EXPECT_ERROR(kArgumentNull, "VadUV::IFormat const & is null");
    CHECK(Tethra_new_VadUV_Image__SWIG_1(2, 2, NULL) == NULL);
    EXPECT_ERROR(kArgumentNull, "Attempt to dereference null VadUV::IFormat");
    /* The same call as in TestBeforeRegistration; now the error is heard as well as answered with
       null. */
    CHECK(Tethra_new_VadUV_Image__SWIG_3(NULL) == NULL);
    EXPECT_ERROR(kArgumentNull, "VadUV::Image const & is null");
    CHECK(Tethra_fpr_FrameProvider_AddFrame__SWIG_0(provider, NULL) == 0);
    EXPECT_ERROR(kArgumentNull, "VadUV::Image const & is null");
    Tethra_fpr_FrameProvider_Subscribe(provider, NULL);
    EXPECT_ERROR(kArgumentNull, "fpr::IFrameObserver & is null");
    Tethra_fpr_FrameProvider_Unsubscribe(provider, NULL);
    EXPECT_ERROR(kArgumentNull, "fpr::IFrameObserver const & is null");
    /* This observer has no callback connected. The null check must therefore come before the call
       into it, or the pure virtual error would be reported instead. */
    Tethra_fpr_IFrameObserver_Notify(observer, 1, NULL, resolver);
    EXPECT_ERROR(kArgumentNull, "VadUV::Image const & is null");
    Tethra_fpr_IFrameObserver_Notify(observer, 1, image, NULL);
    EXPECT_ERROR(kArgumentNull, "fpr::IPromiseResolver & is null");
    CHECK(Tethra_new_lmc_FDP(NULL) == NULL);
    EXPECT_ERROR(kArgumentNull, "KalethSDK::FDP & is null");
    CHECK(Tethra_new_lmc_Output__SWIG_1(NULL) == NULL);
    EXPECT_ERROR(kArgumentNull, "lmc::Output const & is null");
    /* Run is tried through the base handle and then on the object itself; both entry points must
       refuse a null job. */
    Tethra_lmc_OutputHandler_Run(Tethra_lmc_SyncComputed_SWIGUpcast(handler), NULL);
    EXPECT_ERROR(kArgumentNull, "Attempt to dereference null std::function< lmc::Output () >");
    Tethra_lmc_SyncComputed_Run(handler, NULL);
    EXPECT_ERROR(kArgumentNull, "Attempt to dereference null std::function< lmc::Output () >");
    CHECK(Tethra_new_lmc_FaceTracker(NULL) == NULL);
    EXPECT_ERROR(kArgumentNull, "configurationPath is null");
    Tethra_lmc_Output_frame_set(output, NULL);
    EXPECT_ERROR(kArgumentNull, "VadUV::Image const & is null");
    /* Only the first of two null arguments is reported. */
    Tethra_lmc_FaceTracker_Notify(NULL, 1, NULL, NULL);
    /* The image comes before the resolver. The null tracker handle is not what gets reported,
       which shows that the reference arguments are checked first. */
    EXPECT_ERROR(kArgumentNull, "VadUV::Image const & is null");
    /* Text arguments the native side needs. */
    CHECK(Tethra_lmc_FDP_FPIsValid__SWIG_1(NULL) == 0);
    /* Null text is reported here as a plain argument error, not as a null argument like the
       handles above. */
    EXPECT_ERROR(kArgument, "null");
    CHECK(Tethra_VadUV_Image_GetPlane__SWIG_1(image, NULL) == NULL);
    EXPECT_ERROR(kArgument, NULL);

    Tethra_delete_lmc_SyncComputed(handler);
    Tethra_delete_lmc_Output(output);
    Tethra_delete_fpr_IFrameObserver(observer);
    Tethra_delete_VadUV_PlaneDetails(details);
    Tethra_delete_VadUV_IFormat(format);
    Tethra_delete_fpr_FrameProvider(provider);
    Tethra_delete_VadUV_Image(image);
}

static void TestBadValuesAndNativeErrors(void)
{
    void* image = Tethra_new_VadUV_Image__SWIG_2(2, 2, 2 /* RGBA: 16 bytes */);
    void* plane = Tethra_VadUV_Image_GetPlane__SWIG_0(image, 0);
    /* Marks the last valid offset. The value must survive the refused writes and the refused
       delete below. */
    Tethra_VadUV_Plane_SetByte(plane, 15, 9);

    /* One below the range, the first offset past its end, a large one and the smallest int. The
       last is written as a subtraction because 2147483648 does not fit in an int before the minus
       is applied. */
    static const int kBadOffsets[] = {-1, 16, 1 << 30, -2147483647 - 1};
    for (size_t i = 0; i < sizeof kBadOffsets / sizeof kBadOffsets[0]; ++i)
    {
        CHECK(Tethra_VadUV_Plane_GetByte(plane, kBadOffsets[i]) == 0);
        EXPECT_ERROR(kArgumentOutOfRange, "outside the plane");
        Tethra_VadUV_Plane_SetByte(plane, kBadOffsets[i], 1);
        EXPECT_ERROR(kArgumentOutOfRange, "outside the plane");
    }
    /* None of the refused writes touched the last valid byte. */
    CHECK(Tethra_VadUV_Plane_GetByte(plane, 15) == 9);

    void* floats = Tethra_new_lmc_GlueArrayFloat(2);
    /* With 2 elements the last index is 1, so 2 is the first one refused. */
    CHECK(Tethra_lmc_GlueArrayFloat_GetAt(floats, 2) == 0.0f);
    EXPECT_ERROR(kArgumentOutOfRange, "outside the array");
    Tethra_lmc_GlueArrayFloat_SetAt(floats, -1, 1.0f);
    EXPECT_ERROR(kArgumentOutOfRange, "outside the array");
    Tethra_delete_lmc_GlueArrayFloat(floats);

    /* Codes without a format. */
    static const int kBadCodes[] = {0, 10, -1};
    for (size_t i = 0; i < sizeof kBadCodes / sizeof kBadCodes[0]; ++i)
    {
        CHECK(Tethra_new_VadUV_Image__SWIG_2(2, 2, kBadCodes[i]) == NULL);
        EXPECT_ERROR(kArgumentOutOfRange, "has no format");
    }

    /* Native exceptions stop at the export. */
    CHECK(Tethra_VadUV_Image_GetPlane__SWIG_0(image, 1) == NULL);
    /* The image has a single plane, so index 1 is already past the end. */
    EXPECT_ERROR(kArgumentOutOfRange, NULL);
    CHECK(Tethra_TrackImageFormat2EFormat(5) == 0);
    EXPECT_ERROR(kArgument, "Image format conversion not supported");
    /* The factory handle is null too, yet the error expected is the one about the unsupported
       format. */
    CHECK(Tethra_lmc_ImageFactory_Create(NULL, 2, 2, 7) == NULL);
    EXPECT_ERROR(kArgument, "Image format conversion not supported");
    CHECK(Tethra_new_VadUV_Image__SWIG_2(-1, 2, 2) == NULL);
    EXPECT_ERROR(kArgument, NULL);
    /* A format made without details has no planes, so even plane 0 is out of range. */
    void* format = Tethra_new_VadUV_IFormat__SWIG_1();
    CHECK(Tethra_VadUV_IFormat_GetPlaneDetails(format, 0) == NULL);
    EXPECT_ERROR(kArgumentOutOfRange, NULL);
    Tethra_delete_VadUV_IFormat(format);
    Tethra_VadUV_Plane_SetBufferInternal(plane, NULL);
    EXPECT_ERROR(kArgumentNull, NULL);

    /* Objects that belong to another cannot be deleted through the bridge. */
    Tethra_delete_VadUV_Plane(plane);
    EXPECT_ERROR(kInvalidOperation, "owned by its image");
    /* The plane is still usable after the refused delete, and the null source before it copied
       nothing over the mark. */
    CHECK(Tethra_VadUV_Plane_GetByte(plane, 15) == 9);

    /* Frees the plane together with its image. */
    Tethra_delete_VadUV_Image(image);
}

/* The bulk reads: bounded by the capacity, refusing bad counts and buffers. */
static void TestBulkReads(void)
{
    /* Element 1 is left unset on purpose; the copy below expects it to read as 0. */
    void* ints = Tethra_new_lmc_GlueArrayInt(3);
    Tethra_lmc_GlueArrayInt_SetAt(ints, 0, 4);
    Tethra_lmc_GlueArrayInt_SetAt(ints, 2, 6);
    /* The 9s are filler that shows which elements a copy wrote. With 3 elements and room for 4,
       into[3] must still be 9. */
    int into[4] = {9, 9, 9, 9};
    CHECK(Tethra_lmc_GlueArrayInt_CopyTo(ints, into, 4) == 3);
    CHECK(into[0] == 4 && into[1] == 0 && into[2] == 6 && into[3] == 9);
    /* Puts the filler back, so that a 4 found here must come from the second copy. That copy is
       limited to min(3, 1) = 1 element. */
    into[0] = 9;
    CHECK(Tethra_lmc_GlueArrayInt_CopyTo(ints, into, 1) == 1 && into[0] == 4 && into[1] == 0);
    EXPECT_NO_ERROR();
    CHECK(Tethra_lmc_GlueArrayInt_CopyTo(ints, into, -1) == 0);
    EXPECT_ERROR(kArgumentOutOfRange, "negative");
    CHECK(Tethra_lmc_GlueArrayInt_CopyTo(ints, NULL, 3) == 0);
    EXPECT_ERROR(kArgumentNull, "destination is null");
    /* With a capacity of 0 no element is due, so a null destination is accepted. */
    CHECK(Tethra_lmc_GlueArrayInt_CopyTo(ints, NULL, 0) == 0);
    EXPECT_NO_ERROR();

    void* floats = Tethra_new_lmc_GlueArrayFloat(2);
    Tethra_lmc_GlueArrayFloat_SetAt(floats, 1, 2.5f);
    float values[2] = {0, 0};
    CHECK(Tethra_lmc_GlueArrayFloat_CopyTo(floats, values, 2) == 2 && values[1] == 2.5f);
    EXPECT_NO_ERROR();
    Tethra_delete_lmc_GlueArrayFloat(floats);
    Tethra_delete_lmc_GlueArrayInt(ints);
}

int main(void)
{
    /* Has to come first, while no callback is registered yet; the later tests need the callbacks
       in place. */
    TestBeforeRegistration();
    /* The callbacks are matched by position: application is first, invalid operation sixth, out of
       memory ninth and system last. Swapping two would make errors show up under the wrong kind. */
    SWIGRegisterExceptionCallbacks_LumoraCore(OnApplication, OnOther, OnOther, OnOther, OnOther, OnInvalidOperation,
                                              OnOther, OnOther, OnOutOfMemory, OnOther, OnSystem);
    SWIGRegisterExceptionArgumentCallbacks_LumoraCore(OnArgument, OnArgumentNull, OnArgumentOutOfRange);
    SWIGRegisterStringCallback_LumoraCore(OnString);
    Reset();

    /* Each test should end with its errors checked. One left over would raise g_Count to 2 at the
       first expected error of the next test and fail it there. */
    TestConstructorsAndGetters();
    TestDirector();
    TestNullArguments();
    TestBadValuesAndNativeErrors();
    TestBulkReads();

    if (g_Failures)
    {
        fprintf(stderr, "%d check(s) failed\n", g_Failures);
        return 1;
    }
    printf("all bridge checks passed\n");
    return 0;
}
