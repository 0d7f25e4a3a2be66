// GCM and CCM on the engine: CAVP GCM files, RFC 3610, python's cryptography package as oracle for CCM,
// tampering and the parameter checks.
#include <unistd.h>

#include <fstream>
#include <map>

#include "engine_fixture.h"
#include "signing/crypto/builtin/builtin_ciphers.h"
#include "signing/crypto/builtin/builtin_key.h"
#include "signing/crypto/primitives/ghash.h"
#include "signing/foundation/asn1/oids.h"

namespace {

using namespace vrtest;

// Checks authenticated encryption in GCM and CCM against published vectors, against python's
// cryptography package and by decrypting its own output. A run sets the key, nonce and tag size,
// and for CCM both lengths, then initializes, feeds the associated data, switches to the payload,
// feeds that and finalizes. RunAead builds a worker for each run, while RunGcmOn drives one it is
// given, so that different implementations can be compared. An Aead value carries the inputs of a
// run, with the tag size in bytes. Input goes in by pieces of varying size, because results must
// not depend on where it is cut.
struct Aead {
    Bytes key, nonce, aad, data;
    int tag;
};

// Encrypts (data = plaintext) or decrypts (data = ciphertext and tag); an empty optional result on a
// failed tag check is signalled by `ok`.
Bytes RunAead(Mode mode, const Aead& a, bool encrypt, bool& ok, size_t piece = 7) {
    // The worker is given a plain pointer, so the key is held here and, being declared first, is
    // destroyed after the worker.
    const auto k = MakeKey(a.key, {});
    TestAes w(int(a.key.size()), mode);
    w.SetKeyMaterial(k.get());
    w.SetNonce(a.nonce);
    w.SetTagSize(a.tag);
    // CCM puts the payload length into the first block it authenticates, so both lengths must be
    // set before initialization. When decrypting, the tag is not payload: 31 bytes with a tag of 8
    // declare 23.
    if (mode == Mode::cmCCM) {
        w.SetAssociatedDataSize(int64_t(a.aad.size()));
        w.SetPayloadSize(int64_t(a.data.size()) - (encrypt ? 0 : a.tag));
    }
    encrypt ? w.InitializeEncryption() : w.InitializeDecryption();
    // The output exceeds the input by at most a tag of 16 bytes, so 32 spare bytes are enough.
    Bytes out(a.data.size() + 32);
    size_t written = 0;
    auto feed = [&](const Bytes& in) {
        for (size_t off = 0; off < in.size(); off += piece) {
            const int32_t n = int32_t(std::min(piece, in.size() - off));
            // Goes in as the space left and comes back as the bytes written, which can be 0 while
            // a partial block is held back. It has to be set again before each call.
            int32_t room = int32_t(out.size() - written);
            encrypt ? w.EncryptUpdate(in.data() + off, n, out.data() + written, room)
                    : w.DecryptUpdate(in.data() + off, n, out.data() + written, room);
            written += size_t(room);
        }
    };
    // Associated data passes through the same update calls as the payload; the switch below is
    // what tells them apart, so the order is fixed. An empty input makes no call at all.
    feed(a.aad);
    w.SetAssociatedData(false);
    feed(a.data);
    int32_t room = int32_t(out.size() - written);
    encrypt ? w.FinalizeEncryption(out.data() + written, room) : w.FinalizeDecryption(out.data() + written, room);
    // A failed tag check is reported as a size of -1 and not as an exception.
    ok = room >= 0;
    if (!ok) {
        // The updates may already have put out decrypted bytes, and those must not be used once
        // the tag has failed, so they are dropped.
        return {};
    }
    out.resize(written + size_t(room));
    return out;
}

TEST(GcmTest, PublishedTestCases1And2) {
    // With no payload the output is the tag alone. In the second case the first 32 hex digits are
    // ciphertext and the last 32 are the tag.
    bool ok = false;
    EXPECT_EQ(ToHex(RunAead(Mode::cmGCM, {Bytes(16), Bytes(12), {}, {}, 16}, true, ok)),
              "58e2fccefa7e3061367f1d57a4e7455a");
    EXPECT_EQ(ToHex(RunAead(Mode::cmGCM, {Bytes(16), Bytes(12), {}, Bytes(16), 16}, true, ok)),
              "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf");
}

TEST(GcmTest, CavpFiles) {
    const auto dir = VectorsRoot() / "ciphers/AES/GCM";
    VX_SKIP_IF_NO_VECTORS(dir);
    size_t n = 0, failures = 0;
    for (const char* name : {"gcmEncryptExtIV128.rsp", "gcmEncryptExtIV192.rsp", "gcmEncryptExtIV256.rsp",
                             "gcmDecrypt128.rsp", "gcmDecrypt192.rsp", "gcmDecrypt256.rsp"}) {
        const auto recs = ReadBlocks(dir / name, "Count");
        // Every 7th vector keeps the run short while still covering each length group of the files.
        for (size_t i = 0; i < recs.size(); i += 7) {
            const auto& r = recs[i];
            const Bytes ct = Hex(r.at("CT")), tag = Hex(r.at("Tag"));
            // The files list ciphertext and tag apart, while the decryption takes them as one run
            // of bytes with the tag last.
            Bytes sealed = ct;
            sealed.insert(sealed.end(), tag.begin(), tag.end());
            const Aead dec{Hex(r.at("Key")), Hex(r.at("IV")), Hex(r.at("AAD")), sealed, int(tag.size())};
            bool ok = false;
            // The piece size runs from 1 to 23 with the index, so cuts fall inside blocks as well
            // as on their edges: index 7 feeds 8 bytes at a time, index 28 feeds 6.
            const Bytes pt = RunAead(Mode::cmGCM, dec, false, ok, 1 + i % 23);
            // A record marked FAIL must be refused, and is left before the plaintext is looked up.
            if (r.has("FAIL")) {
                EXPECT_FALSE(ok) << name << " " << r.at("Count");
                ++failures;
                continue;
            }
            ASSERT_TRUE(ok) << name << " " << r.at("Count");
            EXPECT_EQ(ToHex(pt), r.at("PT")) << name << " " << r.at("Count");
            const Aead enc{dec.key, dec.nonce, dec.aad, Hex(r.at("PT")), int(tag.size())};
            // Encrypting again with another piece size must give back both the ciphertext and the
            // tag of the file.
            EXPECT_EQ(RunAead(Mode::cmGCM, enc, true, ok, 5 + i % 17), sealed) << name << " " << r.at("Count");
            ++n;
        }
    }
    // Guards against passing on files that gave no records, where the loops above would check
    // nothing.
    EXPECT_GT(n, 500u);
    EXPECT_GT(failures, 50u);
}

TEST(GcmTest, UpdateAndFinalizeSizesAndTamper) {
    const Aead a{Pseudo(16, 1), Pseudo(12, 2), Pseudo(5, 3), Pseudo(20, 4), 16};
    const auto k = MakeKey(a.key, {});
    TestAes w(16, Mode::cmGCM);
    w.SetKeyMaterial(k.get());
    w.SetNonce(a.nonce);
    w.SetTagSize(16);
    w.InitializeEncryption();
    Bytes out(64);
    int32_t room = 64;
    w.EncryptUpdate(a.aad.data(), 5, out.data(), room);
    // Associated data is only authenticated, so it yields no output.
    EXPECT_EQ(room, 0);
    w.SetAssociatedData(false);
    room = 64;
    w.EncryptUpdate(a.data.data(), 20, out.data(), room);
    // Of 20 payload bytes one whole block comes out and 4 bytes wait for finalization, which
    // returns them with the 16-byte tag: 16 + 20 = 36 in all.
    EXPECT_EQ(room, 16);
    room = 48;
    w.FinalizeEncryption(out.data() + 16, room);
    EXPECT_EQ(room, 4 + 16);
    out.resize(36);
    bool ok = false;
    // One call for each part gives the same bytes as RunAead's pieces of 7.
    EXPECT_EQ(out, RunAead(Mode::cmGCM, a, true, ok));
    // The first bit, one in the middle and the last: bit 100 is in byte 12, in the ciphertext, and
    // bit 287 in byte 35, the end of the tag.
    for (size_t bit : {0, 100, 36 * 8 - 1}) {
        Bytes bad = out;
        bad[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_TRUE(RunAead(Mode::cmGCM, {a.key, a.nonce, a.aad, bad, 16}, false, ok).empty());
        EXPECT_FALSE(ok) << bit;
    }
    EXPECT_EQ(RunAead(Mode::cmGCM, {a.key, a.nonce, a.aad, out, 16}, false, ok), a.data);
    EXPECT_TRUE(ok);
}

TEST(GcmTest, TagSizeOutsideFourToSixteenIsRefused) {
    for (int tag : {0, 3, 17}) {
        const auto k = MakeKey(Pseudo(16, 1), {});
        TestAes w(16, Mode::cmGCM);
        w.SetKeyMaterial(k.get());
        w.SetNonce(Pseudo(12, 2));
        // The setter accepts the size and the refusal comes at initialization, which is why only
        // that call is inside the try.
        w.SetTagSize(tag);
        try {
            w.InitializeDecryption();
            ADD_FAILURE() << tag;
        } catch (const vr::EVrBuiltInCryptoProviderError& e) {
            EXPECT_EQ(e.ErrorCode(), 0x1580D);
            EXPECT_EQ(e.Message(), u"Invalid property value");
        }
    }
}

// ---------------------------------------------------------------------------------------------------
std::string PythonCcm(const Aead& a) {
    // One hex value to a line, in the order the script unpacks them. An empty value still writes
    // its line, which the script reads as no bytes.
    const auto f = TempFile("ccm.txt", {});
    std::ofstream(f) << ToHex(a.key) << "\n" << ToHex(a.nonce) << "\n" << ToHex(a.aad) << "\n" << ToHex(a.data) << "\n";
    // Error output is discarded, so a script that fails gives an empty string, which then differs
    // from the expected hex. Python needs the tag length up front, when the cipher object is made.
    const std::string out = Shell(
        "/usr/bin/python3 -c \"import sys\nfrom cryptography.hazmat.primitives.ciphers.aead import AESCCM\n"
        "k,n,a,p=[bytes.fromhex(l.strip()) for l in open(sys.argv[1])]\n"
        "print(AESCCM(k," +
        std::to_string(a.tag) + ").encrypt(n,p,a).hex())\" " + f.string() + " 2>/dev/null");
    std::filesystem::remove(f);
    return Trim(out);
}

bool HavePythonAead() {
    return Trim(Shell(
               "/usr/bin/python3 -c 'import cryptography.hazmat.primitives.ciphers.aead; print(1)' 2>/dev/null")) ==
           "1";
}

TEST(CcmTest, Rfc3610PacketVector1) {
    Bytes key;
    // Sixteen key bytes, C0 to CF; the payload below is the 23 bytes 08 to 1E. With the tag of 8
    // the sealed result is 31 bytes.
    for (int i = 0xC0; i <= 0xCF; ++i) {
        key.push_back(uint8_t(i));
    }
    Bytes pt;
    for (int i = 0x08; i <= 0x1E; ++i) {
        pt.push_back(uint8_t(i));
    }
    const Aead a{key, Hex("00000003020100a0a1a2a3a4a5"), Hex("0001020304050607"), pt, 8};
    bool ok = false;
    const Bytes sealed = RunAead(Mode::cmCCM, a, true, ok);
    EXPECT_EQ(ToHex(sealed), "588c979a61c663d2f066d0c2c0f989806d5f6b61dac38417e8d12cfdf926e0");
    EXPECT_EQ(RunAead(Mode::cmCCM, {key, a.nonce, a.aad, sealed, 8}, false, ok), pt);
}

TEST(CcmTest, MatchesPythonOracle) {
    if (!HavePythonAead()) {
        GTEST_SKIP() << "python3 cryptography not installed";
    }
    uint32_t seed = 5;
    // The nonce lengths cover the whole CCM range, 7 to 13. An associated length of 0xFF00 is the
    // first that CCM encodes in six bytes and not two. The first tuple names the type and the
    // braces after it follow.
    for (const auto& [nonceLen, tag, aadLen, ptLen] : {std::tuple{7, 4, 0, 0},
                                                       {13, 16, 0, 33},
                                                       {12, 8, 1, 16},
                                                       {8, 10, 30, 1},
                                                       {11, 14, 0xFF00, 40},
                                                       {10, 6, 17, 100}}) {
        // The seed also picks the key size: 5 % 3 is 2 and gives 32 bytes, the next seed, 9, gives
        // 16, and 13 gives 24.
        const Aead a{Pseudo(16 + 8 * (seed % 3), seed), Pseudo(size_t(nonceLen), seed + 1),
                     Pseudo(size_t(aadLen), seed + 2), Pseudo(size_t(ptLen), seed + 3), tag};
        // Each case uses four seeds, so stepping by 4 gives every input a seed of its own.
        seed += 4;
        bool ok = false;
        const Bytes sealed = RunAead(Mode::cmCCM, a, true, ok, 9);
        EXPECT_EQ(ToHex(sealed), PythonCcm(a)) << nonceLen << "/" << tag << "/" << aadLen << "/" << ptLen;
        // Decrypts in pieces of 5 what was sealed in pieces of 9.
        EXPECT_EQ(RunAead(Mode::cmCCM, {a.key, a.nonce, a.aad, sealed, tag}, false, ok, 5), a.data);
        EXPECT_TRUE(ok);
        Bytes bad = sealed;
        // The last byte belongs to the tag, so here the payload is intact and only the check can
        // fail.
        bad.back() ^= 0x80;
        RunAead(Mode::cmCCM, {a.key, a.nonce, a.aad, bad, tag}, false, ok);
        EXPECT_FALSE(ok);
    }
}

TEST(CcmTest, ParameterChecks) {
    auto init = [](int nonce, int tag, int64_t payload) {
        const auto k = MakeKey(Pseudo(16, 1), {});
        TestAes w(16, Mode::cmCCM);
        w.SetKeyMaterial(k.get());
        w.SetNonce(Pseudo(size_t(nonce), 2));
        w.SetTagSize(tag);
        w.SetPayloadSize(payload);
        w.InitializeEncryption();
        // Tells whether the worker waits for associated data after initialization.
        return w.AssociatedData();
    };
    auto expectError = [&](int nonce, int tag, int64_t payload, int32_t code, const std::u16string& msg) {
        try {
            init(nonce, tag, payload);
            ADD_FAILURE() << nonce << "/" << tag << "/" << payload;
        } catch (const vr::EVrBuiltInCryptoProviderError& e) {
            EXPECT_EQ(e.ErrorCode(), code);
            EXPECT_EQ(e.Message(), msg);
        }
    };
    // Nonce and length field share 15 bytes, so a nonce of 13 leaves 2 for the length and 65535 is
    // the longest payload. 65536 must be refused.
    expectError(13, 8, 65536, 0x15824, u"Invalid input block size");
    EXPECT_FALSE(init(13, 8, 65535));  // no associated data: payload phase at once
    // CCM tags have an even size from 4 to 16, so 5 is refused although it lies within the range.
    expectError(13, 5, 10, 0x1580D, u"Invalid property value");
    expectError(13, 0, 10, 0x1580D, u"Invalid property value");
    // One byte below and, in the next line, one above the permitted nonce sizes of 7 to 13.
    expectError(6, 8, 10, 0x15806, u"Invalid key material");
    expectError(14, 8, 10, 0x15806, u"Invalid key material");

    // Feeding another payload length than declared: encryption raises, decryption reports -1.
    const Aead a{Pseudo(16, 1), Pseudo(12, 2), {}, Pseudo(10, 3), 8};
    const auto k = MakeKey(a.key, {});
    TestAes w(16, Mode::cmCCM);
    w.SetKeyMaterial(k.get());
    w.SetNonce(a.nonce);
    w.SetTagSize(8);
    // Declares 11 bytes where 10 will be fed. The mismatch can be known only at the end, so the
    // update passes and finalization reports it.
    w.SetPayloadSize(11);
    w.InitializeEncryption();
    Bytes out(64);
    int32_t room = 64;
    w.EncryptUpdate(a.data.data(), 10, out.data(), room);
    room = 64;
    EXPECT_THROW(w.FinalizeEncryption(out.data(), room), vr::EVrBuiltInCryptoProviderError);
    // The same worker starts again in the other direction and keeps its key, nonce and declared
    // size.
    w.InitializeDecryption();
    room = 64;
    // Ten bytes of ciphertext and eight of tag, one fewer than the 19 that the declared size calls
    // for.
    w.DecryptUpdate(out.data(), 18, out.data() + 20, room);
    room = 40;
    w.FinalizeDecryption(out.data() + 20, room);
    EXPECT_EQ(room, -1);
}

TEST(AeadTest, AssociatedDataSwitchRules) {
    const auto k = MakeKey(Pseudo(16, 1), Pseudo(16, 2));
    TestAes cbc(16, Mode::cmCBC);
    // CBC has no associated data, so even turning the phase off is an error.
    EXPECT_THROW(cbc.SetAssociatedData(false), vr::EVrBuiltInCryptoProviderError);
    TestAes gcm(16, Mode::cmGCM);
    gcm.SetKeyMaterial(k.get());
    gcm.SetTagSize(16);
    gcm.SetNonce(Pseudo(12, 3));
    gcm.InitializeEncryption();
    gcm.SetAssociatedData(false);
    try {
        // The switch goes one way: once the payload phase has begun, going back raises.
        gcm.SetAssociatedData(true);
        ADD_FAILURE();
    } catch (const vr::EVrBuiltInCryptoProviderError& e) {
        EXPECT_EQ(e.ErrorCode(), 0x1580D);
    }
    // Nonces other than 12 bytes go through GHASH (checked against the CAVP files); 8 and 16 bytes work.
    bool ok = false;
    for (size_t n : {8, 16}) {
        const Aead a{Pseudo(16, 1), Pseudo(n, 2), Pseudo(3, 3), Pseudo(40, 4), 12};
        const Bytes sealed = RunAead(Mode::cmGCM, a, true, ok);
        EXPECT_EQ(RunAead(Mode::cmGCM, {a.key, a.nonce, a.aad, sealed, 12}, false, ok), a.data);
    }
}

}  // namespace

namespace {

using namespace vrtest;

// The one-shot forms: GCM starts in the associated-data phase, so a one-shot GCM call only
// authenticates; CCM without associated data encrypts, its tag needs room of its own, and a failed
// check comes back as -1.
TEST(AeadTest, OneShotForms) {
    const auto k = MakeKey(Pseudo(16, 1), {});
    const Bytes pt = Pseudo(32, 3);
    bool ok = false;
    {
        TestAes w(16, Mode::cmGCM);
        w.SetKeyMaterial(k.get());
        w.SetNonce(Pseudo(12, 2));
        w.SetTagSize(16);
        Bytes out(32);
        int32_t size = 32;
        // The associated-data phase was never ended, so all 32 bytes are authenticated and none
        // encrypted; only the 16-byte tag comes out.
        w.Encrypt(pt.data(), 32, out.data(), size);
        ASSERT_EQ(size, 16);
        out.resize(16);
        // The same input, given as associated data with an empty payload, must give the same tag.
        EXPECT_EQ(out, RunAead(Mode::cmGCM, {Pseudo(16, 1), Pseudo(12, 2), pt, {}, 16}, true, ok));
    }
    TestAes w(16, Mode::cmCCM);
    w.SetKeyMaterial(k.get());
    w.SetNonce(Pseudo(12, 2));
    w.SetTagSize(8);
    w.SetPayloadSize(32);
    Bytes out(32);
    int32_t size = 32;
    // The buffer holds the ciphertext but not the 8 tag bytes, so the call raises. The larger
    // buffer below then works on the same worker without setting it up again.
    EXPECT_THROW(w.Encrypt(pt.data(), 32, out.data(), size), EVrSymmetricCryptoError);
    out.resize(40);
    size = 40;
    w.Encrypt(pt.data(), 32, out.data(), size);
    ASSERT_EQ(size, 40);
    EXPECT_EQ(out, RunAead(Mode::cmCCM, {Pseudo(16, 1), Pseudo(12, 2), {}, pt, 8}, true, ok));
    Bytes plain(40);
    size = 40;
    // The declared size of 32 still fits, because it counts the payload without the tag.
    w.Decrypt(out.data(), 40, plain.data(), size);
    EXPECT_EQ(size, 32);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 32), pt);
    // One changed ciphertext bit is enough. The size must be reset first, as the previous call
    // left 32 in it.
    out[3] ^= 1;
    size = 40;
    w.Decrypt(out.data(), 40, plain.data(), size);
    EXPECT_EQ(size, -1);
}

}  // namespace

namespace {

using namespace vrtest;

// The CAVP CCM decryption-verification files: "[Alen = a, Plen = p, Nlen = n, Tlen = t]" sections, a
// Key that holds until the next one, and records with Nonce, Adata, CT and Result (Payload when Pass).
TEST(CcmTest, CavpDecryptionVerificationFiles) {
    const auto dir = VectorsRoot() / "ciphers/AES/CCM";
    VX_SKIP_IF_NO_VECTORS(dir);
    size_t pass = 0, fail = 0;
    for (const char* name : {"DVPT128.rsp", "DVPT192.rsp", "DVPT256.rsp"}) {
        std::ifstream in(dir / name);
        std::string line, key, nonce;
        size_t alen = 0, plen = 0, tlen = 0;
        std::map<std::string, std::string> rec;
        size_t count = 0;
        // Checks the record gathered so far and empties it. It runs when the next record or
        // section begins and once at the end, so it may meet a record without CT or Result, which
        // it drops.
        auto run = [&] {
            if (!rec.count("CT") || !rec.count("Result")) {
                rec.clear();
                return;
            }
            ++count;
            {
                Bytes aad = Hex(rec["Adata"]);
                // Cut to the section's length: with Alen 0, an Adata of 00 is one byte in the file
                // but must count as none. The payload is treated likewise.
                aad.resize(alen);
                // A nonce in the record itself wins over one that was read ahead of it.
                const Aead a{Hex(key), Hex(rec.count("Nonce") ? rec["Nonce"] : nonce), aad, Hex(rec["CT"]), int(tlen)};
                bool ok = false;
                // Pieces of 1 to 19 bytes, changing with each record.
                const Bytes pt = RunAead(Mode::cmCCM, a, false, ok, 1 + count % 19);
                if (rec["Result"] == "Pass") {
                    Bytes expect = Hex(rec["Payload"]);
                    expect.resize(plen);
                    EXPECT_TRUE(ok) << name << " " << rec["Count"];
                    EXPECT_EQ(pt, expect) << name << " " << rec["Count"];
                    const Aead e{a.key, a.nonce, a.aad, expect, int(tlen)};
                    // A passing record is also encrypted, so the decryption files test both
                    // directions.
                    EXPECT_EQ(ToHex(RunAead(Mode::cmCCM, e, true, ok)), rec["CT"]) << name << " " << rec["Count"];
                    ++pass;
                } else {
                    EXPECT_FALSE(ok) << name << " " << rec["Count"];
                    ++fail;
                }
            }
            rec.clear();
        };
        while (std::getline(in, line)) {
            line = Trim(line);
            if (line.empty() || line[0] == '#') {
                continue;
            }
            if (line[0] == '[') {
                // The finished record must be checked before the lengths change, since it still
                // belongs to the previous section.
                run();
                auto field = [&](const char* k) {
                    const auto p = line.find(k);
                    // Reads the number after the first equals sign that follows the name; stoul
                    // skips the blank and stops at the comma, so "Alen = 0, Plen = 24" gives 24
                    // for Plen. A name that is not there gives 0.
                    return p == std::string::npos ? size_t(0) : size_t(std::stoul(line.substr(line.find('=', p) + 1)));
                };
                alen = field("Alen");
                plen = field("Plen");
                tlen = field("Tlen");
                continue;
            }
            const auto eq = line.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            const std::string k = Trim(line.substr(0, eq)), v = Trim(line.substr(eq + 1));
            if (k == "Count") {
                // Count opens a record, so the one before it is complete at this point.
                run();
            }
            if (k == "Key") {
                // Kept outside the record so that clearing the record does not lose it.
                key = v;
            } else if (k == "Nonce" && !rec.count("Count")) {
                // A nonce met before any Count is shared by the records that follow; after a Count
                // it goes into the record.
                nonce = v;
            } else {
                rec[k] = v;
            }
        }
        // No further Count or section follows the last record, so it is checked here.
        run();
    }
    EXPECT_GT(pass, 100u);
    EXPECT_GT(fail, 100u);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// GCM on both GHASH paths (carry-less multiplication where the processor has it, the 4-bit table) and
// on both block paths (the AES worker's whole-buffer form, a worker taking one block at a time), against
// python's cryptography package: lengths around the four-block groups of the carry-less path and the
// batches of counter blocks, nonces of 12 bytes and of other lengths, fed in pieces.
namespace {

// Gives python's GCM output, ciphertext with a 16-byte tag, so it can be compared only with runs
// of that tag size. Empty associated data is passed as None.
std::string PythonGcm(const Aead& a) {
    const auto f = TempFile("gcm.txt", {});
    std::ofstream(f) << ToHex(a.key) << "\n" << ToHex(a.nonce) << "\n" << ToHex(a.aad) << "\n" << ToHex(a.data) << "\n";
    const std::string out = Shell(
        "/usr/bin/python3 -c \"import sys\nfrom cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "k,n,a,p=[bytes.fromhex(l.strip()) for l in open(sys.argv[1])]\n"
        "print(AESGCM(k).encrypt(n,p,a or None).hex())\" " +
        f.string() + " 2>/dev/null");
    std::filesystem::remove(f);
    return Trim(out);
}

// The key outlives the worker's use of it: the caller keeps it.
Bytes RunGcmOn(vr::TVrBuiltInSymmetricCrypto& w, vr::TVrBuiltInMACKey& key, const Aead& a, bool encrypt, bool& ok,
               size_t piece) {
    // Everything is set again on each call because the caller reuses one worker for sealing,
    // opening and the tampered run; none of these may depend on the one before.
    w.SetKeyMaterial(&key);
    w.SetNonce(a.nonce);
    w.SetTagSize(a.tag);
    encrypt ? w.InitializeEncryption() : w.InitializeDecryption();
    Bytes out(a.data.size() + 32);
    size_t written = 0;
    auto feed = [&](const Bytes& in) {
        for (size_t off = 0; off < in.size(); off += piece) {
            const int32_t n = int32_t(std::min(piece, in.size() - off));
            int32_t room = int32_t(out.size() - written);
            encrypt ? w.EncryptUpdate(in.data() + off, n, out.data() + written, room)
                    : w.DecryptUpdate(in.data() + off, n, out.data() + written, room);
            written += size_t(room);
        }
    };
    feed(a.aad);
    // GCM waits for associated data even when there is none, so without this switch the payload
    // would only be authenticated.
    w.SetAssociatedData(false);
    feed(a.data);
    int32_t room = int32_t(out.size() - written);
    encrypt ? w.FinalizeEncryption(out.data() + written, room) : w.FinalizeDecryption(out.data() + written, room);
    ok = room >= 0;
    if (!ok) {
        return {};
    }
    out.resize(written + size_t(room));
    return out;
}

struct GhashPath {
    // The choice is global to the process, so it is undone in the destructor, which also runs when
    // a fatal assertion leaves the test early. Two of these must not overlap.
    explicit GhashPath(bool portable) { vr::GHASHForcePortable(portable); }
    ~GhashPath() { vr::GHASHForcePortable(false); }
};

}  // namespace

TEST(GcmTest, EveryPathMatchesPythonOracle) {
    if (!HavePythonAead()) {
        GTEST_SKIP() << "python3 cryptography not installed";
    }
    struct Case {
        size_t key, nonce, aad, data, piece;
    };
    // Sizes are in bytes. 64 is exactly four blocks and 65 one byte more; 511 * 16 + 5 ends in a
    // partial block, and 257 * 16 is a whole number of blocks fed one at a time.
    const Case cases[] = {{16, 12, 0, 0, 7},
                          {16, 12, 0, 64, 64},
                          {24, 12, 20, 65, 9},
                          {32, 12, 64, 4096 + 48, 1000},
                          {16, 16, 3, 511 * 16 + 5, 4096},
                          {32, 8, 70, 257 * 16, 16},
                          {16, 60, 0, 33, 33},
                          {24, 12, 1, 100000, 65536}};
    uint32_t seed = 40;
    // The table path is tested everywhere, the carry-less one only where the processor supports
    // it.
    std::vector<bool> portableChoices{true};
    if (vr::CpuHasPclmul()) {
        portableChoices.push_back(false);
    }
    for (const Case& c : cases) {
        const Aead a{Pseudo(c.key, seed), Pseudo(c.nonce, seed + 1), Pseudo(c.aad, seed + 2), Pseudo(c.data, seed + 3),
                     16};
        seed += 4;
        const auto key = MakeKey(a.key, {});
        const std::string want = PythonGcm(a);
        // Even an empty payload has a tag, so an empty answer means that the script failed.
        ASSERT_FALSE(want.empty());
        for (bool portable : portableChoices) {
            // Chosen before the workers are made and kept until they are destroyed, so that one
            // run does not mix the paths.
            const GhashPath path(portable);
            const int32_t alg = c.key == 16 ? vr::ALG_AES128 : c.key == 24 ? vr::ALG_AES192 : vr::ALG_AES256;
            vr::TVrBuiltInAESSymmetricCrypto whole(alg, Mode::cmGCM);
            TestAes single(int(c.key), Mode::cmGCM);
            // Both workers go through the same steps by way of their common base; the casts give
            // the list a single element type.
            for (vr::TVrBuiltInSymmetricCrypto* w : {static_cast<vr::TVrBuiltInSymmetricCrypto*>(&whole),
                                                     static_cast<vr::TVrBuiltInSymmetricCrypto*>(&single)}) {
                const std::string where = std::string(vr::GHASHProvider()) + (w == &whole ? " whole" : " single") +
                                          " " + std::to_string(c.data) + " bytes, nonce " + std::to_string(c.nonce);
                bool ok = false;
                const Bytes sealed = RunGcmOn(*w, *key, a, true, ok, c.piece);
                EXPECT_EQ(ToHex(sealed), want) << where;
                // Three bytes more to a piece than when sealing, so the two directions are cut at
                // different places.
                EXPECT_EQ(RunGcmOn(*w, *key, {a.key, a.nonce, a.aad, sealed, 16}, false, ok, c.piece + 3), a.data)
                    << where;
                EXPECT_TRUE(ok) << where;
                Bytes bad = sealed;
                // The middle byte is ciphertext for the longer cases: 40 of 80 with 64 bytes of
                // data. With no data it is byte 8 of the tag.
                bad[bad.size() / 2] ^= 0x01;
                RunGcmOn(*w, *key, {a.key, a.nonce, a.aad, bad, 16}, false, ok, c.piece);
                EXPECT_FALSE(ok) << where;
            }
        }
    }
}
