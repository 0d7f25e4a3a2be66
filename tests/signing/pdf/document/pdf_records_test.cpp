// The records filled at open (empty fields with seed values and locks, requirements with handlers)
// against qpdf's JSON of the same fixture, the widget settings' images and fonts, and the walk over
// every string and stream against a python walk of qpdf's JSON over the producers' corpus.
#include <gtest/gtest.h>

#include <regex>

#include "../pdf_corpus.h"
#include "signing/pdf/document/pdf_document.h"
#include "signing/pdf/document/pdf_signature.h"
#include "support/comma_locale.h"

using namespace vr;
using namespace pdftest;

namespace {

// Joins with commas and no spaces, as ','.join does in the Python script, and gives an empty
// string for an empty list. The two outputs are compared as text, so both must agree on this.
std::string Join(const std::vector<String>& v) {
    std::string s;
    for (const String& x : v)
        s += (s.empty() ? "" : ",") + NarrowOf(x);
    return s;
}

}  // namespace

TEST(PdfDocumentRecordsAtOpen, EmptyFieldsAndRequirementsMatchQpdf) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    // OnePage brings five objects, so those added below are 6 to 9. Replacing the body of the
    // first one swaps the catalog without moving a number.
    PdfBuilder b = OnePage();
    b.bodies[0] =
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R] >> "
        "/Requirements [<< /Type /Requirement /S /EnableJavaScripts /RH [<< /S /JS /Script (comprobar) >> 9 0 R] >> "
        "<< /S /Nothing >> << /Type /Requirement >>] >>";
    // The last item of /Fields is a name and not a string. It is left out of the locked fields,
    // and the script filters for strings to match.
    b.Add(
        "<< /FT /Sig /T (Firma1) /TU (Firma del cliente) /TM (cliente) /Ff 3 /Rect [10 20 110 70] /P 3 0 R "
        "/SV 8 0 R /Lock << /Type /SigFieldLock /P 2 /Action /Include /Fields [(a) (b) /noString] >> >>");  // 6
    b.Add("<< /FT /Sig /T (Firma2) /Rect [0 0 0 0] /Lock << /P 1 /Action /All >> >>");                      // 7
    // /Ff 71 is 64 + 4 + 2 + 1, the four constraint flags checked at the end of the test.
    b.Add(
        "<< /Type /SV /Ff 71 /Filter /Adobe.PPKLite /SubFilter [/adbe.pkcs7.detached /adbe.pkcs7.sha1] "
        "/DigestMethod [/SHA256 /MD2 /SHA1] /Reasons [(Aprobado) (Revisado)] "
        "/TimeStamp << /URL (http://tsa.invalid/) /Ff 1 >> /LegalAttestation [/JavaScriptActions] /AddRevInfo true "
        ">>");                 // 8
    b.Add("<< /S /Other >>");  // 9
    // The process number keeps test processes running side by side from writing over each other's
    // file.
    std::string path = TempDir() + "/records-" + std::to_string(::getpid()) + ".pdf";
    WriteFile(path, b.Build());
    // Read back from disk, so that the document and qpdf work from the same bytes.
    TMemoryStream source(Bytes(ReadFile(path)));
    TVrPDFDocument doc;
    doc.OwnActivatedSecurityHandlers = true;
    doc.Open(source);

    // What qpdf reads from the same objects, one line per field and requirement.
    std::string py =
        "import json,sys;j=json.load(open(sys.argv[1]));o=j['qpdf'][1];"
        "v=lambda r:o['obj:'+r]['value'] if isinstance(r,str) and r.endswith(' R') else r;"
        "s=lambda x:x[2:] if isinstance(x,str) and x[:2] in('u:','b:') else x;"
        "n=lambda x:x[1:];"
        "cat=v(j['qpdf'][1]['trailer']['value']['/Root']);"
        "[print('field',s(f.get('/T')),f.get('/Ff',0),s(f.get('/TM','')),s(f.get('/TU','')),"
        " v(f.get('/SV',{})).get('/Ff',0),n(v(f.get('/SV',{})).get('/Filter','/')),"
        " ','.join(map(n,v(f.get('/SV',{})).get('/SubFilter',[]))),"
        " ','.join(map(s,v(f.get('/SV',{})).get('/Reasons',[]))),"
        " s(v(f.get('/SV',{})).get('/TimeStamp',{}).get('/URL','')),"
        " ','.join(map(n,v(f.get('/SV',{})).get('/LegalAttestation',[]))),"
        " v(f.get('/SV',{})).get('/AddRevInfo',False),"
        " n(v(f.get('/Lock',{})).get('/Action','/')),"
        " ','.join(s(x) for x in v(f.get('/Lock',{})).get('/Fields',[]) if x[:2] in('u:','b:')))"
        " for f in map(v,cat['/AcroForm']['/Fields'])];"
        "[print('req',n(r['/S']),';'.join(n(v(h).get('/S','/'))+'='+s(v(h).get('/Script','')) for h in "
        "r.get('/RH',[])))"
        " for r in map(v,cat['/Requirements']) if r.get('/S')]";
    // The script stands between double quotes on the command line, so it must not contain one
    // itself. In it, v follows a reference to its object, s drops the u: or b: that qpdf puts
    // before strings, and n drops the slash of a name. Python starts only if qpdf succeeded, so rc
    // speaks for both.
    RunResult q = pdftest::Run("qpdf --json=2 --json-key=qpdf '" + path + "' > '" + path +
                               ".json' && /usr/bin/python3 -c \"" + py + "\" '" + path + ".json'");
    ASSERT_EQ(q.rc, 0) << q.out;

    std::string ours;
    // Spelled as Python prints its booleans.
    auto flag = [](bool b) {
        return std::string(b ? "True" : "False");
    };
    for (int32_t i = 0; i < doc.EmptySignatureFieldCount(); ++i) {
        TVrPDFSignatureInfo* f = doc.GetEmptySignatureField(i);
        // Indexed by the numeric value of the lock action, so the texts must keep the order of the
        // enumeration. The empty one at the end stands for a field without a lock action.
        const char* actions[] = {"All", "Include", "Exclude", ""};
        ours += "field " + NarrowOf(f->FFieldName) + " " + std::to_string(f->FFieldFlags) + " " +
                NarrowOf(f->FMappingName) + " " + NarrowOf(f->FAlternateName) + " " +
                std::to_string(f->FRequiredConstraints) + " " + NarrowOf(f->FRequiredFilter) + " " +
                Join(f->FRequiredSubfilters) + " " + Join(f->FRequiredReasons) + " " + NarrowOf(f->FTSPURL) + " " +
                Join(f->FLegalAttestations) + " " + flag(f->FAddRevInfo) + " " +
                actions[static_cast<int>(f->FRequiredLockAction)] + " " + Join(f->FRequiredLockFields) + "\n";
    }
    for (int32_t i = 0; i < doc.DocumentRequirementCount(); ++i) {
        TVrPDFRequirement* r = doc.GetDocumentRequirement(i);
        std::string handlers;
        // The first requirement gives "JS=comprobar;Other=". Its second handler is object 9, given
        // by reference and without a /Script, so nothing follows the equals sign.
        for (int32_t k = 0; k < r->HandlerCount(); ++k) {
            handlers += (k ? ";" : "") + NarrowOf(r->GetReqHandler(k).HandlerType) + "=" +
                        NarrowOf(r->GetReqHandler(k).ScriptName);
        }
        // A requirement without handlers ends in a space, "req Nothing ", because Python's print
        // also puts its separator before an empty last item. The requirement without /S appears in
        // neither output, while a missing /Type does not matter.
        ours += "req " + NarrowOf(r->RequirementType) + " " + handlers + "\n";
    }
    EXPECT_EQ(ours, q.out);

    // What qpdf has no words for: the mapped flags, digest identifiers, geometry and page.
    TVrPDFSignatureInfo* f = doc.GetEmptySignatureField(0);
    EXPECT_EQ(f->FFieldFlags, ffReadOnly | ffRequired);
    EXPECT_EQ(f->FRequiredConstraints, svdcFilter | svdcSubFilter | svdcV | svdcDigestMethod);
    // Three digest names are listed and two identifiers are kept: a name without a counterpart is
    // passed over and does not fail the open.
    EXPECT_EQ(f->FRequiredDigestAlgorithms, (std::vector<int32_t>{0x7104, 0x7101}));
    EXPECT_TRUE(f->FTimestampRequired);
    EXPECT_EQ(f->FRequiredAllowedChanges, sacFillInForms);
    EXPECT_EQ(f->FRequiredLockAction, TSgPDFFieldMDPAction::fmaInclude);
    // The rectangle from (10, 20) to (110, 70) gives 100 by 50. The field has no /AP, and its
    // record is invisible in spite of that size.
    EXPECT_EQ(std::make_tuple(f->FOffsetX, f->FOffsetY, f->FWidth, f->FHeight, f->FPage, f->FInvisible),
              std::make_tuple(10, 20, 100, 50, 0, true));
    TVrPDFSignatureInfo* g = doc.GetEmptySignatureField(1);
    // /P 1 in the lock permits no changes at all, hence no flag. /P 2 in the first field permitted
    // filling in forms.
    EXPECT_EQ(g->FRequiredAllowedChanges, 0u);
    EXPECT_EQ(g->FRequiredLockAction, TSgPDFFieldMDPAction::fmaAll);
    EXPECT_TRUE(g->FInvisible);
    // The first requirement has two handlers, so 2 is the first index past the end. This list
    // throws EListError, while the document's own lists throw EVrPDFError.
    EXPECT_THROW(doc.GetDocumentRequirement(0)->GetReqHandler(2), EListError);
    EXPECT_THROW(doc.GetEmptySignatureField(2), EVrPDFError);
}

TEST(PdfDocumentRecordsAtOpen, WidgetImagesAndFonts) {
    TVrPDFDocument doc;
    doc.OwnActivatedSecurityHandlers = true;
    TVrPDFSignature s(&doc);
    TVrPDFSignatureWidgetProps& w = s.WidgetProps();
    // In the expected text the matrix comes as sx 0 0 sy x y: scale first, then position. Logo at
    // (10, 20) with a size of 50 by 25 becomes "50 0 0 25 10 20 cm".
    struct Case {
        const char* name;
        double x, y, sx, sy;
        const char* text;  // with the generated name as NAME
    } cases[] = {
        {"Logo", 10, 20, 50, 25, "q 50 0 0 25 10 20 cm /Logo Do Q\r\n"},
        {"Sello", -5.5, 0, 12.25, 0.125, "q 12.25 0 0 0.125 -5.5 0 cm /Sello Do Q\r\n"},
        {"", 0, 0, 1, 1, "q 1 0 0 1 0 0 cm /NAME Do Q\r\n"},
    };
    for (const Case& c : cases) {
        // Handed over as a raw pointer and not deleted here. The widget settings hold it from
        // AddImage until ClearImages.
        auto* img = new TVrPDFImage();
        img->ResourceName = WidenOf(c.name);
        w.AddImage(img, c.x, c.y, c.sx, c.sy);
        std::string want = c.text;
        // With an empty name AddImage makes one up and stores it in the image. The digits cannot
        // be foreseen, so the name is read back and put into the expected text.
        if (!*c.name) {
            std::string name = NarrowOf(img->ResourceName);
            ASSERT_TRUE(std::regex_match(name, std::regex("ImgRes[0-9]{1,9}"))) << name;
            want.replace(want.find("NAME"), 4, name);
        }
        // Adding an image with a position also appends a piece of custom text that draws it, so
        // the newest text belongs to the image just added.
        TVrPDFSignatureWidgetText* t = w.CustomText().Items(w.CustomText().Count() - 1);
        EXPECT_EQ(Str(t->CustomData), want);
    }
    EXPECT_EQ(w.ImageCount(), 3);
    // Without a position the image is just a resource: the image count rises to 4 and the drawing
    // texts stay at 3.
    w.AddImage(new TVrPDFImage());
    EXPECT_EQ(w.ImageCount(), 4);
    EXPECT_EQ(w.CustomText().Count(), 3);
    w.ClearImages();
    EXPECT_EQ(w.ImageCount(), 0);

    auto* plain = new TVrPDFFont();
    w.AddFont(plain);
    EXPECT_FALSE(w.SaveStringsInUnicodeEncoding);
    EXPECT_TRUE(w.AutoAdjustEncoding);
    auto* composite = new TVrPDFFont();
    // Must be set before AddFont, which looks at it: a composite font turns Unicode strings on and
    // the automatic encoding off, while the plain font before it left both as they were.
    composite->Composite = true;
    w.AddFont(composite);
    EXPECT_TRUE(w.SaveStringsInUnicodeEncoding);
    EXPECT_FALSE(w.AutoAdjustEncoding);
    w.AddFontObject(new TVrPDFFontObject());
    // Fonts and font objects are counted in separate lists, and each has its own clearing call.
    EXPECT_EQ(std::make_pair(w.FontCount(), w.FontObjectCount()), std::make_pair(2, 1));
    w.ClearFonts();
    w.ClearFontObjects();
    EXPECT_EQ(std::make_pair(w.FontCount(), w.FontObjectCount()), std::make_pair(0, 0));
}

// The strings and streams of each corpus file, counted by kind, against qpdf's JSON; with object
// streams excluded, only what lies outside them.
TEST(PdfDocumentEnumerate, StringsAndStreamsMatchAWalkOfQpdfJson) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    std::string py =
        "import json,sys,subprocess,re;p=sys.argv[1];j=json.load(open(p+'.json'));o=j['qpdf'][1];"
        "x=subprocess.run(['qpdf','--show-xref',p],capture_output=True,text=True).stdout;"
        "inside=set(re.findall(r'^(\\d+)/\\d+: compressed',x,re.M));"
        "c=[0,0,0,0]\n"
        "def walk(v,out):\n"
        "  st=[v]\n"
        "  while st:\n"
        "    v=st.pop()\n"
        "    if isinstance(v,str) and v[:2] in('u:','b:'): c[out]+=1\n"
        "    elif isinstance(v,dict): st.extend(v.values())\n"
        "    elif isinstance(v,list): st.extend(v)\n"
        "for k,v in o.items():\n"
        "  if not k.startswith('obj:'): continue\n"
        "  n=k[4:].split()[0];e=2 if n in inside else 0\n"
        "  if 'stream' in v: c[1+e]+=1; walk(v['stream']['dict'],e)\n"
        "  else: walk(v['value'],e)\n"
        "print(c[0]+c[2],c[1]+c[3],c[0],c[1])";
    std::string script = TempDir() + "/enumerate-walk-" + std::to_string(::getpid()) + ".py";
    // The script keeps four counters: strings and streams outside object streams, then the same
    // two inside them. It asks qpdf's cross-reference listing which objects are compressed, and
    // walks values with its own stack, so deep nesting cannot reach Python's recursion limit.
    WriteFile(script, py);
    // Checked after the loop, so that a corpus whose files were all skipped, or had no object
    // streams, does not pass as a success.
    int compared = 0, withObjectStreams = 0;
    for (const CorpusFile& cf : FullCorpus()) {
        // Damaged files are left out (readers repair them differently), and so are the large shipped
        // documents, whose JSON takes longer than the rest of the suite together.
        if (ReadFile(cf.path).size() > 120000 || pdftest::Run("qpdf --check '" + cf.path + "' >/dev/null").rc != 0)
            continue;
        SCOPED_TRACE(cf.name);
        // The JSON goes next to the corpus file, since the script is given one path and opens that
        // path with .json added.
        RunResult q = pdftest::Run("qpdf --json=2 --json-key=qpdf '" + cf.path + "' > '" + cf.path +
                                   ".json' && /usr/bin/python3 '" + script + "' '" + cf.path + "'");
        ASSERT_EQ(q.rc, 0) << q.out;
        TMemoryStream source(Bytes(ReadFile(cf.path)));
        TVrPDFDocument doc;
        doc.OwnActivatedSecurityHandlers = true;
        doc.Open(source);
        int counts[4] = {0, 0, 0, 0};
        // The first pass visits everything, the second leaves out what lies in object streams.
        // Strings go to an even slot and streams to the odd one after it, so the second pass fills
        // slots 2 and 3.
        for (int pass = 0; pass < 2; ++pass) {
            doc.EnumerateStringsAndStreams(true, true, pass == 1, nullptr, 0, [&](TVrPDFObject* o) {
                ++counts[pass * 2 + (o->Kind() == TPDFKind::Stream ? 1 : 0)];
                return true;
            });
        }
        // Same order as the script's last line: the totals of strings and streams, then the two
        // counts outside object streams.
        std::string ours = std::to_string(counts[0]) + " " + std::to_string(counts[1]) + " " +
                           std::to_string(counts[2]) + " " + std::to_string(counts[3]) + "\n";
        EXPECT_EQ(ours, q.out);
        ++compared;
        // Adds one when the passes differ, which means that the file had strings or streams inside
        // object streams.
        withObjectStreams += counts[0] != counts[2] || counts[1] != counts[3];
    }
    EXPECT_GE(compared, 5);
    EXPECT_GE(withObjectStreams, 1) << "no file of the corpus had object streams";
}

TEST(PdfDocumentEnumerate, CancelAndCallbackFailure) {
    TMemoryStream source(Bytes(OnePage().Build()));
    TVrPDFDocument doc;
    doc.OwnActivatedSecurityHandlers = true;
    doc.Open(source);
    std::vector<int32_t> seen;
    // Cancelling is a flag that the handler sets, not a return value. From 50 percent on it is
    // true, and the walk ends with an exception at that point.
    doc.OnProgress = [&](TObject*, int32_t percent, bool& cancel) {
        seen.push_back(percent);
        cancel = percent >= 50;
    };
    try {
        doc.EnumerateStringsAndStreams(true, true, false, nullptr, 0, {});
        ADD_FAILURE();
    } catch (const EVrPDFDocumentError& e) {
        EXPECT_EQ(e.ErrorCode(), 720901);
        EXPECT_EQ(e.Message(), u"Operation was interrupted by user");
    }
    // Progress may repeat a value but must not go backwards.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Left in place, the handler would cancel the next walks as well and hide what they are meant
    // to show.
    doc.OnProgress = nullptr;
    try {
        // Strings are switched off and streams on, so the callback gets the page's content stream.
        // Returning false is no polite way to stop: the walk treats it as a failure and throws.
        doc.EnumerateStringsAndStreams(false, true, false, nullptr, 0, [](TVrPDFObject*) { return false; });
        ADD_FAILURE();
    } catch (const EVrPDFDocumentError& e) {
        EXPECT_EQ(e.ErrorCode(), 720897);
        EXPECT_EQ(e.Message(), u"Internal error VrPDFDocument.EnumerateStringsAndStreams.1");
    }
    int n = 0;
    doc.EnumerateStringsAndStreams(false, true, false, nullptr, 0, [&](TVrPDFObject* o) {
        EXPECT_EQ(o->Kind(), TPDFKind::Stream);
        // Counts the call and returns true in one step, since n is at least 1 after the increment.
        return ++n > 0;
    });
    EXPECT_EQ(n, 1);  // the page's content stream
}

// The catalog's neighbours: /Names of another kind is no name dictionary, while /Info and
// /Requirements of the wrong kind are errors of the document.
TEST(PdfDocumentRecordsAtOpen, InfoNamesAndRequirementsOfTheWrongKind) {
    // names tells whether a name dictionary is expected. An empty trailer text marks the case that
    // has no /Info to check.
    struct Case {
        const char* catalog;
        const char* trailer;
        bool names;
    } cases[] = {
        {"/Names [1 2]", "", false},
        {"/Names << /EmbeddedFiles << >> >> /Requirements 6 0 R", " /Info 6 0 R", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catalog);
        PdfBuilder b = OnePage();
        b.bodies[0] = std::string("<< /Type /Catalog /Pages 2 0 R ") + c.catalog + " >>";
        b.Add("[<< /S /EnableJavaScripts >>]");  // 6: fine as requirements, not as /Info
        b.Add("(texto)");                        // 7
        b.trailerExtra = c.trailer;
        TMemoryStream source(Bytes(b.Build()));
        TVrPDFDocument doc;
        doc.OwnActivatedSecurityHandlers = true;
        doc.Open(source);
        // The array under /Names gives a null pointer and no exception, so a caller has to test
        // the result before using it.
        EXPECT_EQ(doc.GetDocumentNameDictionary() != nullptr, c.names);
        // The document opened in spite of the bad /Info. The error comes from the call that asks
        // for the dictionary, so a damaged one does not hurt a caller that does not need it.
        if (*c.trailer) {
            try {
                doc.GetDocumentInfoDictionary();
                ADD_FAILURE();
            } catch (const EVrPDFDocumentError& e) {
                EXPECT_EQ(e.Message(), u"Invalid document (Bad information dictionary)");
            }
            // The same array is valid as requirements, and its single entry is accepted without a
            // /Type.
            EXPECT_EQ(doc.DocumentRequirementCount(), 1);
        }
    }
    // Requirements are read at open, so that one fails the open.
    PdfBuilder b = OnePage();
    // A string where an array belongs.
    b.bodies[0] = "<< /Type /Catalog /Pages 2 0 R /Requirements (no) >>";
    TMemoryStream source(Bytes(b.Build()));
    TVrPDFDocument doc;
    doc.OwnActivatedSecurityHandlers = true;
    try {
        doc.Open(source);
        ADD_FAILURE();
    } catch (const EVrPDFDocumentError& e) {
        EXPECT_EQ(e.ErrorCode(), 720976);
        EXPECT_EQ(e.Message(), u"Invalid document (Invalid requirements dictionary)");
    }
}

// The numbers of a signature picture's matrix are PDF numbers, with a point, under a host program's
// Spanish C locale too.
TEST(PdfSignatureWidget, MatrixNumbersKeepThePointUnderACommaLocale) {
    // Holds the comma locale while the test runs. The assertion after it matters: under a locale
    // with a point the cases would pass without proving anything.
    const vx::test::CommaNumericLocale comma;
    ASSERT_TRUE(comma.Active()) << "no C locale with a decimal comma could be set (locales package)";
    // At most four decimals are written and zeros at the end are dropped, so 100.12345678 rounds
    // to 100.1235 and 612 has no point. Values that round to zero give "0", without a minus sign
    // for the negative one and without an exponent, which PDF numbers do not allow.
    const std::pair<double, const char*> cases[] = {
        {1.5, "1.5"}, {612, "612"}, {-2.25, "-2.25"}, {0.00001, "0"}, {-0.00001, "0"}, {100.12345678, "100.1235"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(PDFMatrixNumber(value), text) << value;
    }
}
