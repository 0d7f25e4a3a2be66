/*
 * Checks the conversions between big-endian byte buffers and the little-endian word arrays of big
 * integers, along with bit counting on raw buffers and memory wiping. Most tests load bytes into a
 * heap number, then inspect its Length and Digits or write it back out and compare bytes. The
 * output calls take the buffer's capacity through the size argument and leave the number of bytes
 * written in it, so the tests set it again before each call. Failure cases check both the
 * exception type and its message.
 */
#include "signing/foundation/bigint/lint_buffers.h"
#include "signing/foundation/bigint/lint_internal.h"

#include <gtest/gtest.h>

#include <vector>

#include "signing/foundation/core/test_helpers.h"

namespace {

using vr::ByteArray;
using vr::PLInt;
using vrtest::Hex;
using vrtest::Raises;

// A zero-initialised number on the heap, independent of the arithmetic unit.
struct Num {
    // Must stay declared before p: members initialise in declaration order, and p is a non-owning
    // pointer into this allocation.
    std::unique_ptr<vr::TLInt> storage = std::make_unique<vr::TLInt>();
    PLInt p = storage.get();
    Num() {
        p->Length = 1;
        p->Sign = true;
        p->Disposed = false;
        for (auto& d : p->Digits)
            d = 0xDEADBEEF;  // to see that unused words are cleared
    }
};

TEST(LIntBuffers, PointerToLInt) {
    Num n;
    // Six bytes span two words, but the upper one is zero, so Length comes out as 1.
    const ByteArray six = Hex("00 00 00 00 00 01");
    vr::PointerToLInt(n.p, six.data(), 6);
    EXPECT_EQ(n.p->Length, 1);
    EXPECT_EQ(n.p->Digits[0], 1u);
    EXPECT_EQ(n.p->Digits[1], 0u);

    // Words are taken from the end of the buffer: 04 05 06 07 becomes word 0, and the three bytes
    // left over become word 1, 0x010203.
    const ByteArray v = Hex("01 02 03 04 05 06 07");
    vr::PointerToLInt(n.p, v.data(), 7);
    EXPECT_EQ(n.p->Length, 2);
    EXPECT_EQ(n.p->Digits[0], 0x04050607u);
    EXPECT_EQ(n.p->Digits[1], 0x010203u);
    EXPECT_TRUE(n.p->Sign);

    // A null pointer is accepted here because the size is 0; with size 1 it is rejected below.
    vr::PointerToLInt(n.p, nullptr, 0);
    EXPECT_EQ(n.p->Length, 0);

    std::vector<uint8_t> full(3072, 0xFF);
    vr::PointerToLInt(n.p, full.data(), 3072);
    EXPECT_EQ(n.p->Length, 768);
    EXPECT_EQ(n.p->Digits[767], 0xFFFFFFFFu);

    std::vector<uint8_t> tooBig(3073, 0x01);
    // A marker value: if a rejected call changed Length before raising, the last check would see
    // it.
    n.p->Length = 5;
    EXPECT_TRUE(
        Raises<vr::EVrMathException>([&] { vr::PointerToLInt(n.p, tooBig.data(), 3073); }, u"Number too large"));
    EXPECT_TRUE(Raises<vr::EVrMathException>([&] { vr::PointerToLInt(n.p, tooBig.data(), -1); }, u"Number too large"));
    EXPECT_TRUE(Raises<vr::EVrMathException>([&] { vr::PointerToLInt(n.p, nullptr, 1); }, u"Number too large"));
    EXPECT_EQ(n.p->Length, 5);  // untouched
}

TEST(LIntBuffers, PointerToLIntP) {
    Num n;
    const ByteArray v = Hex("FF 00 00 00 01");
    vr::PointerToLIntP(n.p, v.data(), 5);
    EXPECT_EQ(n.p->Length, 2);
    EXPECT_EQ(n.p->Digits[1], 0xFFu);
    std::vector<uint8_t> big(3071, 0x01);  // pads to 3072: accepted
    vr::PointerToLIntP(n.p, big.data(), 3071);
    EXPECT_EQ(n.p->Length, 768);
    std::vector<uint8_t> tooBig(3073, 0x01);
    EXPECT_TRUE(
        Raises<vr::EVrMathException>([&] { vr::PointerToLIntP(n.p, tooBig.data(), 3073); }, u"Number too large"));
    // Unlike PointerToLInt, which turns an empty buffer into Length 0, this form rejects it.
    EXPECT_TRUE(
        Raises<vr::EVozavaRavazudeError>([&] { vr::PointerToLIntP(n.p, nullptr, 0); }, u"Buffer cannot be empty"));
}

TEST(LIntBuffers, LIntToPointer) {
    Num n;
    const ByteArray v = Hex("01 02 03 04 05");
    vr::PointerToLInt(n.p, v.data(), 5);
    uint8_t out[16];
    int32_t size = 16;
    vr::LIntToPointer(n.p, out, size);
    // Whole words are written: five bytes occupy two words, hence 8 bytes with three leading
    // zeros.
    EXPECT_EQ(size, 8);
    EXPECT_EQ(ByteArray(out, out + 8), Hex("00 00 00 01 02 03 04 05"));

    // One byte short of the 8 needed; the failed call must leave size as it was.
    size = 7;
    EXPECT_TRUE(Raises<vr::EVrMathException>([&] { vr::LIntToPointerP(n.p, out, size); }, u"Output buffer too small"));
    EXPECT_EQ(size, 7);
    EXPECT_TRUE(
        Raises<vr::EVozavaRavazudeError>([&] { vr::LIntToPointer(n.p, nullptr, size); }, u"Buffer cannot be empty"));

    size = 16;
    vr::LIntToPointerTrunc(n.p, out, size);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(ByteArray(out, out + 5), v);
    size = 4;
    EXPECT_TRUE(
        Raises<vr::EVrMathException>([&] { vr::LIntToPointerTrunc(n.p, out, size); }, u"Output buffer too small"));

    // Zero has no significant bytes, so the truncating form reports size 0 rather than a single
    // 00.
    const ByteArray zero = Hex("00 00");
    vr::PointerToLInt(n.p, zero.data(), 2);
    size = 16;
    vr::LIntToPointerTrunc(n.p, out, size);
    EXPECT_EQ(size, 0);
}

TEST(LIntBuffers, RoundTripOfRandomBuffers) {
    Num n;
    uint32_t seed = 7;
    for (int round = 0; round < 200; ++round) {
        // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same sequence on
        // every run.
        seed = seed * 1664525u + 1013904223u;
        const int32_t size = static_cast<int32_t>(seed % 400);
        ByteArray in(static_cast<size_t>(size));
        for (auto& b : in) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat with short
            // periods.
            b = static_cast<uint8_t>(seed >> 24);
        }
        if (size > 2) in[0] = in[1] = 0;  // leading zeros must not matter
        vr::PointerToLInt(n.p, in.data(), size);
        // Room for 768 words, the largest number, so the output never fails for lack of space.
        std::vector<uint8_t> out(4 * 768);
        int32_t outSize = static_cast<int32_t>(out.size());
        vr::LIntToPointerTrunc(n.p, out.data(), outSize);
        out.resize(static_cast<size_t>(outSize));
        ASSERT_EQ(ByteArray(out.begin(), out.end()), vr::TrimLeadingZeros(in)) << "size " << size;
        EXPECT_EQ(vr::BufferBitCount(in.data(), size), vr::BufferBitCount(out.data(), outSize));
    }
}

TEST(LIntBuffers, BufferBitCount) {
    const struct {
        const char* hex;
        // Bits are counted from the highest set bit: 01 00 gives 1 + 8 = 9, and 7F FF FF gives 7 +
        // 16 = 23.
        int32_t bits;
    } cases[] = {{"", 0}, {"00", 0}, {"00 00", 0}, {"01", 1}, {"00 80", 8}, {"01 00", 9}, {"7F FF FF", 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const ByteArray b = Hex(c.hex);
        EXPECT_EQ(vr::BufferBitCount(b.data(), static_cast<int32_t>(b.size())), c.bits);
    }
    EXPECT_EQ(vr::BufferBitCount(nullptr, 0), 0);
    EXPECT_TRUE(Raises<vr::EVozavaRavazudeError>([] { vr::BufferBitCount(nullptr, 2); }, u"Buffer cannot be empty"));
}

}  // namespace

// The kernels' contexts wipe every vector they hold when they go, empty ones included (a context for a
// public modulus has no secret constants): an empty vector gives a null pointer and no bytes, which
// must be a no-op on every processor. The sanitizer build aborted here before.
TEST(LIntBuffers, SecureWipeClearsAndAcceptsEmptyVectors) {
    // All bits start set, so any byte the wipe misses shows up; the length is passed in bytes, 5 *
    // 8 = 40.
    std::vector<uint64_t> filled(5, ~uint64_t{0});
    vr::lintk::SecureWipe(filled.data(), filled.size() * sizeof(uint64_t));
    EXPECT_EQ(filled, std::vector<uint64_t>(5, 0));
    std::vector<uint64_t> empty;
    vr::lintk::SecureWipe(empty.data(), empty.size() * sizeof(uint64_t));
    vr::lintk::SecureWipe(nullptr, 0);
    EXPECT_TRUE(empty.empty());
}
