// Well-formedness errors, the document's declaration and top level, and the scanner primitives.
#include <gtest/gtest.h>

#include "xml_test_util.h"

using namespace vrtest;

namespace {
// One row per refused document. The message is compared as an ending only, because the text in
// front of it holds a byte position that differs from row to row. The flag defaults to true, so a
// row names it only to keep its document away from the comparison with xmllint.
struct BadDoc {
    const char* name;
    const char* doc;
    const char* message;      // the end of the error message
    bool peerRejects = true;  // false: accepted by XML 1.0, refused by this parser's narrower DTD grammar
};

// Each document must fail with the parse error code, not an encoding or file error, since the loop
// checks the code before the text. The documents are plain C strings, so a row can't hold U+0000:
// the text would end there.
const BadDoc kBadDocs[] = {
    {"unclosed element", "<a><b></b>", "TVrXMLDOMElement: premature end of stream"},
    {"end tag mismatch", "<a:b></a:c>", "TVrXMLDOMElement: closing tag name mismatch: [a:b] vs [a:c]"},
    {"end tag without name", "<a></ >", "TVrXMLDOMElement: closing tag name mismatch: [a] vs []"},
    {"end tag not closed", "<a></a b>", "TVrXMLDOMElement: \">\" expected"},
    {"attribute without value", "<a b></a>", "TVrXMLDOMAttr: missing '='"},
    {"unquoted attribute", "<a b=c></a>", "TVrXMLDOMAttr: quotes expected"},
    {"attribute cut off", "<a b='c", "TVrXMLDOMAttr: premature end of stream"},
    {"duplicate attribute", "<a b='1' b='2'/>", "TVrXMLDOMElement: duplicate attribute \"b\""},
    {"bad attribute name", "<a -b='1'/>", "TVrXMLDOMElement: name expected"},
    {"text after the root", "<a/> x", "TVrXMLDOMDocument: element expected"},
    {"text before the root", "x<a/>", "TVrXMLDOMDocument: element expected"},
    {"two doctypes", "<!DOCTYPE a><!DOCTYPE a><a/>", "TVrXMLDOMDocument: duplicate DTD"},
    {"declaration not at the start", " <?xml version='1.0'?><a/>", "you can't use \"<?xml\" here"},
    {"bad standalone", "<?xml version='1.0' standalone='maybe'?><a/>", "'yes' or 'no' expected"},
    {"version quotes differ", "<?xml version=\"1.0'?><a/>", "got unexpected string instead of '\"'"},
    {"empty character reference", "<a>&#x;</a>", "TVrXMLDOMEntityReference: entity is empty"},
    {"reference without semicolon", "<a>&amp </a>", "got unexpected string instead of ';'"},
    {"reference without name", "<a>& </a>", "TVrXMLDOMEntityReference: entity name expected"},
    {"unterminated declaration literal", "<!DOCTYPE a [<!ENTITY e \"abc>]><a/>", "\" missed"},
    {"markup entity in an attribute", "<!DOCTYPE a [<!ENTITY e \"<i/>\">]><a b=\"&e;\"/>",
     "TVrXMLDOMAttr: entity \"e\" holds \"<\""},
    {"markup entity refers to itself", "<!DOCTYPE a [<!ENTITY e \"<i>&e;</i>\">]><a>&e;</a>",
     "TVrXMLDOMEntityReference: entity \"e\" refers to itself"},
    {"element left open by an entity", "<!DOCTYPE a [<!ENTITY e \"<i>\">]><a>&e;</i></a>",
     "TVrXMLDOMElement: premature end of stream"},
    {"end tag inside an entity", "<!DOCTYPE a [<!ENTITY e \"</a>\">]><a>&e;", "TVrXMLDOMElement: unexpected end tag"},
    {"less-than in an attribute value", "<a b='x<y'/>", "TVrXMLDOMAttr: \"<\" in an attribute value"},
    {"CDATA end in text", "<a>x ]]> y</a>", "TVrXMLDOMText: \"]]>\" in text"},
    {"markup in an attribute default", "<!DOCTYPE a [<!ATTLIST a b CDATA \"<\">]><a/>",
     "TVrXMLDOMDocumentType: \"<\" in an attribute value"},
    {"conditional space in subset end", "<!DOCTYPE a [<!ELEMENT a ANY>] ><a/>",
     "TVrXMLDOMDocumentType: invalid DTD node", false},
    {"mixed content separators", "<!DOCTYPE a [<!ELEMENT a (b, c | d)>]><a/>", "got unexpected string instead of ','",
     false},
    {"missing separator", "<!DOCTYPE a [<!ELEMENT a (b c)>]><a/>", "TVrXMLDOMDocumentType: \"|\" or \",\" expected"},
    {"bad attribute type", "<!DOCTYPE a [<!ATTLIST a b NUMBER #IMPLIED>]><a/>",
     "TVrXMLDOMDocumentType: invalid tokenized type"},
    {"stray end tag in content", "<a>x</a></b>", "TVrXMLDOMDocument: parsing error"},
};
}  // namespace

TEST(XmlParse, BadDocumentsFailWithTheirMessage) {
    const bool lint = HaveTool("xmllint");
    for (const BadDoc& b : kBadDocs) {
        std::string msg;
        int32_t code = 0;
        try {
            Load(b.doc);
        } catch (const vr::EVozavaRavazudeError& e) {
            msg = U8(e.Message());
            code = e.ErrorCode();
        }
        // The code stays 0 when Load returns normally, so a document that is wrongly accepted
        // fails here under its row's name.
        EXPECT_EQ(code, vr::kXMLErrParse) << b.name << ": " << msg;
        EXPECT_EQ(msg.find("XML parse error at position "), 0u) << b.name << ": " << msg;
        const std::string tail = b.message;
        // The length test must come first: for a message shorter than the expected ending the
        // unsigned subtraction would wrap around, and compare would throw instead of reporting a
        // mismatch.
        EXPECT_TRUE(msg.size() >= tail.size() && msg.compare(msg.size() - tail.size(), tail.size(), tail) == 0)
            << b.name << ": " << msg;
        if (lint && b.peerRejects) {
            // The peer rejects every one of them as well.
            const std::string path = TempPath("bad.xml");
            WriteFile(path, b.doc);
            int rc = 0;
            // Only the exit code counts, so what the tool prints is thrown away. The file is
            // overwritten for every row.
            RunCommand("xmllint --noout '" + path + "' 2>/dev/null", rc);
            EXPECT_NE(rc, 0) << b.name;
        }
    }
}

TEST(XmlParse, ErrorPositionIsTheNextByteInDecimalAndHex) {
    try {
        // The missing '=' is noticed on the '>' at offset 21, which the parser has already read as
        // its lookahead. The position reported is that of the byte after it, 22, or 0x16.
        Load("<root attr='1'  other></root>");
        FAIL() << "no error";
    } catch (const vr::EXMLDOMSyntax& e) {
        EXPECT_EQ(U8(e.Message()), "XML parse error at position 22 (0x16): TVrXMLDOMAttr: missing '='");
        // The same position is carried as a number, so a caller needn't take it out of the text.
        EXPECT_EQ(e.SupplErrorCode(), 22);
    }
}

TEST(XmlParse, EmptyInputFailsWithEndOfData) {
    try {
        // With no bytes at all the failure comes as an encoding error with its own code, not as
        // the syntax error that malformed markup gives. Another exception type would escape the
        // handler and fail the test.
        Load("");
        FAIL();
    } catch (const vr::EVrXMLEncodingError& e) {
        EXPECT_EQ(e.ErrorCode(), vr::kXMLErrEndOfData);
    }
}

TEST(XmlParse, DeclarationAndTopLevelAreKept) {
    struct Case {
        const char* in;
        const char* out;  // after the byte-order mark
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<a/>\n",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<a/>\n"},
        {"<?xml version='1.1'?><a/>\n\n", "<?xml version=\"1.1\" encoding=\"utf-8\"?><a/>\n\n"},
        {"<a/>", "<a/>"},
        {"<?xml-stylesheet href='a'?><a/>", "<?xml-stylesheet href='a'?><a/>"},
        {"<a/><!--after--> <b/>", "<a/><!--after--> <b/>"},
        {"<a>\r\n</a>\r\n", "<a>\n</a>\n"},
        {"<!DOCTYPE a PUBLIC 'p' 's' [<!ENTITY e 'x'><!--c-->]><a>&e;</a>",
         "<!DOCTYPE a PUBLIC \"p\" \"s\" [<!ENTITY e 'x'><!--c-->]><a>&e;</a>"},
        {"<a b='x&amp;y' c=\"it's\" d='say \"x\"'>&#x41;&#65;</a>",
         "<a b='x&amp;y' c=\"it's\" d='say &quot;x&quot;'>&#x41;&#65;</a>"},
    };
    // Saving rewrites the declaration with double quotes and the encoding actually written, and CR
    // LF comes out as LF. Attribute values keep their own quote character, as do character
    // references their spelling. A double quote inside a value is escaped even between single
    // quotes: 'say "x"' becomes 'say &quot;x&quot;'.
    for (const Case& c : cases) {
        auto doc = Load(c.in);
        EXPECT_EQ(Save(*doc), std::string("\xEF\xBB\xBF") + c.out) << c.in;
    }
    // A document read without a declaration gains one when saved as ISO-8859-1, where no
    // byte-order mark is written. The UTF-8 save of the same document above adds none.
    auto doc = Load("<a/>");
    vr::TMemoryStream ms;
    doc->SaveToStream(&ms, vr::xcmNone, vr::String(u"iso-8859-1"));
    EXPECT_EQ(std::string(ms.Bytes().begin(), ms.Bytes().end()), "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a/>");
    EXPECT_EQ(Save(*doc, vr::xcmCanon), "\xEF\xBB\xBF<a></a>");
    // The two canonical modes differ on the declaration: xcmCanon keeps it and puts a line end
    // after it, while xcmCanon_v1_1 drops it. The latter also refuses to write ISO-8859-1.
    auto withDecl = Load("<?xml version=\"1.0\"?><a/>");
    EXPECT_EQ(Save(*withDecl, vr::xcmCanon), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a></a>");
    EXPECT_EQ(Save(*withDecl, vr::xcmCanon_v1_1), "\xEF\xBB\xBF<a></a>");
    vr::TMemoryStream latin;
    EXPECT_THROW(withDecl->SaveToStream(&latin, vr::xcmCanon_v1_1, vr::String(u"iso-8859-1")), vr::EVrXMLEncodingError);
}

TEST(XmlParse, EncodingsAreDetectedAndSwitched) {
    // UTF-16 without a byte-order mark, big- and little-endian, and with one.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xC3\xA9</a>";
    for (const char* enc : {"UTF-16BE", "UTF-16LE", "UTF-16"}) {
        const std::string in = TempPath("u16.xml");
        WriteFile(in, text);
        int rc = 0;
        RunCommand(std::string("iconv -f UTF-8 -t ") + enc + " '" + in + "' > '" + in + ".16'", rc);
        if (rc != 0) {
            GTEST_SKIP() << "iconv not available";
        }
        vr::TVrXMLDOMDocument doc;
        doc.LoadFromFile(U16(in + ".16"));
        EXPECT_EQ(U8(doc.DocumentElement()->GetTextContent()), "\xC3\xA9") << enc;
    }
    // The original encoding keeps the spelling of the input, upper case included, while the saved
    // declaration names the output encoding. The single byte E9 becomes the two bytes C3 A9.
    auto latin = Load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>");
    EXPECT_EQ(U8(latin->OriginalEncoding()), "ISO-8859-1");
    EXPECT_EQ(Save(*latin), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA9</a>");
}

TEST(XmlParse, ScannerPrimitives) {
    vr::TVrXMLDOMDocument doc;
    vr::TVrXMLParser& p = doc.EnsureParser();
    vr::TVrXMLStringCodec codec;
    // The parser only borrows this codec. It is declared after the document and so destroyed
    // before it, which is why the pointer is cleared at the end of the test.
    p.fDocEnc = &codec;
    // Puts the parser at the start of a new text. Pushed text left from an earlier case has to go
    // and the position has to return to 0 before NextChar, which loads the first character into
    // Last().
    auto start = [&](const char16_t* text) {
        codec.SetData(text);
        p.ClearPushedList();
        p.SetSPos(0);
        p.NextChar();
    };
    // A partial match consumes nothing: three characters agree, the fourth doesn't, and Last() is
    // '<' again. A full match moves on to the character after the token.
    start(u"<!-x");
    EXPECT_FALSE(p.CheckFor(u"<!--", false));
    EXPECT_EQ(p.Last(), u'<');
    start(u"<!--a");
    EXPECT_TRUE(p.CheckFor(u"<!--", false));
    EXPECT_EQ(p.Last(), u'a');
    start(u"</a>");
    // The result is not a place in the list: the end tag stands first and gives 7. No match gives
    // -1 and leaves the input where it was.
    EXPECT_EQ(p.CheckForMulti({vr::tkEndTag, vr::tkPI, vr::tkCDATA, vr::tkComment, vr::tkAmp}, false), 7);
    EXPECT_EQ(p.Last(), u'a');
    start(u"<a>");
    EXPECT_EQ(p.CheckForMulti({vr::tkEndTag, vr::tkPI, vr::tkCDATA, vr::tkComment, vr::tkAmp}, false), -1);
    EXPECT_EQ(p.Last(), u'<');
    // The third ']' breaks a match begun at the first one, so the search must resume one character
    // later and not behind the failed attempt. The text before the terminator is then "x]", and
    // the terminator itself is consumed.
    start(u"x]]]>y");
    EXPECT_EQ(p.UntilString(u"]]>", false), u"x]");
    EXPECT_EQ(p.Last(), u'y');
    // When the terminator never comes, the rest of the text is returned, but the position goes
    // back to where the search began.
    start(u"x]]");
    EXPECT_EQ(p.UntilString(u"]]>", false), u"x]]");
    EXPECT_EQ(p.Last(), u'x');
    vr::String name;
    // A token may begin with a digit and may hold several colons, but a leading '-' is refused.
    start(u"1abc ");
    EXPECT_TRUE(p.GetNMtok(name));
    EXPECT_EQ(name, u"1abc");
    start(u"a:b:c>");
    EXPECT_TRUE(p.GetNMtok(name));
    EXPECT_EQ(name, u"a:b:c");
    start(u"-a");
    EXPECT_FALSE(p.GetNMtok(name));
    start(u"xyz");
    // Pushed text is read before the current character, which is kept and follows it: "ab", then
    // "xyz". A second push under the name "e" is refused while the first is still unread, so "cd"
    // never appears. This is what stops an entity from expanding inside itself.
    EXPECT_TRUE(p.PushData(u"ab", u"e"));
    EXPECT_EQ(p.Last(), u'a');
    EXPECT_FALSE(p.PushData(u"cd", u"e"));
    vr::String read;
    while (!p.sEOF()) {
        read.push_back(p.Last());
        p.NextChar();
    }
    EXPECT_EQ(read, u"abxyz");
    p.fDocEnc = nullptr;
}

TEST(XmlParse, NormalizesLineEndsOnlyWhenAsked) {
    vr::TVrXMLDOMDocument doc;
    vr::TMemoryStream ms(vr::ByteArray{'<', 'a', '>', 'a', '\r', '\n', 'b', '\r', 'c', '<', '/', 'a', '>'});
    // The last argument turns normalization on. With it CR LF becomes one LF, not two, and a lone
    // CR becomes LF as well.
    doc.LoadFromStream(&ms, vr::String(), false);
    EXPECT_EQ(doc.DocumentElement()->GetTextContent(), u"a\r\nb\rc");
    // The first load has read the stream to its end, so it must be rewound before the second.
    ms.SetPosition(0);
    doc.LoadFromStream(&ms, vr::String(), true);
    EXPECT_EQ(doc.DocumentElement()->GetTextContent(), u"a\nb\nc");
}

TEST(XmlParse, DocumentTypeDeclarations) {
    auto doc = Load(
        "<!DOCTYPE a [<!ENTITY e \"x\"><!ENTITY f \"&e;y\"><!ENTITY e \"z\">"
        "<!ENTITY % p \"CDATA\"><!ATTLIST a b %p; \"d\" c CDATA #FIXED 'v' g CDATA #IMPLIED>"
        "<!ENTITY logo SYSTEM \"logo.gif\" NDATA gif><!NOTATION gif SYSTEM \"view\">"
        "<!ELEMENT a (#PCDATA | b)*><!ELEMENT b (#PCDATA)><!ELEMENT c ((a|b)+, (d?, e*))*>"
        "<!ATTLIST b t (x|y) 'x' n NOTATION (gif) #IMPLIED><?pi x?>]><a/>");
    vr::TVrXMLDOMDocumentType* dt = doc->DocumentType();
    ASSERT_NE(dt, nullptr);
    // The reference inside the literal of f is expanded with the first value of e, giving "x" and
    // then "y". The later declaration of e as "z" changes nothing.
    EXPECT_EQ(dt->LookupEntityByRef(u"f"), u"xy");
    EXPECT_EQ(dt->LookupEntityByRef(u"e"), u"x");  // the first declaration binds
    // Only attributes with a value are listed, in declaration order: b and c of element a, then t
    // of element b. The #IMPLIED ones, g and n, are left out. In each entry s1 is the element, s2
    // the attribute and s3 the value. The type of b comes from the parameter entity p.
    ASSERT_EQ(dt->DefAttrs().size(), 3u);
    EXPECT_EQ(dt->DefAttrs()[2].s1, u"b");
    EXPECT_EQ(dt->DefAttrs()[2].s3, u"x");
    EXPECT_EQ(dt->DefAttrs()[0].s2, u"b");
    EXPECT_EQ(dt->DefAttrs()[0].s3, u"d");
    EXPECT_EQ(dt->DefAttrs()[1].s3, u"v");
    EXPECT_EQ(dt->GetEntities()->GetLength(), 1);
    EXPECT_EQ(dt->GetNotations()->GetLength(), 1);
    // The empty root receives the defaults declared for a, the #FIXED one included. The default of
    // t belongs to element b and must not show up here.
    EXPECT_EQ(
        U8(doc->DocumentElement()->GetOuterXMLCanonical(vr::xcmCanon, static_cast<vr::TVrXMLDOMNode*>(doc.get()))),
        "<a b=\"d\" c=\"v\"></a>");
}

TEST(XmlParse, FailedFileLoadLeavesTheDocumentReusable) {
    const std::string bad = TempPath("bad_load.xml");
    const std::string good = TempPath("good_load.xml");
    WriteFile(bad, "<a><b></a>");
    WriteFile(good, "<ok/>");
    vr::TVrXMLDOMDocument doc;
    // The failure comes after part of the tree has been read. The next load into the same object
    // must show nothing of it.
    EXPECT_THROW(doc.LoadFromFile(U16(bad)), vr::EXMLDOMSyntax);
    doc.LoadFromFile(U16(good));
    EXPECT_EQ(Save(doc), "\xEF\xBB\xBF<ok/>");
    EXPECT_THROW(doc.LoadFromFile(U16(TempPath("missing.xml"))), vr::EFOpenError);
}

// Any cut or corrupted input ends in a load or in one of the library's errors, never in a crash (this
// test is meant for the sanitizer build).
TEST(XmlParse, TruncatedAndCorruptedInputsFailCleanly) {
    for (const char* name : {"namespaces.xml", "escapes_crlf_astral.xml", "w3c_3_3_tags.xml", "w3c_3_5_entities.xml"}) {
        const std::string text = ReadFile(std::string(VX_TEST_DATA_DIR) + "/xml/c14n/" + name);
        ASSERT_FALSE(text.empty()) << name;
        int loaded = 0;
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            // Variant 0 is the first cut bytes of the file. Variant 1 is the whole file with the
            // byte at cut changed, for example '<' (3C) to 'f' (66). At cut equal to the size
            // there is no byte to change, so both variants are the intact file.
            for (int variant = 0; variant < 2; ++variant) {
                std::string input = text.substr(0, cut);
                if (variant == 1 && cut < text.size()) {
                    input = text;
                    input[cut] = static_cast<char>(input[cut] ^ 0x5A);
                }
                try {
                    auto doc = Load(input);
                    (void)Save(*doc);
                    // Whatever loads is also written out both ways, since a damaged tree might
                    // fail only there. An input counts as loaded once both writes have succeeded.
                    if (doc->DocumentElement() != nullptr) {
                        (void)doc->DocumentElement()->GetOuterXMLCanonical(vr::xcmExclCanonComment);
                    }
                    ++loaded;
                } catch (const vr::Exception&) {
                    // expected for most inputs
                }
            }
        }
        // Without this the test would also pass if every input were refused, the intact file
        // included.
        EXPECT_GT(loaded, 0) << name;
    }
}
