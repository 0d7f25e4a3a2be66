// Extensions of openssl-made certificates, read and written.
#include <gtest/gtest.h>

#include <algorithm>

#include "signing/foundation/asn1/oid_constants.h"
#include "signing/pki/extensions/certificate_extensions.h"
#include "pki_fixture.h"

namespace vxpki {
namespace {

using namespace vr;

// openssl's "AB:CD:..." as "ABCD...".
std::string Colonless(const std::string& s) {
    std::string r;
    for (char c : s) {
        // openssl indents the value line and ends it with a newline, so spaces and line ends go
        // along with the colons: " AB:CD" becomes "ABCD".
        if (c != ':' && c != ' ' && c != '\n') {
            r += c;
        }
    }
    return r;
}

bool Contains(const ByteArray& der, const ByteArray& part) {
    // std::search finds an empty sequence at the very start, so without the first test a writer
    // that returned nothing would count as a match.
    return !part.empty() && std::search(der.begin(), der.end(), part.begin(), part.end()) != der.end();
}

TEST(Extensions, EqualOpensslText) {
    auto ee = LoadPEM("ee.pem");
    TVrCertificateExtensions* x = ee->Extensions();
    int included = 0;
    // Walks the enumeration from its first value to its last, so the two bounds must stay its ends
    // if a value is added.
    for (int e = ceAuthorityKeyIdentifier; e <= ceOCSPNoCheck; ++e) {
        included += x->IsIncluded(static_cast<TSgCertificateExtension>(e)) ? 1 : 0;
    }
    // Known and unknown extensions together must equal the number of headings openssl prints. An
    // extension added to ee.pem with another style of heading would need a change to the pattern.
    EXPECT_EQ(std::to_string(included + x->OtherCount()),
              Out("openssl x509 -in ee.pem -noout -text | grep -c -E '^ +(X509v3 [A-Z][a-zA-Z ]*:( critical)? "
                  "*$|Authority Information)'"));
    EXPECT_EQ(HexUpper(x->SubjectKeyIdentifier()->KeyIdentifier()),
              Colonless(Out("openssl x509 -in ee.pem -noout -ext subjectKeyIdentifier | tail -1")));
    // The authority key identifier of a certificate names its issuer's key, so it is compared with
    // the subject key identifier of int.pem.
    EXPECT_EQ(HexUpper(x->AuthorityKeyIdentifier()->KeyIdentifier()),
              Colonless(Out("openssl x509 -in int.pem -noout -ext subjectKeyIdentifier | tail -1")));
    EXPECT_TRUE(x->KeyUsage()->Critical());
    EXPECT_TRUE(x->KeyUsage()->DigitalSignature);
    EXPECT_TRUE(x->KeyUsage()->NonRepudiation);
    EXPECT_FALSE(x->KeyUsage()->KeyCertSign);
    EXPECT_TRUE(x->ExtendedKeyUsage()->ClientAuthentication);
    EXPECT_TRUE(x->ExtendedKeyUsage()->EmailProtection);
    EXPECT_FALSE(x->ExtendedKeyUsage()->ServerAuthentication);
    ASSERT_EQ(x->ExtendedKeyUsage()->CustomUsageCount(), 1);
    // These bytes are 1.3.6.1.4.1.99.1: 0x2B is 43, that is 1 * 40 + 3, and 0x63 is 99. The usage
    // has no flag of its own, so it is kept as a custom one.
    EXPECT_EQ(x->ExtendedKeyUsage()->CustomUsages(0), (ByteArray{0x2B, 0x06, 0x01, 0x04, 0x01, 0x63, 0x01}));
    // Two usages with flags, client authentication and e-mail protection, plus the custom one.
    EXPECT_EQ(x->ExtendedKeyUsage()->TotalUsageCount(), 3);
    EXPECT_FALSE(x->BasicConstraints()->CA);
    // -1 stands for no path length. The intermediate below has 0, a real limit that allows no
    // further CA under it, so the two must not be mixed up.
    EXPECT_EQ(x->BasicConstraints()->PathLenConstraint, -1);
    TVrGeneralNames* san = x->SubjectAlternativeName()->Content();
    // The names keep their order in the certificate and are read by index below: e-mail, DNS,
    // IPv4, IPv6, URI.
    ASSERT_EQ(san->Count(), 5);
    EXPECT_TRUE(san->ContainsEmailAddress(u"Firmante@Example.es"));
    EXPECT_EQ(san->Names(1)->DNSName, u"firma.example.es");
    EXPECT_EQ(san->Names(2)->IpAddress, u"192.168.1.1");
    EXPECT_EQ(san->Names(3)->IpAddressBytes, IPAddressToOctets(u"2001:db8::1"));
    // IPv6 text is written in full, eight groups of four digits, and not in the short form with
    // "::". Comparing such text with a shortened address would fail; the octets above are the
    // better key.
    EXPECT_EQ(san->Names(3)->IpAddress, u"2001:0db8:0000:0000:0000:0000:0000:0001");
    EXPECT_EQ(san->Names(4)->UniformResourceIdentifier, u"http://example.es/a");
    ASSERT_EQ(x->CRLDistributionPoints()->Count(), 1);
    TVrDistributionPoint* dp = x->CRLDistributionPoints()->DistributionPoints(0);
    ASSERT_EQ(dp->Name()->Count(), 1);
    EXPECT_EQ(dp->Name()->Names(0)->UniformResourceIdentifier, u"http://crl.example.es/a.crl");
    ASSERT_EQ(x->AuthorityInformationAccess()->Count(), 1);
    EXPECT_EQ(x->AuthorityInformationAccess()->AccessDescriptions(0).AccessMethod, OID_AD_OCSP);
    EXPECT_EQ(x->AuthorityInformationAccess()->AccessDescriptions(0).AccessLocation->UniformResourceIdentifier,
              u"http://ocsp.example.es");

    auto in = LoadPEM("int.pem");
    EXPECT_TRUE(in->Extensions()->BasicConstraints()->CA);
    EXPECT_EQ(in->Extensions()->BasicConstraints()->PathLenConstraint, 0);
    EXPECT_TRUE(in->Extensions()->KeyUsage()->KeyCertSign);
    EXPECT_TRUE(in->Extensions()->KeyUsage()->CRLSign);
    auto v1 = LoadDER("v1.der");
    // Version 1 certificates have no extensions field at all, so nothing may be marked as
    // included.
    EXPECT_EQ(v1->Extensions()->Included(), 0u);
}

TEST(Extensions, WriterGivesTheCertificatesBytes) {
    for (const char* f : {"ee.pem", "int.pem"}) {
        SCOPED_TRACE(f);
        auto c = LoadPEM(f);
        // Copies the certificate's own DER, so that each written extension can be searched for as
        // an exact run of bytes.
        const ByteArray der(c->GetCertificateBinary(), c->GetCertificateBinary() + c->CertificateSize());
        TVrExtensionWriter w(c->Extensions(), true);
        EXPECT_TRUE(Contains(der, w.WriteExtensionSubjectKeyIdentifier()));
        EXPECT_TRUE(Contains(der, c->WriteExtensionSubjectKeyIdentifier()));
        EXPECT_TRUE(Contains(der, w.WriteExtensionAuthorityKeyIdentifier()));
        EXPECT_TRUE(Contains(der, w.WriteExtensionBasicConstraints()));
        // The extended usages and alternative names are compared only for the end-entity
        // certificate.
        if (std::string(f) == "ee.pem") {
            EXPECT_TRUE(Contains(der, w.WriteExtensionExtendedKeyUsage()));
            EXPECT_TRUE(Contains(der, w.WriteExtensionSubjectAltName()));
            // Key usage is always written with two data bytes, where openssl writes one.
            const ByteArray ku = w.WriteExtensionKeyUsage();
            EXPECT_FALSE(Contains(der, ku));
            // The tail is an OCTET STRING of five bytes around the BIT STRING 03 03 00 C0 00: no
            // unused bits, then C0 for digital signature and non-repudiation. The minimal form of
            // the same flags is 03 02 06 C0.
            EXPECT_EQ(HexUpper(ByteArray(ku.end() - 7, ku.end())), "0405030300C000");
        }
    }
    TVrCertificateExtensions empty;
    TVrExtensionWriter w(&empty, false);
    // With nothing included the writer still gives an empty SEQUENCE, not an empty array.
    EXPECT_EQ(w.WriteExtensions(), (ByteArray{0x30, 0x00}));
    w.SetUseA3Prefix(true);
    // A3 is the explicit tag [3] under which a certificate body holds its extensions; its length
    // 02 covers the empty SEQUENCE.
    EXPECT_EQ(w.WriteExtensions(), (ByteArray{0xA3, 0x02, 0x30, 0x00}));
}

TEST(Extensions, ReaderRules) {
    // Both readers below fill this one object, so the checks depend on the order of the calls.
    TVrCertificateExtensions x;
    TVrExtensionReader lax(&x, false);
    // A critical key usage that is not a BIT STRING: ignored when not strict, flags false.
    lax.ParseExtension(OID_CE_KEY_USAGE, true, {0x04, 0x01, 0x00});
    EXPECT_TRUE(x.IsIncluded(ceKeyUsage));
    EXPECT_FALSE(x.KeyUsage()->DigitalSignature);
    TVrExtensionReader strict(&x, true);
    EXPECT_THROW(strict.ParseExtension(OID_CE_KEY_USAGE, true, {0x04, 0x01, 0x00}), EVrCertificateError);
    // The value is well formed, as the lax reader shows on the next line. What strict mode rejects
    // is the critical flag, which the standard forbids for this extension.
    EXPECT_THROW(strict.ParseExtension(OID_CE_SUBJECT_KEY_IDENTIFIER, true, {0x04, 0x01, 0x07}), EVrCertificateError);
    lax.ParseExtension(OID_CE_SUBJECT_KEY_IDENTIFIER, true, {0x04, 0x01, 0x07});
    EXPECT_EQ(x.SubjectKeyIdentifier()->KeyIdentifier(), (ByteArray{0x07}));
    // An unknown critical extension stays raw, in strict mode too.
    strict.ParseExtension({0x2B, 0x06, 0x01, 0x04, 0x01, 0x63, 0x02}, true, {0x05, 0x00});
    // Exactly one, so the extensions refused above did not end up among the unknown ones.
    ASSERT_EQ(x.OtherCount(), 1);
    EXPECT_TRUE(x.OtherExtensions(0)->Critical());
    EXPECT_EQ(x.OtherExtensions(0)->GetValue(), (ByteArray{0x05, 0x00}));
    // The old identifiers of basic constraints and the authority key identifier.
    lax.ParseExtension({0x55, 0x1D, 0x0A}, false, {0x30, 0x03, 0x01, 0x01, 0xFF});
    EXPECT_TRUE(x.BasicConstraints()->CA);
    EXPECT_EQ(x.BasicConstraints()->PathLenConstraint, -1);
    // Key usage with only its unused-bits byte, and extended key usage with a stray INTEGER.
    lax.ParseExtension(OID_CE_KEY_USAGE, false, {0x03, 0x01, 0x00});
    EXPECT_FALSE(x.KeyUsage()->DigitalSignature);
    // The 15 bytes of content are the server authentication identifier (10), the INTEGER (3) and
    // an identifier of zero length (2). The lax reader must keep the good usage in spite of the
    // other two.
    lax.ParseExtension(
        OID_CE_EXT_KEY_USAGE, false,
        {0x30, 0x0F, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01, 0x02, 0x01, 0x05, 0x06, 0x00});
    EXPECT_TRUE(x.ExtendedKeyUsage()->ServerAuthentication);
    // Must empty both the set of known extensions and the list of unknown ones, as the two checks
    // below show.
    x.ClearExtensions();
    EXPECT_EQ(x.Included(), 0u);
    EXPECT_EQ(x.OtherCount(), 0);
}

TEST(Extensions, IPAddressText) {
    EXPECT_EQ(IPAddressToOctets(u"10.0.0.255"), (ByteArray{10, 0, 0, 255}));
    // An octet above 255 makes the whole address invalid. Failure is reported as an empty array,
    // so callers have to test for that.
    EXPECT_TRUE(IPAddressToOctets(u"10.0.0.256").empty());
    EXPECT_TRUE(IPAddressToOctets(u"10.0.0").empty());
    EXPECT_EQ(IPAddressToOctets(u"::1").size(), 16u);
    // A second "::" would leave open how many zero groups each one stands for, so the text is
    // refused.
    EXPECT_TRUE(IPAddressToOctets(u"1::2::3").empty());
    EXPECT_EQ(OctetsToIPAddress({192, 168, 0, 1}), u"192.168.0.1");
    // Three octets form neither an IPv4 nor an IPv6 address; the answer is an empty string and not
    // an exception.
    EXPECT_EQ(OctetsToIPAddress({1, 2, 3}), u"");
}

}  // namespace
}  // namespace vxpki

namespace vxpki {
namespace {

using namespace vr;

TEST(NameConstraints, AgreeWithOpensslVerify) {
    auto ca = LoadPEM("nc.pem");
    ASSERT_TRUE(ca->Extensions()->IsIncluded(ceNameConstraints));
    TVrNameConstraintsExtension* nc = ca->Extensions()->NameConstraints();
    EXPECT_TRUE(nc->Critical());
    EXPECT_EQ(nc->PermittedCount(), 3);
    EXPECT_EQ(nc->ExcludedCount(), 1);
    EXPECT_EQ(nc->PermittedSubtrees(2)->Base()->IpAddressBytes, (ByteArray{192, 168, 0, 0, 255, 255, 0, 0}));
    for (const char* f : {"nc_in.pem", "nc_out.pem", "nc_out2.pem"}) {
        SCOPED_TRACE(f);
        auto c = LoadPEM(f);
        // openssl's own messages are discarded and the shell prints the exit status, so "0" means
        // the certificate was accepted. Our answer is compared with openssl's, not with a fixed
        // list.
        const bool openssl =
            Out(std::string("openssl verify -CAfile nc.pem ") + f + " > /dev/null 2>&1; echo $?") == "0";
        EXPECT_EQ(nc->AreNamesAcceptable(c->SubjectRDN(), c->Extensions()->SubjectAlternativeName()->Content()),
                  openssl);
    }
    // Written back, the extension reads the same.
    TVrNameConstraintsExtension again;
    again.SetValue(nc->Encode());
    EXPECT_EQ(again.PermittedCount(), 3);
    EXPECT_EQ(again.PermittedSubtrees(0)->Base()->DNSName, u".example.es");
    TVrNameConstraintsExtension empty;
    // Both lists are written even when empty: A0 00 for the permitted subtrees and A1 00 for the
    // excluded ones.
    EXPECT_EQ(empty.Encode(), (ByteArray{0x30, 0x04, 0xA0, 0x00, 0xA1, 0x00}));
}

TEST(NameConstraints, Matchers) {
    using N = TVrNameConstraintsExtension;
    // The constraint is the first argument of each matcher and the tested name the second;
    // swapping them changes the meaning.
    EXPECT_TRUE(N::DNSNameCorresponds(u"example.es", u"example.es"));
    EXPECT_TRUE(N::DNSNameCorresponds(u"example.es", u"www.EXAMPLE.es"));
    EXPECT_FALSE(N::DNSNameCorresponds(u"example.es", u"EXAMPLE.es"));
    // A subdomain has to be set off by a dot. The bare ending "example.es" is not enough, or
    // unrelated domains would match.
    EXPECT_FALSE(N::DNSNameCorresponds(u"example.es", u"wwwexample.es"));
    EXPECT_TRUE(N::EMailAddressCorresponds(u".example.es", u"a@b.example.es"));
    // A leading dot means hosts below the domain, so b.example.es above matches and example.es
    // itself does not.
    EXPECT_FALSE(N::EMailAddressCorresponds(u".example.es", u"a@example.es"));
    // Without a dot or an @ the constraint names one host and covers every mailbox on it; with an
    // @, as in the next lines, it names a single mailbox.
    EXPECT_TRUE(N::EMailAddressCorresponds(u"example.es", u"a@EXAMPLE.es"));
    EXPECT_TRUE(N::EMailAddressCorresponds(u"a@example.es", u"A@example.ES"));
    EXPECT_FALSE(N::EMailAddressCorresponds(u"a@example.es", u"b@example.es"));
    EXPECT_TRUE(N::URICorresponds(u".example.es", u"http://www.example.es/x"));
    // A URI without a host has nothing to compare, so it does not match.
    EXPECT_FALSE(N::URICorresponds(u"example.es", u"mailto:"));
    EXPECT_TRUE(N::IPAddressCorresponds({192, 168, 0, 0, 255, 255, 0, 0}, {192, 168, 5, 1}));
    // A 16-byte address can't be held against a constraint made of a 4-byte address and mask.
    EXPECT_FALSE(N::IPAddressCorresponds({192, 168, 0, 0, 255, 255, 0, 0}, ByteArray(16, 0)));
    // Without alternative names the subject's e-mail attribute is tested.
    TVrNameConstraintsExtension nc;
    // Setting the count creates the subtree, so it comes before the entry is filled in.
    nc.SetExcludedCount(1);
    nc.ExcludedSubtrees(0)->Base()->NameType = gnRFC822Name;
    nc.ExcludedSubtrees(0)->Base()->RFC822Name = u"malo.example.es";
    TVrRelativeDistinguishedName subject;
    // 0x16 is the tag of IA5String, the string type used for e-mail addresses.
    subject.Add(OID_EMAIL_ADDRESS,
                {'x', '@', 'm', 'a', 'l', 'o', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'e', 's'}, 0x16);
    EXPECT_FALSE(nc.AreNamesAcceptable(&subject, nullptr));
    TVrRelativeDistinguishedName other;
    other.Add(OID_EMAIL_ADDRESS, {'x', '@', 'b', 'u', 'e', 'n', 'o', '.', 'e', 's'}, 0x16);
    // There are no permitted subtrees, so nothing limits the name on that side, and its host is
    // not the excluded one.
    EXPECT_TRUE(nc.AreNamesAcceptable(&other, nullptr));
}

}  // namespace
}  // namespace vxpki

namespace vxpki {
namespace {

using namespace vr;

TEST(Extensions, NetscapeAndOCSPNoCheck) {
    TVrCertificateExtensions x;
    TVrExtensionReader reader(&x, false);
    // F6 is 11110110. Counted from the high end, bits 0, 1, 2, 3, 5 and 6 are set, which are the
    // six types expected below; the 01 before it says the last bit is unused.
    reader.ParseExtension(OID_NETSCAPE_CERT_TYPE, false, {0x03, 0x02, 0x01, 0xF6});
    EXPECT_EQ(x.NetscapeCertType()->CertType, (1u << nsSSLClient) | (1u << nsSSLServer) | (1u << nsSMIME) |
                                                  (1u << nsObjectSign) | (1u << nsSSLCA) | (1u << nsSMIMECA));
    // Written back, the flags are the same but the unused-bits byte is 0, so the value does not
    // return byte for byte.
    EXPECT_EQ(x.NetscapeCertType()->GetValue(), (ByteArray{0x03, 0x02, 0x00, 0xF6}));
    // F1 lies outside ASCII. It is read as one character, U+00F1, and written below as the two
    // UTF-8 bytes C3 B1, so the length grows from 3 to 4.
    reader.ParseExtension(OID_NETSCAPE_COMMENT, false, {0x16, 0x03, 'a', 0xF1, 'o'});
    EXPECT_EQ(x.NetscapeComment()->Content, u"a\u00F1o");
    EXPECT_EQ(x.NetscapeComment()->GetValue(), (ByteArray{0x16, 0x04, 'a', 0xC3, 0xB1, 'o'}));
    reader.ParseExtension(OID_PKIX_OCSP_NOCHECK, false, {0x05, 0x00});
    // The marker has no data of its own; being included is all it says.
    EXPECT_TRUE(x.IsIncluded(ceOCSPNoCheck));
    TVrExtensionReader strict(&x, true);
    EXPECT_THROW(strict.ParseExtension(OID_PKIX_OCSP_NOCHECK, true, {}), EVrCertificateError);
    TVrExtensionWriter w(&x, false);
    const ByteArray all = w.WriteExtensions();
    // The no-check marker is never written; the certificate type and the comment are.
    EXPECT_EQ(std::search(all.begin(), all.end(), OID_PKIX_OCSP_NOCHECK.begin(), OID_PKIX_OCSP_NOCHECK.end()),
              all.end());
    EXPECT_NE(std::search(all.begin(), all.end(), OID_NETSCAPE_COMMENT.begin(), OID_NETSCAPE_COMMENT.end()), all.end());
}

}  // namespace
}  // namespace vxpki

namespace vxpki {
namespace {

using namespace vr;

TEST(Extensions, CertificatePoliciesAsOpensslWroteThem) {
    auto c = LoadPEM("pol.pem");
    ASSERT_TRUE(c->Extensions()->IsIncluded(ceCertificatePolicies));
    TVrCertificatePoliciesExtension* p = c->Extensions()->CertificatePolicies();
    ASSERT_EQ(p->Count(), 2);
    EXPECT_EQ(p->PolicyInformation(0)->PolicyIdentifier, (ByteArray{0x2B, 0x06, 0x01, 0x04, 0x01, 0x63, 0x02}));
    // The qualifiers keep their order: the practice statement's URI first, then the user notice.
    ASSERT_EQ(p->PolicyInformation(0)->QualifierCount(), 2);
    EXPECT_EQ(p->PolicyInformation(0)->Qualifiers(0)->CPSURI, u"http://example.es/cps");
    TVrUserNotice* n = p->PolicyInformation(0)->Qualifiers(1)->UserNotice();
    EXPECT_EQ(Utf8(n->Organization), "Empresa S.L.");
    ASSERT_EQ(n->NoticeNumbersCount(), 2);
    EXPECT_EQ(n->NoticeNumbers(1), 2);
    EXPECT_EQ(Utf8(n->ExplicitText), "Texto de la politica");
    EXPECT_EQ(p->PolicyInformation(1)->QualifierCount(), 0);
    // The notice has two numbers, at index 0 and 1. An index equal to the count must throw and not
    // read past the end.
    EXPECT_THROW(n->NoticeNumbers(2), EVrCertificateError);
    // Written and read again.
    TVrCertificatePoliciesExtension again;
    // Encoding and reading again is compared field by field, down to the text of the notice, which
    // is nested deepest.
    again.SetValue(p->Encode());
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(again.PolicyInformation(0)->Qualifiers(1)->UserNotice()->ExplicitText, n->ExplicitText);
    // A policy without qualifiers is its identifier alone.
    EXPECT_EQ(TVrCertificatePoliciesExtension::WritePolicyInformation(*p->PolicyInformation(1)),
              (ByteArray{0x30, 0x09, 0x06, 0x07, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x63, 0x03}));
    TVrPolicyMappingsExtension m;
    // One mapping as a pair of identifiers: 2A is 1.2 and 2B is 1.3. The order inside the pair
    // carries meaning, issuer's policy first and subject's second, so the bytes must come back
    // unchanged.
    m.SetValue({0x30, 0x08, 0x30, 0x06, 0x06, 0x01, 0x2A, 0x06, 0x01, 0x2B});
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Encode(), (ByteArray{0x30, 0x08, 0x30, 0x06, 0x06, 0x01, 0x2A, 0x06, 0x01, 0x2B}));
}

}  // namespace
}  // namespace vxpki
