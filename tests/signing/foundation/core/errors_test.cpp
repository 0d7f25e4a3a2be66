/*
 * Checks how library errors build their message and codes, how the formatter behind such texts
 * treats placeholders, and which exceptions a guarded block may swallow. The constructor table
 * compares the three values an error carries, while the handler tests ask for a yes or no answer
 * on each exception type. Guarded then puts the recovery rule to work in a real catch block. The
 * two do not agree on everything: a foreign std::runtime_error gets false from the default
 * handler, yet is rethrown by the recovery step.
 */
#include "signing/foundation/core/errors.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <typeinfo>

#include "signing/foundation/core/format.h"
#include "signing/foundation/core/globals.h"
#include "test_helpers.h"

namespace {

using vr::EVozavaRavazudeError;
using vr::String;

struct CtorCase {
    const char* name;
    EVozavaRavazudeError error;
    String message;
    int32_t code;
    // Zero in the rows whose constructor takes no supplementary code.
    int32_t suppl;
};

TEST(ErrorClass, Constructors) {
    const String s = u"abc";
    // Many overloads differ only in argument types, so each row also checks that the call picks
    // the intended one. With the code first, the suffix "(error code is 5)" appears whether the
    // flag is true or false; with the message first and four arguments, false leaves it out.
    const CtorCase cases[] = {
        {"message", EVozavaRavazudeError(u"plain"), u"plain", 0, 0},
        {"code, message", EVozavaRavazudeError(20493, u"Invalid certificate data"), u"Invalid certificate data", 20493,
         0},
        {"code, suppl, message", EVozavaRavazudeError(1, 2, u"m"), u"m", 1, 2},
        {"code, message, insert true", EVozavaRavazudeError(5, u"m", true), u"m (error code is 5)", 5, 0},
        {"code, message, insert false", EVozavaRavazudeError(5, u"m", false), u"m (error code is 5)", 5, 0},
        {"format text", EVozavaRavazudeError(3, u"File %s not found", s), u"File abc not found", 3, 0},
        {"format text literal", EVozavaRavazudeError(3, u"[%s]", u"lit"), u"[lit]", 3, 0},
        {"format integer", EVozavaRavazudeError(7, u"Invalid key size [%d bits]", 40), u"Invalid key size [40 bits]", 7,
         0},
        {"format text, integer", EVozavaRavazudeError(1, u"%s=%d", s, -4), u"abc=-4", 1, 0},
        {"format integer, text", EVozavaRavazudeError(1, u"%d:%s", 9, s), u"9:abc", 1, 0},
        {"format two integers", EVozavaRavazudeError(1, u"%d/%d", 1, 2), u"1/2", 1, 0},
        {"format two texts", EVozavaRavazudeError(1, u"%s-%s", s, String(u"x")), u"abc-x", 1, 0},
        {"format three integers", EVozavaRavazudeError(1, u"%d%d%d", 1, 2, 3), u"123", 1, 0},
        {"format four integers", EVozavaRavazudeError(1, u"%d.%d.%d.%d", 10, 0, 0, 1), u"10.0.0.1", 1, 0},
        {"suppl format text", EVozavaRavazudeError(1, 8, u"<%s>", s), u"<abc>", 1, 8},
        {"suppl format integer", EVozavaRavazudeError(1, 8, u"<%d>", 5), u"<5>", 1, 8},
        {"suppl format two integers", EVozavaRavazudeError(1, 8, u"%d,%d", 5, 6), u"5,6", 1, 8},
        {"suppl format integer, text", EVozavaRavazudeError(1, 8, u"%d,%s", 5, s), u"5,abc", 1, 8},
        {"suppl format two texts", EVozavaRavazudeError(1, 8, u"%s,%s", s, s), u"abc,abc", 1, 8},
        {"message, code, ignored", EVozavaRavazudeError(u"m", 5, 0), u"m (error code is 5)", 5, 0},
        {"message, code, flag false", EVozavaRavazudeError(u"m", 5, false, 0), u"m", 5, 0},
        {"message, code, flag true", EVozavaRavazudeError(u"m", 5, true, 0), u"m (error code is 5)", 5, 0},
        {"any mix", EVozavaRavazudeError(4, u"%s %d %s", {s, 2, u"z"}), u"abc 2 z", 4, 0},
        {"extra parameter ignored", EVozavaRavazudeError(4, u"only %d", {1, 2}), u"only 1", 4, 0},
        {"suppl, any mix", EVozavaRavazudeError(4, 9, u"%s %d", {s, 2}), u"abc 2", 4, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.Message(), c.message);
        EXPECT_EQ(c.error.ErrorCode(), c.code);
        EXPECT_EQ(c.error.SupplErrorCode(), c.suppl);
    }
}

TEST(ErrorClass, WhatIsUtf8AndDescendantsInheritConstructors) {
    const EVozavaRavazudeError e(1, u"Fichero no válido");
    // The accented letter takes two bytes in UTF-8, C3 A1. The escape can be followed directly by
    // the l, which is not a hex digit and so ends it.
    EXPECT_STREQ(e.what(), "Fichero no v\xC3\xA1lido");
    const vr::EVrEncryptionError enc(0, u"Invalid key size [%d bits]", 56);
    EXPECT_EQ(enc.Message(), u"Invalid key size [56 bits]");
    const vr::EVrOIDError oid(u"Invalid object identifier");
    EXPECT_EQ(oid.ErrorCode(), 0);
    // Thrown as a descendant and caught as the base by reference, the error keeps its code.
    try {
        throw vr::EVrUnicodeError(12, u"no converter");
    } catch (const EVozavaRavazudeError& caught) {
        EXPECT_EQ(caught.ErrorCode(), 12);
    }
}

TEST(Format, Placeholders) {
    EXPECT_EQ(vr::Format(u"%d%%", {50}), u"50%");
    // Width 5 pads on the left, the minus sign pads on the right, and precision 3 fills a number
    // with zeros, so 7 becomes 007. The case of x decides the case of the hex digits.
    EXPECT_EQ(vr::Format(u"[%5d][%-4s][%.3d][%x][%X]", {42, u"ab", 7, 255, 255}), u"[   42][ab  ][007][ff][FF]");
    EXPECT_EQ(vr::Format(u"%d and %s", {1}), u"1 and %s");  // missing argument stays
    EXPECT_EQ(vr::Format(u"%s", {123}), u"123");            // integer for %s
    // The smallest 64-bit value is written as a subtraction because its magnitude alone does not
    // fit a signed literal. Formatting it must not negate it in the signed type, which would
    // overflow.
    EXPECT_EQ(vr::Format(u"%d", {int64_t{-9223372036854775807 - 1}}), u"-9223372036854775808");
    EXPECT_EQ(vr::Format(u"%u", {uint64_t{18446744073709551615ull}}), u"18446744073709551615");
    // A percent sign with nothing after it, or with an unknown letter, is copied as it stands and
    // raises nothing.
    EXPECT_EQ(vr::Format(u"trailing %", {1}), u"trailing %");
    EXPECT_EQ(vr::Format(u"%q", {1}), u"%q");
}

// ----- handler --------------------------------------------------------------------------------------

class NonCatchableChild : public vr::EVrNonCatchableError {
public:
    using vr::EVrNonCatchableError::EVrNonCatchableError;
};

// True marks an exception that should not be swallowed. Ordinary library and conversion errors
// give false; non-catchable errors, exhausted memory, failed casts and similar faults give true.
TEST(ExceptionHandler, StandardAnswers) {
    EXPECT_FALSE(vr::DefaultExceptionHandler(EVozavaRavazudeError(u"x")));
    EXPECT_FALSE(vr::DefaultExceptionHandler(vr::EConvertError(u"x")));
    EXPECT_FALSE(vr::DefaultExceptionHandler(std::runtime_error("x")));
    EXPECT_TRUE(vr::DefaultExceptionHandler(vr::EVrNonCatchableError(u"x")));
    // A class derived from the non-catchable error gets the same answer, so the test must follow
    // inheritance and not the exact type.
    EXPECT_TRUE(vr::DefaultExceptionHandler(NonCatchableChild(1, u"x")));
    EXPECT_TRUE(vr::DefaultExceptionHandler(vr::EOutOfMemory(u"Out of memory")));
    EXPECT_TRUE(vr::DefaultExceptionHandler(std::bad_alloc()));
    EXPECT_TRUE(vr::DefaultExceptionHandler(std::bad_cast()));
    EXPECT_TRUE(vr::DefaultExceptionHandler(vr::EStackOverflow(u"x")));
    EXPECT_TRUE(vr::DefaultExceptionHandler(vr::EAssertionFailed(u"x")));
    EXPECT_TRUE(vr::DefaultExceptionHandler(vr::EAbstractError(u"x")));
    EXPECT_TRUE(vr::DefaultExceptionHandler(vr::EDivByZero(u"x")));
    EXPECT_TRUE(vr::DefaultExceptionHandler(vr::EZeroDivide(u"x")));
    EXPECT_TRUE(vr::DefaultExceptionHandler(vr::EInvalidPointer(u"x")));
    EXPECT_TRUE(vr::DefaultExceptionHandler(vr::EInvalidCast(u"x")));
    EXPECT_TRUE(vr::DefaultExceptionHandler(vr::EIntfCastError(u"x")));

    vr::TVrCustomExceptionHandler base;
    // The base handler says true even for an ordinary error, for which the default handler says
    // false.
    EXPECT_TRUE(base.HandleException(EVozavaRavazudeError(u"x")));
}

TEST(ExceptionHandler, CreatedOnceAndRegistered) {
    vr::TVrCustomExceptionHandler& h = vr::GetDefaultExceptionHandler();
    // Comparing addresses shows that repeated calls return the same object, which is also entered
    // in the registry of global objects.
    EXPECT_EQ(&h, &vr::GetDefaultExceptionHandler());
    EXPECT_TRUE(vr::IsGlobalObjectRegistered(&h));
}

// The local-recovery protocol: which exceptions a guarded block swallows.
int Guarded(const std::function<void()>& body) {
    try {
        body();
        return 0;
    } catch (...) {
        // This has to run inside the catch block, because it is given no argument and depends on
        // the exception being handled. If it returns, the exception counts as recovered and -1
        // replaces the result.
        vr::RethrowIfNotRecoverable();
        return -1;  // recovered
    }
}

TEST(ExceptionHandler, RecoveryProtocol) {
    EXPECT_EQ(Guarded([] {}), 0);
    EXPECT_EQ(Guarded([] { throw EVozavaRavazudeError(513, u"Invalid ASN1 sequence"); }), -1);
    EXPECT_EQ(Guarded([] { throw vr::EConvertError(u"bad"); }), -1);
    // Non-catchable errors, fatal run-time errors and foreign exceptions pass through unchanged.
    try {
        Guarded([] { throw NonCatchableChild(77, u"stop"); });
        // Reached only if Guarded returned normally, which would mean the exception had been
        // swallowed.
        FAIL() << "swallowed";
    } catch (const NonCatchableChild& e) {
        // Catching the derived type with its code intact shows that the original object was passed
        // on, not a new error of a base class.
        EXPECT_EQ(e.ErrorCode(), 77);
    }
    EXPECT_THROW(Guarded([] { throw vr::EOutOfMemory(u"oom"); }), vr::EOutOfMemory);
    EXPECT_THROW(Guarded([] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_THROW(Guarded([] { throw std::runtime_error("foreign"); }), std::runtime_error);
    // Even a thrown int, which has no exception class at all, must come out with its type
    // unchanged.
    EXPECT_THROW(Guarded([] { throw 42; }), int);
}

}  // namespace
