// Certificates and helpers for the signing tests: keys and certificate files made with openssl at
// test time, signing a copy of a file, and reading pdfsig's and openssl's verdicts.
#pragma once

#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "../pdf_test_util.h"
#include "signing/pdf/export/pdf_sign_road.h"
#include "signing/pdf/support/openssl_signer.h"

namespace pdftest {

struct CertFiles {
    std::string dir;
    std::string caPem;       // the self-signed certificate, as trust anchor
    std::string pem;         // certificate and encrypted key
    std::string legacyP12;   // SHA-1 MAC, 3DES bags
    std::string defaultP12;  // the current default: AES bags, SHA-256 MAC
    std::string der;         // the certificate alone, DER
    std::string p7;          // a PKCS#7 certificate set
    std::string mismatched;  // certificate with a key that is not its own
    std::string password = "secreto";
};

inline const CertFiles& Certs() {
    static CertFiles c = [] {
        CertFiles f;
        f.dir = TempDir() + "/sign-certs-" + std::to_string(::getpid());
        std::string d = f.dir;
        Run("rm -rf '" + d + "' && mkdir -p '" + d + "'");
        std::string sh = "cd '" + d +
                         "' && "
                         "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -subj "
                         "'/CN=Firma Prueba/O=Talvoran Test/C=ES' -days 3650 -sha256 && "
                         "openssl genrsa -out other.pem 2048 && "
                         "openssl pkey -in key.pem -aes256 -passout pass:secreto -out key-enc.pem && "
                         "cat cert.pem key-enc.pem > full.pem && cat cert.pem other.pem > mismatched.pem && "
                         "openssl pkcs12 -export -inkey key.pem -in cert.pem -out legacy.p12 -passout pass:secreto "
                         "-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 -name firma && "
                         "openssl pkcs12 -export -inkey key.pem -in cert.pem -out default.p12 -passout pass:secreto && "
                         "openssl x509 -in cert.pem -outform DER -out cert.der && "
                         "openssl crl2pkcs7 -nocrl -certfile cert.pem -outform DER -out cert.p7b";
        RunResult r = Run("(" + sh + ")");
        if (r.rc != 0) ADD_FAILURE() << r.out;
        f.caPem = d + "/cert.pem";
        f.pem = d + "/full.pem";
        f.legacyP12 = d + "/legacy.p12";
        f.defaultP12 = d + "/default.p12";
        f.der = d + "/cert.der";
        f.p7 = d + "/cert.p7b";
        f.mismatched = d + "/mismatched.pem";
        return f;
    }();
    return c;
}

inline vr::TVrPdfSignRequest Request(const std::string& password = "secreto") {
    vr::TVrPdfSignRequest r;
    r.Password = vr::WidenOf(password);
    r.Loader = OpenSSLLoader();
    r.UnixNow = [] {
        return int64_t(1766000000);
    };
    return r;
}

// Signs the file in place; an empty string on success, the failure text otherwise.
inline std::string SignFile(const std::string& cert, const std::string& pdf, const vr::TVrPdfSignRequest& r) {
    try {
        vr::SignPdfFile(cert, pdf, r);
        return {};
    } catch (const vr::Exception& e) {
        std::string m = vr::NarrowOf(e.Message());
        return m.empty() ? "failed" : m;
    } catch (const std::exception& e) {
        return e.what();
    }
}

struct PdfsigSignature {
    std::string field;
    bool valid = false;
    bool total = false;
    std::string text;
};

inline std::vector<PdfsigSignature> ParsePdfsig(const std::string& text) {
    std::vector<PdfsigSignature> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Signature #", 0) == 0) {
            out.emplace_back();
            continue;
        }
        if (out.empty()) continue;
        PdfsigSignature& s = out.back();
        s.text += line + "\n";
        if (line.find("Signature Field Name: ") != std::string::npos) s.field = line.substr(line.find(": ") + 2);
        if (line.find("Signature Validation: Signature is Valid.") != std::string::npos) s.valid = true;
        if (line.find("Total document signed") != std::string::npos && line.find("Not total") == std::string::npos) {
            s.total = true;
        }
    }
    return out;
}

inline std::vector<PdfsigSignature> Pdfsig(const std::string& path) {
    return ParsePdfsig(Run("pdfsig -nocert '" + path + "'").out);
}

// The peers' verdicts on signed files, run side by side (check_signed.py): pdfsig's text, and the exit
// status and output of qpdf --check and of openssl cms -verify over the last signature's ranges.
struct PeerVerdict {
    std::vector<PdfsigSignature> signatures;
    int qpdfRc = -1, cmsRc = -1;
    std::string qpdfOut, cmsOut;
};

inline std::vector<PeerVerdict> CheckSigned(const std::vector<std::string>& paths, const std::string& ca) {
    std::string cmd =
        "python3 '" + std::string(VX_SOURCE_DIR) + "/tests/signing/pdf/export/check_signed.py' '" + ca + "'";
    for (const std::string& p : paths)
        cmd += " '" + p + "'";
    Run(cmd);
    std::vector<PeerVerdict> out;
    auto split = [](const std::string& text, int& rc, std::string& rest) {
        size_t nl = text.find('\n');
        rc = nl == std::string::npos ? -1 : std::atoi(text.substr(0, nl).c_str());
        rest = nl == std::string::npos ? text : text.substr(nl + 1);
    };
    for (const std::string& p : paths) {
        PeerVerdict v;
        v.signatures = ParsePdfsig(ReadFile(p + ".pdfsig"));
        split(ReadFile(p + ".qpdf"), v.qpdfRc, v.qpdfOut);
        split(ReadFile(p + ".cms"), v.cmsRc, v.cmsOut);
        out.push_back(v);
    }
    return out;
}

// The last signature's byte ranges and CMS, checked with openssl against the trust anchor.
inline RunResult OpensslVerifyLast(const std::string& pdf, const std::string& ca) {
    std::string py =
        "import re,sys;d=open(sys.argv[1],'rb').read();"
        "a,b,c,e=map(int,re.findall(rb'/ByteRange\\s*\\[\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)',d)[-1]);"
        "assert a==0 and c+e==len(d) and d[b:b+1]==b'<' and d[c-1:c]==b'>';"
        "open(sys.argv[1]+'.ranges','wb').write(d[a:a+b]+d[c:c+e]);"
        "h=d[b+1:c-1].decode();open(sys.argv[1]+'.der','wb').write(bytes.fromhex(h))";
    RunResult x = Run("python3 -c \"" + py + "\" '" + pdf + "'");
    if (x.rc != 0) return x;
    return Run("openssl cms -verify -binary -inform DER -in '" + pdf + ".der' -content '" + pdf + ".ranges' -CAfile '" +
               ca + "' -purpose any -out /dev/null");
}

inline bool SameBytes(const std::string& a, const std::string& b) {
    return Run("cmp -s '" + a + "' '" + b + "'").rc == 0;
}

}  // namespace pdftest
