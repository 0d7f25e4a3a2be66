#include "signing/xmlsig/export/xades_cert_loader.h"

#include "signing/crypto/formats/pem.h"
#include "signing/crypto/publickey/rsa_key_material.h"

namespace vr {

namespace {

struct PemBlock {
    std::string label;
    ByteArray bytes;  // the whole block, armour included
};

std::vector<PemBlock> SplitPem(const ByteArray& data) {
    std::vector<PemBlock> blocks;
    const std::string text(data.begin(), data.end());
    size_t pos = 0;
    while ((pos = text.find("-----BEGIN ", pos)) != std::string::npos) {
        const size_t labelEnd = text.find("-----", pos + 11);
        if (labelEnd == std::string::npos) break;
        const std::string label = text.substr(pos + 11, labelEnd - pos - 11);
        const std::string endMarker = "-----END " + label + "-----";
        const size_t end = text.find(endMarker, labelEnd);
        if (end == std::string::npos) break;
        const size_t stop = end + endMarker.size();
        blocks.push_back({label, ByteArray(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                           data.begin() + static_cast<std::ptrdiff_t>(stop))});
        pos = stop;
    }
    return blocks;
}

ByteArray PemContent(const ByteArray& block) {
    int32_t size = static_cast<int32_t>(block.size());
    ByteArray out(block.size());
    String header;
    if (SgPEM::Decode(block.data(), static_cast<int32_t>(block.size()), out.data(), String(), size, header) != 0) {
        return ByteArray();
    }
    out.resize(static_cast<size_t>(size));
    return out;
}

}  // namespace

std::unique_ptr<TVrXMLDERCertificate> LoadSigningCertificate(const ByteArray& data, const String& password,
                                                              TVrCertLoadResult& result) {
    result = TVrCertLoadResult();
    auto cert = std::make_unique<TVrXMLDERCertificate>();
    if (cert->LoadFromBuffer(data)) {
        return cert;  // DER: a certificate without its key
    }
    const std::vector<PemBlock> blocks = SplitPem(data);
    const PemBlock* certBlock = nullptr;
    const PemBlock* keyBlock = nullptr;
    for (const PemBlock& b : blocks) {
        if (b.label == "CERTIFICATE" && certBlock == nullptr) certBlock = &b;
        if (b.label.find("PRIVATE KEY") != std::string::npos && keyBlock == nullptr) keyBlock = &b;
    }
    if (certBlock == nullptr || !cert->LoadFromBuffer(PemContent(certBlock->bytes))) {
        result.code = kCertLoadUnrecognised;
        result.message = u"Unrecognized certificate format";
        return nullptr;
    }
    if (keyBlock != nullptr) {
        auto key = std::make_unique<TVrRSAKeyMaterial>();
        try {
            key->SetPassphrase(password);
            key->LoadSecret(keyBlock->bytes.data(), static_cast<int32_t>(keyBlock->bytes.size()));
        } catch (const EVozavaRavazudeError& e) {
            result.code = e.ErrorCode() != 0 ? e.ErrorCode() : SgPEM::PEM_DECODE_RESULT_INVALID_PASSPHRASE;
            result.message = e.Message();
            result.keyError = true;
            return cert;
        }
        cert->SetPrivateKey(std::move(key));
    }
    return cert;
}

}  // namespace vr
