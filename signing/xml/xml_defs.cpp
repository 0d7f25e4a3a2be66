// Versioned identifiers of the W3C specifications the XML units recognise.
#include "signing/xml/xml_defs.h"

#include <atomic>
#include <memory>

#include "signing/foundation/core/globals.h"

namespace vr {

// Recognises a specification URI under the several names it has been published with. A plain
// identifier holds a default name, a latest name and a list of versions, while a derived one adds
// an anchor to a base and hands the URI without that anchor to the base for matching. One table of
// identifiers is built on first use under the global lock and published through an atomic pointer,
// and the accessor functions at the end return references into it. Derived entries point at their
// base inside the same table, so the base has to be built first and live as long as they do.
TVrVersionURI::TVrVersionURI(String defaultVersion, String latestVersion, std::vector<String> versions)
    : FDefaultVersion(std::move(defaultVersion)),
      FLatestVersion(std::move(latestVersion)),
      FVersions(std::move(versions)) {}

TVrVersionURI::TVrVersionURI(const TVrVersionURI* baseURI, const String& anchor) : FBaseURI(baseURI), FAnchor(anchor) {
    // The anchor is simply appended here, so the latest name of the c14n variant ends in
    // "xml-c14n#WithComments".
    FLatestVersion = baseURI->FLatestVersion + anchor;
    String def = baseURI->FDefaultVersion;
    // The anchor brings its own "#". Without this step the default name "xml-exc-c14n#" would
    // become "xml-exc-c14n##WithComments" instead of "xml-exc-c14n#WithComments".
    if (!def.empty() && def.back() == u'#') {
        def.pop_back();
    }
    FDefaultVersion = def + anchor;
    FVersions = baseURI->FVersions;
}

// Tries the exact default name first, then either the base (for a derived identifier) or the
// latest name and the version list. Comparison is by character, with no URI normalisation beyond
// one trailing "#".
bool TVrVersionURI::IsEqual(const String& uri) const {
    if (uri == FDefaultVersion) {
        return true;
    }
    if (FBaseURI != nullptr) {
        // The size test comes first so that the subtraction cannot wrap, and it is strict, so the
        // anchor alone does not match. For "xml-exc-c14n#WithComments" the 13 characters of the
        // anchor are cut off and the base finds "xml-exc-c14n" in its version list.
        return uri.size() > FAnchor.size() && uri.compare(uri.size() - FAnchor.size(), FAnchor.size(), FAnchor) == 0 &&
               FBaseURI->IsEqual(uri.substr(0, uri.size() - FAnchor.size()));
    }
    if (uri == FLatestVersion) {
        return true;
    }
    // back() below is undefined on an empty string.
    if (uri.empty()) {
        return false;
    }
    // One closing "#" is ignored for listed versions, so "REC-xml-c14n-20010315#" matches
    // "REC-xml-c14n-20010315". A closing "/" is significant: a name listed with it is not matched
    // without it.
    String rest = uri;
    if (rest.back() == u'#') {
        rest.pop_back();
    }
    for (const String& v : FVersions) {
        if (rest == v) {
            return true;
        }
    }
    return false;
}

namespace {

// Member order matters: the derived entries read their base's strings while they are constructed,
// so c14n, exclC14n and c14n11 must stand before their comment variants. A copy of this struct
// would hold base pointers into the original.
struct VersionURIs {
    // The arguments are the default name, the latest name and the accepted versions. Repeating the
    // default in the list is not redundant, because the list is the part that tolerates a trailing
    // "#".
    TVrVersionURI xmlEnc{u"http://www.w3.org/TR/2002/REC-xmlenc-core-20021210/",
                         u"http://www.w3.org/TR/xmlenc-core/",
                         {u"http://www.w3.org/TR/2002/REC-xmlenc-core-20021210/",
                          u"http://www.w3.org/TR/2002/PR-xmlenc-core-20021003/"}};
    TVrVersionURI xmlDSig{
        u"http://www.w3.org/TR/2002/REC-xmldsig-core-20020212/",
        u"http://www.w3.org/TR/xmldsig-core/",
        {u"http://www.w3.org/TR/2002/REC-xmldsig-core-20020212/", u"http://www.ietf.org/rfc/rfc3275.txt",
         u"http://www.w3.org/TR/2001/PR-xmldsig-core-20010820/", u"http://www.w3.org/TR/2001/CR-xmldsig-core-20010419/",
         u"http://www.ietf.org/rfc/rfc3075.txt"}};
    TVrVersionURI xslt{u"http://www.w3.org/TR/1999/REC-xslt-19991116",
                       u"http://www.w3.org/TR/xslt",
                       {u"http://www.w3.org/TR/1999/REC-xslt-19991116", u"http://www.w3.org/TR/1999/PR-xslt-19991008",
                        u"http://www.w3.org/1999/08/WD-xslt-19990813", u"http://www.w3.org/TR/1999/WD-xslt-19990709",
                        u"http://www.w3.org/TR/1999/WD-xslt-19990421", u"http://www.w3.org/TR/1998/WD-xsl-19981216",
                        u"http://www.w3.org/TR/1998/WD-xsl-19980818"}};
    TVrVersionURI xpath{
        u"http://www.w3.org/TR/1999/REC-xpath-19991116",
        u"http://www.w3.org/TR/xpath",
        {u"http://www.w3.org/TR/1999/REC-xpath-19991116", u"http://www.w3.org/TR/1999/PR-xpath-19991008",
         u"http://www.w3.org/1999/08/WD-xpath-19990813", u"http://www.w3.org/TR/1999/WD-xpath-19990709",
         u"http://www.w3.org/TR/1999/WD-xslt-19990421"}};
    TVrVersionURI xpathFilter2{
        u"http://www.w3.org/2002/06/xmldsig-filter2",
        u"http://www.w3.org/TR/xmldsig-filter2/",
        {u"http://www.w3.org/TR/2002/REC-xmldsig-filter2-20021108/",
         u"http://www.w3.org/TR/2002/PR-xmldsig-filter2-20020827/",
         u"http://www.w3.org/TR/2002/CR-xmldsig-filter2-20020718/",
         u"http://www.w3.org/TR/2002/WD-xmldsig-filter2-20020620/",
         u"http://www.w3.org/TR/2002/WD-xmldsig-filter2-20020425/", u"http://www.w3.org/2002/06/xmldsig-filter2",
         u"http://www.w3.org/2002/04/xmldsig-filter2"}};
    TVrVersionURI c14n{
        u"http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
        u"http://www.w3.org/TR/xml-c14n",
        {u"http://www.w3.org/TR/2001/REC-xml-c14n-20010315", u"http://www.w3.org/TR/2001/PR-xml-c14n-20010119",
         u"http://www.w3.org/TR/2000/CR-xml-c14n-20001212", u"http://www.w3.org/TR/2000/CR-xml-c14n-20001026",
         u"http://www.w3.org/TR/2000/WD-xml-c14n-20001011", u"http://www.w3.org/TR/2000/WD-xml-c14n-20000907",
         u"http://www.w3.org/TR/2000/WD-xml-c14n-20000710", u"http://www.w3.org/TR/2000/WD-xml-c14n-20000613",
         u"http://www.w3.org/TR/2000/WD-xml-c14n-20000601", u"http://www.w3.org/TR/2000/WD-xml-c14n-20000119",
         u"http://www.w3.org/TR/1999/WD-xml-c14n-19991115", u"http://www.w3.org/TR/1999/WD-xml-c14n-19991109",
         u"http://www.w3.org/TR/1999/WD-xml-c14n-19990729"}};
    // Accepts a name of c14n followed by the anchor, dated drafts included, without listing them
    // again.
    TVrVersionURI c14nComments{&c14n, u"#WithComments"};
    // The default name ends in "#" and the list also has it without one. That second form is what
    // the comment variant needs, since nothing is left of the "#" once its anchor is cut off.
    TVrVersionURI exclC14n{
        u"http://www.w3.org/2001/10/xml-exc-c14n#",
        u"http://www.w3.org/TR/xml-exc-c14n/",
        {u"http://www.w3.org/TR/2002/REC-xml-exc-c14n-20020718/",
         u"http://www.w3.org/TR/2002/PR-xml-exc-c14n-20020524/", u"http://www.w3.org/TR/2002/CR-xml-exc-c14n-20020212",
         u"http://www.w3.org/TR/2001/WD-xml-exc-c14n-20011120", u"http://www.w3.org/2001/10/xml-exc-c14n",
         u"http://www.w3.org/2001/10/xml-exc-c14n#"}};
    TVrVersionURI exclC14nComments{&exclC14n, u"#WithComments"};
    TVrVersionURI c14n11{
        u"http://www.w3.org/2006/12/xml-c14n11",
        u"http://www.w3.org/TR/xml-c14n11",
        {u"http://www.w3.org/TR/2008/REC-xml-c14n11-20080502/", u"http://www.w3.org/TR/2008/PR-xml-c14n11-20080129/",
         u"http://www.w3.org/TR/2007/CR-xml-c14n11-20070621/", u"http://www.w3.org/TR/2006/WD-xml-c14n11-20061220/",
         u"http://www.w3.org/TR/2006/WD-xml-c14n11-20060915/", u"urn:xml-dsig:transformation:v1.1"}};
    TVrVersionURI c14n11Comments{&c14n11, u"#WithComments"};
    TVrVersionURI c14n2{
        u"http://www.w3.org/2010/xml-c14n2",
        u"http://www.w3.org/2010/xml-c14n2",
        {u"http://www.w3.org/TR/2010/WD-xml-c14n2-20100831/", u"http://www.w3.org/TR/2010/WD-xml-c14n2-20100304/",
         u"http://www.w3.org/TR/2009/WD-xml-c14n2-20091022/"}};
    // Default and latest are the same here, and the list holds the aliases from other namespaces.
    // The "#" inside an alias is kept, because IsEqual drops it at the very end of a URI only.
    TVrVersionURI gost3411{
        u"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr3411",
        u"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr3411",
        {u"http://www.w3.org/2001/04/xmldsig-more#gostr3411", u"http://www.w3.org/2006/10/xmldsig-gost#gostr3411",
         u"urn:ietf:params:xml:ns:xmlsec-gost:algorithms:gostr3411"}};
    TVrVersionURI gost341094{u"http://www.w3.org/2001/04/xmldsig-gost#gostr341094-gostr3411",
                             u"http://www.w3.org/2001/04/xmldsig-gost#gostr341094-gostr3411",
                             {u"http://www.w3.org/2001/04/xmldsig-more#gostr341094-gostr3411",
                              u"http://www.w3.org/2001/04/xmldsig-gost#gostr341094-gostr3411"}};
    TVrVersionURI gost34102001{u"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34102001-gostr3411",
                               u"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34102001-gostr3411",
                               {u"http://www.w3.org/2001/04/xmldsig-more#gostr34102001-gostr3411",
                                u"http://www.w3.org/2006/10/xmldsig-gost#gostr34102001-gostr3411",
                                u"urn:ietf:params:xml:ns:xmlsec-gost:algorithms:gostr34102001-gostr3411"}};
    TVrVersionURI soapEnvelope{
        u"http://www.w3.org/2003/05/soap-envelope",
        u"http://www.w3.org/2003/05/soap-envelope",
        {u"http://www.w3.org/2003/05/soap-envelope", u"http://www.w3.org/2002/12/soap-envelope",
         u"http://www.w3.org/2002/06/soap-envelope", u"http://www.w3.org/2001/12/soap-envelope",
         u"http://www.w3.org/2001/09/soap-envelope", u"http://www.w3.org/2001/06/soap-envelope"}};
};

// Null until the first look-up. The initial value is a constant, so it is already in place when
// other static objects are constructed.
std::atomic<VersionURIs*> gURIs{nullptr};

// Double-checked creation. The acquire load pairs with the release store below, so a thread that
// sees the pointer also sees the finished table and needs no lock.
const VersionURIs& URIs() {
    VersionURIs* p = gURIs.load(std::memory_order_acquire);
    if (p == nullptr) {
        GlobalLockGuard guard;
        // Another thread may have built the table while this one waited. A relaxed load is enough
        // because the lock already orders the two threads.
        p = gURIs.load(std::memory_order_relaxed);
        if (p == nullptr) {
            p = new VersionURIs;
            RegisterGlobalObject(p);
            // Published last: if building or registering the table throws, the pointer stays null
            // and the next call tries again.
            gURIs.store(p, std::memory_order_release);
        }
    }
    return *p;
}

}  // namespace

const TVrVersionURI& XMLEncVersionURI() { return URIs().xmlEnc; }
const TVrVersionURI& XMLDSigVersionURI() { return URIs().xmlDSig; }
const TVrVersionURI& XSLTVersionURI() { return URIs().xslt; }
const TVrVersionURI& XPathVersionURI() { return URIs().xpath; }
const TVrVersionURI& XPathFilter2VersionURI() { return URIs().xpathFilter2; }
const TVrVersionURI& C14NVersionURI() { return URIs().c14n; }
const TVrVersionURI& C14NCommentsVersionURI() { return URIs().c14nComments; }
const TVrVersionURI& ExclC14NVersionURI() { return URIs().exclC14n; }
const TVrVersionURI& ExclC14NCommentsVersionURI() { return URIs().exclC14nComments; }
const TVrVersionURI& C14N11VersionURI() { return URIs().c14n11; }
const TVrVersionURI& C14N11CommentsVersionURI() { return URIs().c14n11Comments; }
const TVrVersionURI& C14N2VersionURI() { return URIs().c14n2; }
const TVrVersionURI& GOSTR3411VersionURI() { return URIs().gost3411; }
const TVrVersionURI& GOSTR341094VersionURI() { return URIs().gost341094; }
const TVrVersionURI& GOSTR34102001VersionURI() { return URIs().gost34102001; }
const TVrVersionURI& SOAPEnvelopeVersionURI() { return URIs().soapEnvelope; }

}  // namespace vr
