/*
 * Builds the library's exceptions and decides which of them a catch block may absorb. An Exception
 * keeps its message in UTF-16 plus a UTF-8 copy for what(); EVozavaRavazudeError adds a main and a
 * supplementary code, and its formatting constructors funnel into the one taking two codes and a
 * finished text. On the catching side, RethrowIfNotRecoverable asks one shared handler whether the
 * exception in flight is too serious to swallow, and throws it on if so.
 */
#include "signing/foundation/core/errors.h"

#include <atomic>
#include <new>
#include <typeinfo>

#include "signing/foundation/core/globals.h"
#include "signing/foundation/core/utf8_text.h"

namespace vr {

// ----- Exception -----------------------------------------------------------------------------------

Exception::Exception(String message) : message_(std::move(message)), utf8_(detail::Utf16ToUtf8(message_)) {}

// The UTF-8 copy is made from the member, because the parameter has already been moved from;
// message_ must therefore be initialised before utf8_.
Exception::Exception(String message, std::exception_ptr inner)
    : message_(std::move(message)), utf8_(detail::Utf16ToUtf8(message_)), inner_(std::move(inner)) {}

// The pointer refers to the stored UTF-8 copy, so it lasts only until SetMessage or the end of the
// exception object. Converting here instead could allocate and throw inside a noexcept function.
const char* Exception::what() const noexcept { return utf8_.c_str(); }

// Renews both forms together, so that what() and the UTF-16 message agree.
void Exception::SetMessage(String message) {
    message_ = std::move(message);
    utf8_ = detail::Utf16ToUtf8(message_);
}

// ----- EVozavaRavazudeError ------------------------------------------------------------------------

String EVozavaRavazudeError::WithCode(const String& message, int32_t code) {
    // "Bad key" with code 5 gives "Bad key (error code is 5)".
    return message + u" (error code is " + IntToStr(code) + u")";
}

EVozavaRavazudeError::EVozavaRavazudeError(const String& message) : Exception(message) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, const String& message)
    : Exception(message), errorCode_(code) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& message)
    : Exception(message), errorCode_(code), supplErrorCode_(supplCode) {}

// A String in second place is a format and the supplementary code becomes 0; an integer there is
// the supplementary code. The finished text goes to a constructor that does not format, so format
// marks inside an argument are not expanded again.
EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, const String& format, const String& s)
    : EVozavaRavazudeError(code, 0, Format(format, {s})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, const String& format, int32_t i)
    : EVozavaRavazudeError(code, 0, Format(format, {i})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, const String& format, const String& s, int32_t i)
    : EVozavaRavazudeError(code, 0, Format(format, {s, i})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, const String& format, int32_t i, const String& s)
    : EVozavaRavazudeError(code, 0, Format(format, {i, s})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, const String& format, int32_t i1, int32_t i2)
    : EVozavaRavazudeError(code, 0, Format(format, {i1, i2})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, const String& format, const String& s1, const String& s2)
    : EVozavaRavazudeError(code, 0, Format(format, {s1, s2})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, const String& format, int32_t i1, int32_t i2, int32_t i3)
    : EVozavaRavazudeError(code, 0, Format(format, {i1, i2, i3})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, const String& format, int32_t i1, int32_t i2, int32_t i3,
                                           int32_t i4)
    : EVozavaRavazudeError(code, 0, Format(format, {i1, i2, i3, i4})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& format, const String& s)
    : EVozavaRavazudeError(code, supplCode, Format(format, {s})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& format, int32_t i)
    : EVozavaRavazudeError(code, supplCode, Format(format, {i})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& format, int32_t i1,
                                           int32_t i2)
    : EVozavaRavazudeError(code, supplCode, Format(format, {i1, i2})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& format, int32_t i,
                                           const String& s)
    : EVozavaRavazudeError(code, supplCode, Format(format, {i, s})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& format, const String& s1,
                                           const String& s2)
    : EVozavaRavazudeError(code, supplCode, Format(format, {s1, s2})) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, const String& format, std::initializer_list<FormatArg> args)
    : EVozavaRavazudeError(code, 0, Format(format, args)) {}

EVozavaRavazudeError::EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& format,
                                           std::initializer_list<FormatArg> args)
    : EVozavaRavazudeError(code, supplCode, Format(format, args)) {}

// WithCode runs before the object is constructed, so it must not depend on any member. The message
// is not treated as a format.
EVozavaRavazudeError::EVozavaRavazudeError(const String& message, int32_t code, int32_t /*ignored*/)
    : EVozavaRavazudeError(code, 0, WithCode(message, code)) {}

// Without insertCode the text stays as given and the code is kept only in the error code field.
EVozavaRavazudeError::EVozavaRavazudeError(const String& message, int32_t code, bool insertCode, int32_t /*ignored*/)
    : EVozavaRavazudeError(code, 0, insertCode ? WithCode(message, code) : message) {}

// ----- handlers ------------------------------------------------------------------------------------

bool TVrCustomExceptionHandler::HandleException(const std::exception& /*e*/) const { return true; }

// True means the exception must not be swallowed. Classes derived from a listed one match too.
bool TVrStandardExceptionHandler::HandleException(const std::exception& e) const {
    // Tested in this order; the first match decides.
    const std::exception* p = &e;
    // The casts work on a pointer because a mismatch then yields null; a cast to a reference would
    // throw std::bad_cast.
    return dynamic_cast<const EOutOfMemory*>(p) || dynamic_cast<const std::bad_alloc*>(p) ||
           dynamic_cast<const EStackOverflow*>(p) || dynamic_cast<const EAssertionFailed*>(p) ||
           dynamic_cast<const EAbstractError*>(p) || dynamic_cast<const EDivByZero*>(p) ||
           dynamic_cast<const EInvalidPointer*>(p) || dynamic_cast<const EInvalidCast*>(p) ||
           dynamic_cast<const std::bad_cast*>(p) || dynamic_cast<const EIntfCastError*>(p) ||
           dynamic_cast<const EZeroDivide*>(p) || dynamic_cast<const EVrNonCatchableError*>(p);
}

TVrCustomExceptionHandler& GetDefaultExceptionHandler() {
    // Created once (the static's initialisation is thread-safe) and handed to the registry, which
    // destroys it when the library is unloaded.
    static TVrCustomExceptionHandler* const handler = [] {
        auto* h = new TVrStandardExceptionHandler;
        RegisterGlobalObject(h);
        return h;
    }();
    return *handler;
}

bool DefaultExceptionHandler(const std::exception& e) { return GetDefaultExceptionHandler().HandleException(e); }

// Meant to be called inside a catch block: a normal return tells the caller it may carry on
// handling the error.
void RethrowIfNotRecoverable() {
    std::exception_ptr current = std::current_exception();
    // Outside a catch block nothing is in flight, and std::rethrow_exception requires a non-null
    // pointer.
    if (!current) {
        return;
    }
    try {
        // Throwing again is how the untyped pointer becomes a typed reference. A plain
        // std::bad_alloc does not match the catch below, so it leaves without the handler being
        // asked.
        std::rethrow_exception(current);
    } catch (const Exception& e) {
        if (DefaultExceptionHandler(e)) {
            // A bare throw keeps the dynamic type; throwing e would slice it to Exception.
            throw;
        }
    }
    // Anything that is not a platform exception propagates from the try block unchanged.
}

}  // namespace vr
