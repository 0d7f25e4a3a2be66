#include "signing/foundation/asn1/dsa_signature.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "signing/foundation/core/test_helpers.h"

namespace {

using vr::ByteArray;
using vrtest::Hex;

ByteArray Encode(const ByteArray& r, const ByteArray& s) {
    int32_t size = 0;
    EXPECT_FALSE(vr::EncodeDSASignature(r.data(), static_cast<int32_t>(r.size()), s.data(),
                                        static_cast<int32_t>(s.size()), nullptr, size));
    EXPECT_EQ(size, static_cast<int32_t>(r.size() + s.size() + 16));
    ByteArray out(static_cast<size_t>(size));
    EXPECT_TRUE(vr::EncodeDSASignature(r.data(), static_cast<int32_t>(r.size()), s.data(),
                                       static_cast<int32_t>(s.size()), out.data(), size));
    out.resize(static_cast<size_t>(size));
    return out;
}

TEST(DSASignature, EncodesMinimalPositiveIntegers) {
    EXPECT_EQ(Encode(Hex("01 02"), Hex("03")), Hex("30 07 02 02 01 02 02 01 03"));
    // A high first byte gets a sign byte; leading zeros go.
    EXPECT_EQ(Encode(Hex("80"), Hex("00 00 7F")), Hex("30 07 02 02 00 80 02 01 7F"));
    EXPECT_EQ(Encode(Hex(""), Hex("00")), Hex("30 06 02 01 00 02 01 00"));
}

TEST(DSASignature, LongFormLength) {
    const ByteArray r(100, 0x11), s(60, 0x22);
    const ByteArray blob = Encode(r, s);
    EXPECT_EQ(vr::SubArray(blob, 0, 3), Hex("30 81 A4"));
}

TEST(DSASignature, DecodeRoundTripAndSizeQuery) {
    const ByteArray blob = Hex("30 08 02 02 00 80 02 02 01 02");
    int32_t rSize = 0, sSize = 0;
    EXPECT_FALSE(vr::DecodeDSASignature(blob.data(), 10, nullptr, rSize, nullptr, sSize));
    EXPECT_EQ(rSize, 2);
    EXPECT_EQ(sSize, 2);
    uint8_t r[4], s[4];
    rSize = 4;
    sSize = 1;  // s too small: both sizes reported
    EXPECT_FALSE(vr::DecodeDSASignature(blob.data(), 10, r, rSize, s, sSize));
    EXPECT_EQ(sSize, 2);
    rSize = sSize = 4;
    EXPECT_TRUE(vr::DecodeDSASignature(blob.data(), 10, r, rSize, s, sSize));
    EXPECT_EQ(ByteArray(r, r + rSize), Hex("00 80"));
    EXPECT_EQ(ByteArray(s, s + sSize), Hex("01 02"));
}

TEST(DSASignature, DecodeRejectsOtherShapes) {
    const char* bad[] = {
        "",                                  // nothing
        "31 06 02 01 01 02 01 02",           // SET
        "30 03 02 01 01",                    // one INTEGER
        "30 09 02 01 01 02 01 02 02 01 03",  // three
        "30 06 02 01 01 04 01 02",           // OCTET STRING child
        "30 06 22 01 01 02 01 02",           // constructed INTEGER
        "30 07 02 01 01 02 01 02",           // length past the content
        "30 06 02 01 01 02 01 02 00",        // trailing byte
        "30 06 02 05 01 02 01 02",           // child runs past its parent
        "10 06 02 01 01 02 01 02",           // primitive SEQUENCE number
    };
    for (const char* h : bad) {
        SCOPED_TRACE(h);
        const ByteArray blob = Hex(h);
        uint8_t r[8], s[8];
        int32_t rSize = 8, sSize = 8;
        EXPECT_FALSE(vr::DecodeDSASignature(blob.data(), static_cast<int32_t>(blob.size()), r, rSize, s, sSize));
        EXPECT_EQ(rSize, 8);
        EXPECT_EQ(sSize, 8);
    }
}

TEST(DSASignature, DecodeIndefiniteLengthAndEmptyInteger) {
    const ByteArray blob = Hex("30 80 02 00 02 01 05 00 00");
    uint8_t r[2], s[2];
    int32_t rSize = 2, sSize = 2;
    EXPECT_TRUE(vr::DecodeDSASignature(blob.data(), static_cast<int32_t>(blob.size()), r, rSize, s, sSize));
    EXPECT_EQ(ByteArray(r, r + rSize), Hex("00"));  // empty content reads as one zero byte
    EXPECT_EQ(ByteArray(s, s + sSize), Hex("05"));
}

}  // namespace

// ----- against openssl ------------------------------------------------------------------------------

namespace {

std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

bool HaveOpenssl() { return RunCommand("openssl version 2>/dev/null").rfind("OpenSSL", 0) == 0; }

std::string TempDir() {
    char dir[] = "/tmp/vx-core-dsa-XXXXXX";
    return mkdtemp(dir) ? std::string(dir) : std::string();
}

TEST(DSASignaturePeer, OpensslReadsBothIntegersAsPositive) {
    if (!HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const ByteArray r = Hex("00 00 9A BC"), s = Hex("FF 01");
    const ByteArray blob = Encode(r, s);
    const std::string file = dir + "/sig.der";
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(blob.data(), 1, blob.size(), f);
    fclose(f);
    const std::string out = RunCommand("openssl asn1parse -inform DER -in " + file + " 2>&1");
    EXPECT_NE(out.find("SEQUENCE"), std::string::npos) << out;
    EXPECT_NE(out.find("INTEGER           :9ABC"), std::string::npos) << out;
    EXPECT_NE(out.find("INTEGER           :FF01"), std::string::npos) << out;
    EXPECT_EQ(out.find(":-"), std::string::npos) << out;  // no negative number
    // And the DER is canonical: openssl re-encodes it to the same bytes.
    const std::string reencoded = dir + "/re.der";
    RunCommand("openssl asn1parse -inform DER -in " + file + " -out " + reencoded + " -noout 2>&1");
    FILE* g = fopen(reencoded.c_str(), "rb");
    ASSERT_NE(g, nullptr);
    ByteArray back(64);
    back.resize(fread(back.data(), 1, back.size(), g));
    fclose(g);
    EXPECT_EQ(back, blob);
    std::filesystem::remove_all(dir);
}

TEST(DSASignaturePeer, DecodesOpensslGeneratedBlob) {
    if (!HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const std::string conf = dir + "/sig.cnf", der = dir + "/sig.der";
    FILE* f = fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("asn1 = SEQUENCE:sig\n[sig]\nr = INTEGER:0xC0FFEE\ns = INTEGER:0x1234567890ABCDEF1234\n", f);
    fclose(f);
    RunCommand("openssl asn1parse -genconf " + conf + " -out " + der + " -noout 2>&1");
    FILE* g = fopen(der.c_str(), "rb");
    ASSERT_NE(g, nullptr);
    ByteArray blob(256);
    blob.resize(fread(blob.data(), 1, blob.size(), g));
    fclose(g);
    uint8_t r[16], s[16];
    int32_t rSize = 16, sSize = 16;
    ASSERT_TRUE(vr::DecodeDSASignature(blob.data(), static_cast<int32_t>(blob.size()), r, rSize, s, sSize));
    EXPECT_EQ(ByteArray(r, r + rSize), Hex("00 C0 FF EE"));  // the sign byte stays, as encoded
    EXPECT_EQ(ByteArray(s, s + sSize), Hex("12 34 56 78 90 AB CD EF 12 34"));
    std::filesystem::remove_all(dir);
}

}  // namespace
