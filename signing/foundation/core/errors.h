// The signing libraries' exception classes and the protocol for recovering from errors locally.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>

#include "signing/foundation/core/format.h"
#include "signing/foundation/core/object.h"

namespace vr {

using String = std::u16string;

// ---------------------------------------------------------------------------------------------------
// Platform exceptions
//
// `Exception` stands in for the platform's base exception class: a UTF-16 message and an optional inner
// exception. Everything the signing libraries raise derives from it: EVozavaRavazudeError and its
// descendants, the math exception (EVrMathException, signing/foundation/bigint/lint.h) and the run-time
// errors below. what() gives the message in UTF-8.
//
// A C++ exception that does not derive from Exception (std::bad_alloc, std::bad_cast, ...) is what the
// recovery protocol calls "not a platform exception": it is always raised again.
// ---------------------------------------------------------------------------------------------------
class Exception : public std::exception {
public:
    explicit Exception(String message);
    Exception(String message, std::exception_ptr inner);

    const String& Message() const noexcept { return message_; }
    // The exception that was being handled when this one was raised, if the raiser recorded it.
    std::exception_ptr InnerException() const noexcept { return inner_; }
    const char* what() const noexcept override;

protected:
    void SetMessage(String message);

private:
    String message_;
    std::string utf8_;
    std::exception_ptr inner_;
};

// Run-time errors of the platform that the signing libraries raise or recognise.
#define VR_DECLARE_PLATFORM_ERROR(Name, Base) \
    class Name : public Base {                \
    public:                                   \
        using Base::Base;                     \
    };

VR_DECLARE_PLATFORM_ERROR(EConvertError, Exception)      // "String contains non-hexadecimal characters", ...
VR_DECLARE_PLATFORM_ERROR(ERangeError, Exception)        // "Range check error"
VR_DECLARE_PLATFORM_ERROR(EListError, Exception)         // "List index out of bounds (%d)"
VR_DECLARE_PLATFORM_ERROR(EStringListError, EListError)  // the string list's index error
VR_DECLARE_PLATFORM_ERROR(EArgumentError, Exception)
// The errors that must never be swallowed by local recovery (see TVrStandardExceptionHandler).
VR_DECLARE_PLATFORM_ERROR(EOutOfMemory, Exception)
VR_DECLARE_PLATFORM_ERROR(EStackOverflow, Exception)
VR_DECLARE_PLATFORM_ERROR(EAssertionFailed, Exception)
VR_DECLARE_PLATFORM_ERROR(EAbstractError, Exception)
VR_DECLARE_PLATFORM_ERROR(EDivByZero, Exception)  // integer division by zero
VR_DECLARE_PLATFORM_ERROR(EInvalidPointer, Exception)
VR_DECLARE_PLATFORM_ERROR(EInvalidCast, Exception)
VR_DECLARE_PLATFORM_ERROR(EIntfCastError, Exception)
VR_DECLARE_PLATFORM_ERROR(EZeroDivide, Exception)  // floating-point division by zero

#undef VR_DECLARE_PLATFORM_ERROR

// The platform's fixed messages.
inline constexpr const char16_t* kRangeCheckError = u"Range check error";
inline constexpr const char16_t* kListIndexError = u"List index out of bounds (%d)";

// ---------------------------------------------------------------------------------------------------
// EVozavaRavazudeError: the root of the signing libraries' own errors, with a numeric code and a
// supplementary code. Descendants inherit every constructor (`using EVozavaRavazudeError::
// EVozavaRavazudeError;`).
//
// Formats use Format() of format.h ("%s" text, "%d" integer). kErrorCodeSuffix is appended where a
// constructor "inserts the code": message + " (error code is " + code + ")".
// ---------------------------------------------------------------------------------------------------
class EVozavaRavazudeError : public Exception {
public:
    // message only: code 0
    explicit EVozavaRavazudeError(const String& message);
    // code, message
    EVozavaRavazudeError(int32_t code, const String& message);
    // code, supplementary code, message
    EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& message);
    // code, message, insert flag: the code is appended whatever the flag says (the flag is kept only for
    // callers written against that form). Constrained to a real bool so that a text or integer third
    // argument never lands here.
    template <class B>
    requires std::same_as<B, bool> EVozavaRavazudeError(int32_t code, const String& message, B /*insertCode*/)
        : EVozavaRavazudeError(code, 0, WithCode(message, code)) {}

    // code, format, parameters
    EVozavaRavazudeError(int32_t code, const String& format, const String& s);
    EVozavaRavazudeError(int32_t code, const String& format, int32_t i);
    EVozavaRavazudeError(int32_t code, const String& format, const String& s, int32_t i);
    EVozavaRavazudeError(int32_t code, const String& format, int32_t i, const String& s);
    EVozavaRavazudeError(int32_t code, const String& format, int32_t i1, int32_t i2);
    EVozavaRavazudeError(int32_t code, const String& format, const String& s1, const String& s2);
    EVozavaRavazudeError(int32_t code, const String& format, int32_t i1, int32_t i2, int32_t i3);
    EVozavaRavazudeError(int32_t code, const String& format, int32_t i1, int32_t i2, int32_t i3, int32_t i4);
    // code, supplementary code, format, parameters
    EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& format, const String& s);
    EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& format, int32_t i);
    EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& format, int32_t i1, int32_t i2);
    EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& format, int32_t i, const String& s);
    EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& format, const String& s1, const String& s2);
    // Any mix of text and integer parameters: EVozavaRavazudeError(code, fmt, {u"a", 5, s}).
    // Parameters without a placeholder are ignored.
    EVozavaRavazudeError(int32_t code, const String& format, std::initializer_list<FormatArg> args);
    EVozavaRavazudeError(int32_t code, int32_t supplCode, const String& format, std::initializer_list<FormatArg> args);

    // message, code, ignored integer: the message followed by the code suffix
    EVozavaRavazudeError(const String& message, int32_t code, int32_t ignored);
    // message, code, insert flag, ignored integer: the suffix only when the flag is set
    EVozavaRavazudeError(const String& message, int32_t code, bool insertCode, int32_t ignored);

    int32_t ErrorCode() const noexcept { return errorCode_; }
    int32_t SupplErrorCode() const noexcept { return supplErrorCode_; }

    // message + " (error code is " + code + ")"
    static String WithCode(const String& message, int32_t code);

private:
    int32_t errorCode_ = 0;
    int32_t supplErrorCode_ = 0;
};

// Failures that no local recovery may swallow; the default handler always asks for them to be raised
// again (descendants included).
class EVrNonCatchableError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};
// Invalid cipher parameters, such as a key of the wrong size.
class EVrEncryptionError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};
// A malformed object identifier in text form.
class EVrOIDError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};
// Text conversion asked for while no string converter is available.
class EVrUnicodeError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};

// The foundation's own fixed messages (raised as EVozavaRavazudeError with code 0).
inline constexpr const char16_t* kArrayIndexOutOfBounds = u"Array index is out of bounds";
inline constexpr const char16_t* kArrayLengthOutOfBounds = u"Array length is out of bounds";
inline constexpr const char16_t* kBufferCannotBeEmpty = u"Buffer cannot be empty";
inline constexpr const char16_t* kNonHexadecimalCharacters = u"String contains non-hexadecimal characters";

// ---------------------------------------------------------------------------------------------------
// Exception handlers and the local-recovery protocol
// ---------------------------------------------------------------------------------------------------
class TVrCustomExceptionHandler : public TObject {
public:
    // True: the exception must be raised again. The base class always answers True.
    virtual bool HandleException(const std::exception& e) const;
};

class TVrStandardExceptionHandler : public TVrCustomExceptionHandler {
public:
    // True for the errors that must never be swallowed: out of memory (EOutOfMemory, std::bad_alloc),
    // stack overflow, assertion failure, abstract call, integer division by zero, invalid pointer,
    // invalid cast (EInvalidCast, std::bad_cast), interface cast, floating-point division by zero, and
    // EVrNonCatchableError; False for everything else.
    bool HandleException(const std::exception& e) const override;
};

// The process-wide handler, created on first use and registered as a global object.
TVrCustomExceptionHandler& GetDefaultExceptionHandler();
// The default handler's answer for e.
bool DefaultExceptionHandler(const std::exception& e);

// The protocol of every local recovery, for use inside a catch (...) block:
//
//     try { ... } catch (...) { vr::RethrowIfNotRecoverable(); return false; }
//
// It raises the exception being handled again, unchanged, when it is not a platform exception (does
// not derive from vr::Exception) or when DefaultExceptionHandler answers True; otherwise it returns and
// the caller takes its recovery path.
void RethrowIfNotRecoverable();

}  // namespace vr
