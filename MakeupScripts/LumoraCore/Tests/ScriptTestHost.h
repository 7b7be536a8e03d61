/* The host side of the script proxy tests and benchmarks: what the host
 * application does natively (own the frame provider, feed it camera frames
 * from its own thread, pick the face tracker, point the tracker at its data
 * folder), as C functions, so that script-side test code drives the system
 * the way a host and its script components do, without including engine or
 * bridge headers. Defined in FaceBridge/Bridge/Tests/ScriptTestHost.cpp,
 * which the test and benchmark executables compile in; not part of the
 * library.
 *
 * Threads: the producer runs on its own thread; everything else is called
 * from the test's thread. */
#ifndef TAVRIN_MAKEUPSCRIPTS_LUMORACORE_TESTS_SCRIPTTESTHOST_H
#define TAVRIN_MAKEUPSCRIPTS_LUMORACORE_TESTS_SCRIPTTESTHOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the fixture tracker data folder into folder (created when missing)
 * and makes it the tracker's data bundle, with no pause between tracker
 * retries; the configuration is "tracker.cfg" relative to it. 1 on success. */
int TavrinTestHost_UseFixtureDataFolder(const char* folder);
/* Puts back the data bundle that was in use before. */
void TavrinTestHost_RestoreDataBundle(void);
/* Facades built from a path use the face tracker (1) or a scripted tracker
 * that takes delayMilliseconds per frame and reports every frame tracked. */
void TavrinTestHost_UseTracker(int realTracker, int delayMilliseconds);

/* A provider the host owns, and how many observers it has. */
void* TavrinTestHost_NewProvider(void);
void TavrinTestHost_DeleteProvider(void* provider);
int TavrinTestHost_ObserverCount(void* provider);

/* Adds width x height RGBA fixture frames with a face (or a dark frame) to
 * the provider from a thread of its own, one every pauseMicroseconds, until
 * stopped; returns once the first frame was added (or after 10 s without
 * one). Stop returns how many frames were added. One producer at a time. */
void TavrinTestHost_StartProducer(void* provider, int width, int height, int facePresent, int pauseMicroseconds);
int TavrinTestHost_StopProducer(void);
/* Adds one frame on the calling thread; the native frame id. */
long long TavrinTestHost_AddFrame(void* provider, int width, int height, int facePresent);

/* Threads of this process (the entries of /proc/self/task). */
int TavrinTestHost_ThreadCount(void);
/* Subscriptions the bridge remembers, to take observers off providers. */
int TavrinTestHost_RememberedSubscriptions(void);

/* The native side of a snapshot read, for comparison: status, translation
 * (3), rotation (3), the 2D positions of the given (group, index) pairs
 * (2 per point), the vertex count and the vertices (3 per vertex, up to
 * vertexCapacity floats). Returns the number of vertex floats written. */
int TavrinTestHost_ReadSnapshot(void* snapshot, int* status, float* translation, float* rotation,
                                const int* groupIndexPairs, int pointCount, float* points2D, int* vertexCount,
                                float* vertices, int vertexCapacity);

/* The full per-frame read a tracker reader makes, natively: a snapshot from
 * the facade (lmc::FaceTracker*), its status and pose, the 2D and relative 3D
 * positions of the given points and every face-model vertex, summed into a
 * value the caller keeps so that nothing is optimised away. */
float TavrinTestHost_NativeFullRead(void* tracker, const int* groupIndexPairs, int pointCount);

#ifdef __cplusplus
}
#endif

#endif
