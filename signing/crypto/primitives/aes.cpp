// AES, FIPS 197. The S-boxes and the round tables are constant data computed at compile time from the
// field arithmetic of FIPS 197 section 4 (modulus x^8 + x^4 + x^3 + x + 1) and the affine map of 5.1.1.
#include "signing/crypto/primitives/aes.h"

#include <array>
#include <cstring>

#include "signing/crypto/primitives/cpu_paths.h"

namespace vr {
namespace {

// Implements the AES block cipher for 128, 192 and 256-bit keys, plus ECB, CBC and CTR over runs
// of whole 16-byte blocks. A key is first expanded into round-key words; decryption needs that
// schedule converted once more before use. State columns are 32-bit words with the first byte
// lowest, and the tables, the schedule and the load and store helpers all depend on that layout.
// Each operation checks a shared flag and either hands over to the AES-NI routines or runs the
// table-driven rounds here. CBC and CTR write their chaining state back to the caller, so a long
// message can be processed in several calls.
constexpr uint8_t XTime(uint8_t a) { return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }
// Shift-and-add multiplication: a is doubled for each bit of b and added by XOR where the bit is
// set. Example: 0x57 times 0x13 is 0x57 ^ 0xAE ^ 0x07 = 0xFE.
constexpr uint8_t GMul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) {
            r ^= a;
        }
        a = XTime(a);
        b >>= 1;
    }
    return r;
}
// The inverse in GF(2^8) is a^254; square-and-multiply keeps the table build within every compiler's
// constant-evaluation step limit (a search over all 255 candidates does not).
constexpr uint8_t GInv(uint8_t a) {
    uint8_t result = 1;
    uint8_t base = a;
    for (int e = 254; e > 0; e >>= 1) {
        if (e & 1) {
            result = GMul(result, base);
        }
        base = GMul(base, base);
    }
    // Zero has no inverse and is mapped to itself, which makes S[0] equal to the affine constant
    // 0x63.
    return a == 0 ? 0 : result;
}
constexpr uint8_t Rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

// Te entries join the S-box with MixColumns, and Td entries join the inverse S-box with
// InvMixColumns. S and Si serve the last round, which has no column mixing. They hold 32-bit
// values so that lookups can be shifted into place without casts.
struct Tables {
    std::array<uint32_t, 256> S{}, Si{};
    std::array<uint32_t, 256> Te0{}, Te1{}, Te2{}, Te3{};
    std::array<uint32_t, 256> Td0{}, Td1{}, Td2{}, Td3{};
};

constexpr uint32_t Rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr Tables MakeTables() {
    Tables t;
    // This loop must finish before the next one starts: Si is filled in the order of the S-box
    // outputs, so Si[x] is not known until all 256 inputs are done.
    for (int x = 0; x < 256; ++x) {
        const uint8_t b = GInv(uint8_t(x));
        const uint8_t s = uint8_t(b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63);
        t.S[x] = s;
        t.Si[s] = uint32_t(x);
    }
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = uint8_t(t.S[x]);
        // Example for x = 0: s is 0x63, doubled 0xC6 and tripled 0xA5, which packs to 0xA56363C6.
        // The other three tables are byte rotations of this word, one for each row of the state.
        const uint32_t te =
            uint32_t(GMul(s, 2)) | (uint32_t(s) << 8) | (uint32_t(s) << 16) | (uint32_t(GMul(s, 3)) << 24);
        t.Te0[x] = te;
        t.Te1[x] = Rotl32(te, 8);
        t.Te2[x] = Rotl32(te, 16);
        t.Te3[x] = Rotl32(te, 24);
        const uint8_t y = uint8_t(t.Si[x]);
        const uint32_t td = uint32_t(GMul(y, 0x0E)) | (uint32_t(GMul(y, 0x09)) << 8) | (uint32_t(GMul(y, 0x0D)) << 16) |
                            (uint32_t(GMul(y, 0x0B)) << 24);
        t.Td0[x] = td;
        t.Td1[x] = Rotl32(td, 8);
        t.Td2[x] = Rotl32(td, 16);
        t.Td3[x] = Rotl32(td, 24);
    }
    return t;
}

constexpr Tables kT = MakeTables();
// Known entries checked at compile time, so a slip in the field arithmetic or the byte order stops
// the build.
static_assert(kT.Te0[0] == 0xA56363C6u && kT.Td0[0] == 0x50A7F451u);
static_assert(kT.S[0] == 0x63 && kT.S[0x53] == 0xED && kT.Si[0x63] == 0);

// FIPS 197 5.2: Rcon[i] = x^(i-1), in the low byte.
constexpr uint32_t kRcon[11] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

// Assembling the word byte by byte makes the result independent of the host's byte order and of
// the alignment of p.
inline uint32_t LoadLE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t SubWord(uint32_t w) {
    return kT.S[w & 0xFF] | (kT.S[(w >> 8) & 0xFF] << 8) | (kT.S[(w >> 16) & 0xFF] << 16) | (kT.S[w >> 24] << 24);
}

// Whole groups of Nk words, so the 192- and 256-bit schedules run past the words the cipher reads.
template <int Nk, int Total>
void Expand(const void* key, uint32_t* w) {
    // Nk is the key length in words, and w must have room for Total words. The cipher reads 4 *
    // (rounds + 1) of them: 44, 52 or 60.
    const uint8_t* k = static_cast<const uint8_t*>(key);
    for (int i = 0; i < Nk; ++i) {
        w[i] = LoadLE(k + 4 * i);
    }
    for (int i = Nk; i < Total; ++i) {
        uint32_t temp = w[i - 1];
        if (i % Nk == 0) {
            // With the first byte lowest, rotating right by 8 turns bytes a0 a1 a2 a3 into a1 a2
            // a3 a0, and the round constant lands on the first byte. The index peaks at 43 / 4 =
            // 10, the last entry of kRcon.
            temp = SubWord((temp >> 8) | (temp << 24)) ^ kRcon[i / Nk];
        } else if (Nk == 8 && i % 8 == 4) {
            // Only 256-bit keys have this extra substitution halfway through a group, without
            // rotation or round constant.
            temp = SubWord(temp);
        }
        w[i] = w[i - Nk] ^ temp;
    }
}

// Doubles four field elements at once. The top bits are masked off before the shift so none spills
// into the next byte, then each one removed adds 0x1B to its own byte: 0x80000001 becomes
// 0x1B000002.
inline uint32_t Dbl(uint32_t a) { return ((a & 0x7F7F7F7Fu) << 1) ^ (((a & 0x80808080u) >> 7) * 0x1B); }
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t InvMixColumn(uint32_t a) {
    // The multiples combine by XOR into the factors of the inverse matrix: a2 ^ a4 ^ a8 is 0x0E,
    // a2 ^ a9 is 0x0B, a4 ^ a9 is 0x0D and a9 is 0x09. The rotations bring the other bytes of the
    // column into place.
    const uint32_t a2 = Dbl(a), a4 = Dbl(a2), a8 = Dbl(a4), a9 = a ^ a8;
    return (a2 ^ a4 ^ a8) ^ Rotr(a2 ^ a9, 8) ^ Rotr(a4 ^ a9, 16) ^ Rotr(a9, 24);
}
template <int Nr>
void ToDecryption(uint32_t* w) {
    // The Td tables apply InvMixColumns before the round key is added, so the keys of the inner
    // rounds need the same transform. The first and last four words stay as they are, because no
    // column mixing meets them. This works in place and must run once per schedule; a second pass
    // would transform the keys again.
    for (int i = 4; i < 4 * Nr; ++i) {
        w[i] = InvMixColumn(w[i]);
    }
}

template <int Nr>
inline void EncryptBlock(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const uint32_t* rk) {
    // The flag only selects a code path and guards no other data here, so a relaxed load is
    // enough.
    if (gAesUseNi.load(std::memory_order_relaxed)) {
        uint32_t b[4] = {B0, B1, B2, B3};
        AesEncryptNi(b, rk, Nr);
        B0 = b[0];
        B1 = b[1];
        B2 = b[2];
        B3 = b[3];
        return;
    }
    // The first round key is added before any substitution; rk must hold 4 * (Nr + 1) words.
    uint32_t s0 = B0 ^ rk[0], s1 = B1 ^ rk[1], s2 = B2 ^ rk[2], s3 = B3 ^ rk[3];
#pragma GCC unroll 16
    for (int r = 1; r < Nr; ++r) {
        const uint32_t* k = rk + 4 * r;
        // ShiftRows is done by the choice of column: row n of output column c comes from column c
        // + n, modulo 4. The results go to t0 to t3 first, because each new column reads all four
        // old ones.
        const uint32_t t0 =
            kT.Te0[s0 & 0xFF] ^ kT.Te1[(s1 >> 8) & 0xFF] ^ kT.Te2[(s2 >> 16) & 0xFF] ^ kT.Te3[s3 >> 24] ^ k[0];
        const uint32_t t1 =
            kT.Te0[s1 & 0xFF] ^ kT.Te1[(s2 >> 8) & 0xFF] ^ kT.Te2[(s3 >> 16) & 0xFF] ^ kT.Te3[s0 >> 24] ^ k[1];
        const uint32_t t2 =
            kT.Te0[s2 & 0xFF] ^ kT.Te1[(s3 >> 8) & 0xFF] ^ kT.Te2[(s0 >> 16) & 0xFF] ^ kT.Te3[s1 >> 24] ^ k[2];
        const uint32_t t3 =
            kT.Te0[s3 & 0xFF] ^ kT.Te1[(s0 >> 8) & 0xFF] ^ kT.Te2[(s1 >> 16) & 0xFF] ^ kT.Te3[s2 >> 24] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    const uint32_t* k = rk + 4 * Nr;
    // The last round leaves out MixColumns, so it uses the plain S-box and puts each byte back in
    // its own row.
    B0 = (kT.S[s0 & 0xFF] | (kT.S[(s1 >> 8) & 0xFF] << 8) | (kT.S[(s2 >> 16) & 0xFF] << 16) | (kT.S[s3 >> 24] << 24)) ^
         k[0];
    B1 = (kT.S[s1 & 0xFF] | (kT.S[(s2 >> 8) & 0xFF] << 8) | (kT.S[(s3 >> 16) & 0xFF] << 16) | (kT.S[s0 >> 24] << 24)) ^
         k[1];
    B2 = (kT.S[s2 & 0xFF] | (kT.S[(s3 >> 8) & 0xFF] << 8) | (kT.S[(s0 >> 16) & 0xFF] << 16) | (kT.S[s1 >> 24] << 24)) ^
         k[2];
    B3 = (kT.S[s3 & 0xFF] | (kT.S[(s0 >> 8) & 0xFF] << 8) | (kT.S[(s1 >> 16) & 0xFF] << 16) | (kT.S[s2 >> 24] << 24)) ^
         k[3];
}

template <int Nr>
inline void DecryptBlock(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const uint32_t* rk) {
    if (gAesUseNi.load(std::memory_order_relaxed)) {
        uint32_t b[4] = {B0, B1, B2, B3};
        AesDecryptNi(b, rk, Nr);
        B0 = b[0];
        B1 = b[1];
        B2 = b[2];
        B3 = b[3];
        return;
    }
    // Decryption walks the schedule backwards, from the last round key down to rk[0].
    const uint32_t* k = rk + 4 * Nr;
    uint32_t s0 = B0 ^ k[0], s1 = B1 ^ k[1], s2 = B2 ^ k[2], s3 = B3 ^ k[3];
#pragma GCC unroll 16
    for (int r = Nr - 1; r >= 1; --r) {
        k = rk + 4 * r;
        // The inverse row shift runs the other way from encryption: row n of column c comes from
        // column c - n, modulo 4.
        const uint32_t t0 =
            kT.Td0[s0 & 0xFF] ^ kT.Td1[(s3 >> 8) & 0xFF] ^ kT.Td2[(s2 >> 16) & 0xFF] ^ kT.Td3[s1 >> 24] ^ k[0];
        const uint32_t t1 =
            kT.Td0[s1 & 0xFF] ^ kT.Td1[(s0 >> 8) & 0xFF] ^ kT.Td2[(s3 >> 16) & 0xFF] ^ kT.Td3[s2 >> 24] ^ k[1];
        const uint32_t t2 =
            kT.Td0[s2 & 0xFF] ^ kT.Td1[(s1 >> 8) & 0xFF] ^ kT.Td2[(s0 >> 16) & 0xFF] ^ kT.Td3[s3 >> 24] ^ k[2];
        const uint32_t t3 =
            kT.Td0[s3 & 0xFF] ^ kT.Td1[(s2 >> 8) & 0xFF] ^ kT.Td2[(s1 >> 16) & 0xFF] ^ kT.Td3[s0 >> 24] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    B0 = (kT.Si[s0 & 0xFF] | (kT.Si[(s3 >> 8) & 0xFF] << 8) | (kT.Si[(s2 >> 16) & 0xFF] << 16) |
          (kT.Si[s1 >> 24] << 24)) ^
         rk[0];
    B1 = (kT.Si[s1 & 0xFF] | (kT.Si[(s0 >> 8) & 0xFF] << 8) | (kT.Si[(s3 >> 16) & 0xFF] << 16) |
          (kT.Si[s2 >> 24] << 24)) ^
         rk[1];
    B2 = (kT.Si[s2 & 0xFF] | (kT.Si[(s1 >> 8) & 0xFF] << 8) | (kT.Si[(s0 >> 16) & 0xFF] << 16) |
          (kT.Si[s3 >> 24] << 24)) ^
         rk[2];
    B3 = (kT.Si[s3 & 0xFF] | (kT.Si[(s2 >> 8) & 0xFF] << 8) | (kT.Si[(s1 >> 16) & 0xFF] << 16) |
          (kT.Si[s0 >> 24] << 24)) ^
         rk[3];
}

inline void StoreLE(uint32_t v, uint8_t* p) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// One block of a whole-buffer form on the portable rounds, bytes in and out (In may equal Out).
void EncryptBytes(const uint32_t* rk, int Nr, const uint8_t* in, uint8_t* out) {
    // All 16 input bytes are in local words before the first output byte is written, which is what
    // permits in-place use.
    uint32_t b0 = LoadLE(in), b1 = LoadLE(in + 4), b2 = LoadLE(in + 8), b3 = LoadLE(in + 12);
    switch (Nr) {
    case 10: EncryptBlock<10>(b0, b1, b2, b3, rk); break;
    case 12: EncryptBlock<12>(b0, b1, b2, b3, rk); break;
    // Any count other than 10 or 12 runs as 14 rounds, so Nr must match the schedule that rk
    // points to; the pointer carries no length.
    default: EncryptBlock<14>(b0, b1, b2, b3, rk); break;
    }
    StoreLE(b0, out);
    StoreLE(b1, out + 4);
    StoreLE(b2, out + 8);
    StoreLE(b3, out + 12);
}
// rk must be a schedule already converted by ToDecryption, not the one used to encrypt.
void DecryptBytes(const uint32_t* rk, int Nr, const uint8_t* in, uint8_t* out) {
    uint32_t b0 = LoadLE(in), b1 = LoadLE(in + 4), b2 = LoadLE(in + 8), b3 = LoadLE(in + 12);
    switch (Nr) {
    case 10: DecryptBlock<10>(b0, b1, b2, b3, rk); break;
    case 12: DecryptBlock<12>(b0, b1, b2, b3, rk); break;
    default: DecryptBlock<14>(b0, b1, b2, b3, rk); break;
    }
    StoreLE(b0, out);
    StoreLE(b1, out + 4);
    StoreLE(b2, out + 8);
    StoreLE(b3, out + 12);
}

void IncrementCounter(uint8_t* c, bool little) {
    for (int i = 0; i < 16; ++i) {
        // A byte that wraps to 0 carries into the next one, and the first byte that does not wrap
        // ends the loop. Big-endian 00 FF becomes 01 00, and a counter of all FF bytes returns to
        // zero.
        if (++c[little ? i : 15 - i] != 0) {
            break;
        }
    }
}

inline bool UseNi() { return gAesUseNi.load(std::memory_order_relaxed); }

}  // namespace

// Key must supply 16 bytes here, 24 and 32 in the next two.
void ExpandKeyForEncryption128(const void* Key, TAESExpandedKey128& ExpandedKey) { Expand<4, 44>(Key, ExpandedKey); }
void ExpandKeyForEncryption192(const void* Key, TAESExpandedKey192& ExpandedKey) { Expand<6, 54>(Key, ExpandedKey); }
void ExpandKeyForEncryption256(const void* Key, TAESExpandedKey256& ExpandedKey) { Expand<8, 64>(Key, ExpandedKey); }
// Converts a schedule in place, so a caller that also encrypts must keep a separate copy of the
// original.
void ExpandKeyForDecryption128(TAESExpandedKey128& ExpandedKey) { ToDecryption<10>(ExpandedKey); }
void ExpandKeyForDecryption192(TAESExpandedKey192& ExpandedKey) { ToDecryption<12>(ExpandedKey); }
void ExpandKeyForDecryption256(TAESExpandedKey256& ExpandedKey) { ToDecryption<14>(ExpandedKey); }

void Encrypt128(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const TAESExpandedKey128& ExpandedKey) {
    EncryptBlock<10>(B0, B1, B2, B3, ExpandedKey);
}
void Encrypt192(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const TAESExpandedKey192& ExpandedKey) {
    EncryptBlock<12>(B0, B1, B2, B3, ExpandedKey);
}
void Encrypt256(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const TAESExpandedKey256& ExpandedKey) {
    EncryptBlock<14>(B0, B1, B2, B3, ExpandedKey);
}
void Decrypt128(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const TAESExpandedKey128& ExpandedKey) {
    DecryptBlock<10>(B0, B1, B2, B3, ExpandedKey);
}
void Decrypt192(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const TAESExpandedKey192& ExpandedKey) {
    DecryptBlock<12>(B0, B1, B2, B3, ExpandedKey);
}
void Decrypt256(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const TAESExpandedKey256& ExpandedKey) {
    DecryptBlock<14>(B0, B1, B2, B3, ExpandedKey);
}

// Column words in the byte order the rounds expect: bytes 00 01 02 03 load as 0x03020100.
void AesBufferToUInts(const TAESBuffer& Buffer, uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3) {
    B0 = LoadLE(Buffer);
    B1 = LoadLE(Buffer + 4);
    B2 = LoadLE(Buffer + 8);
    B3 = LoadLE(Buffer + 12);
}

void UIntsToAesBuffer(uint32_t B0, uint32_t B1, uint32_t B2, uint32_t B3, TAESBuffer& Buffer) {
    const uint32_t w[4] = {B0, B1, B2, B3};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            Buffer[4 * i + j] = uint8_t(w[i] >> (8 * j));
        }
    }
}

// InBuffer and OutBuffer may be the same, since the block passes through local words.
void Encrypt128(const TAESBuffer& InBuffer, const TAESExpandedKey128& ExpandedKey, TAESBuffer& OutBuffer) {
    uint32_t b0, b1, b2, b3;
    AesBufferToUInts(InBuffer, b0, b1, b2, b3);
    Encrypt128(b0, b1, b2, b3, ExpandedKey);
    UIntsToAesBuffer(b0, b1, b2, b3, OutBuffer);
}

void AesEncryptECB(const uint32_t* RoundKeys, int Rounds, const uint8_t* In, uint8_t* Out, std::size_t Blocks) {
    // The choice is made once for the whole buffer; the blocks are independent of each other in
    // this mode.
    if (UseNi()) {
        AesEncryptECBNi(RoundKeys, Rounds, In, Out, Blocks);
        return;
    }
    for (std::size_t i = 0; i < Blocks; ++i) {
        EncryptBytes(RoundKeys, Rounds, In + 16 * i, Out + 16 * i);
    }
}

void AesDecryptECB(const uint32_t* RoundKeys, int Rounds, const uint8_t* In, uint8_t* Out, std::size_t Blocks) {
    if (UseNi()) {
        AesDecryptECBNi(RoundKeys, Rounds, In, Out, Blocks);
        return;
    }
    for (std::size_t i = 0; i < Blocks; ++i) {
        DecryptBytes(RoundKeys, Rounds, In + 16 * i, Out + 16 * i);
    }
}

void AesEncryptCBC(const uint32_t* RoundKeys, int Rounds, uint8_t* Vector, const uint8_t* In, uint8_t* Out,
                   std::size_t Blocks) {
    if (UseNi()) {
        AesEncryptCBCNi(RoundKeys, Rounds, Vector, In, Out, Blocks);
        return;
    }
    for (std::size_t b = 0; b < Blocks; ++b) {
        for (int i = 0; i < 16; ++i) {
            // Vector doubles as the work area: it takes in the plaintext, is encrypted in place,
            // and then holds the ciphertext that chains into the next block or the next call.
            Vector[i] ^= In[16 * b + i];
        }
        EncryptBytes(RoundKeys, Rounds, Vector, Vector);
        std::memcpy(Out + 16 * b, Vector, 16);
    }
}

void AesDecryptCBC(const uint32_t* RoundKeys, int Rounds, uint8_t* Vector, const uint8_t* In, uint8_t* Out,
                   std::size_t Blocks) {
    if (UseNi()) {
        AesDecryptCBCNi(RoundKeys, Rounds, Vector, In, Out, Blocks);
        return;
    }
    uint8_t c[16], p[16];
    for (std::size_t b = 0; b < Blocks; ++b) {
        // The ciphertext is saved before Out is written, because with In equal to Out it would be
        // overwritten while still needed as the next vector.
        std::memcpy(c, In + 16 * b, 16);
        DecryptBytes(RoundKeys, Rounds, c, p);
        for (int i = 0; i < 16; ++i) {
            Out[16 * b + i] = uint8_t(p[i] ^ Vector[i]);
        }
        std::memcpy(Vector, c, 16);
    }
}

// The same call encrypts and decrypts, since it only XORs a keystream; both directions need the
// encryption schedule.
void AesCTR(const uint32_t* RoundKeys, int Rounds, uint8_t* Counter, bool LittleEndian, const uint8_t* In, uint8_t* Out,
            std::size_t Blocks) {
    if (UseNi()) {
        AesCTRNi(RoundKeys, Rounds, Counter, LittleEndian, In, Out, Blocks);
        return;
    }
    uint8_t ks[16];
    for (std::size_t b = 0; b < Blocks; ++b) {
        EncryptBytes(RoundKeys, Rounds, Counter, ks);
        for (int i = 0; i < 16; ++i) {
            Out[16 * b + i] = uint8_t(In[16 * b + i] ^ ks[i]);
        }
        // Stepping after each block leaves Counter at the first unused value, so a following call
        // continues the keystream.
        IncrementCounter(Counter, LittleEndian);
    }
}

void AesCTR32(const uint32_t* RoundKeys, int Rounds, uint8_t* Counter, const uint8_t* In, uint8_t* Out,
              std::size_t Blocks) {
    if (UseNi()) {
        // The VAES flag is consulted only once AES-NI is in use.
        if (gAesUseVaes.load(std::memory_order_relaxed)) {
            AesCTR32Vaes(RoundKeys, Rounds, Counter, In, Out, Blocks);
        } else {
            AesCTR32Ni(RoundKeys, Rounds, Counter, In, Out, Blocks);
        }
        return;
    }
    uint8_t ks[16];
    // Only the last four bytes count, as a big-endian number. After FFFFFFFF they wrap to zero and
    // the first twelve bytes stay unchanged, whereas AesCTR would carry into them.
    uint32_t n =
        (uint32_t(Counter[12]) << 24) | (uint32_t(Counter[13]) << 16) | (uint32_t(Counter[14]) << 8) | Counter[15];
    for (std::size_t b = 0; b < Blocks; ++b) {
        EncryptBytes(RoundKeys, Rounds, Counter, ks);
        for (int i = 0; i < 16; ++i) {
            Out[16 * b + i] = uint8_t(In[16 * b + i] ^ ks[i]);
        }
        ++n;
        for (int i = 0; i < 4; ++i) {
            Counter[12 + i] = uint8_t(n >> (24 - 8 * i));
        }
    }
    // Clears the last keystream block from the stack; a plain memset before return could be
    // optimized away.
    explicit_bzero(ks, sizeof ks);
}

// One table is enough for callers, as the other three are rotations of it.
uint32_t AesTe0(uint8_t x) { return kT.Te0[x]; }
uint32_t AesTd0(uint8_t x) { return kT.Td0[x]; }

}  // namespace vr
