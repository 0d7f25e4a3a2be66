// Small cipher workers over the primitives for the engine tests, and a key holder.
#pragma once

#include <memory>

#include "signing/crypto/builtin/builtin_cipher_engine.h"
#include "signing/crypto/builtin/builtin_mac_key.h"
#include "signing/crypto/primitives/aes.h"
#include "signing/crypto/primitives/des.h"
#include "signing/crypto/primitives/rc2.h"
#include "signing/crypto/primitives/rc4.h"
#include "support/vector_file.h"

namespace vrtest {

using CMode = vr::TSgBuiltInSymmetricCryptoMode;
using Mode = vr::TSgBuiltInSymmetricCryptoMode;
using Pad = vr::TSgBuiltInSymmetricCipherPadding;
using vr::SgCryptoProvBuiltInSym::EVrSymmetricCryptoError;

// Any key answering GetValue and GetIV serves the engine.
inline std::unique_ptr<vr::TVrBuiltInMACKey> MakeKey(const Bytes& value, const Bytes& iv) {
    // The engine is given a raw pointer from get(), and the workers below read FKeyMaterial again
    // whenever they expand a key, so the caller must keep this holder alive for as long as a
    // worker uses it. An empty iv stands for a key without one, which the ECB and RC4 cases rely
    // on.
    auto k = std::make_unique<vr::TVrBuiltInMACKey>(nullptr);
    k->SetValue(value);
    k->SetIV(iv);
    return k;
}

// Supplies only the block size, the key size and the raw block transform; chaining, padding and
// buffering come from the base class. The block calls choose a schedule by FKeySize while Expand
// chooses by the length of the actual key, so the two must agree, or a block would run over a
// schedule that was never filled.
class TestAes : public vr::TVrBuiltInSymmetricCrypto {
public:
    TestAes(int keyLen, CMode m) : TVrBuiltInSymmetricCrypto(m) {
        FBlockSize = 16;
        FKeySize = keyLen;
    }
    void ExpandKeyForEncryption() override { Expand(false); }
    void ExpandKeyForDecryption() override { Expand(true); }
    void EncryptBlock16(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) override {
        if (FKeySize == 16) {
            vr::Encrypt128(a, b, c, d, k128_);
        } else if (FKeySize == 24) {
            vr::Encrypt192(a, b, c, d, k192_);
        } else {
            vr::Encrypt256(a, b, c, d, k256_);
        }
    }
    void DecryptBlock16(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) override {
        if (FKeySize == 16) {
            vr::Decrypt128(a, b, c, d, k128_);
        } else if (FKeySize == 24) {
            vr::Decrypt192(a, b, c, d, k192_);
        } else {
            vr::Decrypt256(a, b, c, d, k256_);
        }
    }

private:
    // The decryption schedule is made in place out of the encryption schedule, so the encryption
    // expansion has to come first in both directions. Any length other than 16 or 24 is read as a
    // 32-byte key.
    void Expand(bool dec) {
        const vr::ByteArray k = FKeyMaterial->GetValue();
        if (k.size() == 16) {
            vr::ExpandKeyForEncryption128(k.data(), k128_);
            if (dec) {
                vr::ExpandKeyForDecryption128(k128_);
            }
        } else if (k.size() == 24) {
            vr::ExpandKeyForEncryption192(k.data(), k192_);
            if (dec) {
                vr::ExpandKeyForDecryption192(k192_);
            }
        } else {
            vr::ExpandKeyForEncryption256(k.data(), k256_);
            if (dec) {
                vr::ExpandKeyForDecryption256(k256_);
            }
        }
    }
    // A worker fills just the schedule that matches its key length; the other two stay zeroed.
    vr::TAESExpandedKey128 k128_{};
    vr::TAESExpandedKey192 k192_{};
    vr::TAESExpandedKey256 k256_{};
};

// Triple DES (24-byte key) or single DES (8-byte key).
class TestDes : public vr::TVrBuiltInSymmetricCrypto {
public:
    TestDes(int keyLen, CMode m) : TVrBuiltInSymmetricCrypto(m) {
        FBlockSize = 8;
        FKeySize = keyLen;
    }
    // Prepares encrypt, decrypt, encrypt for EncryptEDE. With an 8-byte key all three schedules
    // come from the same bytes, so the middle step undoes the first and the result is single DES.
    void ExpandKeyForEncryption() override {
        const vr::ByteArray k = FKeyMaterial->GetValue();
        if (k.size() == 8) {
            vr::ExpandKeyForEncryption(k.data(), k1_);
            vr::ExpandKeyForDecryption(k.data(), k2_);
            vr::ExpandKeyForEncryption(k.data(), k3_);
        } else {
            vr::ExpandKeyForEncryption(k.data(), k1_);
            vr::ExpandKeyForDecryption(k.data() + 8, k2_);
            vr::ExpandKeyForEncryption(k.data() + 16, k3_);
        }
    }
    // Undoing the triple pass takes the keys in reverse order with each direction flipped: decrypt
    // with the third key, encrypt with the second, decrypt with the first. For a 24-byte key, k1_
    // therefore holds the schedule of bytes 16 to 23 here, not of bytes 0 to 7.
    void ExpandKeyForDecryption() override {
        const vr::ByteArray k = FKeyMaterial->GetValue();
        const uint8_t* k3 = k.size() == 8 ? k.data() : k.data() + 16;
        const uint8_t* k2 = k.size() == 8 ? k.data() : k.data() + 8;
        vr::ExpandKeyForDecryption(k3, k1_);
        vr::ExpandKeyForEncryption(k2, k2_);
        vr::ExpandKeyForDecryption(k.data(), k3_);
    }
    void EncryptBlock8(uint32_t& a, uint32_t& b) override { vr::EncryptEDE(a, b, k1_, k2_, k3_); }
    // The same call serves both directions because the direction lives in the schedules. They fit
    // one direction at a time, so changing direction requires a new key expansion first.
    void DecryptBlock8(uint32_t& a, uint32_t& b) override { vr::EncryptEDE(a, b, k1_, k2_, k3_); }

private:
    vr::TDESExpandedKey k1_{}, k2_{}, k3_{};
};

class TestRc2 : public vr::TVrBuiltInSymmetricCrypto {
public:
    // FKeySize is left as the base constructor set it, since the expansion takes the whole key
    // value whatever its length.
    explicit TestRc2(CMode m) : TVrBuiltInSymmetricCrypto(m) { FBlockSize = 8; }
    // RC2 uses one expanded key for both directions; only the block function differs.
    void ExpandKeyForEncryption() override { vr::ExpandKey(FKeyMaterial->GetValue(), k_); }
    void ExpandKeyForDecryption() override { vr::ExpandKey(FKeyMaterial->GetValue(), k_); }
    void EncryptBlock8(uint32_t& a, uint32_t& b) override { vr::Encrypt(a, b, k_); }
    void DecryptBlock8(uint32_t& a, uint32_t& b) override { vr::Decrypt(a, b, k_); }

private:
    vr::TRC2ExpandedKey k_{};
};

class TestRc4 : public vr::TVrBuiltInSymmetricCrypto {
public:
    TestRc4() : TVrBuiltInSymmetricCrypto(CMode::cmDefault, true) {}
    // The context is the running keystream state and moves on with each byte processed. Setting it
    // up again restarts the keystream, which lets one worker encrypt and then decrypt the same
    // data.
    void ExpandKeyForEncryption() override { vr::Initialize(ctx_, FKeyMaterial->GetValue()); }
    void ExpandKeyForDecryption() override { vr::Initialize(ctx_, FKeyMaterial->GetValue()); }
    void EncryptStreamBlock(const uint8_t* in, uint8_t* out, int32_t n) override { vr::Encrypt(ctx_, in, out, n); }
    void DecryptStreamBlock(const uint8_t* in, uint8_t* out, int32_t n) override { vr::Decrypt(ctx_, in, out, n); }

private:
    vr::TRC4Context ctx_{};
};

// Feeds the message in the given pieces through Update and Finalize; answers the output.
inline Bytes RunPieces(vr::TVrBuiltInSymmetricCrypto& w, bool encrypt, const Bytes& in,
                       const std::vector<size_t>& pieces) {
    if (encrypt) {
        w.InitializeEncryption();
    } else {
        w.InitializeDecryption();
    }
    // The slack of 64 bytes covers the padding, which adds at most one 16-byte block here.
    Bytes out(in.size() + 64);
    size_t off = 0, written = 0, p = 0;
    while (off < in.size()) {
        // Sizes are used in rotation and cut to what is left: {64, 3} over 100 bytes feeds 64, 3,
        // then 33. No sizes means one piece. At least one size must be above zero, or the loop
        // would not advance.
        const size_t n = std::min(pieces.empty() ? in.size() : pieces[p++ % pieces.size()], in.size() - off);
        // The room goes in as the space left and comes back as the number of bytes written, so it
        // is computed afresh for each call.
        int32_t room = static_cast<int32_t>(out.size() - written);
        if (encrypt) {
            w.EncryptUpdate(in.data() + off, int32_t(n), out.data() + written, room);
        } else {
            w.DecryptUpdate(in.data() + off, int32_t(n), out.data() + written, room);
        }
        written += size_t(room);
        off += n;
    }
    int32_t room = static_cast<int32_t>(out.size() - written);
    if (encrypt) {
        w.FinalizeEncryption(out.data() + written, room);
    } else {
        w.FinalizeDecryption(out.data() + written, room);
    }
    // A negative count must not reach the resize below, where the cast to size_t would turn it
    // into a huge number.
    if (room < 0) {
        return {};
    }
    out.resize(written + size_t(room));
    return out;
}

// Passes only if f throws this error type with exactly this code and text. An exception of another
// type is not caught here and leaves the helper.
template <class F>
void ExpectSymError(F&& f, int32_t code, const std::u16string& message) {
    try {
        f();
        ADD_FAILURE() << "no error raised";
    } catch (const EVrSymmetricCryptoError& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        EXPECT_EQ(e.Message(), message);
    }
}

}  // namespace vrtest
