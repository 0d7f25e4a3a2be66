// Symmetric front end: round trips for every built-in cipher and mode, openssl enc as peer, size and
// error rules, authenticated modes, AES key wrap (RFC 3394) and password-derived keys (PBKDF2).
#include <gtest/gtest.h>

#include <memory>

#include "support/peer_util.h"
#include "signing/crypto/builtin/builtin_manager.h"
#include "signing/crypto/builtin/builtin_symmetric_key.h"
#include "signing/crypto/names/rdn.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/crypto/frontend/symmetric_crypto.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/unicode.h"

namespace vr {
namespace {

using SgSymmetricCrypto::EVrSymmetricCryptoError;
using testpeer::FromHex;
using testpeer::Hex;
using testpeer::Pattern;
using testpeer::Shell;
using M = TSgSymmetricCryptoMode;
using P = TSgSymmetricCipherPadding;

// Runs one cipher operation by the two-call protocol: a call with a null buffer reports the size
// needed, then a second call with a real buffer does the work. Most tests below use it, so the
// size query is exercised together with the data path.
ByteArray RunCipher(bool encrypt, int32_t alg, M mode, P padding, const ByteArray& key, const ByteArray& iv,
                    const ByteArray& in) {
    // Declared before the cipher so that it is destroyed after it; the cipher is handed only its
    // address.
    TVrSymmetricKeyMaterial km;
    km.SetKey(key);
    km.SetIV(iv);
    // The cast gives the null a pointer type, so that overload resolution picks the constructor
    // taking a provider.
    TVrSymmetricCrypto c(alg, mode, static_cast<TVrCustomCryptoProvider*>(nullptr));
    c.SetPadding(padding);
    c.SetKeyMaterial(&km);
    int32_t size = 0;
    if (encrypt) {
        c.Encrypt(in.data(), static_cast<int32_t>(in.size()), nullptr, size);
    } else {
        c.Decrypt(in.data(), static_cast<int32_t>(in.size()), nullptr, size);
    }
    // The spare byte keeps out.data() pointing at real storage when the reported size is 0. It
    // also backs the size of 1 set just below for that case.
    ByteArray out(static_cast<size_t>(size) + 1);
    if (size == 0) {
        size = 1;  // a zero size would only ask again
    }
    if (encrypt) {
        c.Encrypt(in.data(), static_cast<int32_t>(in.size()), out.data(), size);
    } else {
        c.Decrypt(in.data(), static_cast<int32_t>(in.size()), out.data(), size);
    }
    // The second call writes back the true length. When decrypting padded data this can be less
    // than the first answer, as the padding length is known only after the last block is
    // decrypted.
    out.resize(static_cast<size_t>(size));
    return out;
}

// One row per cipher. keyLen and block are in bytes, and block also serves as the IV length in the
// tests.
struct CipherCase {
    int32_t alg;
    size_t keyLen;
    size_t block;
    const char* opensslName;  // for CBC/ECB/CTR/CFB: <name>-<mode>
    // Tells OpensslEnc to load openssl's legacy provider, where single DES and RC2 live.
    bool legacy;
};

const CipherCase kBlockCiphers[] = {
    {ALG_AES128, 16, 16, "aes-128", false}, {ALG_AES192, 24, 16, "aes-192", false},
    {ALG_AES256, 32, 16, "aes-256", false}, {ALG_DES, 8, 8, "des", true},
    {ALG_3DES, 24, 8, "des-ede3", false},   {ALG_RC2, 16, 8, "rc2", true},
};

// Encrypts or decrypts data with the openssl command line and returns the result as hex. Input and
// output travel through temporary files, which are removed before returning. An empty iv leaves
// out the -iv option, as ECB requires.
std::string OpensslEnc(const CipherCase& c, const char* mode, const ByteArray& key, const ByteArray& iv,
                       const ByteArray& data, bool pad, bool decrypt) {
    std::string name = std::string(c.opensslName) + "-" + mode;
    // Triple DES in ECB mode goes by the bare name des-ede3 in openssl, so the usual <name>-<mode>
    // pattern does not apply.
    if (std::string(c.opensslName) == "des-ede3" && std::string(mode) == "ecb") {
        name = "des-ede3";
    }
    if (std::string(c.opensslName) == "des-ede3" && std::string(mode) == "cfb") {
        name = "des-ede3-cfb";
    }
    if (std::string(c.opensslName) == "des" && std::string(mode) == "cfb") {
        name = "des-cfb";
    }
    const std::string in = testpeer::TempPath("enc_in.bin");
    const std::string out = testpeer::TempPath("enc_out.bin");
    testpeer::WriteFile(in, data);
    std::string cmd = "openssl enc -" + name + (decrypt ? " -d" : " -e") + " -K " + Hex(key) +
                      (iv.empty() ? "" : " -iv " + Hex(iv)) + (pad ? "" : " -nopad") + " -in " + in + " -out " + out;
    // Naming any provider stops openssl from loading the default one by itself, so both have to be
    // listed.
    if (c.legacy) {
        cmd += " -provider legacy -provider default";
    }
    Shell(cmd + " 2>/dev/null");
    const std::string result = Hex(testpeer::ReadFile(out));
    std::remove(in.c_str());
    std::remove(out.c_str());
    return result;
}

// Takes each cipher through each mode row at several lengths. The ciphertext is compared with
// openssl where a peer exists, and decryption must return the plaintext in all cases, including
// those without a peer.
TEST(CryptoSymmetricFrontEnd, BlockCiphersMatchOpensslInEveryMode) {
    // The padded flag picks PKCS5 or no padding; CBC is listed twice to cover both. Note that
    // cmCFB8 is held against openssl's -cfb, which feeds back whole blocks, and not against -cfb8.
    struct ModeCase {
        M mode;
        const char* name;
        bool iv;
        bool padded;
    } modes[] = {{M::cmECB, "ecb", false, true},
                 {M::cmCBC, "cbc", true, true},
                 {M::cmCBC, "cbc", true, false},
                 {M::cmCTR, "ctr", true, false},
                 {M::cmCFB8, "cfb", true, false}};
    for (const CipherCase& c : kBlockCiphers) {
        for (const ModeCase& m : modes) {
            // openssl has no 64-bit-block CTR: those run as round trips only.
            const bool peer = !(m.mode == M::cmCTR && c.block == 8);
            const ByteArray key = Pattern(c.keyLen, 21);
            const ByteArray iv = m.iv ? Pattern(c.block, 22) : ByteArray{};
            // For a 16-byte block these are 0, 5, 16, 49 and 1000; for an 8-byte block 0, 5, 8, 25
            // and 1000. They cover empty input, a partial block, an exact block and several blocks
            // with a remainder.
            for (size_t len : {size_t(0), size_t(5), c.block, 3 * c.block + 1, size_t(1000)}) {
                // ECB and CBC without padding take whole blocks only. Unpadded CBC therefore runs
                // 1000 bytes for the 8-byte ciphers but skips it for AES, where 1000 % 16 is 8.
                if (!m.padded && (m.mode == M::cmECB || m.mode == M::cmCBC) && len % c.block != 0) {
                    continue;
                }
                const ByteArray plain = Pattern(len, static_cast<uint32_t>(len + 1));
                const P pad = m.padded ? P::cpPKCS5 : P::cpNone;
                const ByteArray enc = RunCipher(true, c.alg, m.mode, pad, key, iv, plain);
                // Decides whether openssl is given -nopad. The unpadded CBC row needs that option,
                // or openssl would append a block and the outputs would differ.
                const bool padsHere = m.padded && (m.mode == M::cmECB || m.mode == M::cmCBC);
                if (peer) {
                    EXPECT_EQ(Hex(enc), OpensslEnc(c, m.name, key, iv, plain, padsHere, false))
                        << c.opensslName << "-" << m.name << " len " << len;
                }
                EXPECT_EQ(RunCipher(false, c.alg, m.mode, pad, key, iv, enc), plain)
                    << c.opensslName << "-" << m.name << " len " << len;
            }
        }
    }
}

TEST(CryptoSymmetricFrontEnd, AnsiX923PaddingRoundTrips) {
    for (const CipherCase& c : kBlockCiphers) {
        const ByteArray key = Pattern(c.keyLen, 51);
        const ByteArray iv = Pattern(c.block, 52);
        for (size_t len : {size_t(0), size_t(3), c.block, c.block + 5}) {
            const ByteArray plain = Pattern(len, 53);
            const ByteArray enc = RunCipher(true, c.alg, M::cmCBC, P::cpANSIX923, key, iv, plain);
            // Padding is added even to aligned input. With a 16-byte block, 3 bytes become 16, but
            // 16 bytes become 32 because a full block of padding follows.
            EXPECT_EQ(enc.size(), (len / c.block + 1) * c.block);
            // The last plaintext block ends with the count of data bytes it holds.
            const ByteArray last = RunCipher(false, c.alg, M::cmCBC, P::cpNone, key, iv, enc);
            EXPECT_EQ(last.back(), static_cast<uint8_t>(len % c.block)) << c.opensslName;
            EXPECT_EQ(RunCipher(false, c.alg, M::cmCBC, P::cpANSIX923, key, iv, enc), plain) << c.opensslName;
        }
    }
}

// Pins down how the ciphers treat their keys: which different keys give equal output, and which
// lengths are refused. The 64-byte plaintext is a multiple of both block sizes, so cpNone can be
// used throughout and no padding error can hide a key error.
TEST(CryptoSymmetricFrontEnd, CipherClassKeyRules) {
    const ByteArray k1 = Pattern(8, 61);
    const ByteArray iv = Pattern(8, 62);
    const ByteArray plain = Pattern(64, 63);
    // Triple DES with three equal keys is single DES.
    ByteArray k3 = k1;
    k3.insert(k3.end(), k1.begin(), k1.end());
    k3.insert(k3.end(), k1.begin(), k1.end());
    // Triple DES encrypts, decrypts and encrypts again. With equal keys the first two steps cancel
    // out and one DES encryption is left.
    EXPECT_EQ(RunCipher(true, ALG_3DES, M::cmCBC, P::cpNone, k3, iv, plain),
              RunCipher(true, ALG_DES, M::cmCBC, P::cpNone, k1, iv, plain));
    // DES ignores the parity bits.
    ByteArray flipped = k1;
    // The lowest bit of each DES key byte is its parity bit, so flipping all eight leaves the 56
    // effective key bits as they were.
    for (auto& b : flipped) {
        b ^= 0x01;
    }
    EXPECT_EQ(RunCipher(true, ALG_DES, M::cmECB, P::cpNone, flipped, {}, plain),
              RunCipher(true, ALG_DES, M::cmECB, P::cpNone, k1, {}, plain));
    // Key lengths the workers refuse.
    EXPECT_THROW(RunCipher(true, ALG_3DES, M::cmCBC, P::cpNone, Pattern(16), iv, plain),
                 SgCryptoProvBuiltInSym::EVrSymmetricCryptoError);
    EXPECT_THROW(RunCipher(true, ALG_RC2, M::cmCBC, P::cpNone, Pattern(17), iv, plain),
                 SgCryptoProvBuiltInSym::EVrSymmetricCryptoError);
    EXPECT_THROW(RunCipher(true, ALG_AES128, M::cmCBC, P::cpNone, Pattern(16), {}, plain),
                 SgCryptoProvBuiltInSym::EVrSymmetricCryptoError);  // CBC needs an IV
    // ECB has no chaining value, so the empty IV that CBC has just refused is fine here.
    EXPECT_NO_THROW(RunCipher(true, ALG_AES128, M::cmECB, P::cpNone, Pattern(16), {}, plain));
}

// Builds the expected result without the skip feature: 256 zero bytes are put in front of the
// plaintext, so the plaintext meets the keystream from byte 256 on. Dropping the first 256 output
// bytes must then equal a run that skips 256.
TEST(CryptoSymmetricFrontEnd, Rc4SkipsKeystreamBytes) {
    const ByteArray key = Pattern(16, 71);
    const ByteArray plain = Pattern(100, 72);
    ByteArray longer(256, 0);
    longer.insert(longer.end(), plain.begin(), plain.end());
    const ByteArray full = RunCipher(true, ALG_RC4, M::cmDefault, P::cpNone, key, {}, longer);
    TVrSymmetricKeyMaterial km;
    km.SetKey(key);
    TVrRC4SymmetricCrypto rc4(M::cmDefault, static_cast<TVrCustomCryptoProvider*>(nullptr));
    rc4.SetKeyMaterial(&km);
    rc4.SetSkipKeystreamBytes(256);
    for (int round = 0; round < 2; ++round) {  // the same after every Initialize
        ByteArray out(100);
        // Goes in as the buffer capacity and comes back as the written length, so it is set afresh
        // in each round.
        int32_t size = 100;
        rc4.Encrypt(plain.data(), 100, out.data(), size);
        EXPECT_EQ(out, ByteArray(full.begin() + 256, full.end()));
    }
}

// PKCS5 is requested on purpose: a stream cipher must ignore it and return as many bytes as it was
// given, here 777.
TEST(CryptoSymmetricFrontEnd, Rc4MatchesOpenssl) {
    for (size_t keyLen : {5u, 16u, 32u}) {
        const ByteArray key = Pattern(keyLen, 31);
        const ByteArray plain = Pattern(777, 32);
        const ByteArray enc = RunCipher(true, ALG_RC4, M::cmDefault, P::cpPKCS5, key, {}, plain);
        const std::string in = testpeer::TempPath("rc4_in.bin");
        const std::string out = testpeer::TempPath("rc4_out.bin");
        testpeer::WriteFile(in, plain);
        Shell("openssl enc -rc4 -K " + Hex(key) + " -provider legacy -provider default -in " + in + " -out " + out +
              " 2>/dev/null");
        // openssl -rc4 fixes a 16-byte key; compare only where the key sizes agree.
        if (keyLen == 16) {
            EXPECT_EQ(Hex(enc), Hex(testpeer::ReadFile(out)));
        }
        EXPECT_EQ(enc.size(), plain.size());
        EXPECT_EQ(RunCipher(false, ALG_RC4, M::cmDefault, P::cpPKCS5, key, {}, enc), plain);
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
}

TEST(CryptoSymmetricFrontEnd, DecryptsAFileMadeByOpensslEnc) {
    const ByteArray key = Pattern(32, 41);
    const ByteArray iv = Pattern(16, 42);
    const ByteArray plain = BytesOfAnsiString("Factura 2026/0042, importe 1.234,56 EUR, IVA 21%.\n");
    const std::string in = testpeer::TempPath("plain.txt");
    const std::string out = testpeer::TempPath("cipher.bin");
    testpeer::WriteFile(in, plain);
    Shell("openssl enc -aes-256-cbc -K " + Hex(key) + " -iv " + Hex(iv) + " -in " + in + " -out " + out);
    const ByteArray cipher = testpeer::ReadFile(out);
    // The text is 50 bytes long, so PKCS5 adds 14 to reach 64. This is an ASSERT because the
    // one-shot call further down passes the length 64 as a literal.
    ASSERT_EQ(cipher.size(), 64u);
    EXPECT_EQ(RunCipher(false, ALG_AES256, M::cmCBC, P::cpPKCS5, key, iv, cipher), plain);
    // The same through the stream form and the class-level one-shot.
    TMemoryStream src;
    src.WriteBuffer(cipher.data(), static_cast<int64_t>(cipher.size()));
    // Writing leaves the position at the end, and without the rewind Decrypt would find nothing to
    // read. The same holds for dst before it is read back.
    src.SetPosition(0);
    TMemoryStream dst;
    TVrSymmetricKeyMaterial km;
    km.SetKey(key);
    km.SetIV(iv);
    TVrSymmetricCrypto c(ALG_AES256, M::cmCBC, static_cast<TVrCustomCryptoProvider*>(nullptr));
    c.SetKeyMaterial(&km);
    // Padding is never set on this object, so the call relies on PKCS5 being the default. With 0
    // as the last argument the whole source stream is processed.
    c.Decrypt(src, dst, 0);
    ByteArray streamed(static_cast<size_t>(dst.Size()));
    dst.SetPosition(0);
    dst.ReadBuffer(streamed.data(), dst.Size());
    EXPECT_EQ(streamed, plain);
    EXPECT_EQ(TVrSymmetricCrypto::Decrypt(ALG_AES256, key, iv, M::cmCBC, cipher.data(), 64), plain);
    std::remove(in.c_str());
    std::remove(out.c_str());
}

// Covers the sizes reported by queries and estimates, and the refusal of a buffer that is too
// small. The estimates need no key material: aes, ctr and rc4 are asked without ever getting any.
TEST(CryptoSymmetricFrontEnd, SizeRules) {
    TVrSymmetricKeyMaterial km;
    km.SetKey(ByteArray(8, 1));
    km.SetIV(ByteArray(8, 2));
    TVrSymmetricCrypto des(ALG_DES, M::cmCBC, static_cast<TVrCustomCryptoProvider*>(nullptr));
    des.SetKeyMaterial(&km);
    int32_t size = 0;
    // Empty input still yields one full block of padding, which is 8 bytes for DES.
    des.Encrypt("", 0, nullptr, size);
    EXPECT_EQ(size, 8);
    TVrSymmetricCrypto aes(ALG_AES128, M::cmCBC, static_cast<TVrCustomCryptoProvider*>(nullptr));
    // Aligned input grows by a whole padding block, from 16 to 32. With false there is no growth,
    // and without padding, as set next, 16 stays 16 in both directions.
    EXPECT_EQ(aes.EstimatedOutputSize(16, true), 32);
    EXPECT_EQ(aes.EstimatedOutputSize(16, false), 16);
    aes.SetPadding(P::cpNone);
    EXPECT_EQ(aes.EstimatedOutputSize(16, true), 16);
    TVrSymmetricCrypto ctr(ALG_AES128, M::cmCTR, static_cast<TVrCustomCryptoProvider*>(nullptr));
    EXPECT_EQ(ctr.EstimatedOutputSize(5, true), 5);
    // RC4 has no block modes, so the CBC passed here is dropped and Mode() reports cmDefault.
    TVrRC4SymmetricCrypto rc4(M::cmCBC, static_cast<TVrCustomCryptoProvider*>(nullptr));
    EXPECT_EQ(rc4.Mode(), M::cmDefault);
    EXPECT_EQ(rc4.AlgID(), ALG_RC4);
    EXPECT_EQ(rc4.EstimatedOutputSize(5, true), 5);
    EXPECT_TRUE(rc4.IsStreamCipher());
    EXPECT_FALSE(aes.IsStreamCipher());
    EXPECT_EQ(aes.BlockSize(), 16);
    EXPECT_EQ(aes.KeySize(), 16);
    // One byte short is refused before any context exists.
    ByteArray out(7);
    // The capacity is declared as 7 where 8 bytes are needed.
    size = 7;
    // A try block is used instead of EXPECT_THROW because the message and code are checked too;
    // ADD_FAILURE catches the case where nothing is thrown.
    try {
        des.Encrypt("", 0, out.data(), size);
        ADD_FAILURE();
    } catch (const EVrSymmetricCryptoError& e) {
        EXPECT_EQ(e.Message(), u"Output buffer too small");
        EXPECT_EQ(e.ErrorCode(), 0);
    }
    EXPECT_EQ(TVrSymmetricCrypto::Encrypt(ALG_3DES, ByteArray(24, 3), ByteArray(8, 4), M::cmCBC, "", 0).size(), 8u);
}

// Separates two error sources that share a short type name. The front end throws its own type for
// missing key material or an unknown algorithm, while bad lengths and keys surface as the worker's
// exception, passed on unchanged.
TEST(CryptoSymmetricFrontEnd, ErrorsPassThroughFromTheWorker) {
    TVrSymmetricKeyMaterial km;
    km.SetKey(ByteArray(16, 1));
    km.SetIV(ByteArray(16, 2));
    TVrSymmetricCrypto aes(ALG_AES128, M::cmCBC, static_cast<TVrCustomCryptoProvider*>(nullptr));
    EXPECT_THROW(aes.InitializeEncryption(), EVrSymmetricCryptoError);  // no key material yet
    aes.SetKeyMaterial(&km);
    ByteArray buf(64);
    int32_t size = 64;
    // 20 bytes cannot be CBC ciphertext, as they are not a multiple of 16.
    EXPECT_THROW(aes.Decrypt(Pattern(20).data(), 20, buf.data(), size),
                 SgCryptoProvBuiltInSym::EVrSymmetricCryptoError);
    TVrSymmetricCrypto plain(ALG_AES128, M::cmCBC, static_cast<TVrCustomCryptoProvider*>(nullptr));
    plain.SetKeyMaterial(&km);
    plain.SetPadding(P::cpNone);  // no context yet: the field, used by the next Initialize
    size = 64;
    try {
        // Without padding, 20 bytes leave 4 over after the first block. The handler for
        // std::exception below turns any other error into a failure that shows its text.
        plain.Encrypt(Pattern(20).data(), 20, buf.data(), size);
        ADD_FAILURE();
    } catch (const SgCryptoProvBuiltInSym::EVrSymmetricCryptoError& e) {
        EXPECT_EQ(e.Message(), u"Invalid symmetric cipher padding");
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    // The cipher already holds the address of km, and the new key takes effect without another
    // SetKeyMaterial call. Key material is thus read when an operation starts, not when it is
    // attached.
    km.SetKey(ByteArray(32, 1));  // an AES-128 worker refuses a 32-byte key
    size = 64;
    EXPECT_THROW(aes.Encrypt(Pattern(16).data(), 16, buf.data(), size),
                 SgCryptoProvBuiltInSym::EVrSymmetricCryptoError);
    try {
        // The constructor itself rejects the identifier. The message prints it in decimal: 0x7013
        // is 28691.
        TVrSymmetricCrypto bad(0x7013, M::cmCBC, static_cast<TVrCustomCryptoProvider*>(nullptr));
        ADD_FAILURE();
    } catch (const EVrSymmetricCryptoError& e) {
        EXPECT_EQ(e.Message(), u"Unsupported algorithm 28691");
    }
}

// SetPadding has two targets. While a context is open the value goes to that context and Padding()
// reads it from there; with no context it goes to the object's field, which the next Initialize
// uses.
TEST(CryptoSymmetricFrontEnd, PaddingWrittenDuringAContextStaysWithIt) {
    TVrSymmetricKeyMaterial km;
    km.SetKey(ByteArray(16, 1));
    km.SetIV(ByteArray(16, 2));
    TVrSymmetricCrypto aes(ALG_AES128, M::cmCBC, static_cast<TVrCustomCryptoProvider*>(nullptr));
    aes.SetKeyMaterial(&km);
    aes.InitializeEncryption();
    aes.SetPadding(P::cpANSIX923);
    EXPECT_EQ(aes.Padding(), P::cpANSIX923);
    // The new context starts from the object's field, which the earlier SetPadding did not touch,
    // so PKCS5 is back.
    aes.InitializeEncryption();
    EXPECT_EQ(aes.Padding(), P::cpPKCS5);
    EXPECT_EQ(aes.Mode(), M::cmCBC);
}

TEST(CryptoSymmetricFrontEnd, ProgressStepsAndCancel) {
    TVrSymmetricKeyMaterial km;
    km.SetKey(ByteArray(16, 1));
    km.SetIV(ByteArray(16, 2));
    TVrSymmetricCrypto aes(ALG_AES128, M::cmCTR, static_cast<TVrCustomCryptoProvider*>(nullptr));
    aes.SetKeyMaterial(&km);
    std::vector<int64_t> seen;
    // The current value is cumulative, not the size of the latest step.
    aes.OnProgress = [&](TObject*, int64_t total, int64_t current, bool&) {
        EXPECT_EQ(total, 200000);
        seen.push_back(current);
    };
    const ByteArray in = Pattern(200000);
    ByteArray out(200000);
    int32_t size = 200000;
    aes.Encrypt(in.data(), 200000, out.data(), size);
    // Data is handled in steps of 65536 bytes, with one report after each. The last report covers
    // the remaining 3392 bytes and equals the total, and there is no report at zero.
    EXPECT_EQ(seen, (std::vector<int64_t>{65536, 131072, 196608, 200000}));
    // Replaces the first callback, so seen is not extended. Setting the flag in the first report
    // makes Encrypt throw instead of returning a partial result.
    aes.OnProgress = [](TObject*, int64_t, int64_t, bool& cancel) {
        cancel = true;
    };
    size = 200000;
    try {
        aes.Encrypt(in.data(), 200000, out.data(), size);
        ADD_FAILURE();
    } catch (const EVrSymmetricCryptoError& e) {
        EXPECT_EQ(e.Message(), u"Interrupted by user");
    }
}

// Checks which class the factory returns and which defaults the subclasses fill in.
TEST(CryptoSymmetricFrontEnd, FactoryAndSubclasses) {
    TVrSymmetricCryptoFactory f;
    auto aes = f.CreateInstance(ALG_AES128, M::cmCBC);
    ASSERT_TRUE(aes);
    // For AES the factory returns an object that is not a TVrAESSymmetricCrypto, whereas RC4 does
    // get its own subclass. Code that needs the AES class cannot obtain it by casting this result.
    EXPECT_EQ(dynamic_cast<TVrAESSymmetricCrypto*>(aes.get()), nullptr);
    EXPECT_EQ(aes->TagSize(), 0);
    auto rc4 = f.CreateInstance(ALG_RC4, M::cmDefault);
    EXPECT_NE(dynamic_cast<TVrRC4SymmetricCrypto*>(rc4.get()), nullptr);
    EXPECT_FALSE(f.IsAlgorithmSupported(0x7013));
    EXPECT_TRUE(f.IsAlgorithmSupported(OID_DES_EDE3_CBC));
    int32_t k = 0, b = 0;
    // Both lengths are reported in bytes: a 32-byte key and a 16-byte block for AES-256.
    EXPECT_TRUE(f.GetDefaultKeyAndBlockLengths(OID_AES256_CBC, k, b));
    EXPECT_EQ(k, 32);
    EXPECT_EQ(b, 16);
    TVrRC2SymmetricCrypto rc2(M::cmDefault, static_cast<TVrCustomCryptoProvider*>(nullptr));
    EXPECT_EQ(rc2.Mode(), M::cmCBC);
    EXPECT_EQ(rc2.Padding(), P::cpPKCS5);
    TVrAESSymmetricCrypto a1(M::cmECB, DefaultCryptoProviderManager(), nullptr);
    EXPECT_EQ(a1.AlgID(), ALG_AES128);
    // The object-identifier form runs CBC and reads the IV of the key.
    auto byOid = f.CreateInstance(OID_DES_EDE3_CBC, M::cmDefault);
    ASSERT_TRUE(byOid);
    TVrSymmetricKeyMaterial km;
    km.SetKey(Pattern(24, 1));
    km.SetIV(Pattern(8, 2));
    byOid->SetKeyMaterial(&km);
    const ByteArray plain = Pattern(40, 3);
    // 40 bytes are already a multiple of 8, so PKCS5 adds a full block and the result fills
    // exactly 48.
    ByteArray out(48);
    int32_t size = 48;
    byOid->Encrypt(plain.data(), 40, out.data(), size);
    EXPECT_EQ(out, RunCipher(true, ALG_3DES, M::cmCBC, P::cpPKCS5, Pattern(24, 1), Pattern(8, 2), plain));
}

// Authenticated modes through the front end; a tag that does not match is an error, never output.
TEST(CryptoSymmetricFrontEnd, AuthenticatedModesRoundTripAndRejectTampering) {
    for (auto [alg, mode] : {std::pair{ALG_AES128, M::cmGCM}, std::pair{ALG_AES128, M::cmCCM},
                             std::pair{ALG_AES256, M::cmGCM}, std::pair{ALG_AES192, M::cmCCM}}) {
        TVrSymmetricKeyMaterial km;
        // Key length in bytes follows the algorithm: 16, 24 or 32.
        km.SetKey(Pattern(alg == ALG_AES128 ? 16 : alg == ALG_AES192 ? 24 : 32, 1));
        TVrSymmetricCrypto c(alg, mode, static_cast<TVrCustomCryptoProvider*>(nullptr));
        c.SetKeyMaterial(&km);
        // The nonce belongs to the cipher object and not to the key material. It is set once and
        // serves the encryption and all the decryptions that follow.
        c.SetNonce(Pattern(12, 2));
        EXPECT_EQ(c.TagSize(), 16);
        // This much associated data also reaches a special case of CCM, which encodes lengths from
        // 65280 up in a longer form than the two-byte one.
        const ByteArray ad = Pattern(150000, 3);
        const ByteArray plain = Pattern(1000, 4);
        ByteArray enc(plain.size() + 16);
        int32_t size = static_cast<int32_t>(enc.size());
        c.EncryptAEAD(ad.data(), static_cast<int32_t>(ad.size()), plain.data(), static_cast<int32_t>(plain.size()),
                      enc.data(), size);
        // The output is the ciphertext followed by the 16-byte tag, 1000 + 16. DecryptAEAD takes
        // both as one buffer.
        ASSERT_EQ(size, 1016);
        ByteArray dec(plain.size());
        size = static_cast<int32_t>(dec.size());
        c.DecryptAEAD(ad.data(), static_cast<int32_t>(ad.size()), enc.data(), static_cast<int32_t>(enc.size()),
                      dec.data(), size);
        EXPECT_EQ(size, 1000);
        EXPECT_EQ(dec, plain);
        for (size_t at : {size_t(10), enc.size() - 1}) {  // ciphertext, then tag
            ByteArray bad = enc;
            bad[at] ^= 1;
            // The 0xEE filler makes any write visible. It must be intact after the failure, so no
            // plaintext may reach the caller's buffer before the tag has been verified.
            ByteArray untouched(plain.size(), 0xEE);
            size = static_cast<int32_t>(untouched.size());
            try {
                c.DecryptAEAD(ad.data(), static_cast<int32_t>(ad.size()), bad.data(), static_cast<int32_t>(bad.size()),
                              untouched.data(), size);
                ADD_FAILURE() << "a forged message was accepted";
            } catch (const EVrBuiltInCryptoProviderError& e) {
                EXPECT_EQ(e.Message(), u"Decryption failed");
            }
            EXPECT_EQ(untouched, ByteArray(plain.size(), 0xEE));
        }
    }
    // GCM against python's AESGCM when it is there (/usr/bin/python3 with cryptography).
    const std::string have = Shell("/usr/bin/python3 -c 'import cryptography;print(1)' 2>/dev/null");
    // Where the module is missing the comparison is skipped and the test can still pass.
    if (have == "1") {
        TVrSymmetricKeyMaterial km;
        km.SetKey(Pattern(16, 5));
        TVrSymmetricCrypto c(ALG_AES128, M::cmGCM, static_cast<TVrCustomCryptoProvider*>(nullptr));
        c.SetKeyMaterial(&km);
        c.SetNonce(Pattern(12, 6));
        const ByteArray plain = Pattern(50, 7);
        const ByteArray ad = Pattern(20, 8);
        ByteArray enc(66);
        int32_t size = 66;
        c.EncryptAEAD(ad.data(), 20, plain.data(), 50, enc.data(), size);
        const std::string want = Shell(
            "/usr/bin/python3 -c \"from cryptography.hazmat.primitives.ciphers.aead import AESGCM;"
            "print(AESGCM(bytes.fromhex('" +
            Hex(Pattern(16, 5)) + "')).encrypt(bytes.fromhex('" + Hex(Pattern(12, 6)) + "'),bytes.fromhex('" +
            Hex(plain) + "'),bytes.fromhex('" + Hex(ad) + "')).hex())\"");
        // Python's AESGCM also returns the ciphertext with the tag appended, so the two outputs
        // can be compared as they are.
        EXPECT_EQ(Hex(enc), want);
    }
    TVrSymmetricCrypto cbc(ALG_AES128, M::cmCBC, static_cast<TVrCustomCryptoProvider*>(nullptr));
    int32_t size = 0;
    // CBC carries no tag, and the front end itself refuses the call.
    EXPECT_THROW(cbc.EncryptAEAD(nullptr, 0, nullptr, 0, nullptr, size), EVrSymmetricCryptoError);
}

TEST(CryptoSymmetricKeyMaterial, GenerateStreamsAndBlobs) {
    TVrSymmetricKeyMaterial km;
    // A fresh object without any key already counts as valid, so Valid() does not tell whether a
    // key has been set.
    EXPECT_TRUE(km.Valid());
    EXPECT_EQ(km.Bits(), 0);
    EXPECT_TRUE(km.GetKey().empty());
    ByteArray key{1, 2, 3};
    km.SetKey(key);
    // Changing the caller's array after SetKey must not reach the stored key, which shows that
    // SetKey takes a copy.
    key[0] = 9;
    EXPECT_EQ(km.GetKey(), (ByteArray{1, 2, 3}));
    // The argument is in bits: 64 gives 8 bytes, 0 clears the IV, and 60 is refused as it is not a
    // whole number of bytes.
    km.GenerateIV(64);
    EXPECT_EQ(km.GetIV().size(), 8u);
    km.GenerateIV(0);
    EXPECT_TRUE(km.GetIV().empty());
    EXPECT_THROW(km.GenerateIV(60), EVrSymmetricCryptoError);
    km.Generate(192);
    EXPECT_EQ(km.Bits(), 192);
    km.SetIV(Pattern(8, 1));
    km.SetAlgorithm(ALG_3DES);
    TMemoryStream s;
    km.Save(s);
    // The 24-byte key and the 8-byte IV account for 32 bytes; the other 38 are the overhead of the
    // format.
    EXPECT_EQ(s.Size(), 70);
    s.SetPosition(0);
    TVrSymmetricKeyMaterial back;
    back.Load(s, 0);
    EXPECT_EQ(back.GetKey(), km.GetKey());
    EXPECT_EQ(back.GetIV(), km.GetIV());
    EXPECT_EQ(back.Algorithm(), ALG_3DES);
    TMemoryStream shortStream;
    // 37 bytes are fewer than that overhead of 38, so the data is rejected as malformed.
    shortStream.WriteBuffer(Pattern(37).data(), 37);
    shortStream.SetPosition(0);
    try {
        back.Load(shortStream, 0);
        ADD_FAILURE();
    } catch (const EVrSymmetricCryptoError& e) {
        EXPECT_EQ(e.Message(), u"Invalid key format");
    }
    EXPECT_THROW(km.Clone(), EVozavaRavazudeError);
}

// Tests the exported key format on the provider's own key class: size query, short buffer,
// trailing digest, import and damage detection. The keys are raw pointers obtained from p and are
// handed back to it at the end.
TEST(CryptoSymmetricKeyMaterial, BuiltInKeyBlobChecks) {
    TVrBuiltInCryptoProvider p;
    auto* key = static_cast<TVrBuiltInSymmetricCryptoKey*>(p.CreateKey(ALG_3DES, 0, nullptr));
    key->SetValue(Pattern(24, 1));
    key->SetIV(Pattern(8, 2));
    int32_t size = 0;
    key->ExportSecret(nullptr, size, nullptr);
    EXPECT_EQ(size, 70);
    ByteArray blob(100);
    size = 69;
    EXPECT_THROW(key->ExportSecret(blob.data(), size, nullptr), SgCryptoProvBuiltInSym::EVrSymmetricCryptoError);
    // A larger buffer is fine; size comes back as the 70 bytes actually used.
    size = 100;
    key->ExportSecret(blob.data(), size, nullptr);
    EXPECT_EQ(size, 70);
    // The blob ends with the SHA-256 of what precedes it.
    const std::string path = testpeer::TempPath("blob.bin");
    testpeer::WriteFile(path, ByteArray(blob.begin(), blob.begin() + 38));
    // The 70 bytes split into 38 of content and a 32-byte digest. With -r openssl prints the
    // digest first and then the file name, and cut keeps the digest.
    EXPECT_EQ(Hex(ByteArray(blob.begin() + 38, blob.begin() + 70)),
              Shell("openssl dgst -sha256 -r " + path + " | cut -d' ' -f1"));
    std::remove(path.c_str());
    auto* other = static_cast<TVrBuiltInSymmetricCryptoKey*>(p.CreateKey(ALG_AES128, 0, nullptr));
    other->ImportSecret(blob.data(), 100, nullptr);  // extra bytes after the blob are ignored
    EXPECT_TRUE(other->Equals(key, false, nullptr));
    // Offsets 0, 3 and 10 fall in the hashed part, 40 and 69 in the digest itself. A single
    // flipped bit in either part must make the import fail.
    for (int at : {0, 3, 10, 40, 69}) {
        ByteArray damaged(blob.begin(), blob.begin() + 70);
        damaged[static_cast<size_t>(at)] ^= 0x01;
        EXPECT_THROW(other->ImportSecret(damaged.data(), 70, nullptr), SgCryptoProvBuiltInSym::EVrSymmetricCryptoError)
            << at;
    }
    // 12 bits are not a whole number of bytes. A size of 0, by contrast, is legal and leaves the
    // key value empty.
    EXPECT_THROW(key->Generate(12, nullptr, {}, nullptr), SgCryptoProvBuiltInSym::EVrSymmetricCryptoError);
    key->Generate(0, nullptr, {}, nullptr);
    EXPECT_TRUE(key->GetValue().empty());
    key->Reset();
    // Reset does not change the algorithm the key was created with.
    EXPECT_EQ(key->GetAlgorithm(), ALG_3DES);
    TVrCustomCryptoKey* raw = key;
    TVrCustomCryptoKey* raw2 = other;
    p.ReleaseKey(raw);
    p.ReleaseKey(raw2);
}

TEST(CryptoSymmetricKeyMaterial, ProviderUnwrapsAKey) {
    TVrBuiltInCryptoProvider p;
    TVrCustomCryptoKey* kek = p.CreateKey(OID_AES128_CBC, {}, nullptr);
    kek->SetValue(Pattern(16, 1));
    kek->SetIV(Pattern(16, 2));
    const ByteArray secret = Pattern(32, 3);
    ByteArray wrapped(48);
    int32_t size = 48;
    TVrRelativeDistinguishedName pad;
    // At provider level the padding is passed as a property in a list, and the same list has to go
    // to DecryptKey so that the padding is removed again.
    pad.Add(CTXPROP_PADDING_TYPE, BUILTIN_PADDING_PKCS5);
    // The 32-byte secret is block aligned, so PKCS5 brings it to 48 bytes.
    p.Encrypt(OID_AES128_CBC, {}, 0, kek, secret.data(), 32, wrapped.data(), size, &pad);
    ASSERT_EQ(size, 48);
    // Decrypts the wrapped bytes with kek under AES-128 and returns a new key object. Its
    // algorithm comes from the AES-256 identifier, not from kek, and the caller must release it.
    TVrCustomCryptoKey* unwrapped =
        p.DecryptKey(wrapped.data(), size, OID_AES256_CBC, {}, kek, OID_AES128_CBC, {}, &pad, {}, nullptr);
    EXPECT_EQ(unwrapped->GetAlgorithm(), ALG_AES256);
    EXPECT_EQ(unwrapped->GetValue(), secret);
    p.ReleaseKey(unwrapped);
    // An HMAC key cannot act as the decrypting key. The failure is reported as the provider's
    // general decryption error.
    TVrCustomCryptoKey* mac = p.CreateKey(ALG_HMAC_GENERIC, 0, nullptr);
    try {
        p.DecryptKey(wrapped.data(), size, OID_AES256_CBC, {}, mac, OID_AES128_CBC, {}, nullptr, {}, nullptr);
        ADD_FAILURE();
    } catch (const EVrBuiltInCryptoProviderError& e) {
        EXPECT_EQ(e.ErrorCode(), 0x15803);
        EXPECT_EQ(e.Message(), u"Decryption failed");
    }
    p.ReleaseKey(mac);
    p.ReleaseKey(kek);
}

// A key that stores its properties, to see what the key material reads and writes.
struct PropertyKey : TVrBuiltInSymmetricCryptoKey {
    using TVrBuiltInSymmetricCryptoKey::TVrBuiltInSymmetricCryptoKey;
    // Returns the first entry with this id, so an older value wins over a later one for the same
    // id. Without a match the caller's default is returned.
    ByteArray GetKeyProp(const ByteArray& id, const ByteArray& d) override {
        for (auto& [k, v] : props) {
            if (k == id) return v;
        }
        return d;
    }
    // Appends without replacing, so that a test can check each write and its order.
    void SetKeyProp(const ByteArray& id, const ByteArray& value) override { props.emplace_back(id, value); }
    std::vector<std::pair<ByteArray, ByteArray>> props;
};

TEST(CryptoKeyMaterial, KeyIDAndSubjectThroughKeyProperties) {
    TVrBuiltInCryptoProvider p;
    auto* key = new PropertyKey(&p);
    key->SetKeyProp(KEYPROP_WIN32_CONTAINERNAME, {7, 7});
    TVrSymmetricKeyMaterial km(key, static_cast<TVrCustomCryptoProvider*>(nullptr));  // adopts and releases it
    // No P11 identifier is stored yet, so the key ID is taken from the container name.
    EXPECT_EQ(km.GetKeyID(), (ByteArray{7, 7}));
    km.SetKeyID({1, 2});
    // One property was there before and SetKeyID adds two, writing the same value under both
    // names. The ASSERT guards the indexing that follows.
    ASSERT_EQ(key->props.size(), 3u);
    EXPECT_EQ(key->props[1], std::make_pair(KEYPROP_P11_ID, ByteArray{1, 2}));
    EXPECT_EQ(key->props[2], std::make_pair(KEYPROP_WIN32_CONTAINERNAME, ByteArray{1, 2}));
    // The first container name stored is still {7, 7}, so getting {1, 2} shows that the P11
    // identifier is consulted first.
    EXPECT_EQ(km.GetKeyID(), (ByteArray{1, 2}));
    km.SetKeySubject({5});
    EXPECT_EQ(km.GetKeySubject(), ByteArray{5});
    // The provider argument was null, so the material reports the provider of the key it was
    // given.
    EXPECT_EQ(km.CryptoProvider(), &p);
}

// RFC 3394 section 4 vectors.
TEST(CryptoAESKeyWrap, Rfc3394Vectors) {
    struct Row {
        int32_t alg;
        const char* kek;
        const char* data;
        const char* wrapped;
    } rows[] = {
        {ALG_AES128, "000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
         "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
        {ALG_AES192, "000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF",
         "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"},
        {ALG_AES256, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF", "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"},
        {ALG_AES192, "000102030405060708090A0B0C0D0E0F1011121314151617",
         "00112233445566778899AABBCCDDEEFF0001020304050607",
         "031D33264E15D33268F24EC260743EDCE1C6C7DDEE725A936BA814915C6762D2"},
        {ALG_AES256, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F",
         "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"},
    };
    const ByteArray iv = TVrAESSymmetricCrypto::GetDefaultKeyWrapIV();
    for (const Row& r : rows) {
        const ByteArray kek = FromHex(r.kek);
        const ByteArray data = FromHex(r.data);
        // Wrapping adds 8 bytes for the integrity value, so 16 bytes of data become 24.
        const ByteArray wrapped = TVrAESSymmetricCrypto::KeyWrapEncrypt(r.alg, data, kek, iv, nullptr);
        EXPECT_EQ(testpeer::Lower(Hex(wrapped)), testpeer::Lower(r.wrapped));
        EXPECT_EQ(TVrAESSymmetricCrypto::KeyWrapDecrypt(r.alg, wrapped, kek, iv, nullptr), data);
        ByteArray wrongKek = kek;
        // One changed bit in the key must end in an exception: unwrapping recovers a value that
        // does not match the IV, and the data is withheld.
        wrongKek[0] ^= 1;
        EXPECT_THROW(TVrAESSymmetricCrypto::KeyWrapDecrypt(r.alg, wrapped, wrongKek, iv, nullptr),
                     EVrSymmetricCryptoError);
    }
    EXPECT_EQ(iv, ByteArray(8, 0xA6));
    const ByteArray kek = FromHex(rows[0].kek);
    // A single 64-bit block is less than the two blocks of the smallest vector above, so here the
    // size, the round trip and the wrong-key failure are checked instead.
    const ByteArray eight = Pattern(8);
    const ByteArray w8 = TVrAESSymmetricCrypto::KeyWrapEncrypt(ALG_AES128, eight, kek, iv, nullptr);
    EXPECT_EQ(w8.size(), 16u);
    EXPECT_EQ(TVrAESSymmetricCrypto::KeyWrapDecrypt(ALG_AES128, w8, kek, iv, nullptr), eight);
    ByteArray wrong = kek;
    wrong[3] ^= 4;
    EXPECT_THROW(TVrAESSymmetricCrypto::KeyWrapDecrypt(ALG_AES128, w8, wrong, iv, nullptr), EVrSymmetricCryptoError);
    EXPECT_THROW(TVrAESSymmetricCrypto::KeyWrapEncrypt(ALG_AES128, {}, kek, iv, nullptr), EVrSymmetricCryptoError);
    // The IV must be exactly one 64-bit block; 7 bytes are refused, just like the empty data
    // before.
    EXPECT_THROW(TVrAESSymmetricCrypto::KeyWrapEncrypt(ALG_AES128, eight, kek, ByteArray(7), nullptr),
                 EVrSymmetricCryptoError);
}

// Compares derived keys with Python's PBKDF2 over SHA-1. The password containing ñ also checks
// that the text is turned back into UTF-8 before it is hashed.
TEST(CryptoSymmetricKeyMaterial, DeriveKeyEqualsPythonPbkdf2) {
    struct Row {
        int32_t bits;
        const char* password;
        const char* salt;
        int32_t iterations;
    } rows[] = {
        {128, "secreto", "", 2048}, {256, "contraseña", "sal", 2048}, {129, "p", "salt", 1}, {160, "p", "salt", 7}};
    for (const Row& r : rows) {
        TVrSymmetricKeyMaterial km;
        const String pw = UTF8ToStr(BytesOfAnsiString(r.password));
        // Picks a different DeriveKey overload for each kind of row. The first two are not given
        // an iteration count, so matching Python at 2048 proves that this is their default.
        if (r.iterations == 2048 && std::string(r.salt).empty()) {
            km.DeriveKey(r.bits, pw);
        } else if (r.iterations == 2048) {
            km.DeriveKey(r.bits, pw, UTF8ToStr(BytesOfAnsiString(r.salt)));
        } else {
            km.DeriveKey(r.bits, pw, BytesOfAnsiString(r.salt), r.iterations);
        }
        // Bit counts are rounded up to whole bytes: 129 bits give (129 + 7) / 8 = 17. Password and
        // salt go over as hex, which keeps the shell's quoting and encoding out of the comparison.
        const std::string want =
            Shell(std::string("python3 -c \"import hashlib;print(hashlib.pbkdf2_hmac('sha1',") + "bytes.fromhex('" +
                  Hex(BytesOfAnsiString(r.password)) + "'),bytes.fromhex('" + Hex(BytesOfAnsiString(r.salt)) + "')," +
                  std::to_string(r.iterations) + "," + std::to_string((r.bits + 7) / 8) + ").hex())\"");
        EXPECT_EQ(Hex(km.GetKey()), want) << r.password;
    }
}

}  // namespace
}  // namespace vr
