// Canonical forms of a corpus against xmllint, byte for byte, and round trips of every output.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <vector>

#include "xml_test_util.h"

using namespace vrtest;

namespace {

struct Mode {
    const char* flag;
    vr::TVrXMLCanonicalizationMethod method;
};
const Mode kModes[] = {
    {"--c14n", vr::xcmCanonComment},
    {"--c14n11", vr::xcmCanonComment_v1_1},
    {"--exc-c14n", vr::xcmExclCanonComment},
};

std::vector<std::string> Corpus() {
    std::vector<std::string> files;
    const std::string dir = std::string(VX_TEST_DATA_DIR) + "/xml/c14n";
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) {
                files.push_back(dir + "/" + name);
            }
        }
        ::closedir(d);
    }
    std::sort(files.begin(), files.end());
    // FacturaE-like invoices, LF and CRLF.
    if (HaveTool("python3")) {
        const std::string gen = std::string(VX_TEST_DATA_DIR) + "/xml/gen_invoices.py";
        for (const char* variant : {"lf", "crlf"}) {
            const std::string out = TempPath(std::string("invoice_") + variant + ".xml");
            int rc = 0;
            RunCommand("python3 " + gen + " 60 " + out + " " + variant, rc);
            if (rc == 0) {
                files.push_back(out);
            }
        }
    }
    return files;
}

std::string Ours(const std::string& path, vr::TVrXMLCanonicalizationMethod method) {
    vr::TVrXMLDOMDocument doc;
    doc.LoadFromFile(U16(path));
    return U8(doc.DocumentElement()->GetOuterXMLCanonical(method, static_cast<vr::TVrXMLDOMNode*>(&doc)));
}

std::string Xmllint(const std::string& flag, const std::string& path) {
    int rc = 0;
    std::string out = RunCommand("xmllint " + flag + " '" + path + "' 2>/dev/null", rc);
    EXPECT_EQ(rc, 0) << flag << " " << path;
    return out;
}

}  // namespace

TEST(XmlC14nPeer, CorpusMatchesXmllint) {
    if (!HaveTool("xmllint")) {
        GTEST_SKIP() << "xmllint not installed";
    }
    const std::vector<std::string> files = Corpus();
    ASSERT_GE(files.size(), 8u);
    for (const std::string& f : files) {
        for (const Mode& m : kModes) {
            EXPECT_EQ(Ours(f, m.method), Xmllint(m.flag, f)) << m.flag << " " << f;
        }
    }
}

// Without comments: the same output with the comment nodes left out, which lxml (the same peer engine)
// produces when asked; skipped when it is not installed.
TEST(XmlC14nPeer, CorpusWithoutCommentsMatchesPeer) {
    int rc = 0;
    RunCommand("/usr/bin/python3 -c 'import lxml' 2>/dev/null", rc);
    if (rc != 0) {
        GTEST_SKIP() << "python3-lxml not installed";
    }
    for (const std::string& f : Corpus()) {
        for (bool exclusive : {false, true}) {
            const std::string script =
                "import sys; from lxml import etree; "
                "p = etree.XMLParser(resolve_entities=True, attribute_defaults=True, load_dtd=True, no_network=True); "
                "d = etree.parse(sys.argv[1], p); "
                "sys.stdout.buffer.write(etree.tostring(d, method='c14n', exclusive=" +
                std::string(exclusive ? "True" : "False") + ", with_comments=False))";
            const std::string theirs = RunCommand("/usr/bin/python3 -c \"" + script + "\" '" + f + "' 2>/dev/null", rc);
            ASSERT_EQ(rc, 0) << f;
            EXPECT_EQ(Ours(f, exclusive ? vr::xcmExclCanon : vr::xcmCanon), theirs) << f << " exclusive=" << exclusive;
        }
    }
}

// A plain save re-reads to the same document: same canonical form for us and for xmllint, and the saved
// file is well-formed.
TEST(XmlC14nPeer, SavedDocumentsReReadToTheSameDom) {
    const bool lint = HaveTool("xmllint");
    int i = 0;
    for (const std::string& f : Corpus()) {
        vr::TVrXMLDOMDocument doc;
        doc.LoadFromFile(U16(f));
        const std::string saved = TempPath("saved_" + std::to_string(i++) + ".xml");
        doc.SaveToFile(U16(saved));
        for (const Mode& m : kModes) {
            EXPECT_EQ(Ours(saved, m.method), Ours(f, m.method)) << f;
        }
        if (lint) {
            EXPECT_EQ(Xmllint("--c14n", saved), Xmllint("--c14n", f)) << f;
        }
        // and a second save of the re-read document is byte-identical
        vr::TVrXMLDOMDocument again;
        again.LoadFromFile(U16(saved));
        const std::string saved2 = saved + ".2";
        again.SaveToFile(U16(saved2));
        EXPECT_EQ(ReadFile(saved2), ReadFile(saved)) << f;
    }
}

// The signing path writes the invoice back as it was read: byte-order mark, the declaration with the
// output's encoding name, and every other byte unchanged, except that line ends are normalised to LF and
// a quotation mark inside an attribute value is always written as a reference.
TEST(XmlC14nPeer, InvoiceIsWrittenBackUnchanged) {
    if (!HaveTool("python3")) {
        GTEST_SKIP() << "python3 not installed";
    }
    const std::string gen = std::string(VX_TEST_DATA_DIR) + "/xml/gen_invoices.py";
    const std::string lf = TempPath("plain_lf.xml");
    const std::string crlf = TempPath("plain_crlf.xml");
    int rc = 0;
    RunCommand("python3 " + gen + " 40 " + lf + " lf && python3 " + gen + " 40 " + crlf + " crlf", rc);
    ASSERT_EQ(rc, 0);
    std::string expected = ReadFile(lf);
    const std::string decl = "encoding=\"UTF-8\"";
    expected.replace(expected.find(decl), decl.size(), "encoding=\"utf-8\"");
    for (const char* party : {"SellerParty", "BuyerParty"}) {
        const std::string raw = std::string("'it&apos;s \"") + party + "\"'";
        const std::string ref = std::string("'it&apos;s &quot;") + party + "&quot;'";
        expected.replace(expected.find(raw), raw.size(), ref);
    }
    expected = "\xEF\xBB\xBF" + expected;
    for (const std::string& in : {lf, crlf}) {
        vr::TVrXMLDOMDocument doc;
        doc.LoadFromFile(U16(in));
        const std::string out = in + ".out";
        doc.SaveToFile(U16(out));
        EXPECT_EQ(ReadFile(out), expected) << in;
    }
}

// Every element of an invoice canonicalised on its own (the form a signature reference digests), inclusive
// and exclusive, against lxml's subtree canonicalisation. The invoice carries no xml:* attributes, whose
// inheritance lxml leaves out.
TEST(XmlC14nPeer, EveryElementOfAnInvoiceMatchesPeer) {
    int rc = 0;
    RunCommand("/usr/bin/python3 -c 'import lxml' 2>/dev/null", rc);
    if (rc != 0 || !HaveTool("python3")) {
        GTEST_SKIP() << "python3-lxml not installed";
    }
    const std::string path = TempPath("elements.xml");
    RunCommand("python3 " + std::string(VX_TEST_DATA_DIR) + "/xml/gen_invoices.py 12 " + path + " crlf", rc);
    ASSERT_EQ(rc, 0);
    for (bool exclusive : {false, true}) {
        const std::string script =
            "import sys; from lxml import etree; d = etree.parse(sys.argv[1]); "
            "out = [etree.tostring(e, method='c14n', exclusive=" +
            std::string(exclusive ? "True" : "False") +
            ", with_comments=True) for e in d.getroot().iter() if isinstance(e.tag, str)][1:]; "
            "sys.stdout.buffer.write(b'\\n----\\n'.join(out))";
        const std::string theirs = RunCommand("/usr/bin/python3 -c \"" + script + "\" '" + path + "'", rc);
        ASSERT_EQ(rc, 0);
        vr::TVrXMLDOMDocument doc;
        doc.LoadFromFile(U16(path));
        std::string ours;
        vr::TVrXMLDOMNode* n = doc.DocumentElement();
        bool first = true;
        while (n != nullptr) {
            // The document element is the corpus test's: with the document as context it also carries the
            // top-level comments and processing instructions.
            if (n->GetNodeType() == vr::ELEMENT_NODE && n != doc.DocumentElement()) {
                auto* e = static_cast<vr::TVrXMLDOMElement*>(n);
                ours += (first ? "" : "\n----\n") +
                        U8(e->GetOuterXMLCanonical(exclusive ? vr::xcmExclCanonComment : vr::xcmCanonComment));
                first = false;
            }
            if (n->GetFirstChild() != nullptr && n->GetNodeType() == vr::ELEMENT_NODE) {
                n = n->GetFirstChild();
                continue;
            }
            while (n != nullptr && n->NextSibling() == nullptr) {
                n = n->ParentNode();
                if (n == &doc) {
                    n = nullptr;
                }
            }
            if (n != nullptr) {
                n = n->NextSibling();
            }
        }
        EXPECT_EQ(ours, theirs) << "exclusive=" << exclusive;
    }
}

// Elements below a namespace declaration that the DTD supplies, canonicalised on their own (inclusive:
// the declaration is inherited from the ancestor that gets it; exclusive: rendered where it is used),
// against lxml reading the DTD's attribute defaults.
TEST(XmlC14nPeer, SubsetsUnderDtdSuppliedDeclarationsMatchPeer) {
    int rc = 0;
    RunCommand("/usr/bin/python3 -c 'import lxml' 2>/dev/null", rc);
    if (rc != 0) {
        GTEST_SKIP() << "python3-lxml not installed";
    }
    const char* const docs[] = {
        "<!DOCTYPE a [<!ATTLIST b xmlns:p CDATA 'urn:p'>]><a><b><p:c/></b></a>",
        "<!DOCTYPE a [<!ATTLIST a xmlns:p CDATA 'urn:p'>]><a><b><p:c/></b></a>",
        "<!DOCTYPE a [<!ATTLIST a xmlns CDATA 'urn:d'>]><a><b><c/></b></a>",
        "<!DOCTYPE a [<!ATTLIST b xmlns CDATA 'urn:d'>]><a><b><c/></b></a>",
        "<!DOCTYPE a [<!ATTLIST a xmlns:p CDATA 'urn:p'>]><a><b><c p:x='1'/></b></a>",
        "<!DOCTYPE a [<!ATTLIST a xmlns:p CDATA 'urn:p'><!ATTLIST b xmlns:p CDATA 'urn:p'>]><a><b><p:c/></b></a>",
        "<a xmlns:xml='http://www.w3.org/XML/1998/namespace'><b xml:lang='es'/></a>",
    };
    std::string paths, ours;
    int i = 0;
    for (const char* text : docs) {
        const std::string path = TempPath("dtd_ns_subset_" + std::to_string(i++) + ".xml");
        WriteFile(path, text);
        paths += " '" + path + "'";
        vr::TVrXMLDOMDocument doc;
        doc.LoadFromFile(U16(path));
        for (bool exclusive : {false, true}) {
            for (vr::TVrXMLDOMNode* n = doc.DocumentElement()->GetFirstChild(); n != nullptr; n = n->GetFirstChild()) {
                auto* e = static_cast<vr::TVrXMLDOMElement*>(n);
                ours += U8(e->GetOuterXMLCanonical(exclusive ? vr::xcmExclCanon : vr::xcmCanon)) + "\n";
            }
            ours += "----\n";
        }
    }
    // One run of the peer for every document: each element below the root, inclusive then exclusive.
    const std::string script =
        "import sys; from lxml import etree; "
        "p = etree.XMLParser(attribute_defaults=True, load_dtd=True, no_network=True); "
        "ds = [etree.parse(f, p) for f in sys.argv[1:]]; "
        "sys.stdout.buffer.write(b''.join(b''.join(etree.tostring(e, method='c14n', exclusive=x) + b'\\n' "
        "for e in list(d.getroot().iter())[1:]) + b'----\\n' for d in ds for x in (False, True)))";
    const std::string theirs = RunCommand("/usr/bin/python3 -c \"" + script + "\"" + paths, rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ours, theirs);
}

// A referenced element as an XML-Signature verifier digests it: xmlsec1's "PreDigest data" for a
// same-document reference with each canonicalization transform (inherited namespaces and xml:lang on the
// apex for the inclusive methods, the prefix list for the exclusive ones).
TEST(XmlC14nPeer, ReferencedElementMatchesXmlsec) {
    if (!HaveTool("xmlsec1") || !HaveTool("openssl")) {
        GTEST_SKIP() << "xmlsec1 or openssl not installed";
    }
    const std::string key = TempPath("xmlsec_key.pem");
    int rc = 0;
    RunCommand("openssl genrsa -out '" + key + "' 2048 2>/dev/null", rc);
    ASSERT_EQ(rc, 0);
    const std::string body =
        "<root xmlns=\"urn:d\" xmlns:z=\"urn:z\" xmlns:q=\"urn:q\" xml:lang=\"es\">\n"
        "  <part Id=\"x\" b=\"2\" a=\"1\" q:c=\"&amp;&lt;\"><z:in xmlns:z=\"urn:z\">t&#13;</z:in><!--c--><?p "
        "d?></part>\n";
    struct Case {
        const char* algorithm;
        const char* prefixes;  // nullptr: no InclusiveNamespaces
        vr::TVrXMLCanonicalizationMethod method;
    } cases[] = {
        {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315", nullptr, vr::xcmCanon},
        {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments", nullptr, vr::xcmCanonComment},
        {"http://www.w3.org/2006/12/xml-c14n11", nullptr, vr::xcmCanon_v1_1},
        {"http://www.w3.org/2006/12/xml-c14n11#WithComments", nullptr, vr::xcmCanonComment_v1_1},
        {"http://www.w3.org/2001/10/xml-exc-c14n#", nullptr, vr::xcmExclCanon},
        {"http://www.w3.org/2001/10/xml-exc-c14n#WithComments", "#default z", vr::xcmExclCanonComment},
    };
    for (const Case& c : cases) {
        std::string transform = std::string("<Transform Algorithm=\"") + c.algorithm + "\"";
        if (c.prefixes != nullptr) {
            transform += std::string(
                             "><ec:InclusiveNamespaces xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\" "
                             "PrefixList=\"") +
                         c.prefixes + "\"/></Transform>";
        } else {
            transform += "/>";
        }
        const std::string doc =
            body +
            "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
            "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
            "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
            "<Reference URI=\"#xpointer(id('x'))\"><Transforms>" +
            transform +
            "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/>"
            "</Reference></SignedInfo><SignatureValue/></Signature></root>\n";
        const std::string path = TempPath("xmlsec_tmpl.xml");
        WriteFile(path, doc);
        const std::string log = RunCommand("xmlsec1 --sign --privkey-pem '" + key +
                                               "' --id-attr:Id part --store-references "
                                               "--print-debug --output '" +
                                               path + ".out' '" + path + "' 2>&1",
                                           rc);
        ASSERT_EQ(rc, 0) << log;
        const std::string startMark = "== PreDigest data - start buffer:\n";
        const size_t start = log.find(startMark);
        const size_t end = log.find("\n== PreDigest data - end buffer", start);
        ASSERT_NE(start, std::string::npos) << log;
        const std::string theirs = log.substr(start + startMark.size(), end - start - startMark.size());

        vr::TVrXMLDOMDocument ours;
        ours.LoadFromFile(U16(path));
        auto* part = static_cast<vr::TVrXMLDOMElement*>(ours.DocumentElement()->GetFirstChild()->NextSibling());
        ASSERT_EQ(part->GetLocalName(), u"part");
        const vr::String text = c.prefixes != nullptr ? part->GetOuterXMLCanonical(c.method, U16(c.prefixes))
                                                      : part->GetOuterXMLCanonical(c.method);
        EXPECT_EQ(U8(text), theirs) << c.algorithm;
    }
}

// A document longer than the reader decodes at a time, with two-, three- and four-byte characters in
// every position around the seams and a comment that is read again after the seam: the canonical form
// and the plain save equal xmllint's reading of the same bytes.
TEST(XmlC14nPeer, DocumentLongerThanOneDecodeWindowMatchesXmllint) {
    if (!HaveTool("xmllint")) {
        GTEST_SKIP() << "xmllint not installed";
    }
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"\xC3\xB1\">";
    const char* pieces[] = {"a",
                            "\xC3\xB1",
                            "\xE2\x82\xAC",
                            "\xF0\x9F\x98\x80",
                            "&amp;",
                            "<b x=\"\xF0\x9F\x98\x80\"/>",
                            "<!--\xE2\x82\xAC\xF0\x9F\x98\x80-->",
                            "\n"};
    for (int i = 0; doc.size() < 1300000; ++i) {
        doc += "<l n=\"" + std::to_string(i) + "\">";
        for (int k = 0; k <= i % 13; ++k) {
            doc += pieces[(i + k) % 8];
        }
        doc += "</l>";
    }
    doc += "</r>\n";
    const std::string path = TempPath("long-window.xml");
    WriteFile(path, doc);
    EXPECT_EQ(Ours(path, vr::xcmCanonComment), Xmllint("--c14n", path));
    vr::TVrXMLDOMDocument loaded;
    loaded.LoadFromFile(U16(path));
    const std::string saved = Save(loaded);
    EXPECT_EQ(saved.substr(saved.find("<r ")), doc.substr(doc.find("<r ")));
}
