// The guard around every exported function and the last failure of each thread. Nothing raised inside
// an export crosses it: a failure becomes its code (abi_errors.h) and its text, kept for
// VxLastErrorCode and VxLastErrorText of the library the call went to, on the calling thread.
#pragma once

#include <cstdint>

#include "signing/foundation/core/errors.h"

namespace vr::abi {

// Keeps the failure being handled (call inside a catch block) and answers its code, never 0.
int32_t KeepCurrentFailure() noexcept;
// A success: the thread's last failure is cleared; answers 0.
int32_t KeepSuccess() noexcept;

// Runs the call: 0 when it returns, else the failure's code.
template <class F>
int32_t Guarded(F&& call) noexcept {
    try {
        call();
        return KeepSuccess();
    } catch (...) {
        return KeepCurrentFailure();
    }
}

// What VxLastErrorText answers: copies at most capacity-1 units and a NUL into buffer (when buffer is
// not null) and returns the full length of the text.
int32_t LastErrorText(char16_t* buffer, int32_t capacity) noexcept;
// What VxLastErrorCode answers: 0 after a success.
int32_t LastErrorCode() noexcept;

}  // namespace vr::abi
