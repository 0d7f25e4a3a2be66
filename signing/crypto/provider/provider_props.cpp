// Property identifiers, value packing, operation classification and symmetric parameters.
#include "signing/crypto/provider/provider_props.h"

#include <cstring>

#include "signing/crypto/names/rdn.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/core/errors.h"
#include "signing/foundation/asn1/oids.h"

namespace vr {

ByteArray MakePropertyIdentifier(const char* name) {
    // name must be a non-null, NUL-terminated string, since strlen measures it. The NUL itself is
    // not copied, so an empty name yields the suffix bytes alone.
    ByteArray id(reinterpret_cast<const uint8_t*>(name), reinterpret_cast<const uint8_t*>(name) + std::strlen(name));
    const char* suffix = kTextIdentifierSuffix;
    id.insert(id.end(), suffix, suffix + std::strlen(suffix));
    return id;
}

ByteArray GetBufferFromInteger(int32_t Value) {
    // Converting to unsigned keeps the two's complement bit pattern, so -2 packs as FF FF FF FE
    // and GetIntegerPropFromBuffer turns those bytes back into -2.
    const auto v = static_cast<uint32_t>(Value);
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

int32_t GetIntegerPropFromBuffer(const ByteArray& Value, int32_t Default) {
    if (Value.size() != 4) {
        return Default;
    }
    // Each byte is widened to uint32_t before its shift; as a plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<int32_t>((uint32_t(Value[0]) << 24) | (uint32_t(Value[1]) << 16) | (uint32_t(Value[2]) << 8) |
                                uint32_t(Value[3]));
}

ByteArray GetBufferFromInt64(int64_t Value) {
    ByteArray out(8);
    auto v = static_cast<uint64_t>(Value);
    // Fills from the last byte backwards, taking the low eight bits each time: 258 leaves 02 in
    // out[7], 01 in out[6] and zeros before them.
    for (int i = 7; i >= 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
        v >>= 8;
    }
    return out;
}

int64_t GetInt64PropFromBuffer(const ByteArray& Value, int32_t Default) {
    if (Value.size() != 8) {
        return Default;
    }
    uint64_t v = 0;
    for (uint8_t b : Value) {
        v = (v << 8) | b;
    }
    return static_cast<int64_t>(v);
}

ByteArray GetBufferFromBool(bool Value) { return {static_cast<uint8_t>(Value ? 1 : 0)}; }

bool GetBoolFromBuffer(const ByteArray& Value, bool Default) {
    if (Value.size() != 1) {
        return Default;
    }
    // Just the bytes 1 and 0 count; a byte such as FF falls through to Default instead of being
    // read as true.
    if (Value[0] == 1) {
        return true;
    }
    if (Value[0] == 0) {
        return false;
    }
    return Default;
}

bool IsKeyDrivenOperation(int32_t Operation) {
    return (Operation >= 1 && Operation <= 6) || Operation == 8 || Operation == 9;
}

bool IsSecretKeyOperation(int32_t Operation) {
    return Operation == 2 || Operation == 3 || Operation == 4 || Operation == 9;
}

bool IsAlgorithmIndependentOperation(int32_t Operation) { return Operation == 0 || Operation == 10 || Operation == 12; }

namespace {

// RFC 2268 section 6 maps effective key bits to a version byte; this is its inverse.
constexpr uint8_t kRC2BitsByVersion[256] = {
    93,  190, 155, 139, 17,  153, 110, 77,  89,  243, 133, 166, 63,  183, 131, 197, 228, 115, 107, 58,  104, 90,
    192, 71,  160, 100, 52,  12,  241, 208, 82,  165, 185, 30,  150, 67,  65,  216, 212, 44,  219, 248, 7,   119,
    42,  202, 235, 239, 16,  28,  22,  13,  56,  114, 47,  137, 193, 249, 128, 196, 109, 174, 48,  61,  206, 32,
    99,  254, 230, 26,  199, 184, 80,  232, 36,  23,  252, 37,  111, 187, 106, 163, 68,  83,  217, 162, 1,   171,
    188, 182, 31,  152, 238, 154, 167, 45,  79,  158, 142, 172, 224, 198, 73,  70,  41,  244, 148, 138, 175, 225,
    91,  195, 179, 123, 87,  209, 124, 156, 237, 135, 64,  140, 226, 203, 147, 20,  201, 97,  46,  229, 204, 246,
    94,  168, 92,  214, 117, 141, 98,  149, 88,  105, 118, 161, 74,  181, 85,  9,   120, 51,  130, 215, 221, 121,
    245, 27,  11,  222, 38,  33,  40,  116, 4,   151, 86,  223, 60,  240, 55,  57,  220, 255, 6,   164, 234, 66,
    8,   218, 180, 113, 176, 207, 18,  122, 78,  250, 108, 29,  132, 0,   200, 127, 145, 69,  170, 43,  194, 177,
    143, 213, 186, 242, 173, 25,  178, 103, 54,  247, 15,  10,  146, 125, 227, 157, 233, 144, 62,  35,  39,  102,
    19,  236, 129, 21,  189, 34,  191, 159, 126, 169, 81,  75,  76,  251, 2,   211, 112, 134, 49,  231, 59,  5,
    3,   84,  96,  72,  101, 24,  210, 205, 95,  50,  136, 14,  53,  253,
};

}  // namespace

int32_t GetRC2KeyLengthByIdentifier(const ByteArray& Ver) {
    // A DER INTEGER above 127 carries a leading zero octet, so version 160 arrives as 00 A0 and
    // the last byte alone selects the entry. An empty array selects entry 0, which gives 93. The
    // table has 256 entries, one for each byte value, so the index needs no range check.
    const uint8_t b = Ver.empty() ? 0 : Ver.back();
    return kRC2BitsByVersion[b];
}

bool ExtractSymmetricCipherParams(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t& KeyLen, ByteArray& IV) {
    const int32_t alg = GetAlgorithmByOID(AlgOID, false);
    // Cleared before the first exit; ciphers other than RC2 never set it again, so for them it
    // stays 0 even on success.
    KeyLen = 0;
    if (alg == ALG_RC4 || AlgParams.empty()) {
        return false;
    }
    try {
        auto root = TVrASN1ConstrainedTag::CreateInstance();
        if (!root->LoadFromBuffer(AlgParams)) {
            return false;
        }
        TVrASN1CustomTag* first = root->GetCount() > 0 ? root->GetField(0) : nullptr;
        if (alg == ALG_RC2) {
            if (!first) {
                return false;
            }
            if (!first->GetConstrained()) {
                // static_cast checks nothing at run time, so GetConstrained has to be tested
                // before each downcast in this method.
                auto* s = static_cast<TVrASN1SimpleTag*>(first);
                ByteArray c = s->GetContent();
                if (s->TagId() == 0x04 && c.size() == 8) {
                    // A bare OCTET STRING names no version; 32 effective bits is the RFC 2268
                    // default for that form.
                    KeyLen = 32;
                    IV = c;
                    return true;
                }
                return false;
            }
            auto* seq = static_cast<TVrASN1ConstrainedTag*>(first);
            // The count is tested before either GetField, and short-circuiting keeps index 1 from
            // being read on a shorter sequence. The second field's tag is checked further down,
            // together with the IV length.
            if (seq->TagId() != 0x30 || seq->GetCount() != 2 || seq->GetField(0)->GetConstrained() ||
                seq->GetField(1)->GetConstrained() || seq->GetField(0)->TagId() != 0x02) {
                return false;
            }
            // KeyLen is written before the IV is examined, so a false return from here on can
            // leave it changed. IV is assigned after both of its tests pass.
            KeyLen = GetRC2KeyLengthByIdentifier(static_cast<TVrASN1SimpleTag*>(seq->GetField(0))->GetContent());
            auto* iv = static_cast<TVrASN1SimpleTag*>(seq->GetField(1));
            ByteArray c = iv->GetContent();
            if (iv->TagId() == 0x04 && c.size() == 8) {
                IV = c;
                return true;
            }
            return false;
        }
        // For other ciphers the IV is taken at whatever length it has. A missing or different
        // first element still returns true with IV untouched, so true does not promise that an IV
        // was found.
        if (first && !first->GetConstrained() && first->TagId() == 0x04) {
            IV = static_cast<TVrASN1SimpleTag*>(first)->GetContent();
        }
        return true;
    } catch (...) {
        // Has to run inside the handler, where the exception being handled can still be rethrown.
        // If it returns, the parsing error becomes a plain false.
        RethrowIfNotRecoverable();
        return false;
    }
}

void AddProperty(TVrRelativeDistinguishedName& List, const ByteArray& PropID, const ByteArray& Value) {
    List.Add(PropID, Value, 0);
}

}  // namespace vr
