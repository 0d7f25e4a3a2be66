// The two-step signature: the request handed to whoever holds the key (the digest to sign, its hash,
// the operation name, additional data, whether the keys are wanted back) and the state that travels
// between the two steps in a byte form of its own.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "signing/foundation/core/bytes.h"
#include "signing/xmlsig/dsig/xmlsig_methods.h"

namespace vr {

inline constexpr int32_t kXMLErrBadAsyncState = 725781;
inline constexpr int32_t kXMLErrPreSignedNotFound = 725782;
inline constexpr int32_t kXMLErrAsyncNotSupported = 725783;
// A raw signature from outside that the signer's public key does not verify.
inline constexpr int32_t kXMLErrRawSignatureInvalid = 725785;

// Name and value pairs the requester adds to a signing request.
class TVrDCParameters {
public:
    void Add(const String& name, const String& value) { FItems.emplace_back(name, value); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    const std::pair<String, String>& Get(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }

private:
    std::vector<std::pair<String, String>> FItems;
};

// The state of a pending signature: the request and, once the other side has answered, its result.
class TVrDCAsyncState {
public:
    String OperationName;  // "MainOperation"
    ByteArray Hash;        // the digest to sign
    String HashAlgorithm;  // the digest method's identifier
    ByteArray AdditionalData;
    bool IncludeKeys = false;  // the keys are asked for in the response
    TVrDCParameters Parameters;
    ByteArray Result;  // the raw signature of the response
    bool HasResponse = false;

    void SetResult(const ByteArray& raw) {
        Result = raw;
        HasResponse = true;
    }
    ByteArray SaveToBytes() const;
    // Raises kXMLErrBadAsyncState for bytes that are not a state.
    static TVrDCAsyncState LoadFromBytes(const ByteArray& bytes);
};

class TVrDCDefaultRequestFactory {
public:
    static TVrDCAsyncState* CreatePKCS1SignRequest(const String& operationName, const ByteArray& hash,
                                                   const String& hashAlgorithm, const TVrDCParameters* pars,
                                                   const ByteArray& additionalData, bool includeKeys);
};

}  // namespace vr
