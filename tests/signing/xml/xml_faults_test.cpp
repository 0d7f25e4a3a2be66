// The three faults mended in the text layer: characters above U+FFFF on output, strict UTF-8 input, and
// bounded entity expansion without anything fetched.
#include <gtest/gtest.h>

#include "signing/xml/charsets/charset.h"
#include "signing/xml/xml_codec.h"
#include "xml_test_util.h"

using namespace vrtest;

namespace {
std::string EncodeThrough(const vr::String& charset, const vr::String& text) {
    vr::TMemoryStream ms;
    std::unique_ptr<vr::TVrXMLCodec> codec = vr::TVrXMLCodec::GetCodec(charset);
    codec->SetStream(&ms);
    codec->SetOwnStream(false);
    for (char16_t c : text) {
        codec->WriteChar(c);
    }
    codec->Flush();
    return std::string(ms.Bytes().begin(), ms.Bytes().end());
}

int32_t LoadError(const std::string& bytes, std::string* message = nullptr) {
    try {
        Load(bytes);
    } catch (const vr::EVozavaRavazudeError& e) {
        if (message != nullptr) {
            *message = U8(e.Message());
        }
        return e.ErrorCode();
    }
    return 0;
}
}  // namespace

// U+1F600 reaches the codec as two units and must be written as one character in every encoding.
TEST(XmlFaults, AstralCharacterIsWrittenAsOneCodePoint) {
    const vr::String grin = u"a\U0001F600b";
    struct Case {
        const char16_t* charset;
        std::string bytes;
    } cases[] = {
        {u"utf-8", std::string("a\xF0\x9F\x98\x80"
                               "b")},
        {u"utf-16", std::string("a\0\x3D\xD8\x00\xDE"
                                "b\0",
                                8)},
        {u"utf-16be", std::string("\0a\xD8\x3D\xDE\x00\0b", 8)},
        {u"iso-8859-1", std::string("a?b")},  // one default character, not two
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeThrough(c.charset, grin), c.bytes) << U8(c.charset);
    }
    // An unpaired surrogate is no character of any encoding: the default character.
    EXPECT_EQ(EncodeThrough(u"utf-8", vr::String(u"x") + char16_t(0xD800) + u"y"), "x?y");
}

// A signed document must re-read to exactly the characters that were digested, in every encoding.
TEST(XmlFaults, AstralCharactersReReadUnchangedInEveryUnicodeEncoding) {
    auto doc = Load("<r a=\"\xF0\x9F\x98\x80\">\xF0\x9D\x84\x9E&#x1F600;</r>");
    const vr::String c14n =
        doc->DocumentElement()->GetOuterXMLCanonical(vr::xcmCanon, static_cast<vr::TVrXMLDOMNode*>(doc.get()));
    EXPECT_EQ(U8(c14n), "<r a=\"\xF0\x9F\x98\x80\">\xF0\x9D\x84\x9E\xF0\x9F\x98\x80</r>");
    for (const char16_t* cs : {u"utf-8", u"utf-16", u"utf-16be"}) {
        vr::TMemoryStream ms;
        doc->SaveToStream(&ms, vr::xcmNone, vr::String(cs));
        vr::TVrXMLDOMDocument again;
        ms.SetPosition(0);
        again.LoadFromStream(&ms);
        EXPECT_EQ(again.DocumentElement()->GetOuterXMLCanonical(vr::xcmCanon, static_cast<vr::TVrXMLDOMNode*>(&again)),
                  c14n)
            << U8(cs);
    }
}

// Malformed UTF-8 is an error at its byte position, never some other character.
TEST(XmlFaults, Utf8DecodingIsStrict) {
    struct Case {
        const char* name;
        std::string doc;
        int32_t position;
    } cases[] = {
        {"overlong <", std::string("<r>\xC0\xBC</r>"), 3},
        {"overlong 3-byte", std::string("<r>a\xE0\x80\xAF</r>"), 4},
        {"stray continuation", std::string("<r>\xA9</r>"), 3},
        {"bad continuation", std::string("<r>\xC3\x28</r>"), 3},
        {"latin-1 without declaration", std::string("<r>Jos\xE9 P\xE9rez</r>"), 6},
        {"encoded surrogate", std::string("<r>\xED\xA0\x80</r>"), 3},
        {"beyond U+10FFFF", std::string("<r>\xF4\x90\x80\x80</r>"), 3},
        {"five-byte form", std::string("<r>\xF8\x88\x80\x80\x80</r>"), 3},
        {"cut at the end", std::string("<r/>\xE2\x82"), 4},
    };
    for (const Case& c : cases) {
        std::string msg;
        EXPECT_EQ(LoadError(c.doc, &msg), vr::kXMLErrInvalidChar) << c.name << ": " << msg;
        EXPECT_EQ(msg, "Invalid character at position: " + std::to_string(c.position)) << c.name;
    }
    // UTF-8 is read a window of bytes at a time: characters of every length that straddle the end of
    // the first window read whole, and a bad sequence there is reported where it stands.
    for (size_t at = vr::kXMLByteWindow - 16; at <= vr::kXMLByteWindow + 4; ++at) {
        const std::string filler = "<r>" + std::string(at - 3, 'a');
        auto good = Load(filler + "\xF0\x9F\x98\x80\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80</r>");
        const std::string text = U8(good->DocumentElement()->GetTextContent());
        EXPECT_EQ(text.substr(text.size() - 13), "\xF0\x9F\x98\x80\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80") << at;
        EXPECT_EQ(text.size(), at - 3 + 13) << at;
        std::string msg;
        EXPECT_EQ(LoadError(filler + "\xE2\x82\xAC\xC3\x28</r>", &msg), vr::kXMLErrInvalidChar) << at;
        EXPECT_EQ(msg, "Invalid character at position: " + std::to_string(at + 3)) << at;
    }
    // The same bytes declared as ISO-8859-1 read as the Latin-1 letters.
    auto doc = Load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>Jos\xE9</r>");
    EXPECT_EQ(U8(doc->DocumentElement()->GetTextContent()), "Jos\xC3\xA9");
}

// Names, text runs, line ends and the openings of markup read the same wherever the end of the
// decoded window falls in them.
TEST(XmlFaults, MarkupAcrossTheWindowEnd) {
    const std::string tail = "<long.name attr='v\r\nw'>t\r\nu\rv</long.name><!--c--><![CDATA[<]]>&amp;<?p d?></r>";
    const std::string canon = "<long.name attr=\"v w\">t\nu\nv</long.name>&lt;&amp;<?p d?></r>";
    for (size_t at = vr::kXMLDecodeWindow - 48; at <= vr::kXMLDecodeWindow + 4; ++at) {
        const std::string filler = "<r>" + std::string(at - 3, 'a');
        auto doc = Load(filler + tail);
        EXPECT_EQ(U8(doc->DocumentElement()->GetOuterXMLCanonical(vr::xcmCanon)), filler + canon) << at;
    }
}

// Entity expansion is bounded: "billion laughs" is refused with a clear error instead of eating memory.
TEST(XmlFaults, BillionLaughsIsRefused) {
    std::string dtd = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    std::string prev = "lol";
    for (int i = 1; i <= 9; ++i) {
        const std::string name = "lol" + std::to_string(i);
        dtd += "<!ENTITY " + name + " \"";
        for (int k = 0; k < 10; ++k) {
            dtd += "&" + prev + ";";
        }
        dtd += "\">";
        prev = name;
    }
    dtd += "]><lolz>&lol9;</lolz>";
    std::string msg;
    EXPECT_EQ(LoadError(dtd, &msg), vr::kXMLErrParse);
    EXPECT_NE(msg.find("entity expansion limit exceeded"), std::string::npos) << msg;

    // Declared last first, no literal is expanded where it is declared: the expansion comes where the
    // entity is used, as text written in canonical form or as elements read into the tree.
    for (const char* leaf : {"lol", "<x/>"}) {
        std::string late = "<!DOCTYPE lolz [";
        for (int i = 9; i >= 1; --i) {
            late += "<!ENTITY l" + std::to_string(i) + " \"";
            for (int k = 0; k < 10; ++k) {
                late += "&l" + std::to_string(i - 1) + ";";
            }
            late += "\">";
        }
        late += std::string("<!ENTITY l0 \"") + leaf + "\">]><lolz>&l9;</lolz>";
        msg.clear();
        try {
            auto doc = Load(late);
            doc->DocumentElement()->GetOuterXMLCanonical(vr::xcmCanon);
        } catch (const vr::EVozavaRavazudeError& e) {
            msg = U8(e.Message());
        }
        EXPECT_NE(msg.find("entity expansion limit exceeded"), std::string::npos) << leaf << ": " << msg;
    }

    // Parameter entities that double at every level are stopped the same way.
    std::string pe = "<!DOCTYPE d [<!ENTITY % p0 \" \">";
    for (int i = 1; i <= 40; ++i) {
        pe += "<!ENTITY % p" + std::to_string(i) + " \"%p" + std::to_string(i - 1) + ";%p" + std::to_string(i - 1) +
              ";\">";
    }
    pe += "<!ATTLIST d a CDATA %p40;>]><d/>";
    msg.clear();
    EXPECT_EQ(LoadError(pe, &msg), vr::kXMLErrParse);
    EXPECT_NE(msg.find("limit exceeded"), std::string::npos) << msg;

    // A recursive parameter entity is refused by name.
    msg.clear();
    EXPECT_EQ(LoadError("<!DOCTYPE d [<!ENTITY % p \"%p;\"><!ATTLIST d a CDATA %p;>]><d/>", &msg), vr::kXMLErrParse);
    EXPECT_NE(msg.find("parameter-entity name recursive use detected"), std::string::npos) << msg;
}

// Nothing external is read: an external subset and a SYSTEM identifier pointing at a real file change
// nothing, and an external parsed entity is refused.
TEST(XmlFaults, NothingExternalIsFetched) {
    const std::string dtdPath = TempPath("external.dtd");
    WriteFile(dtdPath, "<!ATTLIST r injected CDATA \"yes\"><!ENTITY e \"secret\">");
    auto doc = Load("<!DOCTYPE r SYSTEM \"" + dtdPath + "\"><r/>");
    EXPECT_EQ(
        U8(doc->DocumentElement()->GetOuterXMLCanonical(vr::xcmCanon, static_cast<vr::TVrXMLDOMNode*>(doc.get()))),
        "<r></r>");
    std::string msg;
    EXPECT_EQ(LoadError("<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" + dtdPath + "\">]><r>&ext;</r>", &msg),
              vr::kXMLErrParse);
    EXPECT_NE(msg.find("the external entity \"ext\" (\"file://" + dtdPath + "\") is not read"), std::string::npos)
        << msg;
    EXPECT_EQ(LoadError("<!DOCTYPE r [<!ENTITY ext PUBLIC \"-//x\" \"e.xml\">]><r/>", &msg), vr::kXMLErrParse);
    EXPECT_NE(msg.find("the external entity \"ext\" (\"e.xml\") is not read"), std::string::npos) << msg;
}

// Reading for a signature refuses what a verifier of the file could read otherwise; read plainly, the same
// documents load as before. xmllint refuses the rows it can judge; an external DTD or parameter entity
// it leaves unread as well, so those rows are ours.
TEST(XmlFaults, StrictReadingRefusesWhatAVerifierCouldReadOtherwise) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
        bool peerRefuses;
    };
    const Case cases[] = {
        {"unknown encoding", "<?xml version='1.0' encoding='x-unknown-8'?><a>Jos\xC3\xA9</a>",
         "unknown encoding \"x-unknown-8\"", true},
        {"undeclared element prefix", "<a><p:b/></a>",
         "the namespace prefix \"p\" of the element \"p:b\" is not declared", true},
        {"undeclared attribute prefix", "<a><b p:x='1'/></a>",
         "the namespace prefix \"p\" of the attribute \"p:x\" is not declared", true},
        {"prefix undeclared again", "<a xmlns:p='urn:p'><b xmlns:p=''><p:c/></b></a>", "\"p:c\" is not declared", true},
        {"undeclared entity", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;&f;</a>", "the entity \"f\" is not declared", true},
        {"undeclared entity in a value", "<a b='&f;'/>", "the entity \"f\" is not declared", true},
        {"external DTD", "<!DOCTYPE a SYSTEM 'a.dtd'><a>&e;</a>", "refers to the external DTD \"a.dtd\"", true},
        {"external DTD unused", "<!DOCTYPE a PUBLIC '-//x//DTD a//EN' 'a.dtd'><a/>", "the external DTD \"a.dtd\"",
         false},
        {"external parameter entity", "<!DOCTYPE a [<!ENTITY % pe SYSTEM 'x.ent'> %pe;]><a/>",
         "the external parameter entity \"pe\" (\"x.ent\") is not read", false},
        {"undeclared parameter entity", "<!DOCTYPE a [%pe;]><a/>", "the parameter entity \"pe\" is not declared", true},
        {"control character", "<a>x\x01y</a>", "the character U+0001 in \"a\"", true},
        {"reference to U+0000", "<a><b>x&#0;y</b></a>", "the character U+0000 in \"b\"", true},
        {"reference to U+FFFE", "<a>&#xFFFE;</a>", "U+FFFE", true},
        {"reference to a surrogate", "<a>&#xD800;</a>", "U+D800", true},
        {"U+0000 in a value", std::string("<a b='x\0y'/>", 12), "U+0000 in the attribute \"b\"", true},
        {"vertical tab in a value", "<a b='\x0B'/>", "U+000B in the attribute \"b\" of \"a\"", true},
        {"reference in a value", "<a b='&#27;'/>", "U+001B in the attribute", true},
        {"control character in entity text", "<!DOCTYPE a [<!ENTITY e '&#38;#1;'>]><a>&e;</a>", "U+0001", true},
        {"control character in a comment", "<a><!-- \x02 --></a>", "U+0002", true},
    };
    const bool lint = HaveTool("xmllint");
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NO_THROW(Load(c.bytes));
        vr::TVrXMLDOMDocument doc;
        doc.SetStrictReading(true);
        vr::TMemoryStream ms(vr::ByteArray(c.bytes.begin(), c.bytes.end()));
        std::string msg;
        try {
            doc.LoadFromStream(&ms);
        } catch (const vr::EVozavaRavazudeError& e) {
            msg = U8(e.Message());
        }
        EXPECT_NE(msg.find(c.message), std::string::npos) << "got: " << msg;
        if (lint) {
            const std::string path = TempPath("strict_" + std::to_string(i++) + ".xml");
            WriteFile(path, c.bytes);
            // Namespace errors leave its exit code at 0: what it prints tells.
            int rc = 0;
            const std::string said =
                RunCommand("cd " + std::string(VX_BINARY_DIR) + " && xmllint --noout --nonet '" + path + "' 2>&1", rc);
            EXPECT_EQ(rc != 0 || said.find("error") != std::string::npos, c.peerRefuses) << said;
        }
    }
    // What every reader allows passes: declared prefixes (also from the DTD), the xml prefix, declared
    // entities, a known encoding name, tabs and line ends, characters above U+FFFF.
    for (const std::string ok : {std::string("<?xml version='1.0' encoding='windows-1252'?><a x='\x80'/>"),
                                 std::string("<!DOCTYPE a [<!ATTLIST a xmlns:p CDATA 'urn:p'><!ENTITY e 'x&#9;'>]>"
                                             "<a><p:b xml:lang='es' p:c='&e;'>&e;\t\r\n\xF0\x9F\x98\x80</p:b></a>")}) {
        vr::TVrXMLDOMDocument doc;
        doc.SetStrictReading(true);
        vr::TMemoryStream ms(vr::ByteArray(ok.begin(), ok.end()));
        EXPECT_NO_THROW(doc.LoadFromStream(&ms)) << ok;
    }
}

// A folder given as the input and a raw U+0000 are named as what they are.
TEST(XmlFaults, FolderAndNulCharacterHaveClearTexts) {
    const std::string dir = TempPath("a-folder.xml");
    int rc = 0;
    RunCommand("mkdir -p '" + dir + "'", rc);
    vr::TVrXMLDOMDocument doc;
    std::string msg;
    try {
        doc.LoadFromFile(U16(dir));
    } catch (const vr::Exception& e) {
        msg = U8(e.Message());
    }
    EXPECT_EQ(msg, "Cannot open file \"" + dir + "\". It is a folder, not a file");
    EXPECT_EQ(LoadError(std::string("<a>x\0y</a>", 11), &msg), vr::kXMLErrParse);
    EXPECT_NE(msg.find("the character U+0000, which XML 1.0 does not allow"), std::string::npos) << msg;
}

// Repetition of a modest internal entity in content is bounded on output too.
TEST(XmlFaults, CanonicalEntityOutputIsBounded) {
    std::string big(60000, 'x');
    std::string body;
    for (int i = 0; i < 400; ++i) {
        body += "&e;";
    }
    auto doc = Load("<!DOCTYPE r [<!ENTITY e \"" + big + "\">]><r>" + body + "</r>");
    EXPECT_THROW(doc->DocumentElement()->GetOuterXMLCanonical(vr::xcmCanon), vr::EVrXMLError);
}

// The charset's UTF-8 decoder accepts exactly what the foundation's strict conversion accepts.
TEST(XmlFaults, Utf8DecoderAgreesWithTheFoundationStrictMode) {
    std::vector<vr::ByteArray> seqs;
    for (int b0 = 0x80; b0 <= 0xFF; b0 += 3) {
        for (int b1 : {0x00, 0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0}) {
            for (int b2 : {0x80, 0xBF, 0x41}) {
                seqs.push_back({static_cast<uint8_t>(b0), static_cast<uint8_t>(b1), static_cast<uint8_t>(b2), 0x80});
                seqs.push_back({static_cast<uint8_t>(b0), static_cast<uint8_t>(b1)});
            }
        }
    }
    vr::IPlCharset utf8 = vr::CreateCharset(u"utf-8");
    for (const vr::ByteArray& s : seqs) {
        // ours: the whole sequence decodes, character after character
        bool oursOk = true;
        int32_t pos = 0;
        while (pos < static_cast<int32_t>(s.size())) {
            vr::UCS c = 0;
            const int32_t n = utf8->ConvertBufferToUCS(s.data() + pos, static_cast<int32_t>(s.size()) - pos, true, c);
            if (n <= 0) {
                oursOk = false;
                break;
            }
            pos += n;
        }
        vr::String text;
        const bool foundationOk = vr::ConvertUTF8toUTF16(s, text, false, false) == vr::conversionOK;
        EXPECT_EQ(oursOk, foundationOk) << std::hex << int(s[0]) << " " << int(s[1]);
    }
}
