// Symmetric key material: keys and IVs, their blob and stream forms, PBKDF2 key derivation.
#include "signing/crypto/frontend/symmetric_crypto.h"

#include "signing/crypto/frontend/hash_function.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/bigint/random.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/string_utils.h"
#include "signing/foundation/text/unicode.h"

namespace vr {

using SgSymmetricCrypto::EVrSymmetricCryptoError;

namespace {

// Used for bit counts that cannot be accepted, both for a generated IV and for a derived key.
const char16_t* kInvalidBlockSize = u"Invalid input block size";
const char16_t* kInvalidKeyFormat = u"Invalid key format";

}  // namespace

// ----- key material ----------------------------------------------------------------------------------

void TVrSymmetricKeyMaterial::CreateOn(TVrCustomCryptoProvider* Prov, TVrCustomCryptoProviderManager* Manager,
                                       int32_t Algorithm) {
    // A missing provider is looked up for the generic symmetric algorithm, whatever Algorithm
    // says. Algorithm matters only when the key object is created below.
    if (!Prov) {
        Prov = (Manager ? Manager : DefaultCryptoProviderManager())->GetSuitableProvider(ALG_SYMMETRIC_GENERIC, 0);
    }
    FProvider = Prov;
    FKey = Prov->CreateKey(Algorithm, 0, nullptr);
}

TVrSymmetricKeyMaterial::TVrSymmetricKeyMaterial(TVrCustomCryptoProvider* Prov) {
    CreateOn(Prov, nullptr, ALG_SYMMETRIC_GENERIC);
}

// Wraps a key that already exists instead of creating one. The destructor releases this key, so
// the caller gives up ownership and must not release it separately. Without Prov the provider is
// taken from the key, and a null key without Prov leaves both fields null.
TVrSymmetricKeyMaterial::TVrSymmetricKeyMaterial(TVrCustomCryptoKey* Key, TVrCustomCryptoProvider* Prov) {
    FKey = Key;
    FProvider = Prov ? Prov : (Key ? Key->CryptoProvider() : nullptr);
}

TVrSymmetricKeyMaterial::TVrSymmetricKeyMaterial(TVrCustomCryptoProviderManager* Manager,
                                                 TVrCustomCryptoProvider* Prov) {
    CreateOn(Prov, Manager, ALG_SYMMETRIC_GENERIC);
}

// The manager is ignored because it only helps to find a provider for a new key, and here the key
// already exists.
TVrSymmetricKeyMaterial::TVrSymmetricKeyMaterial(TVrCustomCryptoKey* Key, TVrCustomCryptoProviderManager*,
                                                 TVrCustomCryptoProvider* Prov)
    : TVrSymmetricKeyMaterial(Key, Prov) {}

TVrSymmetricKeyMaterial::TVrSymmetricKeyMaterial(int32_t Algorithm, TVrCustomCryptoProvider* Prov) {
    CreateOn(Prov, nullptr, Algorithm);
}

TVrSymmetricKeyMaterial::TVrSymmetricKeyMaterial(int32_t Algorithm, TVrCustomCryptoProviderManager* Manager,
                                                 TVrCustomCryptoProvider* Prov) {
    CreateOn(Prov, Manager, Algorithm);
}

TVrSymmetricKeyMaterial::~TVrSymmetricKeyMaterial() {
    // The key goes back to the provider it names itself, which need not be FProvider when a key
    // was wrapped together with an explicit provider. A null key, or one without a provider, is
    // left alone.
    if (FKey && FKey->CryptoProvider()) {
        FKey->CryptoProvider()->ReleaseKey(FKey);
    }
}

// Creates only the key. An IV has to be requested separately through GenerateIV.
void TVrSymmetricKeyMaterial::Generate(int32_t Bits) { FKey->Generate(Bits, nullptr, {}, nullptr); }

void TVrSymmetricKeyMaterial::GenerateIV(int32_t Bits) {
    // The sign needs its own test because a negative multiple of 8, such as -8, leaves remainder
    // 0. A request for 128 bits gives 16 bytes, and 0 is accepted and gives an empty IV.
    if (Bits % 8 != 0 || Bits < 0) {
        throw EVrSymmetricCryptoError(kInvalidBlockSize);
    }
    ByteArray iv(static_cast<size_t>(Bits / 8));
    SgRndGenerate(iv.data(), static_cast<uint32_t>(iv.size()));
    SetIV(iv);
}

void TVrSymmetricKeyMaterial::Load(const void* Buffer, int32_t Size) { FKey->ImportSecret(Buffer, Size, nullptr); }

// Size is both input and output. The stream form of Save first calls this with a null buffer to
// learn the length.
void TVrSymmetricKeyMaterial::Save(void* Buffer, int32_t& Size) { FKey->ExportSecret(Buffer, Size, nullptr); }

void TVrSymmetricKeyMaterial::Load(TStream& Stream, int32_t Count) {
    // A Count of 0 means everything from the current position to the end of the stream.
    int64_t count = Count == 0 ? Stream.Size() - Stream.Position() : Count;
    // The fixed parts of the blob take 38 bytes: 4 at the start, a 2-byte length in the middle and
    // 32 at the end. Anything shorter cannot hold even two empty variable fields.
    if (count < 38) {
        throw EVrSymmetricCryptoError(kInvalidKeyFormat);
    }
    ByteArray blob(4, 0);
    Stream.Read(blob.data(), 4);
    // Bytes 2 and 3 hold the length of the first variable field, high byte first: 0x01 0x10 means
    // 272. The limit is checked before the blob grows, so a length beyond count is rejected before
    // its bytes are read.
    const int64_t k = blob[2] * 256 + blob[3];
    if (count < k + 38) {
        throw EVrSymmetricCryptoError(kInvalidKeyFormat);
    }
    blob.resize(static_cast<size_t>(4 + k + 2), 0);
    Stream.Read(blob.data() + 4, k + 2);
    // The second length directly follows the first field, so its position depends on k. With k =
    // 16 it lies at offsets 20 and 21.
    const int64_t v = blob[static_cast<size_t>(4 + k)] * 256 + blob[static_cast<size_t>(5 + k)];
    if (count < k + v + 38) {
        throw EVrSymmetricCryptoError(kInvalidKeyFormat);
    }
    // Total size is 4 + k + 2 + v + 32. With k = 16 and v = 16 that is 70 bytes. If count is
    // larger, the surplus stays unread in the stream.
    blob.resize(static_cast<size_t>(k + v + 38), 0);
    Stream.Read(blob.data() + 6 + k, v + 32);
    Load(blob.data(), static_cast<int32_t>(blob.size()));
    ReleaseArray(blob, true);
}

void TVrSymmetricKeyMaterial::Save(TStream& Stream) {
    int32_t size = 0;
    // The size query comes first so that the blob can be allocated exactly; the second call then
    // fills it and updates size, which is the number of bytes written to the stream.
    Save(nullptr, size);
    ByteArray blob(static_cast<size_t>(size));
    Save(blob.data(), size);
    Stream.WriteBuffer(blob.data(), size);
    ReleaseArray(blob, true);
}

void TVrSymmetricKeyMaterial::Persistentiate() { FKey->Persistentiate(); }

namespace {

// PBKDF2 (RFC 8018 section 5.2) with HMAC-SHA1 computed through the hash front end.
ByteArray PBKDF2HMACSHA1(const ByteArray& Password, const ByteArray& Salt, int32_t Iterations, int32_t Length) {
    // The password is the HMAC key and stays the same for every block and iteration, so one key
    // object serves the whole derivation.
    TVrHMACKeyMaterial mac(static_cast<TVrCustomCryptoProvider*>(nullptr));
    mac.SetKey(Password);
    ByteArray out;
    // Block numbers start at 1 and each pass adds 20 bytes. For a Length of 32 the loop runs twice
    // and yields 40 bytes, which are cut to 32 at the end.
    for (uint32_t block = 1; static_cast<int32_t>(out.size()) < Length; ++block) {
        ByteArray msg = Salt;
        // The block number is appended to the salt as four bytes, high byte first. It makes the
        // blocks differ from each other although password and salt are the same.
        msg.push_back(static_cast<uint8_t>(block >> 24));
        msg.push_back(static_cast<uint8_t>(block >> 16));
        msg.push_back(static_cast<uint8_t>(block >> 8));
        msg.push_back(static_cast<uint8_t>(block));
        // 20 bytes is the output size of SHA-1. The zero start makes the first XOR a plain copy.
        ByteArray t(20, 0);
        for (int32_t j = 0; j < Iterations; ++j) {
            // Each round hashes the previous output, and only the first sees salt and block
            // number. All outputs are XORed into t, so the rounds must run in sequence.
            msg = TVrHashFunction::Hash(ALG_HMAC_SHA1, &mac, msg.data(), static_cast<int32_t>(msg.size()));
            for (size_t i = 0; i < t.size(); ++i) {
                t[i] ^= msg[i];
            }
        }
        out.insert(out.end(), t.begin(), t.end());
    }
    out.resize(static_cast<size_t>(Length));
    return out;
}

}  // namespace

void TVrSymmetricKeyMaterial::DeriveKey(int32_t Bits, const String& Password) { DeriveKey(Bits, Password, String()); }

void TVrSymmetricKeyMaterial::DeriveKey(int32_t Bits, const String& Password, const String& Salt) {
    DeriveKey(Bits, Password, StrToUTF8(Salt));
}

void TVrSymmetricKeyMaterial::DeriveKey(int32_t Bits, const String& Password, const ByteArray& Salt) {
    // The iteration count is part of the derivation. Changing this default would give different
    // keys for the same password and salt.
    DeriveKey(Bits, Password, Salt, 2048);
}

void TVrSymmetricKeyMaterial::DeriveKey(int32_t Bits, const String& Password, const ByteArray& Salt,
                                        int32_t Iterations) {
    if (Bits <= 0) {
        throw EVrSymmetricCryptoError(kInvalidBlockSize);
    }
    ByteArray pw = StrToUTF8(Password);
    // Rounds bits up to whole bytes: 128 gives 16 and 129 gives 17. Subtracting first avoids the
    // overflow that Bits + 7 could cause near the integer limit, and relies on the check above for
    // Bits being positive.
    ByteArray key = PBKDF2HMACSHA1(pw, Salt, Iterations, (Bits - 1) / 8 + 1);
    SetKey(key);
    ReleaseArray(pw, true);
    ReleaseArray(key, true);
}

}  // namespace vr
