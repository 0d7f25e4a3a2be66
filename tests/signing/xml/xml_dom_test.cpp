// Tree operations, attributes, namespaces and element-level canonical forms.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "signing/xml/xml_nsmap.h"
#include "xml_test_util.h"

using namespace vrtest;
using vr::String;

namespace {

// Exercises the XML DOM on small documents, checking tree edits, attributes, namespaces, entities,
// delayed loading and node storage. A typical test parses or builds a document, changes it through
// node pointers, then compares plain output (GetOuterXML, GetInnerXML, Save) or canonical output
// (GetOuterXMLCanonical) with literal text. Expected failures go through CodeOf, which runs a
// callable and returns the ErrorCode of a caught EVozavaRavazudeError, or 0 when nothing is
// thrown; other exception types pass through to the test. Nodes put into a tree are left to it,
// while tests that keep a detached node usually hold it in a unique_ptr.
int32_t CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const vr::EVozavaRavazudeError& e) {
        return e.ErrorCode();
    }
    return 0;
}
}  // namespace

TEST(XmlDom, TreeOperationsCheckBeforeChanging) {
    vr::TVrXMLDOMDocument doc;
    auto* root = doc.CreateElement(u"root");
    doc.AppendChild(root);
    auto* child = doc.CreateElement(u"child");
    root->AppendChild(child);
    // The root is an ancestor of child, so this append would close a cycle; the next call is the
    // shortest such cycle, a node under itself.
    EXPECT_EQ(CodeOf([&] { child->AppendChild(root); }), vr::kXMLErrHierarchy);
    EXPECT_EQ(CodeOf([&] { child->AppendChild(child); }), vr::kXMLErrHierarchy);
    // A node that already has a parent is refused, not moved as in the W3C DOM, even when the
    // parent stays the same.
    EXPECT_EQ(CodeOf([&] { root->AppendChild(child); }), vr::kXMLErrReuse);
    vr::TVrXMLDOMDocument other;
    // The append below is refused, so ownership stays here and the unique_ptr has to free the
    // node.
    std::unique_ptr<vr::TVrXMLDOMElement> foreign(other.CreateElement(u"x"));
    EXPECT_EQ(CodeOf([&] { root->AppendChild(foreign.get()); }), vr::kXMLErrWrongDocument);
    auto* elsewhere = doc.CreateElement(u"e");
    child->AppendChild(elsewhere);
    std::unique_ptr<vr::TVrXMLDOMText> t(doc.CreateTextNode(u"t"));
    // The reference node must be a direct child of the node called. Here elsewhere sits one level
    // deeper, under child, so root refuses it.
    EXPECT_EQ(CodeOf([&] { root->InsertBefore(t.get(), elsewhere); }), vr::kXMLErrHierarchy);
    std::unique_ptr<vr::TVrXMLDOMText> x(doc.CreateTextNode(u"x"));
    EXPECT_EQ(CodeOf([&] { t->AppendChild(x.get()); }), vr::kXMLErrNoChildren);
    // The refused calls must leave no trace: root still has child as both its first and its last
    // node.
    EXPECT_EQ(root->GetFirstChild(), child);
    EXPECT_EQ(root->GetLastChild(), child);
}

TEST(XmlDom, RelativeIndicesAndLiveLists) {
    auto doc = Load("<r><a/><b/><Reference/></r>");
    vr::TVrXMLDOMElement* r = doc->DocumentElement();
    auto* first = doc->CreateElement(u"Reference");
    // Inserting at the front shifts the existing children: a goes from index 0 to 1, b to 2 and
    // the parsed Reference to 3. The loop checks that indices follow sibling order after this.
    r->InsertBefore(first, r->GetFirstChild());
    int32_t i = 0;
    for (vr::TVrXMLDOMNode* c = r->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        EXPECT_EQ(c->RelativeIndex(), i++);
    }
    // The caller frees this list, unlike the one from GetChildNodes below, which belongs to the
    // node.
    std::unique_ptr<vr::TVrXMLDOMNodeList> refs(r->GetElementsByTagName(u"Reference"));
    EXPECT_EQ(refs->GetLength(), 2);
    r->AppendChild(doc->CreateElement(u"Reference"));
    // The same list object now reports 3 without a new query, so code that loops over it while
    // adding matches must not treat the length as fixed.
    EXPECT_EQ(refs->GetLength(), 3);
    // Matches come in document order, not creation order against the parsed nodes: first was made
    // after the parsed Reference but stands before it.
    EXPECT_EQ(refs->GetItem(0), first);
    vr::TVrXMLDOMNodeList* all = r->GetChildNodes();
    EXPECT_EQ(all->GetLength(), 5);
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(all->GetItem(k)->RelativeIndex(), k);
    }
    // An index past the end gives null here, whereas TVrXMLNodeSet::GetNode throws for one.
    EXPECT_EQ(all->GetItem(5), nullptr);
    auto* replacement = doc->CreateElement(u"z");
    // The return value is the new node, where the W3C DOM returns the replaced one, so it can't be
    // used to get hold of the old child.
    EXPECT_EQ(r->ReplaceChild(replacement, first), replacement);
    EXPECT_EQ(r->GetFirstChild(), replacement);
    EXPECT_EQ(r->GetLastChild()->RelativeIndex(), 4);
}

TEST(XmlDom, NodeSetAndNamedMap) {
    auto doc = Load("<r a='1' b='2'/>");
    vr::TVrXMLDOMNamedNodeMap* m = doc->DocumentElement()->GetAttributes();
    // The removed attribute is handed to the caller with its value intact, and the caller must
    // free it.
    std::unique_ptr<vr::TVrXMLDOMNode> removed(m->RemoveNamedItem(u"a"));
    EXPECT_EQ(removed->GetNodeValue(), u"1");
    EXPECT_EQ(m->GetLength(), 1);
    // Removing a name that is no longer there is an error, not a silent no-op.
    EXPECT_EQ(CodeOf([&] { m->RemoveNamedItem(u"a"); }), vr::kXMLErrNotFound);
    vr::TVrXMLNodeSet set(true);
    set.Add(doc->CreateElement(u"x"));
    // A null node is reported by -1 and takes no slot, so the set still holds one node at index 0
    // and index 1 below is out of bounds.
    EXPECT_EQ(set.Add(nullptr), -1);
    // The message is checked as well as the code, so CodeOf is not enough here; the text must
    // carry the index that was asked for.
    try {
        set.GetNode(1);
        FAIL();
    } catch (const vr::EVrXMLError& e) {
        EXPECT_EQ(e.ErrorCode(), vr::kXMLErrIndexOutOfBounds);
        EXPECT_EQ(U8(e.Message()), "Index out of bounds (1).");
    }
}

TEST(XmlDom, CharacterDataAndNormalize) {
    vr::TVrXMLDOMDocument doc;
    std::unique_ptr<vr::TVrXMLDOMText> t(doc.CreateTextNode(u"abcdef"));
    // An offset equal to the length is valid and appends: 6 in "abcdef" gives "abcdefg". The
    // delete below uses 8 against a length of 7, one past the last valid offset, and is refused.
    t->InsertData(t->Length(), u"g");
    EXPECT_EQ(t->GetNodeValue(), u"abcdefg");
    EXPECT_EQ(CodeOf([&] { t->DeleteData(t->Length() + 1, 1); }), vr::kXMLErrIndexSize);
    auto* e = doc.CreateElement(u"e");
    doc.AppendChild(e);
    e->AppendChild(doc.CreateTextNode(u"a"));
    e->AppendChild(doc.CreateTextNode(u"b"));
    e->AppendChild(doc.CreateElement(u"x"));
    e->AppendChild(doc.CreateTextNode(u"c"));
    // Normalize joins adjacent text nodes: "a" and "b" become "ab", while "c" stays apart because
    // the element x stands between them. That leaves three children.
    e->Normalize();
    EXPECT_EQ(e->GetFirstChild()->GetNodeValue(), u"ab");
    EXPECT_EQ(e->GetChildNodes()->GetLength(), 3);
    // Splitting "ab" at 1 leaves "a" in the original node and puts "b" in a new one right after
    // it, so the new node belongs to the tree and is not freed here.
    auto* split = static_cast<vr::TVrXMLDOMText*>(e->GetFirstChild())->SplitText(1);
    EXPECT_EQ(split->GetNodeValue(), u"b");
    EXPECT_EQ(e->GetFirstChild()->NextSibling(), split);
}

TEST(XmlDom, EscapingInContentAndValues) {
    vr::TVrXMLDOMDocument doc;
    auto* e = doc.CreateElement(u"e");
    doc.AppendChild(e);
    e->AppendChild(doc.CreateTextNode(u"a<b & c>d\r"));
    e->SetAttribute(u"v", u"a<b & c>d\t\n\"'");
    // Content and attribute values escape differently: ">" becomes a reference in content and
    // stays in the value, while tab, line feed and the double quote are escaped in the value. The
    // apostrophe can stay because the value is written in double quotes.
    EXPECT_EQ(U8(e->GetOuterXML()), "<e v=\"a&lt;b &amp; c>d&#x9;&#xA;&quot;'\">a&lt;b &amp; c&gt;d\r</e>");
    // The canonical form differs here just in the carriage return, written as &#xD; because a
    // parser would otherwise normalize a bare one to a line feed.
    EXPECT_EQ(U8(e->GetOuterXMLCanonical(vr::xcmCanon)),
              "<e v=\"a&lt;b &amp; c>d&#x9;&#xA;&quot;'\">a&lt;b &amp; c&gt;d&#xD;</e>");
    auto doc2 = Load("<e a='it&apos;s' b='x&amp;y' c='&#x1F600;'><![CDATA[a<b]]>&#60;</e>");
    vr::TVrXMLDOMElement* r = doc2->DocumentElement();
    EXPECT_EQ(r->GetAttribute(u"b"), u"x&y");
    // The value is kept as three child nodes, "x", the reference and "y". This is how plain
    // writing can give back &amp;amp; as it was read while GetAttribute returns the resolved
    // "x&y".
    EXPECT_EQ(r->GetAttributeNode(u"b")->GetChildNodes()->GetLength(), 3);
    EXPECT_EQ(r->GetAttribute(u"c"), u"\U0001F600");
    // Plain writing reproduces the source form: single quotes, character references and the CDATA
    // section.
    EXPECT_EQ(U8(r->GetOuterXML()), "<e a='it&apos;s' b='x&amp;y' c='&#x1F600;'><![CDATA[a<b]]>&#60;</e>");
    // Canonical writing resolves what plain writing keeps: double quotes, the CDATA text escaped
    // as ordinary text, and U+1F600 as its four UTF-8 bytes.
    EXPECT_EQ(U8(r->GetOuterXMLCanonical(vr::xcmCanon)),
              "<e a=\"it's\" b=\"x&amp;y\" c=\"\xF0\x9F\x98\x80\">a&lt;b&lt;</e>");
}

TEST(XmlDom, AttributesByName) {
    auto doc = Load("<r xmlns='urn:d' xmlns:p='urn:p'/>");
    vr::TVrXMLDOMElement* r = doc->DocumentElement();
    // A missing attribute reads as an empty string, so this call alone can't tell it from an empty
    // one.
    EXPECT_EQ(r->GetAttribute(u"Id"), u"");
    // The default declaration is not readable this way although the element carries urn:d, while
    // the prefixed declaration on the next line is.
    EXPECT_EQ(r->GetAttribute(u"xmlns"), u"");
    EXPECT_EQ(r->GetAttribute(u"xmlns:p"), u"urn:p");
    r->SetAttribute(u"Id", u"a");
    r->SetAttribute(u"Id", u"a");
    // Setting an existing name replaces its value: two namespace declarations plus one Id make 3,
    // so declarations count as items of the map.
    EXPECT_EQ(r->GetAttributes()->GetLength(), 3);
    EXPECT_EQ(CodeOf([&] { r->SetAttribute(u"", u"a"); }), vr::kXMLErrEmptyName);
    r->SetAttribute(u"xmlns", u"urn:e");
    r->SetAttribute(u"xmlns", u"urn:f");
    // The element has no prefix, so its namespace follows the default declaration at once. The
    // second write replaces the first, and the count stays at 3.
    EXPECT_EQ(r->GetNamespaceURI(), u"urn:f");
    EXPECT_EQ(r->GetAttributes()->GetLength(), 3);
}

TEST(XmlDom, NamespacesAndPrefixUpdate) {
    auto doc = Load("<a:r xmlns:a='urn:a' xmlns:p='urn:n'><a:b/><c:d/></a:r>");
    vr::TVrXMLDOMElement* r = doc->DocumentElement();
    EXPECT_EQ(r->GetNamespaceURI(), u"urn:a");
    auto* b = static_cast<vr::TVrXMLDOMElement*>(r->GetFirstChild());
    EXPECT_EQ(b->GetPrefix(), u"a");
    EXPECT_EQ(b->GetNamespaceURI(), u"urn:a");
    // The prefix c is declared nowhere, yet the document loads; the element simply has an empty
    // namespace.
    EXPECT_EQ(static_cast<vr::TVrXMLDOMElement*>(b->NextSibling())->GetNamespaceURI(), u"");
    // The xml prefix resolves without any declaration in the document, as the namespace standard
    // requires.
    EXPECT_EQ(r->GetCurrentNSURI(u"xml"), vr::kXMLNamespaceURI);
    auto* moved = doc->CreateElementNS(u"urn:n", u"Signature");
    r->AppendChild(moved);
    // Appending looks for a prefix in scope for the element's namespace: urn:n is bound to p on
    // the root, so the unprefixed element becomes p:Signature.
    EXPECT_EQ(moved->GetPrefix(), u"p");
    auto* kept = doc->CreateElementNS(u"urn:n", u"Signature");
    // The second argument turns that prefix update off. The element stays unprefixed, so writing
    // it needs its own default declaration.
    r->AppendChild(kept, true);
    EXPECT_EQ(kept->GetPrefix(), u"");
    // Writing adds the declaration the element needs, to the tree itself: the second write is the same.
    const String first = kept->GetOuterXML();
    EXPECT_EQ(U8(first), "<Signature xmlns=\"urn:n\"/>");
    EXPECT_EQ(kept->GetOuterXML(), first);
    // The name has a prefix but nothing after the colon, which is refused when the element is
    // created.
    EXPECT_EQ(CodeOf([&] { doc->CreateElementNS(u"", u"p:"); }), vr::kXMLErrEmptyTag);
}

TEST(XmlDom, InnerXmlAndText) {
    auto doc = Load("<r>x<e>y</e>z</r>");
    vr::TVrXMLDOMElement* r = doc->DocumentElement();
    // The separator goes between text runs from different depths, taken in document order: x, then
    // y from inside e, then z.
    EXPECT_EQ(r->InnerText(u"|"), u"x|y|z");
    r->SetInnerXML(u"<a b='1'>t&amp;</a><!--c-->");
    EXPECT_EQ(U8(r->GetInnerXML()), "<a b='1'>t&amp;</a><!--c-->");
    // The call is not all or nothing: the earlier children are gone by the time the unclosed
    // element is found. A caller that needs the old content must keep it itself.
    EXPECT_THROW(r->SetInnerXML(u"<a>"), vr::EXMLDOMSyntax);
    // the document still reads and writes through its own codec afterwards
    EXPECT_EQ(Save(*doc), "\xEF\xBB\xBF<r><a/></r>");  // what was read before the error stays
    // The argument is plain text, not markup: "<" and "&" are stored as characters and escaped on
    // writing, whereas SetInnerXML parses its input.
    r->SetTextContent(u"a<b&c");
    EXPECT_EQ(U8(r->GetOuterXML()), "<r>a&lt;b&amp;c</r>");
    EXPECT_EQ(r->GetTextContent(), u"a<b&c");
}

TEST(XmlDom, CanonicalElementInheritsFromItsContext) {
    auto doc = Load(
        "<root xmlns='urn:d' xmlns:ds='urn:ds' xmlns:z='urn:z' xml:lang='es'>"
        "<ds:Signature b='2' a='1' xmlns:z='urn:z'><ds:SignedInfo/><x xml:lang='en'/></ds:Signature></root>");
    auto* sig = static_cast<vr::TVrXMLDOMElement*>(doc->DocumentElement()->GetFirstChild());
    // Inclusive form carries over what is in scope from the ancestors: the default, ds and z
    // declarations and xml:lang. Declarations come first, then attributes without a namespace,
    // then xml:lang; the repeated z declaration is written once.
    EXPECT_EQ(U8(sig->GetOuterXMLCanonical(vr::xcmCanon)),
              "<ds:Signature xmlns=\"urn:d\" xmlns:ds=\"urn:ds\" xmlns:z=\"urn:z\" a=\"1\" b=\"2\" xml:lang=\"es\">"
              "<ds:SignedInfo></ds:SignedInfo><x xml:lang=\"en\"></x></ds:Signature>");
    // Writing twice must give the same text, so inherited declarations may not pile up from one
    // call to the next.
    EXPECT_EQ(sig->GetOuterXMLCanonical(vr::xcmCanon), sig->GetOuterXMLCanonical(vr::xcmCanon));
    // Exclusive form declares a prefix where it is first visibly used: ds on Signature, the
    // default namespace on x. Nothing uses z, so it is dropped, and xml:lang is not inherited.
    EXPECT_EQ(U8(sig->GetOuterXMLCanonical(vr::xcmExclCanon, String())),
              "<ds:Signature xmlns:ds=\"urn:ds\" a=\"1\" b=\"2\"><ds:SignedInfo></ds:SignedInfo>"
              "<x xmlns=\"urn:d\" xml:lang=\"en\"></x></ds:Signature>");
    // Listed prefixes are handled as in the inclusive form, with #default standing for the default
    // namespace. Both declarations move up to Signature, so x no longer needs its own; xml:lang is
    // still left out.
    EXPECT_EQ(U8(sig->GetOuterXMLCanonical(vr::xcmExclCanon, String(u"#default z"))),
              "<ds:Signature xmlns=\"urn:d\" xmlns:ds=\"urn:ds\" xmlns:z=\"urn:z\" a=\"1\" "
              "b=\"2\"><ds:SignedInfo></ds:SignedInfo>"
              "<x xml:lang=\"en\"></x></ds:Signature>");
}

// An entity whose text holds elements is read as content where it is used, in the namespaces of that
// place (Namespaces in XML); plain writing keeps the reference as written.
TEST(XmlDom, EntityWithElementsIsReadWhereItIsUsed) {
    const std::string text =
        "<!DOCTYPE p:r [<!ENTITY e \"<p:i a='1'>t</p:i>x\"><!ENTITY t \"&#233;&amp;\">]>"
        "<p:r xmlns:p=\"urn:p\"><q k=\"&t;\">&e;&t;</q></p:r>";
    auto doc = Load(text);
    auto* q = static_cast<vr::TVrXMLDOMElement*>(doc->DocumentElement()->GetFirstChild());
    // The reference node and its expansion are siblings: the reference comes first, then the
    // elements and text it stands for. Code that walks the children meets both and must not count
    // the content twice.
    auto* ref = static_cast<vr::TVrXMLDOMEntityReference*>(q->GetFirstChild());
    ASSERT_EQ(ref->GetNodeType(), vr::ENTITY_REFERENCE_NODE);
    EXPECT_TRUE(ref->Expanded());
    auto* i = static_cast<vr::TVrXMLDOMElement*>(ref->NextSibling());
    ASSERT_EQ(i->GetNodeType(), vr::ELEMENT_NODE);
    EXPECT_EQ(i->GetNamespaceURI(), u"urn:p");
    // The parts are "t" and "x" from the first entity and "é&" from the second, each taken once.
    EXPECT_EQ(U8(q->GetTextContent()), "tx\xC3\xA9&");
    EXPECT_EQ(U8(q->GetAttribute(u"k")), "\xC3\xA9&");
    // The comparison starts at the root element, leaving out everything that comes before it in
    // the saved text.
    EXPECT_EQ(Save(*doc).substr(Save(*doc).find("<p:r")), text.substr(text.find("<p:r")));
    EXPECT_EQ(
        U8(doc->DocumentElement()->GetOuterXMLCanonical(vr::xcmCanon, static_cast<vr::TVrXMLDOMNode*>(doc.get()))),
        "<p:r xmlns:p=\"urn:p\"><q k=\"\xC3\xA9&amp;\"><p:i a=\"1\">t</p:i>x\xC3\xA9&amp;</q></p:r>");
    // Written alone, the element gets the p declaration from the root, though the entity text
    // itself has none.
    EXPECT_EQ(U8(i->GetOuterXMLCanonical(vr::xcmCanon)), "<p:i xmlns:p=\"urn:p\" a=\"1\">t</p:i>");
    // q uses no prefix, so the exclusive form puts the p declaration on the element from the
    // entity.
    EXPECT_EQ(U8(q->GetOuterXMLCanonical(vr::xcmExclCanon, String())),
              "<q k=\"\xC3\xA9&amp;\"><p:i xmlns:p=\"urn:p\" a=\"1\">t</p:i>x\xC3\xA9&amp;</q>");
    // A copy keeps both faces.
    std::unique_ptr<vr::TVrXMLDOMNode> copy(q->CloneNode(true));
    EXPECT_EQ(U8(static_cast<vr::TVrXMLDOMElement*>(copy.get())->GetInnerXML()), "&e;&t;");
    // Saved and read again, the same document.
    auto again = Load(Save(*doc));
    EXPECT_EQ(again->DocumentElement()->GetOuterXMLCanonical(vr::xcmCanon),
              doc->DocumentElement()->GetOuterXMLCanonical(vr::xcmCanon));
}

// Element-level exclusive canonical forms against lxml (the same engine as xmllint).
TEST(XmlDom, ExclusiveSubtreeMatchesPeer) {
    int rc = 0;
    RunCommand("/usr/bin/python3 -c 'import lxml' 2>/dev/null", rc);
    if (rc != 0) {
        GTEST_SKIP() << "python3-lxml not installed";
    }
    const std::string path = std::string(VX_TEST_DATA_DIR) + "/xml/c14n/namespaces.xml";
    for (const char* prefixes : {"", "r", "r s unused"}) {
        vr::TVrXMLDOMDocument doc;
        doc.LoadFromFile(U16(path));
        vr::TVrXMLDOMElement* child = nullptr;
        // The loop stops at the redecl element; without one, child would be the last element
        // child. The peer script would then fail on its empty list, and the rc check below would
        // stop the test.
        for (vr::TVrXMLDOMNode* c = doc.DocumentElement()->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
            if (c->GetNodeType() == vr::ELEMENT_NODE) {
                child = static_cast<vr::TVrXMLDOMElement*>(c);
                if (c->GetLocalName() == u"redecl") {
                    break;
                }
            }
        }
        ASSERT_NE(child, nullptr);
        const std::string ours = U8(child->GetOuterXMLCanonical(vr::xcmExclCanonComment, U16(prefixes)));
        // Comments and processing instructions have a tag that is not a string in lxml, hence the
        // isinstance test. An empty prefix list is turned into None, matching the empty string
        // passed on our side.
        const std::string script =
            "import sys; from lxml import etree; d = etree.parse(sys.argv[1]); "
            "e = [c for c in d.getroot() if isinstance(c.tag, str) and c.tag.endswith('redecl')][0]; "
            "p = sys.argv[2].split(); "
            "sys.stdout.buffer.write(etree.tostring(e, method='c14n', exclusive=True, with_comments=True, "
            "inclusive_ns_prefixes=p or None))";
        // The quotes around the prefixes keep an empty list as an argument of its own; without
        // them sys.argv[2] would not exist.
        const std::string theirs =
            RunCommand("/usr/bin/python3 -c \"" + script + "\" '" + path + "' '" + prefixes + "' 2>/dev/null", rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(ours, theirs) << "prefixes: " << prefixes;
    }
}

TEST(XmlDom, DelayedLoadingReadsTextOnDemand) {
    const std::string path = TempPath("delayed.xml");
    WriteFile(path, "<r><!--long comment--><t>text</t></r>");
    vr::TVrXMLDOMDocument doc;
    doc.LoadFromFile(U16(path), vr::dlmCDATA | vr::dlmText);
    auto* comment = static_cast<vr::TVrXMLDOMComment*>(doc.DocumentElement()->GetFirstChild());
    EXPECT_FALSE(comment->GetLoaded());
    // An empty value can mean text not yet loaded, so check GetLoaded before taking a comment as
    // empty.
    EXPECT_EQ(comment->GetNodeValue(), u"");
    // Writing gives the full comment text without loading it into the node, as the next check
    // shows; GetNodeValue gives it only after ReloadData.
    EXPECT_EQ(U8(doc.DocumentElement()->GetOuterXML()), "<r><!--long comment--><t>text</t></r>");
    EXPECT_FALSE(comment->GetLoaded());
    EXPECT_TRUE(comment->ReloadData(vr::kXMLLoadAll));
    EXPECT_EQ(comment->GetNodeValue(), u"long comment");
}

TEST(XmlDom, NamespaceMap) {
    vr::TVrXMLNamespaceMap m;
    // A new map starts with two entries, so the first one added gets index 2.
    EXPECT_EQ(m.GetCount(), 2);
    EXPECT_EQ(m.FindNamespace(u"xml"), vr::kXMLNamespaceURI);
    EXPECT_EQ(CodeOf([&] { m.AddNamespace(u"", u"urn:x"); }), vr::kXMLErrDefaultPrefix);
    m.AddNamespace(u"ds", u"a");
    // Prefixes are matched without regard to case, unlike in XML itself: DS replaces the URI of
    // ds, the stored spelling stays "ds" and the count stays at 3.
    m.AddNamespace(u"DS", u"b");
    EXPECT_EQ(m.GetCount(), 3);
    EXPECT_EQ(m.GetPrefix(2), u"ds");
    EXPECT_EQ(m.GetURI(2), u"b");
    EXPECT_EQ(CodeOf([&] { m.GetURI(3); }), vr::kXMLErrIndexOutOfBounds);
    m.RemoveNamespace(u"xml");
    EXPECT_EQ(m.FindNamespace(u"xml"), u"");
    // Clear brings the built-in xml entry back even after it was removed, so a cleared map is not
    // an empty one.
    m.Clear();
    EXPECT_EQ(m.FindNamespace(u"xml"), vr::kXMLNamespaceURI);
}

TEST(XmlDom, Implementation) {
    vr::TVrXMLDOMImplementation impl;
    EXPECT_TRUE(impl.HasFeature(u"XML", u"2.0"));
    EXPECT_FALSE(impl.HasFeature(u"xml", u"3.0"));
    vr::TVrXMLDOMDocumentType* dt = impl.CreateDocumentType(u"r", u"", u"", u"<!ENTITY e \"x\">");
    // The new document takes over the document type, so dt is not freed here, and its internal
    // subset is in use: entity e resolves to "x".
    std::unique_ptr<vr::TVrXMLDOMDocument> doc(impl.CreateDocument(u"urn:r", u"p:r", dt));
    EXPECT_EQ(doc->LookupEntityByRef(u"e"), u"x");
    EXPECT_EQ(doc->DocumentElement()->GetNamespaceURI(), u"urn:r");
    EXPECT_EQ(U8(doc->DocumentElement()->GetOuterXML()), "<p:r xmlns:p=\"urn:r\"/>");
    // Without a root name and without a document type there is nothing to build, and the call
    // throws.
    EXPECT_THROW(impl.CreateDocument(u"", u"", nullptr), vr::EXMLDOMSyntax);
}

// A node finds its document from where it is stored: nodes made by a document, copied into another,
// made before their document (a document type), the document itself; a node may outlive it.
TEST(XmlDom, NodesKnowTheirOwnerDocument) {
    auto a = Load("<r><x>t</x></r>");
    vr::TVrXMLDOMDocument b;
    // A document names itself as its owner, where the W3C DOM gives null; code that walks up by
    // OwnerDocument must not wait for null.
    EXPECT_EQ(a->OwnerDocument(), a.get());
    vr::TVrXMLDOMElement* x = static_cast<vr::TVrXMLDOMElement*>(a->DocumentElement()->GetFirstChild());
    EXPECT_EQ(x->OwnerDocument(), a.get());
    EXPECT_EQ(x->GetFirstChild()->OwnerDocument(), a.get());
    // ImportNode makes a deep copy owned by the caller. x stays in its tree, and the copied text
    // node also answers with b.
    std::unique_ptr<vr::TVrXMLDOMNode> copy(b.ImportNode(x, true));
    EXPECT_EQ(copy->OwnerDocument(), &b);
    EXPECT_EQ(copy->GetFirstChild()->OwnerDocument(), &b);
    std::unique_ptr<vr::TVrXMLDOMAttr> attr(b.CreateAttribute(u"n"));
    EXPECT_EQ(attr->OwnerDocument(), &b);

    vr::TVrXMLDOMImplementation impl;
    vr::TVrXMLDOMDocumentType* dt = impl.CreateDocumentType(u"r", u"", u"");
    EXPECT_EQ(dt->OwnerDocument(), nullptr);
    std::unique_ptr<vr::TVrXMLDOMDocument> c(impl.CreateDocument(u"", u"r", dt));
    // The document uses the very object passed in, not a copy, and from then on that object has an
    // owner.
    EXPECT_EQ(c->DocumentType(), dt);
    EXPECT_EQ(dt->OwnerDocument(), c.get());
    EXPECT_EQ(c->DocumentElement()->OwnerDocument(), c.get());

    // A node not placed in the tree keeps its storage until it is freed.
    vr::TVrXMLDOMElement* loose = a->CreateElementNS(u"urn:k", u"p:k");
    // x was part of this tree and must not be used after this point; copy belongs to b and is not
    // affected.
    a.reset();
    EXPECT_EQ(loose->GetNodeName(), u"p:k");
    EXPECT_EQ(loose->GetNamespaceURI(), u"urn:k");
    delete loose;
}

// Where a node was read serves while the document keeps its stream (delayed loading); the
// document element's length is known after any reading.
TEST(XmlDom, NodesReadAgainFromTheKeptStream) {
    const std::string text = "<r a=\"1\"><e>one &amp; two</e><!--c--></r>";
    const std::string path = TempPath("spans.xml");
    WriteFile(path, text);
    vr::TVrXMLDOMDocument delayed;
    delayed.LoadFromFile(U16(path), vr::dlmCDATA);
    vr::TVrXMLDOMElement* r = delayed.DocumentElement();
    auto* e = static_cast<vr::TVrXMLDOMElement*>(r->GetFirstChild());
    auto raw = [](vr::TVrXMLDOMNode* n) {
        const vr::ByteArray b = n->GetRawData();
        return std::string(b.begin(), b.end());
    };
    // Raw data is the source bytes, not rewritten output, so the root gives back the whole file
    // unchanged.
    EXPECT_EQ(raw(r), text);
    EXPECT_EQ(raw(e), "<e>one &amp; two</e>");
    // The content of e is three nodes, "one ", the reference and " two", and each covers just its
    // own bytes. The attribute below covers its name and quotes as well.
    EXPECT_EQ(raw(e->GetFirstChild()), "one ");
    EXPECT_EQ(raw(e->GetFirstChild()->NextSibling()), "&amp;");
    EXPECT_EQ(raw(e->GetLastChild()), " two");
    EXPECT_EQ(raw(r->GetAttributeNode(u"a")), "a=\"1\"");
    auto* comment = static_cast<vr::TVrXMLDOMComment*>(e->NextSibling());
    // The comment is delayed although the flag given is dlmCDATA alone.
    EXPECT_FALSE(comment->GetLoaded());
    EXPECT_EQ(raw(comment), "<!--c-->");
    EXPECT_TRUE(comment->ReloadData(vr::kXMLLoadAll));
    EXPECT_EQ(comment->GetNodeValue(), u"c");

    vr::TVrXMLDOMDocument plain;
    plain.LoadFromFile(U16(path));
    // The text is ASCII, so bytes and characters agree: 41 of each.
    EXPECT_EQ(plain.DocumentElement()->RawDataLength(), static_cast<int32_t>(text.size()));
    // Knowing the length is not enough to read the bytes: this document was loaded without delay,
    // so the raw data is refused.
    EXPECT_EQ(CodeOf([&] { plain.DocumentElement()->GetRawData(); }), vr::kXMLErrRawData);
}

// Nodes of documents built and freed at the same time on several threads, and of documents that
// outlive others built after them, keep their content: the node storage is shared by all of them.
TEST(XmlDom, DocumentsOnSeveralThreadsKeepTheirNodes) {
    // The seed keeps attribute values apart between documents: line counts stay below 100000, so
    // seed 1 gives 100000 and up, seed 2 gives 200000 and up. Element texts repeat across
    // documents.
    auto build = [](int seed, int lines) {
        std::string xml = "<r>";
        for (int i = 0; i < lines; ++i) {
            xml += "<l n=\"" + std::to_string(seed * 100000 + i) + "\">t" + std::to_string(i) + "</l>";
        }
        return xml + "</r>";
    };
    // This document is built before the threads start and compared after they end, so its nodes
    // live through all their allocation and freeing.
    auto kept = Load(build(9, 20000));
    const std::string keptText = Save(*kept);
    std::vector<std::thread> threads;
    // Each thread writes its own int, so no lock is needed; vector<bool> would pack the flags
    // together and make those writes race. The checks wait until after the joins.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the thread may still be
        // starting.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                const std::string xml = build(t, 3000 + 500 * round);
                auto doc = Load(xml);
                // The saved text can hold a byte order mark before the root, so the source is
                // searched for, not compared whole. Rounds grow from 3000 to 5500 lines.
                ok[t] += Save(*doc).find(xml) != std::string::npos;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(ok[t], 6) << t;
    EXPECT_EQ(Save(*kept), keptText);
}

// The attribute items and the child lists are held apart from the nodes' own fields: a list stays the
// node's own while it lives, follows its changes, and is gone with it; items keep their order and
// indices over insertions and removals, past the first growth of their block.
TEST(XmlDom, AttributeItemsAndChildListsKeptApart) {
    vr::TVrXMLDOMDocument doc;
    auto* root = doc.CreateElement(u"root");
    doc.AppendChild(root);
    for (int i = 0; i < 9; ++i) {
        root->SetAttribute(String(u"a") + char16_t(u'0' + i), String(1, char16_t(u'A' + i)));
    }
    // The removals take the first, a middle and the last item, leaving six whose indices must run
    // from 0 to 5 again without gaps.
    root->RemoveAttribute(u"a0");
    root->RemoveAttribute(u"a4");
    root->RemoveAttribute(u"a8");
    vr::TVrXMLDOMNamedNodeMap* attrs = root->GetAttributes();
    ASSERT_EQ(attrs->GetLength(), 6);
    String names;
    for (int32_t i = 0; i < attrs->GetLength(); ++i) {
        names += attrs->GetItem(i)->GetNodeName();
        EXPECT_EQ(attrs->GetItem(i)->RelativeIndex(), i);
    }
    EXPECT_EQ(names, u"a1a2a3a5a6a7");
    EXPECT_EQ(U8(root->GetOuterXMLCanonical(vr::xcmCanon)),
              "<root a1=\"B\" a2=\"C\" a3=\"D\" a5=\"F\" a6=\"G\" a7=\"H\"></root>");

    std::vector<vr::TVrXMLDOMElement*> kids;
    for (int i = 0; i < 4; ++i) {
        kids.push_back(doc.CreateElement(u"k"));
        root->AppendChild(kids.back());
    }
    vr::TVrXMLDOMNodeList* list = root->GetChildNodes();
    // Repeated calls give the same list object, so the pointer may be held across the changes
    // below.
    EXPECT_EQ(list, root->GetChildNodes());
    EXPECT_EQ(list->GetLength(), 4);
    for (int round = 0; round < 50; ++round) {  // freed nodes' places are handed out again
        auto* e = doc.CreateElement(u"e");
        root->AppendChild(e);
        e->AppendChild(doc.CreateTextNode(u"t"));
        // A new element in a reused place must start with its own child list; a leftover from the
        // earlier node would give a wrong length or item here.
        ASSERT_EQ(e->GetChildNodes()->GetLength(), 1);
        ASSERT_EQ(e->GetChildNodes()->GetItem(0)->GetNodeValue(), u"t");
        root->RemoveChild(e);  // frees it
    }
    EXPECT_EQ(list->GetLength(), 4);
    // The removed element is freed, so kids[1] must not be used again; kids[2] moves down to index
    // 1.
    root->RemoveChild(kids[1]);
    EXPECT_EQ(list->GetLength(), 3);
    EXPECT_EQ(list->GetItem(1), kids[2]);
    auto* fresh = doc.CreateElement(u"f");
    EXPECT_EQ(fresh->GetChildNodes()->GetLength(), 0);
    // This element never joined the tree, so the test has to free it.
    delete fresh;
}

// Text read from a document is kept with the document, equal short texts in one place: text changed
// through the API afterwards is the node's own, the other nodes that read the same text keep theirs,
// and copies outlive the document they were read from.
TEST(XmlDom, ReadTextChangedThroughTheApi) {
    auto doc =
        Load("<r a='1.00' b='1.00'><q>1.00</q><q>1.00</q><s>x&amp;y<![CDATA[1.00]]>z</s><!--1.00--><t>abcdef</t></r>");
    auto* r = doc->DocumentElement();
    auto* q1 = static_cast<vr::TVrXMLDOMText*>(r->GetFirstChild()->GetFirstChild());
    auto* q2 = static_cast<vr::TVrXMLDOMText*>(r->GetFirstChild()->NextSibling()->GetFirstChild());
    // The text "1.00" occurs in both attributes, both q elements, the CDATA section and the
    // comment. Changing one of them must not show in the others.
    q1->SetNodeValue(u"2<");
    EXPECT_EQ(q2->GetNodeValue(), u"1.00");
    q2->AppendData(u"5");
    EXPECT_EQ(q2->GetNodeValue(), u"1.005");
    r->SetAttribute(u"a", u"3\"");
    EXPECT_EQ(r->GetAttribute(u"b"), u"1.00");
    auto* s = r->GetFirstChild()->NextSibling()->NextSibling();
    // The children of s are "x", the reference, "y", the CDATA section and "z", so three steps
    // from the first reach the section.
    auto* cdata =
        static_cast<vr::TVrXMLDOMCharacterData*>(s->GetFirstChild()->NextSibling()->NextSibling()->NextSibling());
    ASSERT_EQ(cdata->GetNodeType(), vr::CDATA_SECTION_NODE);
    cdata->InsertData(1, u"]]>");
    auto* comment = static_cast<vr::TVrXMLDOMCharacterData*>(s->NextSibling());
    comment->ReplaceData(0, 1, u"9");
    auto* t = static_cast<vr::TVrXMLDOMText*>(s->NextSibling()->NextSibling()->GetFirstChild());
    // "abcdef" becomes "ab" and "cdef"; deleting one character at 0 then leaves "b". The two nodes
    // stay separate, but writing runs them together as "bcdef".
    auto* tail = t->SplitText(2);
    t->DeleteData(0, 1);
    // A count past the end is cut to what is there: five characters asked for, one returned.
    EXPECT_EQ(t->SubstringData(0, 5), u"b");
    EXPECT_EQ(tail->GetNodeValue(), u"cdef");
    const std::string canon =
        "<r a=\"3&quot;\" b=\"1.00\"><q>2&lt;</q><q>1.005</q><s>x&amp;y1]]&gt;.00z</s><t>bcdef</t></r>";
    // Canonical form writes the CDATA content as escaped text and leaves the comment out; the form
    // with comments differs by the comment alone.
    EXPECT_EQ(U8(r->GetOuterXMLCanonical(vr::xcmCanon)), canon);
    EXPECT_EQ(
        U8(r->GetOuterXMLCanonical(vr::xcmCanonComment)),
        "<r a=\"3&quot;\" b=\"1.00\"><q>2&lt;</q><q>1.005</q><s>x&amp;y1]]&gt;.00z</s><!--9.00--><t>bcdef</t></r>");
    EXPECT_EQ(U8(r->GetOuterXML()),
              "<r a='3&quot;' b='1.00'><q>2&lt;</q><q>1.005</q><s>x&amp;y<![CDATA[1]]>.00]]>z</s><!--9.00--><t>b"
              "cdef</t></r>");

    // A copy into another document reads the same after the first document is gone.
    vr::TVrXMLDOMDocument other;
    // The copy is appended to other, which then owns it, so there is no separate delete.
    vr::TVrXMLDOMNode* copy = other.ImportNode(r, true);
    other.AppendChild(copy);
    // This ends r and the other pointers into the first tree; from here on just copy may be used.
    doc.reset();
    EXPECT_EQ(U8(static_cast<vr::TVrXMLDOMElement*>(copy)->GetOuterXMLCanonical(vr::xcmCanon)), canon);
}
