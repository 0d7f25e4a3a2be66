// SHA-1, MD5 and MD2 against the published vectors and against openssl / nettle-hash.
#include <unistd.h>

#include <cstring>

#include "signing/crypto/primitives/cpu_features.h"
#include "signing/crypto/primitives/md2.h"
#include "signing/crypto/primitives/md5.h"
#include "signing/crypto/primitives/sha1.h"
#include "support/vector_file.h"

namespace {

using namespace vrtest;

// Prints the digest record straight from memory. This works because the record holds the digest
// bytes in standard order, which DigestRecordHoldsStandardByteOrder checks. The named local is
// needed to have an address to read from; the MD5 and MD2 helpers work the same way.
std::string Sha1Hex(const Bytes& m) {
    const auto d = vr::HashSHA1(m);
    return ToHex(&d, sizeof d);
}
std::string Md5Hex(const Bytes& m) {
    const auto d = vr::HashMD5(m);
    return ToHex(&d, sizeof d);
}
std::string Md2Hex(const Bytes& m) {
    const auto d = vr::HashMD2(m);
    return ToHex(&d, sizeof d);
}
Bytes Msg(const VectorRecord& r) {
    Bytes m = Hex(r.at("Msg"));
    // Len counts bits, so 24 means 3 bytes. The vector files write an empty message as Len = 0
    // with a Msg of 00, and the resize cuts that byte off; without it the digest of one zero byte
    // would be compared.
    m.resize(std::stoul(r.at("Len")) / 8);
    return m;
}

// Both block functions (SHA extensions when the CPU has them, and the portable one).
TEST(Sha1Test, CavpShortAndLongMessages) {
    for (bool portable : {false, true})
        for (const char* name : {"SHA1ShortMsg.rsp", "SHA1LongMsg.rsp"}) {
            vr::SHA1ForcePortable(portable);
            const auto file = VectorsRoot() / "hashes/SHA1" / name;
            VX_SKIP_IF_NO_VECTORS(file);
            const auto recs = ReadVectors(file, {"Len", "Msg", "MD"});
            // Stops the test if parsing returned too few records, as the loop below would then
            // pass with little or nothing compared.
            ASSERT_GT(recs.size(), 60u);
            for (const auto& r : recs) {
                const Bytes m = Msg(r);
                EXPECT_EQ(Sha1Hex(m), r.at("MD")) << name << " Len=" << r.at("Len");
                // Incremental feeding in uneven pieces gives the same digest.
                vr::TSHA1Context ctx;
                vr::InitializeSHA1(ctx);
                // The pieces grow as 1, 4, 13, 40, 121 and so on, ending at offsets 1, 5, 18, 58,
                // 179. The first four stay inside one 64-byte block. The fifth fills that block
                // with 6 bytes, passes one whole block and leaves 51 bytes buffered.
                size_t off = 0, step = 1;
                while (off < m.size()) {
                    const size_t n = std::min(step, m.size() - off);
                    vr::HashSHA1(ctx, m.data() + off, static_cast<uint32_t>(n));
                    off += n;
                    step = step * 3 + 1;
                }
                const auto d = vr::FinalizeSHA1(ctx);
                EXPECT_EQ(ToHex(&d, sizeof d), r.at("MD")) << vr::SHA1Provider();
            }
        }
    // The choice of block function is shared by later tests, so it is set back.
    vr::SHA1ForcePortable(false);
}

TEST(Sha1Test, DigestRecordHoldsStandardByteOrder) {
    const auto d = vr::HashSHA1("abc", 3);
    // The digest of "abc" starts with A9. Words left in little-endian host order would put the
    // last byte of the first word there instead.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&d)[0], 0xA9);
    EXPECT_EQ(Sha1Hex({}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Md5Test, Rfc1321Suite) {
    const auto file = VectorsRoot() / "hashes/MD5/rfc-1321.txt";
    VX_SKIP_IF_NO_VECTORS(file);
    const auto recs = ReadVectors(file, {"Len", "Msg", "MD"});
    ASSERT_EQ(recs.size(), 7u);
    for (const auto& r : recs) {
        EXPECT_EQ(Md5Hex(Msg(r)), r.at("MD"));
    }
}

// Lengths around the padding boundaries, fed whole, in pieces, with and without a context, compared with
// openssl dgst over the same bytes.
TEST(DigestTest, BoundaryLengthsMatchOpenssl) {
    if (!HaveTool("openssl")) {
        GTEST_SKIP() << "openssl not installed";
    }
    // Padding adds one marker byte and eight length bytes. 55 + 9 = 64 just fits in one block,
    // while 56 needs a second; 119 and 120 repeat that one block later. 63 to 65 and 127 to 129
    // surround the full blocks.
    for (size_t len : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
        const Bytes m = Pseudo(len, static_cast<uint32_t>(len + 7));
        const auto f = TempFile("dg.bin", m);
        const std::string sha1 = Trim(Shell("openssl dgst -sha1 -r " + f.string() + " | cut -d' ' -f1"));
        const std::string md5 = Trim(Shell("openssl dgst -md5 -r " + f.string() + " | cut -d' ' -f1"));
        std::filesystem::remove(f);
        EXPECT_EQ(Sha1Hex(m), sha1) << len;
        EXPECT_EQ(Md5Hex(m), md5) << len;
        // 64 feeds whole blocks until the tail, while 63 and 65 shift the block boundary with each
        // call. For length 0 the loop does not run, and the context is finalized straight after
        // its initialization.
        for (size_t piece : {1, 63, 64, 65}) {
            vr::TSHA1Context s;
            vr::TMD5Context c;
            vr::InitializeSHA1(s);
            vr::InitializeMD5(c);
            for (size_t off = 0; off < m.size(); off += piece) {
                const auto n = static_cast<uint32_t>(std::min(piece, m.size() - off));
                vr::HashSHA1(s, m.data() + off, n);
                vr::HashMD5(c, m.data() + off, n);
            }
            const auto ds = vr::FinalizeSHA1(s);
            const auto dc = vr::FinalizeMD5(c);
            EXPECT_EQ(ToHex(&ds, sizeof ds), sha1) << len << "/" << piece;
            EXPECT_EQ(ToHex(&dc, sizeof dc), md5) << len << "/" << piece;
        }
    }
}

TEST(Md2Test, Rfc1319Suite) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "8350e5a3e24c153df2275c9f80692773"},
        {"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {"abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "da33def2a42df13975352846c30338cd"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "d5976f79d83d3a0dc9806c3c66f3efd8"},
    };
    for (const auto& [text, md] : cases) {
        const Bytes m(text, text + std::strlen(text));
        EXPECT_EQ(Md2Hex(m), md) << text;
        vr::TMD2Context ctx;
        vr::InitializeMD2(ctx);
        // Feeding single bytes makes each 16-byte block go through the context's buffer. The
        // 80-character text ends on a block boundary, so its padding is a whole further block.
        for (uint8_t b : m) {
            vr::HashMD2(ctx, &b, 1);
        }
        const auto d = vr::FinalizeMD2(ctx);
        EXPECT_EQ(ToHex(&d, sizeof d), md) << text;
    }
}

TEST(Md2Test, MatchesNettleOnBlockBoundaries) {
    if (!HaveTool("nettle-hash")) {
        GTEST_SKIP() << "nettle-hash not installed";
    }
    // MD2 pads with 1 to 16 bytes: length 15 gets one, 16 gets a full block and 17 gets 15.
    for (size_t len : {15, 16, 17, 31, 32, 33, 200}) {
        const Bytes m = Pseudo(len, static_cast<uint32_t>(len));
        const auto f = TempFile("md2.bin", m);
        const std::string expect =
            Trim(Shell("nettle-hash --algorithm=md2 --raw < " + f.string() + " | xxd -p | tr -d '\\n'"));
        std::filesystem::remove(f);
        EXPECT_EQ(Md2Hex(m), expect) << len;
        vr::TMD2Context ctx;
        vr::InitializeMD2(ctx);
        // The first 7 bytes stay buffered. The second call then stops one byte short of a block
        // for length 15, completes it exactly for 16, and for 200 fills it with 9 bytes before
        // going on with whole blocks.
        vr::HashMD2(ctx, m.data(), 7 < len ? 7 : int32_t(len));
        if (len > 7) {
            vr::HashMD2(ctx, m.data() + 7, int32_t(len - 7));
        }
        const auto d = vr::FinalizeMD2(ctx);
        EXPECT_EQ(ToHex(&d, sizeof d), expect) << len;
    }
}

}  // namespace
