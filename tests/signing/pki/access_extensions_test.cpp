// General-name IP helpers, and distribution points and access descriptions built from their fields,
// printed by openssl from a certificate that carries our extension values.
#include "key_fixture.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/pki/extensions/certificate_extensions.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/foundation/asn1/asn1_parser.h"

#include <algorithm>
#include <cctype>

using namespace vxkeys;
using namespace vr;

namespace {

// Gives lower-case digits, which is why the address table below is lowered before it is compared.
std::string Hex(const ByteArray& b) { return vxtest::Hex(vxtest::Bytes(b.begin(), b.end())); }

// openssl's text of a certificate made by python3 cryptography with these raw extension values.
std::string OpensslText(const std::vector<std::pair<std::string, ByteArray>>& extensions) {
    // Each extension becomes one argument of the form identifier=hex, which the script splits at
    // the equals sign.
    std::string args;
    for (const auto& e : extensions)
        args += " " + e.first + "=" + Hex(e.second);
    // UnrecognizedExtension puts the bytes into the certificate as they are, so openssl reads our
    // encoding and not one made again by the Python library.
    const std::string py =
        "import sys, datetime\n"
        "from cryptography import x509\n"
        "from cryptography.x509.oid import NameOID\n"
        "from cryptography.hazmat.primitives import hashes, serialization\n"
        "from cryptography.hazmat.primitives.asymmetric import ec\n"
        "k = ec.generate_private_key(ec.SECP256R1())\n"
        "n = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'p')])\n"
        "b = x509.CertificateBuilder().subject_name(n).issuer_name(n).public_key(k.public_key())"
        ".serial_number(1).not_valid_before(datetime.datetime(2026,1,1)).not_valid_after(datetime.datetime(2027,1,1))\n"
        "for a in sys.argv[1:]:\n"
        "    oid, value = a.split('=')\n"
        "    b = b.add_extension(x509.UnrecognizedExtension(x509.ObjectIdentifier(oid), bytes.fromhex(value)), False)\n"
        "sys.stdout.buffer.write(b.sign(k, hashes.SHA256()).public_bytes(serialization.Encoding.PEM))\n";
    vxtest::WriteText(vxtest::Path("ext.py"), py);
    std::string out;
    // The result of the command is not checked here. If the script or openssl fails, the returned
    // text lacks the expected parts, and the callers' checks fail and print it.
    vxtest::RunCmd("/usr/bin/python3 " + vxtest::Path("ext.py") + args + " | openssl x509 -noout -text 2>&1", &out);
    return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Checks both directions of the address conversion, then the element parsers on their own, where
// the accepted forms and the upper limits show best.
TEST(GeneralNameIP, TextAndBytes) {
    struct Row {
        const char16_t* text;
        const char* hex;  // empty: refused
    };
    // An empty IPv4 element is passed over, so 1..2.3.4 still has its four numbers. In IPv6 a
    // double colon fills up to eight groups: 1::2:3 is 1, five zero groups, 2 and 3. Refused are a
    // wrong number of elements, a second double colon, a value too large for its element and a
    // character that is no digit of the base.
    const Row rows[] = {
        {u"192.168.1.1", "C0A80101"},
        {u"1..2.3.4", "01020304"},
        {u"1.2.3", ""},
        {u"256.1.1.1", ""},
        {u"1.2.3.x", ""},
        {u"::1", "00000000000000000000000000000001"},
        {u"1::", "00010000000000000000000000000000"},
        {u"1::2:3", "00010000000000000000000000020003"},
        {u"2001:db8:0:0:0:0:0:1", "20010DB8000000000000000000000001"},
        {u"fe80::1:2", "FE800000000000000000000000010002"},
        {u"1:2:3", ""},
        {u"1::2::3", ""},
        {u"1:2:3:4:5:6:7:8:9", ""},
        {u"12345::1", ""},
        {u"g::1", ""},
    };
    for (const Row& r : rows) {
        // Refused rows have no hex to show, so the code of the text's first character is added to
        // the trace, such as 49 for a text that starts with 1.
        SCOPED_TRACE(std::string(r.hex) + " " + std::to_string(r.text[0]));
        std::string want = r.hex;
        for (char& c : want)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(Hex(IPAddressToOctets(r.text)), want);
    }
    // The way back is not the same text: all eight groups are written with four digits and zeros
    // are not shortened.
    EXPECT_EQ(OctetsToIPAddress(IPAddressToOctets(u"2001:db8::1")), String(u"2001:0db8:0000:0000:0000:0000:0000:0001"));
    EXPECT_EQ(OctetsToIPAddress({10, 0, 0, 255}), String(u"10.0.0.255"));
    // Three bytes are neither an IPv4 nor an IPv6 address, and the answer is an empty text, not an
    // exception.
    EXPECT_EQ(OctetsToIPAddress({1, 2, 3}), String());
    uint8_t b = 0;
    // A dollar sign marks hexadecimal, so $FF is 255, the largest value a byte can take.
    EXPECT_TRUE(TryStrToIPv4Elem(u"$FF", b));
    EXPECT_EQ(b, 255);
    EXPECT_FALSE(TryStrToIPv4Elem(u"", b));
    int32_t v = 0;
    // The value counts and not the number of digits: six digits with leading zeros pass as 65535,
    // while 10000 is 65536 and one too many.
    EXPECT_TRUE(TryStrToIPv6Elem(u"00ffff", v));
    EXPECT_EQ(v, 0xFFFF);
    EXPECT_FALSE(TryStrToIPv6Elem(u"10000", v));
}

// Feeds four names of which one is dropped, to show that a bad name does not stop the ones after
// it from being read.
TEST(GeneralNameList, UnreadableNamesAreDroppedAndTheRestRead) {
    // [3] X.400 (kept as unknown), [9] (no name kind), an e-mail, a [4] without a SEQUENCE inside.
    const ByteArray value{0x30, 0x0E, 0xA3, 0x00, 0x89, 0x01, 0x00, 0x81, 0x03, 'a', '@', 'b', 0xA4, 0x02, 0x05, 0x00};
    auto tree = der::ParseAll(value, true);
    ASSERT_TRUE(tree);
    TVrGeneralNames names;
    // The result is false although three names were loaded, so false does not mean that the list
    // is empty.
    EXPECT_FALSE(names.LoadFromTag(static_cast<TVrASN1ConstrainedTag*>(tree->GetField(0)), false));
    ASSERT_EQ(names.Count(), 3);
    EXPECT_EQ(names.Names(0)->NameType, gnUnknown);
    // The e-mail was third in the bytes but has index 1, because the dropped [9] leaves no gap.
    EXPECT_EQ(names.Names(1)->RFC822Name, String(u"a@b"));
    EXPECT_EQ(names.Names(2)->NameType, gnDirectoryName);
    // The [4] keeps its place and its kind, with a directory name that has no entries.
    EXPECT_EQ(names.Names(2)->DirectoryName->Count(), 0);
}

// Takes distribution points through three rounds on the same extension object: read and written
// again, read with missing or wrong parts, and built from fields. Each round replaces the points
// of the one before.
TEST(DistributionPoints, ReadWrittenAndBuiltFromFields) {
    TVrCertificateExtensions exts;
    TVrExtensionWriter writer(&exts, true);
    // Read: a fullName URI only; written again it gains the default reasons.
    const ByteArray uri{'h', 't', 't', 'p', ':', '/', '/', 'c', '.', 'e', 's'};
    // From the outside in: the list, one point, its [0] name, the [0] fullName and the URI. The
    // URI has 11 bytes, so the lengths from the inside out are 11, 13, 15, 17 and 19.
    ByteArray read =
        WriteArraySequence({WriteArraySequence({WriteExplicit(WriteExplicit(WritePrimitive(0x86, uri)))})});
    exts.CRLDistributionPoints()->SetValue(read);
    ASSERT_EQ(exts.CRLDistributionPoints()->Count(), 1);
    TVrDistributionPoint* p = exts.CRLDistributionPoints()->DistributionPoints(0);
    ASSERT_EQ(p->Name()->Count(), 1);
    // The reasons added are a bit string with no unused bits announced by 00, then FF 80, which
    // sets the first nine bits.
    EXPECT_EQ(Hex(p->Encode()), Hex(WriteArraySequence({WriteExplicit(WriteExplicit(WritePrimitive(0x86, uri))),
                                                        ByteArray{0x81, 0x03, 0x00, 0xFF, 0x80}})));
    // Included holds one bit for each optional field. With the reasons bit cleared, Encode leaves
    // the field out and gives the point as it was read.
    p->Included &= static_cast<uint8_t>(~(1u << dppReasonFlags));
    EXPECT_EQ(Hex(p->Encode()), Hex(WriteArraySequence({WriteExplicit(WriteExplicit(WritePrimitive(0x86, uri)))})));
    // A reasons field 07 80 is privilegeWithdrawn alone; a cRLIssuer alone leaves the name empty.
    exts.CRLDistributionPoints()->SetValue(
        WriteArraySequence({WriteArraySequence({ByteArray{0x81, 0x02, 0x07, 0x80}}),
                            WriteArraySequence({ByteArray{0xA2, 0x04, 0x82, 0x02, 'x', 'y'}}), ByteArray{0x05, 0x00}}));
    // Three elements went in; the NULL at the end is no SEQUENCE and is dropped.
    ASSERT_EQ(exts.CRLDistributionPoints()->Count(), 2);
    EXPECT_EQ(exts.CRLDistributionPoints()->DistributionPoints(0)->ReasonFlags, ReasonBit(rfPrivilegeWithdrawn));
    // Name() can be used even when the point has no name: it is an empty list, not null.
    EXPECT_EQ(exts.CRLDistributionPoints()->DistributionPoints(1)->Name()->Count(), 0);
    EXPECT_EQ(exts.CRLDistributionPoints()->DistributionPoints(1)->CRLIssuer()->Names(0)->DNSName, String(u"xy"));

    // Built from fields, with an access description beside it, and printed by openssl.
    exts.CRLDistributionPoints()->Clear();
    exts.CRLDistributionPoints()->SetCount(1);
    // Fetched again, because the point that p referred to belonged to a list that has since been
    // replaced and cleared.
    p = exts.CRLDistributionPoints()->DistributionPoints(0);
    // Add returns the index of the new name, which Names then looks up.
    TVrGeneralName* n = p->Name()->Names(p->Name()->Add());
    n->NameType = gnUniformResourceIdentifier;
    n->UniformResourceIdentifier = u"http://crl.example.es/ca.crl";
    // Included is not touched for the new point, yet the name, reasons and issuer must all appear
    // in openssl's text below.
    p->ReasonFlags = ReasonBit(rfKeyCompromise) | ReasonBit(rfCACompromise);
    TVrGeneralName* issuer = p->CRLIssuer()->Names(p->CRLIssuer()->Add());
    issuer->NameType = gnDirectoryName;
    // 0x0C is the tag of a UTF8String, the type in which the common name is stored.
    issuer->DirectoryName->Add(OID_AT_COMMON_NAME, ByteArray{'E', 'm', 'i', 's', 'o', 'r'}, 0x0C);
    TVrAuthorityInformationAccessExtension* aia = exts.AuthorityInformationAccess();
    // The new entries already have an AccessLocation, so its fields can be set at once.
    aia->SetCount(2);
    aia->AccessDescriptions(0).AccessMethod = OID_AD_OCSP;
    aia->AccessDescriptions(0).AccessLocation->NameType = gnUniformResourceIdentifier;
    aia->AccessDescriptions(0).AccessLocation->UniformResourceIdentifier = u"http://ocsp.example.es";
    aia->AccessDescriptions(1).AccessMethod = OID_AD_CA_ISSUERS;
    aia->AccessDescriptions(1).AccessLocation->NameType = gnIPAddress;
    // Set as text but encoded as the four bytes 0A 01 02 03, which openssl prints as an address
    // again.
    aia->AccessDescriptions(1).AccessLocation->IpAddress = u"10.1.2.3";
    const std::string text =
        OpensslText({{"2.5.29.31", exts.CRLDistributionPoints()->Encode()}, {"1.3.6.1.5.5.7.1.1", aia->Encode()}});
    EXPECT_TRUE(Has(text, "URI:http://crl.example.es/ca.crl")) << text;
    EXPECT_TRUE(Has(text, "Reasons:")) << text;
    EXPECT_TRUE(Has(text, "Key Compromise, CA Compromise")) << text;
    EXPECT_TRUE(Has(text, "CRL Issuer:")) << text;
    // The expected parts follow openssl's layout down to the spaces around the equals sign, so a
    // change in its printing would fail here with the same encoding.
    EXPECT_TRUE(Has(text, "DirName:CN = Emisor")) << text;
    EXPECT_TRUE(Has(text, "OCSP - URI:http://ocsp.example.es")) << text;
    EXPECT_TRUE(Has(text, "CA Issuers - IP Address:10.1.2.3")) << text;

    // The writer writes the fields under the fixed identifier.
    exts.Include(ceCRLDistributionPoints);
    exts.Include(ceAuthorityInformationAccess);
    const ByteArray all = writer.WriteExtensions();
    const ByteArray dpOID = WriteOID(OID_CE_CRL_DISTRIBUTION_POINTS);
    // Looks for the whole identifier with tag and length, and checks only that it is present, not
    // the value behind it.
    EXPECT_NE(std::search(all.begin(), all.end(), dpOID.begin(), dpOID.end()), all.end());
    TVrCertificateExtensions back;
    back.AuthorityInformationAccess()->SetValue(aia->Encode());
    ASSERT_EQ(back.AuthorityInformationAccess()->Count(), 2);
    EXPECT_EQ(back.AuthorityInformationAccess()->AccessDescriptions(1).AccessLocation->IpAddress, String(u"10.1.2.3"));
    // With two entries, index 2 is one past the end. The count of 1 after the next removal shows
    // that the refused call took nothing away.
    EXPECT_THROW(aia->Remove(2), EVrCertificateError);
    aia->Remove(0);
    EXPECT_EQ(aia->Count(), 1);
}

// Reads three entries of which the first is broken, writes the other two back and compares the
// bytes, then reads a value that is cut short.
TEST(SubjectDirectoryAttributes, MalformedEntriesSkippedOthersKeptAndWritten) {
    // A first entry without its SET, then dateOfBirth with one value and an unknown type with two.
    const ByteArray dob{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x09, 0x01};
    // Two content bytes that stand for 1.2.3, a type the extension has no special knowledge of in
    // this test.
    const ByteArray other{0x2A, 0x03};
    const ByteArray time =
        WritePrimitive(0x18, ByteArray{'1', '9', '8', '0', '0', '1', '0', '1', '1', '2', '0', '0', '0', '0', 'Z'});
    const ByteArray value =
        WriteArraySequence({WriteArraySequence({WriteOID(dob)}), WriteArraySequence({WriteOID(dob), WriteSet({time})}),
                            WriteArraySequence({WriteOID(other), WriteSet({WriteInteger(1u), WriteInteger(2u)})})});
    TVrCertificateExtensions exts;
    TVrSubjectDirectoryAttributesExtension* sda = exts.SubjectDirectoryAttributes();
    sda->SetCritical(true);
    sda->SetValue(value);
    ASSERT_EQ(sda->Attributes()->Count(), 2);
    // Attributes gives the identifier's content bytes without tag and length, the same form as
    // dob.
    EXPECT_EQ(sda->Attributes()->Attributes(0), dob);
    ASSERT_EQ(sda->Attributes()->Values(0)->Count(), 1);
    // A value, in contrast, is kept as its whole element: 18 0F and then the 15 characters of the
    // time.
    EXPECT_EQ(sda->Attributes()->Values(0)->Item(0), time);
    EXPECT_EQ(sda->Attributes()->Values(1)->Count(), 2);
    // Written back without the malformed entry; garbage reads as nothing and never raises.
    EXPECT_EQ(Hex(sda->Encode()),
              Hex(WriteArraySequence(
                  {WriteArraySequence({WriteOID(dob), WriteSet({time})}),
                   WriteArraySequence({WriteOID(other), WriteSet({WriteInteger(1u), WriteInteger(2u)})})})));
    // The SEQUENCE announces five bytes and only one follows. The count of 0 also shows that
    // SetValue discards the two attributes read before.
    EXPECT_NO_THROW(sda->SetValue(ByteArray{0x30, 0x05, 0x01}));
    EXPECT_EQ(sda->Attributes()->Count(), 0);
}
