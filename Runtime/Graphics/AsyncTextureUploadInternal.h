#pragma once
// Pieces the asynchronous texture upload (AsyncTextureUpload.cpp) shares
// with its threaded-creation part (AsyncTextureThreadedCreation.cpp). Not
// for other users.
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Jobs/Jobs.h"

// ---- AsyncTextureUpload.cpp ----------------------------------------------------------------------
// Sampler settings of the instruction applied to one of its textures.
void ApplyAsyncTextureSettings(GfxDevice& device, const TextureUploadInstruction& instruction, TextureID texture, bool npot);
// Whether the texture the parameters describe is sampled as non-power-of-two.
bool AsyncTextureNeedsNpotSampling(const TextureUploadInstruction& instruction, const UploadTextureDataParams& params);
// Schedules the job, or runs it at once on this thread when there are no
// job workers (an empty fence then).
JobFence RunOrScheduleAsyncTextureJob(JobFunc function, void* userData);

// ---- AsyncTextureThreadedCreation.cpp ------------------------------------------------------------
// Clears the threaded-creation part of a fresh instruction.
void ResetThreadedTextureCreation(TextureUploadInstruction& instruction);
// Main or loading thread, once the 2D instruction is filled: records the
// own handles and, when the caps record offers threaded creation, the
// switch is on and the device answers yes, sets flag 0x40 (and 0x80/0x100
// from the answer) and, when the device asks, gives the instruction fresh
// handles to create on.
void SetUpThreadedTextureCreation(TextureUploadInstruction& instruction);
// Reading thread: schedules the creation job behind the processing job (and
// behind the previous creation unless the device lets creations overlap);
// returns the fence the manager waits for.
JobFence ScheduleThreadedTextureCreation(TextureUploadInstruction* instruction, const JobFence& processing);
// Device thread, with a copy step: acquires the device memory of the texture
// at the finishing index, runs the copy job and releases the memory once the
// copy is done. Answers kAsyncUploadFinished when every texture is done,
// kAsyncUploadCallAgain when more textures remain, kAsyncUploadNotReady
// while memory or a copy is awaited.
int32_t FinishThreadedTextureCopies(GfxDevice& device, TextureUploadInstruction& instruction);
// Device thread: integrates every created texture, moves it to the own
// handle and applies the sampler settings. False when a texture was not
// created: whatever was created is then dropped, the instruction is back on
// its own handles without flag 0x40, and the caller uploads the usual way.
bool FinaliseThreadedTextures(GfxDevice& device, TextureUploadInstruction& instruction);
// Any thread, when the instruction goes back to its pool: frees fresh
// handles and upload data nothing consumed (a failed read).
void ForgetThreadedTextureCreation(TextureUploadInstruction& instruction);
