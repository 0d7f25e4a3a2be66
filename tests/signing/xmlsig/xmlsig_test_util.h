// Helpers of the signature tests: a scratch key and certificate made by openssl, documents from text,
// and the peer verifiers (xmlsec1 with the key pinned, the lxml verifier of this folder).
#pragma once

#include <memory>
#include <string>

#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/unicode.h"
#include "signing/xml/xml_dom.h"
#include "support/peer_files.h"

namespace xstest {

using vxtest::Bytes;

inline std::string U8(const vr::String& s) {
    vr::ByteArray b = vr::WideStrToUTF8(s);
    return std::string(b.begin(), b.end());
}

inline vr::String U16(const std::string& s) { return vr::UTF8ToWideStr(vr::ByteArray(s.begin(), s.end())); }

inline std::unique_ptr<vr::TVrXMLDOMDocument> Load(const std::string& bytes) {
    auto doc = std::make_unique<vr::TVrXMLDOMDocument>();
    vr::TMemoryStream ms(vr::ByteArray(bytes.begin(), bytes.end()));
    doc->LoadFromStream(&ms);
    return doc;
}

inline std::string Save(vr::TVrXMLDOMDocument& doc) {
    vr::TMemoryStream ms;
    doc.SaveToStream(&ms);
    return std::string(ms.Bytes().begin(), ms.Bytes().end());
}

inline std::string Shell(const std::string& cmd, int* rc = nullptr) {
    std::string out;
    const int r = vxtest::RunCmd(cmd + " 2>&1", &out);
    if (rc != nullptr) *rc = r;
    return out;
}

// One RSA key with a self-signed certificate for the whole test program, and a second unrelated key.
struct TestPKI {
    std::string key, pub, cert, certDer, otherPub;
};

inline const TestPKI& PKI() {
    static const TestPKI pki = [] {
        TestPKI p;
        p.key = vxtest::Path("key.pem");
        p.pub = vxtest::Path("pub.pem");
        p.cert = vxtest::Path("cert.pem");
        p.certDer = vxtest::Path("cert.der");
        p.otherPub = vxtest::Path("other-pub.pem");
        const std::string subj =
            "'/C=ES/O=Ejemplo, S.L./OU=Pruebas/CN=Juan Espa\xC3\xB1ol/emailAddress=juan@example.com'";
        Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + p.key + " -out " + p.cert +
              " -days 30 -utf8 -set_serial 0x00A1B2C3D4E5F60718 -subj " + subj);
        Shell("openssl pkey -in " + p.key + " -pubout -out " + p.pub);
        Shell("openssl x509 -in " + p.cert + " -outform DER -out " + p.certDer);
        Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 2>/dev/null | openssl pkey -pubout -out " +
              p.otherPub);
        return p;
    }();
    return pki;
}

inline std::unique_ptr<vr::TVrRSAKeyMaterial> LoadKey(const std::string& path) {
    const Bytes pem = vxtest::ReadFile(path);
    auto key = std::make_unique<vr::TVrRSAKeyMaterial>();
    key->LoadSecret(pem.data(), static_cast<int32_t>(pem.size()));
    return key;
}

// xmlsec1 with only the given public key (the document's own KeyValue is not used).
inline bool XmlsecVerifies(const std::string& file, const std::string& pubPem, std::string* log = nullptr) {
    int rc = 0;
    const std::string out =
        Shell("xmlsec1 --verify --enabled-key-data key-name --pubkey-pem " + pubPem + " " + file, &rc);
    if (log != nullptr) *log = out;
    return rc == 0;
}

inline std::string VerifierScript() { return std::string(VX_SOURCE_DIR) + "/tests/signing/xmlsig/verify_xades.py"; }

}  // namespace xstest
