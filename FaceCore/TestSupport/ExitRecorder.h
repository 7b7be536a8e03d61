#pragma once
// For tests that can reach a fatal set-up report of the face core (a missing
// data folder, a network the runtime cannot create): while one of these
// lives, the report records its exit status instead of ending the test
// binary, so a regression fails one test rather than the whole run.
//
// One at a time, on the test's own thread; the previous hook comes back when
// it goes.

#include "Runtime/Allocator/ProcessHooks.h"

namespace FaceCoreTesting
{
    struct ExitRecorder
    {
        // No report since the recorder was made.
        static constexpr int kNoExit = -1000;

        // The status of the last report, or kNoExit.
        static int& Status()
        {
            static int status = kNoExit;
            return status;
        }
        static void Hook(int status) { Status() = status; }

        ExitRecorder()
        {
            Status() = kNoExit;
            previous = SetProcessExitHook(&ExitRecorder::Hook);
        }
        ~ExitRecorder() { SetProcessExitHook(previous); }
        ExitRecorder(const ExitRecorder&) = delete;
        ExitRecorder& operator=(const ExitRecorder&) = delete;

        ProcessExitHook previous;
    };
}
