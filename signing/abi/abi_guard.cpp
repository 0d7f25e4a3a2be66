/*
 * Keeps the outcome of the last guarded call in thread-local variables and answers it on request.
 * Guarded ends in KeepSuccess or KeepCurrentFailure, and both write through Keep, so the code and
 * the text change together. The two LastError functions only read, so a caller may ask for the
 * length first and fetch the text after.
 */
#include "signing/abi/abi_guard.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "signing/abi/abi_errors.h"
#include "signing/foundation/core/streams.h"

namespace vr::abi {

namespace {

// Plain storage of each thread, so that nothing is left to destroy when the library is unloaded. A
// longer text is cut (the full length of what was kept is still told).
constexpr int32_t kMaxText = 4096;
thread_local char16_t gText[kMaxText];
thread_local int32_t gTextLength = 0;
thread_local int32_t gCode = 0;

int32_t Keep(int32_t code, std::u16string_view text) noexcept {
    // One unit is held back for the NUL, so at most 4095 are kept.
    const auto n = static_cast<int32_t>(std::min<size_t>(text.size(), kMaxText - 1));
    std::memcpy(gText, text.data(), static_cast<size_t>(n) * sizeof(char16_t));
    gText[n] = 0;
    gTextLength = n;
    gCode = code;
    return code;
}

}  // namespace

int32_t KeepSuccess() noexcept { return Keep(kNone, {}); }

int32_t KeepCurrentFailure() noexcept {
    try {
        // Rethrows the exception being handled so that its type picks the clause; the first match
        // wins, so a base class must stay below its derived ones.
        throw;
    } catch (const EVrCertificateFileError& e) {
        return Keep(CodeOfCertificateFault(e.Fault()), e.Message());
    } catch (const EFOpenError& e) {
        return Keep(kCannotOpenFile, e.Message());
    } catch (const EFCreateError& e) {
        return Keep(kCannotCreateFile, e.Message());
    } catch (const EVozavaRavazudeError& e) {
        // A code of 0 would read as success.
        return Keep(e.ErrorCode() != 0 ? e.ErrorCode() : kFailure, e.Message());
    } catch (const Exception& e) {
        return Keep(kFailure, e.Message());
    } catch (const std::bad_alloc&) {
        return Keep(kFailure, kOutOfMemoryText);
    } catch (...) {
        return Keep(kFailure, kInternalErrorText);
    }
}

int32_t LastErrorText(char16_t* buffer, int32_t capacity) noexcept {
    if (buffer != nullptr && capacity > 0) {
        // With capacity 10 and a text of 25 units, 9 are copied and 25 is returned.
        const int32_t n = std::min(gTextLength, capacity - 1);
        std::memcpy(buffer, gText, static_cast<size_t>(n) * sizeof(char16_t));
        buffer[n] = 0;
    }
    return gTextLength;
}

int32_t LastErrorCode() noexcept { return gCode; }

}  // namespace vr::abi
