// The symmetric engine: modes and paddings against openssl enc and the CAVP mode files, the buffering
// rules, size queries, padding checks and progress.
#include <unistd.h>

#include "engine_fixture.h"
#include "signing/foundation/core/streams.h"

namespace {

using namespace vrtest;

// The cipher name fixes the key length handed to the worker. A name not listed falls through to
// RC4, which takes no mode, so a new cipher needs its own line before the last return.
std::unique_ptr<vr::TVrBuiltInSymmetricCrypto> Make(const std::string& cipher, Mode m) {
    if (cipher == "aes-128") return std::make_unique<TestAes>(16, m);
    if (cipher == "aes-192") return std::make_unique<TestAes>(24, m);
    if (cipher == "aes-256") return std::make_unique<TestAes>(32, m);
    if (cipher == "des-ede3") return std::make_unique<TestDes>(24, m);
    if (cipher == "des") return std::make_unique<TestDes>(8, m);
    if (cipher == "rc2") return std::make_unique<TestRc2>(m);
    return std::make_unique<TestRc4>();
}

// Gives the reference result as hex. The legacy provider is needed for RC2, RC4 and single DES,
// and the default one has to be named beside it because OpenSSL 3 no longer loads it by itself
// once a provider is given explicitly.
std::string OpensslEnc(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& in, bool pad,
                       bool decrypt = false) {
    const auto f = TempFile("enc.bin", in);
    const auto o = f.string() + ".out";
    std::string cmd = "openssl enc -" + name + (decrypt ? " -d" : "") + " -K " + ToHex(key) +
                      (iv.empty() ? "" : " -iv " + ToHex(iv)) + (pad ? "" : " -nopad") +
                      " -provider legacy -provider default -in " + f.string() + " -out " + o + " 2>/dev/null";
    const bool ok = ::system(cmd.c_str()) == 0;
    const Bytes out = ReadFile(o);
    std::filesystem::remove(f);
    std::filesystem::remove(o);
    // The failure text is not hex, so it cannot equal a real result and the caller's comparison
    // fails instead of passing on empty output.
    return ok ? ToHex(out) : "openssl failed";
}

// Lengths are in bytes. A blockLen of 1 marks the stream cipher, which gets no IV. The last field
// is the cipher name as openssl enc spells it.
struct ModeCase {
    const char* cipher;
    int keyLen, blockLen;
    Mode mode;
    const char* openssl;
};

// Every mode of each cipher, both directions, several lengths and ways of splitting the input, against
// openssl over the same bytes.
TEST(EngineTest, ModesMatchOpensslEnc) {
    if (!HaveTool("openssl")) {
        GTEST_SKIP() << "openssl not installed";
    }
    // The cmCFB8 rows are paired with the plain cfb names of openssl, which feed back a whole
    // block: 16 bytes for AES, 8 for DES. The mode is thus held to full-block feedback, not to the
    // one-byte kind that openssl calls cfb8.
    const ModeCase cases[] = {
        {"aes-128", 16, 16, Mode::cmECB, "aes-128-ecb"},
        {"aes-128", 16, 16, Mode::cmCBC, "aes-128-cbc"},
        {"aes-192", 24, 16, Mode::cmCBC, "aes-192-cbc"},
        {"aes-256", 32, 16, Mode::cmCBC, "aes-256-cbc"},
        {"aes-128", 16, 16, Mode::cmCTR, "aes-128-ctr"},
        {"aes-256", 32, 16, Mode::cmCFB8, "aes-256-cfb"},
        {"des-ede3", 24, 8, Mode::cmECB, "des-ede3-ecb"},
        {"des-ede3", 24, 8, Mode::cmCBC, "des-ede3-cbc"},
        {"des-ede3", 24, 8, Mode::cmCFB8, "des-ede3-cfb"},
        {"des", 8, 8, Mode::cmCBC, "des-cbc"},
        {"rc4", 16, 1, Mode::cmDefault, "rc4"},
        {"rc2", 16, 8, Mode::cmCBC, "rc2-cbc"},
        {"rc2", 16, 8, Mode::cmECB, "rc2-ecb"},
        {"des", 8, 8, Mode::cmECB, "des-ecb"},
        {"aes-192", 24, 16, Mode::cmCTR, "aes-192-ctr"},
        {"aes-128", 16, 16, Mode::cmCFB8, "aes-128-cfb"},
    };
    // The splits cover one single piece, pieces that stop before and on a block boundary (1, then
    // 16, then 33 bytes in total), pieces smaller than any block, and large pieces that drift off
    // the boundary.
    const std::vector<std::vector<size_t>> splits = {{}, {1, 15, 17}, {7}, {64, 3}};
    // Counts up with every use, so each key, text and IV gets a seed of its own.
    uint32_t seed = 1;
    for (const auto& c : cases) {
        // Padding applies to ECB and CBC alone; the other modes work on any length and are run
        // just once, without it.
        const bool blockMode = c.mode == Mode::cmECB || c.mode == Mode::cmCBC;
        for (size_t len : {0, 1, 15, 16, 17, 33, 100, 1000}) {
            for (bool pad : {false, true}) {
                if (!blockMode && pad) {
                    continue;
                }
                // Without padding, a block mode needs whole blocks. The length 1000 is 125 blocks
                // of 8 bytes and runs for DES and RC2, but leaves 8 bytes over for AES and is
                // skipped there.
                if (blockMode && !pad && len % c.blockLen != 0) {
                    continue;
                }
                // Nothing in and no padding gives nothing to compare. The padded empty message
                // does run, since it yields one full block of padding.
                if (len == 0 && !pad) {
                    continue;
                }
                const Bytes key = Pseudo(c.keyLen, seed++), pt = Pseudo(len, seed++);
                // ECB and RC4 get an empty IV, which also makes OpensslEnc leave out its -iv
                // option.
                const Bytes iv = c.mode == Mode::cmECB || c.blockLen == 1 ? Bytes{} : Pseudo(c.blockLen, seed++);
                const std::string expect = OpensslEnc(c.openssl, key, iv, pt, pad);
                // Declared outside the split loop so that it outlives each worker that points to
                // it.
                const auto k = MakeKey(key, iv);
                for (const auto& split : splits) {
                    auto w = Make(c.cipher, c.mode);
                    w->SetPadding(pad ? Pad::cpPKCS5 : Pad::cpNone);
                    w->SetKeyMaterial(k.get());
                    const Bytes ct = RunPieces(*w, true, pt, split);
                    ASSERT_EQ(ToHex(ct), expect) << c.openssl << " len " << len << " pad " << pad;
                    // The same worker now turns round, so this also checks that starting a
                    // decryption replaces the key schedule and any state left from the encryption.
                    EXPECT_EQ(RunPieces(*w, false, ct, split), pt) << c.openssl << " len " << len;
                    if (blockMode && pad) {
                        // The X9.23 form has no openssl counterpart: a round trip and one block more.
                        w->SetPadding(Pad::cpANSIX923);
                        const Bytes ct2 = RunPieces(*w, true, pt, split);
                        // Padding always adds at least one byte, so the size is the next multiple
                        // strictly above len: with 16-byte blocks, 15 gives 16, 16 gives 32 and 17
                        // gives 32.
                        EXPECT_EQ(ct2.size(), len / c.blockLen * c.blockLen + c.blockLen);
                        EXPECT_EQ(RunPieces(*w, false, ct2, split), pt) << c.openssl << " x9.23 len " << len;
                    }
                }
            }
        }
    }
}

// A file written by the openssl command line decrypts with the one-shot and the stream forms.
TEST(EngineTest, DecryptsOpensslAes256CbcFile) {
    if (!HaveTool("openssl")) {
        GTEST_SKIP() << "openssl not installed";
    }
    // The length is longer than the 65536 bytes after which the progress test below sees its first
    // report, and is not a multiple of 16. Padding brings 70001 up to 70016 bytes of ciphertext.
    const Bytes key = Pseudo(32, 77), iv = Pseudo(16, 78), pt = Pseudo(70001, 79);
    const auto f = TempFile("plain.bin", pt);
    const auto o = f.string() + ".enc";
    ASSERT_EQ(::system(("openssl enc -aes-256-cbc -K " + ToHex(key) + " -iv " + ToHex(iv) + " -in " + f.string() +
                        " -out " + o)
                           .c_str()),
              0);
    const Bytes ct = ReadFile(o);
    std::filesystem::remove(f);
    std::filesystem::remove(o);
    const auto k = MakeKey(key, iv);
    TestAes w(32, Mode::cmCBC);
    w.SetPadding(Pad::cpPKCS5);
    w.SetKeyMaterial(k.get());
    int32_t size = 0;
    // A null output asks for the size. The answer is the full ciphertext length, an upper bound,
    // because the padding length is known only after the last block is decrypted; the second call
    // then lowers size to the true 70001.
    w.Decrypt(ct.data(), int32_t(ct.size()), nullptr, size);
    EXPECT_EQ(size, int32_t(ct.size()));
    Bytes out(static_cast<size_t>(size));
    w.Decrypt(ct.data(), int32_t(ct.size()), out.data(), size);
    out.resize(size_t(size));
    EXPECT_EQ(out, pt);

    vr::TMemoryStream in(ct), sink;
    // With a count of 0 the stream form takes the whole input, as the comparison with the full
    // plaintext shows.
    w.Decrypt(in, sink, 0);
    // Writing has left the sink at its end, so it must be rewound before its content is read back.
    sink.SetPosition(0);
    EXPECT_EQ(sink.ReadBytes(sink.Size()), pt);
}

TEST(EngineTest, CavpCbcAndCfbFiles) {
    const auto root = VectorsRoot() / "ciphers";
    VX_SKIP_IF_NO_VECTORS(root / "AES/CBC");
    // The des flag decides both which key fields a record is read by and which worker runs it.
    struct FileCase {
        std::string path;
        Mode mode;
        bool des;
    };
    std::vector<FileCase> files;
    for (int bits : {128, 192, 256}) {
        files.push_back({"AES/CBC/CBCMMT" + std::to_string(bits) + ".rsp", Mode::cmCBC, false});
        // These are the 128-bit feedback files, and the 3DES ones below use 64-bit feedback, in
        // line with the full-block feedback that cmCFB8 has in the openssl comparison.
        files.push_back({"AES/CFB/CFB128MMT" + std::to_string(bits) + ".rsp", Mode::cmCFB8, false});
    }
    for (int i : {1, 2, 3}) {
        files.push_back({"3DES/CBC/TCBCMMT" + std::to_string(i) + ".rsp", Mode::cmCBC, true});
        files.push_back({"3DES/CFB/TCFB64MMT" + std::to_string(i) + ".rsp", Mode::cmCFB8, true});
    }
    size_t n = 0;
    for (const auto& fc : files) {
        for (const auto& r : ReadVectors(root / fc.path, {"IV", "PLAINTEXT", "CIPHERTEXT"})) {
            Bytes key;
            // A record with the single field KEYs uses one 8-byte key three times over. Repeating
            // it gives 24 bytes, so such records also take the three-key path of TestDes.
            if (fc.des) {
                key = Hex(r.has("KEYs") ? r.at("KEYs") + r.at("KEYs") + r.at("KEYs")
                                        : r.at("KEY1") + r.at("KEY2") + r.at("KEY3"));
            } else {
                key = Hex(r.at("KEY"));
            }
            const auto k = MakeKey(key, Hex(r.at("IV")));
            std::unique_ptr<vr::TVrBuiltInSymmetricCrypto> w;
            if (fc.des) {
                w = std::make_unique<TestDes>(24, fc.mode);
            } else {
                w = std::make_unique<TestAes>(int(key.size()), fc.mode);
            }
            // No padding is set, so the worker keeps its default of none and the output must match
            // the vector to its exact length.
            w->SetKeyMaterial(k.get());
            const Bytes pt = Hex(r.at("PLAINTEXT")), ct = Hex(r.at("CIPHERTEXT"));
            // The section of the file a record stands in tells which of its two texts is the
            // input.
            if (r.section == "ENCRYPT") {
                // Pieces of 5 bytes meet a block boundary only every 40 bytes for DES and 80 for
                // AES, so the engine has to join partial blocks almost all the time.
                EXPECT_EQ(RunPieces(*w, true, pt, {5}), ct) << fc.path << " " << r.at("COUNT");
            } else {
                EXPECT_EQ(RunPieces(*w, false, ct, {5}), pt) << fc.path << " " << r.at("COUNT");
            }
            ++n;
        }
    }
    // Guards against a pass in which the files were found but hardly any records were read.
    EXPECT_GT(n, 100u);
}

TEST(EngineTest, PaddingLengthsOnEncryption) {
    const auto k = MakeKey(Pseudo(16, 1), Pseudo(16, 2));
    TestAes w(16, Mode::cmCBC);
    w.SetPadding(Pad::cpPKCS5);
    w.SetKeyMaterial(k.get());
    // Input and output lengths: an empty message becomes one block of padding, 15 bytes are filled
    // up by one, and a full block gains a whole further block.
    for (auto [in, out] : {std::pair{0, 16}, {15, 16}, {16, 32}}) {
        const Bytes ct = RunPieces(w, true, Pseudo(size_t(in), 3), {});
        EXPECT_EQ(int(ct.size()), out) << in;
    }
    // Encrypting 16 bytes: the last plaintext block is sixteen 0x10 bytes.
    TestAes ecb(16, Mode::cmECB);
    ecb.SetKeyMaterial(k.get());
    const Bytes padded = RunPieces(w, true, Pseudo(16, 3), {});
    // Decrypting with padding switched off leaves the padding bytes in the output, where they can
    // be looked at directly.
    w.SetPadding(Pad::cpNone);
    const Bytes plain = RunPieces(w, false, padded, {});
    EXPECT_EQ(Bytes(plain.begin() + 16, plain.end()), Bytes(16, 0x10));

    // 3DES-CBC with X9.23: 3 data bytes, four zeros and the count 3.
    const auto k3 = MakeKey(Pseudo(24, 4), Pseudo(8, 5));
    TestDes d(24, Mode::cmCBC);
    d.SetKeyMaterial(k3.get());
    d.SetPadding(Pad::cpANSIX923);
    const Bytes ct = RunPieces(d, true, {1, 2, 3}, {});
    ASSERT_EQ(ct.size(), 8u);
    // Again the padding is switched off to see the raw final block, then switched back on to see
    // it removed.
    d.SetPadding(Pad::cpNone);
    EXPECT_EQ(ToHex(RunPieces(d, false, ct, {})), "0102030000000003");
    d.SetPadding(Pad::cpANSIX923);
    EXPECT_EQ(RunPieces(d, false, ct, {}), (Bytes{1, 2, 3}));
}

// Decrypts one block whose plaintext is given, with PKCS#5 padding.
Bytes DecryptPadded(const Bytes& lastPlainBlock, Pad pad = Pad::cpPKCS5) {
    const auto k = MakeKey(Pseudo(16, 11), Pseudo(16, 12));
    TestAes w(16, Mode::cmCBC);
    w.SetKeyMaterial(k.get());
    // The encryption runs before any padding is set, so the given block goes in unchanged and its
    // last bytes are exactly what the padding check meets on the way back.
    const Bytes ct = RunPieces(w, true, lastPlainBlock, {});
    w.SetPadding(pad);
    return RunPieces(w, false, ct, {});
}

TEST(EngineTest, PaddingRemovalChecksEveryByte) {
    // Five bytes of 0x05 are well-formed padding, which leaves the 11 data bytes before them.
    Bytes good(16, 0xAA);
    std::fill(good.end() - 5, good.end(), 0x05);
    EXPECT_EQ(DecryptPadded(good), Bytes(11, 0xAA));
    // A block made up of sixteen 0x10 bytes is padding and nothing else, so the result is empty,
    // without an error.
    Bytes full(16, 0x10);
    EXPECT_TRUE(DecryptPadded(full).empty());

    Bytes mixed(16, 0xAA);
    mixed[15] = 0x05;  // one padding byte right, the other four wrong
    // A count of zero is invalid, because PKCS#5 padding is never less than one byte long.
    Bytes zero(16, 0xAA);
    zero[15] = 0x00;
    // Here all the bytes agree with each other, but 0x11 means 17 padding bytes, more than a
    // 16-byte block can hold.
    Bytes tooBig(16, 0x11);
    Bytes ansiBad(16, 0xAA);
    ansiBad[15] = 0x03;  // count 3, but the bytes after the data are not zero
    for (const auto& bad :
         {std::pair{mixed, Pad::cpPKCS5}, {zero, Pad::cpPKCS5}, {tooBig, Pad::cpPKCS5}, {ansiBad, Pad::cpANSIX923}}) {
        ExpectSymError([&] { DecryptPadded(bad.first, bad.second); }, 0x1580C, u"Invalid symmetric cipher padding");
    }
    // No data with padding: nothing out, no error.
    const auto k = MakeKey(Pseudo(16, 11), Pseudo(16, 12));
    TestAes w(16, Mode::cmCBC);
    w.SetKeyMaterial(k.get());
    w.SetPadding(Pad::cpPKCS5);
    // With no input, RunPieces makes no Update call at all, so this covers a finalize that comes
    // straight after the initialize.
    EXPECT_TRUE(RunPieces(w, false, {}, {}).empty());
}

TEST(EngineTest, PartialBlockErrorsByForm) {
    const auto k = MakeKey(Pseudo(8, 1), Pseudo(8, 2));
    TestDes w(8, Mode::cmCBC);
    w.SetKeyMaterial(k.get());
    w.SetPadding(Pad::cpPKCS5);
    // Twenty bytes are two DES blocks and 4 bytes over, so each of the calls below ends on a
    // partial block.
    const Bytes data = Pseudo(20, 3);
    Bytes out(64);
    int32_t size = 64;
    // The one-shot decryption reports the bad length under a code of its own, while the stream
    // form and the Update and Finalize form report the same input as a padding error. Callers may
    // tell these codes apart, so the difference is pinned here.
    ExpectSymError([&] { w.Decrypt(data.data(), 20, out.data(), size); }, 0x15824, u"Invalid input block size");
    vr::TMemoryStream in(data), sink;
    ExpectSymError([&] { w.Decrypt(in, sink, 0); }, 0x1580C, u"Invalid symmetric cipher padding");
    ExpectSymError([&] { RunPieces(w, false, data, {}); }, 0x1580C, u"Invalid symmetric cipher padding");
    w.SetPadding(Pad::cpNone);
    // Encrypting a partial block with padding off is refused with the padding code, not with the
    // block size one.
    ExpectSymError([&] { w.Encrypt(data.data(), 20, out.data(), size); }, 0x1580C, u"Invalid symmetric cipher padding");
}

TEST(EngineTest, HeldBackBlockAcrossUpdates) {
    const auto k = MakeKey(Pseudo(16, 1), Pseudo(16, 2));
    TestAes w(16, Mode::cmCBC);
    w.SetKeyMaterial(k.get());
    w.SetPadding(Pad::cpPKCS5);
    const Bytes pt = Pseudo(20, 5);
    const Bytes ct = RunPieces(w, true, pt, {});
    // The 20 bytes take 12 bytes of padding, which makes two blocks.
    ASSERT_EQ(ct.size(), 32u);
    w.InitializeDecryption();
    Bytes out(64);
    int32_t room = 64;
    w.DecryptUpdate(ct.data(), 10, out.data(), room);
    // Ten bytes do not complete a block, so nothing comes out yet.
    EXPECT_EQ(room, 0);
    // The call before has overwritten room with 0, so it must be set again or there would be no
    // space to write to.
    room = 64;
    w.DecryptUpdate(ct.data() + 10, 22, out.data(), room);
    // Both blocks are now complete, but only the first is released. The second may be the last one
    // and hold padding, which can be removed only once Finalize says that no more input follows.
    EXPECT_EQ(room, 16);
    int32_t fin = 64 - 16;
    w.FinalizeDecryption(out.data() + 16, fin);
    // Finalize decrypts the block held back and drops its 12 padding bytes, leaving 4.
    EXPECT_EQ(fin, 4);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), pt);
}

TEST(EngineTest, CounterCarriesBothByteOrders) {
    const Bytes key = Pseudo(16, 1);
    Bytes iv(16, 0x00);
    // The counter ends in 07 FF FF, so adding one has to carry through two bytes and gives 08 00
    // 00, the value built in next below.
    iv[14] = iv[15] = 0xFF;
    iv[13] = 0x07;
    // Two blocks of zeros give E(counter) and E(counter + 1).
    auto keystream = [&](const Bytes& ctr, bool little) {
        const auto k = MakeKey(key, ctr);
        TestAes w(16, Mode::cmCTR);
        w.SetKeyMaterial(k.get());
        w.SetCTRLittleEndian(little);
        return RunPieces(w, true, Bytes(32, 0), {});
    };
    Bytes next = iv;
    next[13] = 0x08;
    next[14] = next[15] = 0x00;
    const Bytes ks = keystream(iv, false);
    const Bytes ksNext = keystream(next, false);
    // The second block from the first counter must equal the first block from the counter one
    // higher, which checks the carry without needing any outside reference value.
    EXPECT_EQ(Bytes(ks.begin() + 16, ks.end()), Bytes(ksNext.begin(), ksNext.begin() + 16));

    // In little-endian order the count starts at byte 0 and the carry moves upwards: FF FF 00
    // becomes 00 00 01.
    Bytes le(16, 0);
    le[0] = le[1] = 0xFF;
    Bytes leNext(16, 0);
    leNext[2] = 0x01;
    const Bytes ks2 = keystream(le, true);
    const Bytes ks3 = keystream(leNext, true);
    EXPECT_EQ(Bytes(ks2.begin() + 16, ks2.end()), Bytes(ks3.begin(), ks3.begin() + 16));
}

TEST(EngineTest, KeyChecksAndSizeQueries) {
    const auto noIv = MakeKey(Pseudo(16, 1), {});
    TestAes cbc(16, Mode::cmCBC);
    // A missing IV is refused as soon as the key is set, not when the work begins. ECB needs none
    // and accepts the same key.
    ExpectSymError([&] { cbc.SetKeyMaterial(noIv.get()); }, 0x15823, u"Required IV not set in key material");
    TestAes ecb(16, Mode::cmECB);
    EXPECT_NO_THROW(ecb.SetKeyMaterial(noIv.get()));
    const auto longKey = MakeKey(Pseudo(32, 1), Pseudo(16, 2));
    TestAes aes128(16, Mode::cmCBC);
    // The key must fit the size the worker was made for, so 32 bytes are refused by a worker made
    // for 16, although the cipher itself knows that length.
    ExpectSymError([&] { aes128.SetKeyMaterial(longKey.get()); }, 0x15806, u"Invalid key material");

    const auto k = MakeKey(Pseudo(16, 1), Pseudo(16, 2));
    // The same worker takes a good key after the refusal above.
    cbc.SetKeyMaterial(k.get());
    cbc.InitializeEncryption();
    uint8_t in[5] = {};
    int32_t size = 0;
    cbc.EncryptUpdate(in, 5, nullptr, size);
    // The five bytes complete no block, yet the query answers 1 and not 0.
    EXPECT_EQ(size, 1);
    TestAes ctr(16, Mode::cmCTR);
    ctr.SetKeyMaterial(k.get());
    ctr.InitializeEncryption();
    size = 0;
    ctr.EncryptUpdate(in, 5, nullptr, size);
    // Counter mode has no blocks to fill, so the answer is the input length itself.
    EXPECT_EQ(size, 5);
    // A room smaller than the output is refused before anything changes.
    uint8_t big[40] = {}, out[40];
    // Forty bytes hold two whole blocks, so 32 bytes would come out. The size passed in is what
    // counts, even though the array behind it is larger.
    size = 16;
    ExpectSymError([&] { cbc.EncryptUpdate(big, 40, out, size); }, 0x15810, u"Buffer too small");
    EXPECT_EQ(cbc.EstimatedOutputSize(16, true), 16);
    cbc.SetPadding(Pad::cpPKCS5);
    // With padding on, a full block of input needs room for an extra block.
    EXPECT_EQ(cbc.EstimatedOutputSize(16, true), 32);
    // Setting an unknown padding value raises nothing; it is refused when the size estimate has to
    // act on it.
    cbc.SetPadding(static_cast<Pad>(7));
    ExpectSymError([&] { cbc.EstimatedOutputSize(16, true); }, 0x1580C, u"Unrecognized padding mode");
}

TEST(EngineTest, ProgressCancelStopsAfterFirstChunk) {
    const auto k = MakeKey(Pseudo(16, 1), Pseudo(16, 2));
    TestAes w(16, Mode::cmCBC);
    w.SetKeyMaterial(k.get());
    w.SetPadding(Pad::cpPKCS5);
    std::vector<int64_t> seen;
    // Asking to cancel in the very first report shows how far the engine goes before it obeys.
    w.SetOnProgress([&](vr::TObject*, int64_t total, int64_t current, bool& cancel) {
        seen.push_back(current);
        EXPECT_EQ(total, 70000);
        cancel = true;
    });
    const Bytes pt = Pseudo(70000, 1);
    // The 70000 bytes are exactly 4375 blocks, so the padding adds 16 more. With room enough, the
    // error can only come from the cancelling.
    Bytes out(70016);
    int32_t size = int32_t(out.size());
    ExpectSymError([&] { w.Encrypt(pt.data(), 70000, out.data(), size); }, 0x15825, u"Interrupted by user");
    // One report at 65536 and none at 70000: the rest of the input was not reported on after the
    // cancel.
    EXPECT_EQ(seen, (std::vector<int64_t>{65536}));
}

TEST(EngineTest, BaseConstructorsRefuse) {
    // The message shows the algorithm number in decimal, and 0x7005 is 28677.
    ExpectSymError([] { vr::TVrBuiltInSymmetricCrypto w(0x7005, Mode::cmCBC); }, 0x15811,
                   u"Unsupported algorithm (28677)");
    ExpectSymError(
        [] {
            // These are the content bytes of an encoded object identifier. The first packs two
            // numbers as 40 * 1 + 2 = 42, or 0x2A, and the second is 3, hence 1.2.3 in the
            // message.
            vr::TVrBuiltInSymmetricCrypto w(vr::ByteArray{0x2A, 0x03}, Mode::cmCBC);
        },
        0x15811, u"Unsupported algorithm (1.2.3)");
    vr::TVrBuiltInSymmetricCrypto w(Mode::cmDefault);
    // The default mode is resolved to CBC on construction, so Mode() does not give cmDefault back.
    EXPECT_EQ(w.Mode(), Mode::cmCBC);
    EXPECT_EQ(w.TagSize(), 0);
    TestRc4 r;
    // TestRc4 sets no block size itself, so the 1 comes from the base class.
    EXPECT_EQ(r.BlockSize(), 1);
    EXPECT_TRUE(r.IsStreamCipher());
}

}  // namespace

namespace {

using namespace vrtest;

// Decrypting in place with Update sizes that do not fall on block boundaries.
TEST(EngineTest, InPlaceUpdatesWithPartialBlocks) {
    const auto k = MakeKey(Pseudo(16, 1), Pseudo(16, 2));
    TestAes w(16, Mode::cmCBC);
    w.SetKeyMaterial(k.get());
    w.SetPadding(Pad::cpPKCS5);
    const Bytes pt = Pseudo(100, 3);
    // The 100 bytes take 12 bytes of padding, giving 112 bytes, which is also the sum of the piece
    // sizes below.
    Bytes buf = RunPieces(w, true, pt, {});
    w.InitializeDecryption();
    // Two positions in one buffer: in-place work holds only while the output does not overtake
    // ciphertext that is still unread. After the first two pieces 32 bytes have been read and 16
    // written, because the last full block is held back.
    size_t readPos = 0, writePos = 0;
    for (size_t n : {10, 22, 5, 40, 35}) {
        int32_t room = int32_t(buf.size() - writePos);
        w.DecryptUpdate(buf.data() + readPos, int32_t(n), buf.data() + writePos, room);
        readPos += n;
        writePos += size_t(room);
    }
    // Makes sure that the pieces have used up the whole ciphertext before the finalize.
    ASSERT_EQ(readPos, buf.size());
    int32_t room = int32_t(buf.size() - writePos);
    w.FinalizeDecryption(buf.data() + writePos, room);
    // The finalize removes the padding, so the buffer shrinks from 112 to 100 bytes.
    buf.resize(writePos + size_t(room));
    EXPECT_EQ(buf, pt);
}

}  // namespace
