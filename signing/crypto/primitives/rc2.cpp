// RC2, RFC 2268.
#include "signing/crypto/primitives/rc2.h"

#include <memory>

#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/core/errors.h"

namespace vr {
namespace {

// RFC 2268 section 2: PITABLE, a permutation of 0..255 derived from the digits of pi.
constexpr uint8_t kPiTable[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d, 0xc6, 0x7e, 0x37,
    0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2, 0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3,
    0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32, 0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0,
    0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82, 0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14,
    0xa7, 0x8c, 0xf1, 0xdc, 0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6,
    0x26, 0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03, 0xf8, 0x11,
    0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7, 0x08, 0xe8, 0xea, 0xde, 0x80,
    0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a, 0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74,
    0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec, 0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf,
    0x50, 0xa1, 0xf4, 0x70, 0x39, 0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55,
    0x97, 0x31, 0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9, 0xd3,
    0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9, 0x0d, 0x38, 0x34, 0x1b,
    0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e, 0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c,
    0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad};

// Marks each value as it is met and stops at the first repeat. The table has 256 byte entries, so
// no repeat means that every value from 0 to 255 occurs once. A mistyped entry that duplicates
// another one therefore stops the build at the static_assert.
constexpr bool IsPermutation(const uint8_t (&t)[256]) {
    bool seen[256] = {};
    for (uint8_t v : t) {
        if (seen[v]) {
            return false;
        }
        seen[v] = true;
    }
    return true;
}
static_assert(IsPermutation(kPiTable), "PITABLE must be a permutation");

// x is promoted to int before the shift, so bits pushed past bit 15 are still there until the cast
// drops them: Rol16(0x8001, 1) forms 0x10002 | 1 and returns 0x0003.
inline uint16_t Rol16(uint16_t x, int s) { return uint16_t((x << s) | (x >> (16 - s))); }
inline uint16_t Ror16(uint16_t x, int s) { return uint16_t((x >> s) | (x << (16 - s))); }

// Rotation amounts for R[0] to R[3]. Encrypt rotates left and Decrypt right by the same entry, so
// both must read this table.
constexpr int kShift[4] = {1, 2, 3, 5};

}  // namespace

void ExpandKey(const ByteArray& Key, TRC2ExpandedKey& ExpandedKey) {
    const int T = static_cast<int>(Key.size());
    if (T < 1 || T > 128) {
        throw EVrEncryptionError(0, u"Invalid key size [%d bits]", 8 * T);
    }
    uint8_t L[128];
    for (int i = 0; i < T; ++i) {
        L[i] = Key[i];
    }
    // Stretches the key to 128 bytes. With T = 8, L[8] comes from L[7] + L[0]; the sum wraps to a
    // byte to stay inside the table. A 128-byte key skips this loop.
    for (int i = T; i < 128; ++i) {
        L[i] = kPiTable[uint8_t(L[i - 1] + L[i - T])];
    }
    // T1 = 8T, so T8 = T and TM = 255.
    const int T8 = T;
    L[128 - T8] = kPiTable[L[128 - T8] & 0xFF];
    // Runs downward because L[i] needs L[i + 1] in its rewritten form. With T = 8, L[120] is
    // replaced first, then L[119] is taken from L[120] ^ L[127]. With T = 128 the line above
    // rewrites L[0] and this loop does not run.
    for (int i = 127 - T8; i >= 0; --i) {
        L[i] = kPiTable[L[i + 1] ^ L[i + T8]];
    }
    // Words are built low byte first whatever the host byte order: L[0] = 0x34 and L[1] = 0x12
    // give 0x1234.
    for (int i = 0; i < 64; ++i) {
        ExpandedKey[i] = uint16_t(L[2 * i] | (L[2 * i + 1] << 8));
    }
}

// Works in place on one block. Sixteen rounds of four steps use the 64 key words once each in
// rising order, which Decrypt retraces from K[63] down.
void Encrypt(uint32_t& B0, uint32_t& B1, const TRC2ExpandedKey& ExpandedKey) {
    uint16_t R[4] = {uint16_t(B0), uint16_t(B0 >> 16), uint16_t(B1), uint16_t(B1 >> 16)};
    const uint16_t* K = ExpandedKey;
    int j = 0;
    for (int round = 0; round < 16; ++round) {
        for (int i = 0; i < 4; ++i) {
            // (i + 3) & 3 is the word before R[i] in the ring and (i + 2) & 3 the one before that.
            // The previous word acts as a bit selector between the other two. The sum must be cut
            // to 16 bits before rotating, or carries would come back in at the bottom.
            R[i] =
                Rol16(uint16_t(R[i] + K[j++] + (R[(i + 3) & 3] & R[(i + 2) & 3]) + (~R[(i + 3) & 3] & R[(i + 1) & 3])),
                      kShift[i]);
        }
        // The extra pass follows the fifth and the eleventh round. The low six bits of the
        // neighbouring word pick one of the 64 key words, so the index stays in range.
        if (round == 4 || round == 10) {
            for (int i = 0; i < 4; ++i) {
                R[i] = uint16_t(R[i] + K[R[(i + 3) & 3] & 63]);
            }
        }
    }
    B0 = uint32_t(R[0]) | (uint32_t(R[1]) << 16);
    B1 = uint32_t(R[2]) | (uint32_t(R[3]) << 16);
}

void Decrypt(uint32_t& B0, uint32_t& B1, const TRC2ExpandedKey& ExpandedKey) {
    uint16_t R[4] = {uint16_t(B0), uint16_t(B0 >> 16), uint16_t(B1), uint16_t(B1 >> 16)};
    const uint16_t* K = ExpandedKey;
    int j = 63;
    for (int round = 15; round >= 0; --round) {
        // Words are undone from R[3] to R[0], so the three others hold the same values as when
        // Encrypt computed R[i]. The rotation came last there and is removed first here.
        for (int i = 3; i >= 0; --i) {
            R[i] = uint16_t(Ror16(R[i], kShift[i]) - K[j--] - (R[(i + 3) & 3] & R[(i + 2) & 3]) -
                            (~R[(i + 3) & 3] & R[(i + 1) & 3]));
        }
        // Encrypt ran its extra pass after round 4, which is before round 5. Counting down, it is
        // undone once round 5 has been undone, and likewise for 10 and 11.
        if (round == 5 || round == 11) {
            for (int i = 3; i >= 0; --i) {
                R[i] = uint16_t(R[i] - K[R[(i + 3) & 3] & 63]);
            }
        }
    }
    B0 = uint32_t(R[0]) | (uint32_t(R[1]) << 16);
    B1 = uint32_t(R[2]) | (uint32_t(R[3]) << 16);
}

bool ParseASN1Params(const ByteArray& Params, ByteArray& IV, int32_t& KeyBits) {
    auto root = TVrASN1ConstrainedTag::CreateInstance();
    if (!root->LoadFromBuffer(Params) || root->GetCount() != 1) {
        return false;
    }
    TVrASN1CustomTag* seqTag = root->GetField(0);
    if (!seqTag->CheckType(0x30, true)) {
        return false;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(seqTag);
    if (seq->GetCount() < 1) {
        return false;
    }
    // Position of the IV: 0 when the sequence starts with it, 1 when a version INTEGER comes
    // first.
    int ivIndex = 0;
    TVrASN1CustomTag* first = seq->GetField(0);
    if (first->CheckType(0x02, false)) {
        // RFC 2268 section 6: versions 160, 120 and 58 stand for 40, 64 and 128 bits; 256 and up are bits.
        const uint32_t version = ASN1ReadInteger(*static_cast<TVrASN1SimpleTag*>(first));
        int32_t bits;
        if (version >= 256) {
            bits = static_cast<int32_t>(version);
        } else if (version == 160) {
            bits = 40;
        } else if (version == 120) {
            bits = 64;
        } else if (version == 58) {
            bits = 128;
        } else {
            return false;
        }
        KeyBits = bits;
        ivIndex = 1;
    } else {
        // No version field means 32 bits, the case in which WriteASN1Params leaves the field out.
        KeyBits = 32;
    }
    // A sequence that holds just a version has no field 1, hence the null test before the type
    // test.
    TVrASN1CustomTag* ivTag = seq->GetField(ivIndex);
    if (ivTag == nullptr || !ivTag->CheckType(0x04, false)) {
        return false;
    }
    IV = static_cast<TVrASN1SimpleTag*>(ivTag)->GetContent();
    return true;
}

// Inverse of ParseASN1Params for the key sizes it maps. An 8-byte IV with 128 bits becomes 30 0D
// 02 01 3A 04 08 followed by the IV, 3A being version 58.
void WriteASN1Params(const ByteArray& IV, int32_t KeyBits, ByteArray& Params) {
    auto seq = TVrASN1ConstrainedTag::CreateInstance();
    seq->SetTagId(0x30);
    if (KeyBits != 32) {
        uint32_t version;
        switch (KeyBits) {
        case 40: version = 160; break;
        case 64: version = 120; break;
        case 128: version = 58; break;
        default: version = static_cast<uint32_t>(KeyBits); break;
        }
        auto* v = static_cast<TVrASN1SimpleTag*>(seq->GetField(seq->AddField(false)));
        ASN1WriteInteger(*v, version);
    }
    auto* iv = static_cast<TVrASN1SimpleTag*>(seq->GetField(seq->AddField(false)));
    iv->SetTagId(0x04);
    iv->SetContent(IV);
    int32_t size = 0;
    // The first call has no buffer and obtains the size; the second fills the buffer, and the
    // final resize keeps the length it reported.
    seq->SaveToBuffer(nullptr, size);
    Params.assign(static_cast<std::size_t>(size), 0);
    seq->SaveToBuffer(Params.data(), size);
    Params.resize(static_cast<std::size_t>(size));
}

}  // namespace vr
