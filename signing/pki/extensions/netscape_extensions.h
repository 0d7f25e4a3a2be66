// The small extensions: the Netscape certificate type, the Netscape texts and the common name, and the
// OCSP no-check marker of OCSP responder certificates.
#pragma once

#include "signing/pki/extensions/extension_base.h"

namespace vr {

enum TVrNetscapeCertTypeFlag : uint8_t {
    nsSSLClient,
    nsSSLServer,
    nsSMIME,
    nsObjectSign,
    nsSSLCA,
    nsSMIMECA,
    nsObjectSignCA
};
// Bit n for the flag of ordinal n.
using TVrNetscapeCertType = uint8_t;

class TVrNetscapeCertTypeExtension : public TVrCustomExtension {
public:
    String ClassName() const override { return u"TVrNetscapeCertTypeExtension"; }
    // The identifier recorded by the reader, 2.16.840.1.113730.1.1 before any.
    ByteArray GetOID() const override;
    void Clear() override;
    void SetValue(const ByteArray& Value) override;
    // The BIT STRING built from CertType.
    ByteArray GetValue() const override;
    TVrNetscapeCertType CertType = 0;
};

class TVrNetscapeString : public TVrCustomExtension {
public:
    // The identifier the class stands for; empty for a plain text extension.
    explicit TVrNetscapeString(ByteArray ClassOID = {}, String Name = u"TVrNetscapeString", bool Printable = false)
        : FClassOID(std::move(ClassOID)), FName(std::move(Name)), FPrintable(Printable) {}
    String ClassName() const override { return FName; }
    ByteArray GetOID() const override { return FClassOID; }
    void Clear() override;
    // The value is not kept: only a Printable, IA5 or Visible string is taken, one byte per character.
    void SetValue(const ByteArray& Value) override;
    // IA5String (PrintableString for the common name) of the UTF-8 text.
    ByteArray GetValue() const override;
    String Content;

private:
    ByteArray FClassOID;
    String FName;
    bool FPrintable;
};

class TVrOCSPNoCheckExtension : public TVrCustomExtension {
public:
    String ClassName() const override { return u"TVrOCSPNoCheckExtension"; }
    ByteArray GetOID() const override;
    void SetValue(const ByteArray& Value) override;
};

}  // namespace vr
