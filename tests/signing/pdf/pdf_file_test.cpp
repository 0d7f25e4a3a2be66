// Loading and saving whole files, checked against qpdf and poppler on files from independent producers
// made at test time: hand-built, python-built, qpdf (QDF, object streams, linearized), cairo, poppler,
// and pdfTeX documents shipped with the system when present.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <unistd.h>

#include "pdf_corpus.h"
#include "pdf_test_util.h"
#include "signing/pdf/pdf_values.h"

namespace {

using namespace vr;
using pdftest::Bytes;
using pdftest::Loaded;
using pdftest::ReadFile;
using pdftest::Run;
using pdftest::Str;
using pdftest::WriteFile;

using pdftest::OurSummary;
using pdftest::QpdfSummary;

// The name labels failure traces and becomes part of output file names, so it must be usable in a
// path. A name containing "lin" is also taken as a linearized file by
// IncrementalUpdateIsValidAndVisible.
struct CorpusFile {
    std::string name;
    std::string path;
};

// Both are needed for the corpus itself: python3 runs the fixture script and qpdf makes the
// rewritten variants, besides serving as the reference reader. Tests that need the corpus skip
// without them.
bool PeersPresent() { return pdftest::HaveTool("qpdf") && pdftest::HaveTool("python3"); }

// The corpus folder of this test process: CTest runs each test in a process of its own and in
// parallel, so a shared folder would be rebuilt under another test's feet.
std::string CorpusDir() { return pdftest::TempDir() + "/corpus-" + std::to_string(::getpid()); }

// Builds the corpus once per test process in the build folder.
const std::vector<CorpusFile>& Corpus() {
    // A function-local static runs this lambda on the first call only; later calls in the same
    // process get the same list, so the files must not be altered by a test.
    static std::vector<CorpusFile> files = [] {
        std::vector<CorpusFile> v;
        std::string d = CorpusDir();
        // Process ids are reused and a crashed run never reaches its exit handler, so an old
        // folder of the same name may exist and is cleared first.
        pdftest::Run("rm -rf '" + d + "' && mkdir -p '" + d + "'");
        // atexit takes a plain function pointer, which rules out a capture. The handler therefore
        // works out the folder again through CorpusDir() instead of using d.
        std::atexit([] { pdftest::Run("rm -rf '" + CorpusDir() + "'"); });
        WriteFile(d + "/hand.pdf", pdftest::OnePage("Documento de prueba").Build());
        v.push_back({"hand", d + "/hand.pdf"});
        // The script's exit code is not looked at. The three names below are added regardless, and
        // the filter at the end drops those whose file did not appear.
        pdftest::Run("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/signing/pdf/make_fixtures.py' '" + d + "'");
        for (const char* n : {"update", "xrefstm", "hybrid"})
            v.push_back({n, d + "/" + n + ".pdf"});
        // Inputs for the qpdf variants below: the hand-built file, plus each system document that
        // was found.
        std::vector<std::string> bases = {d + "/hand.pdf"};
        for (const char* doc : {"/usr/share/doc/libtasn1-doc/libtasn1.pdf",
                                "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"}) {
            if (Run(std::string("test -f ") + doc).rc == 0) {
                // For /usr/share/doc/libtasn1-doc/libtasn1.pdf this gives "libtasn1.pdf"; cutting
                // the last four characters then makes the corpus name "pdftex-libtasn1".
                std::string name = std::string(doc).substr(std::string(doc).rfind('/') + 1);
                Run(std::string("cp ") + doc + " '" + d + "/" + name + "'");
                v.push_back({"pdftex-" + name.substr(0, name.size() - 4), d + "/" + name});
                bases.push_back(d + "/" + name);
            }
        }
        for (size_t i = 0; i < bases.size(); ++i) {
            std::string b = bases[i];
            // The index keeps variants of different bases apart: base 0 becomes qpdf-qdf0,
            // qpdf-objstm0 and qpdf-lin0, base 1 becomes qpdf-qdf1 and so on.
            std::string tag = std::to_string(i);
            struct Q {
                const char* suffix;
                const char* args;
            } qs[] = {{"qdf", "--qdf --object-streams=disable"},
                      {"objstm", "--object-streams=generate"},
                      {"lin", "--linearize"}};
            for (const Q& q : qs) {
                std::string out = d + "/qpdf-" + q.suffix + tag + ".pdf";
                // qpdf exits with 3 when it wrote the file but had warnings, and such a file still
                // belongs in the corpus. Whether an output really exists is settled by the size
                // filter below.
                if (pdftest::Run("qpdf " + std::string(q.args) + " '" + b + "' '" + out + "'").rc <= 3) {
                    v.push_back({std::string("qpdf-") + q.suffix + tag, out});
                }
            }
        }
        if (pdftest::HaveTool("pdftocairo")) {
            pdftest::Run("pdftocairo -pdf '" + d + "/hand.pdf' '" + d + "/cairo.pdf'");
            v.push_back({"cairo", d + "/cairo.pdf"});
        }
        if (pdftest::HaveTool("pdfunite")) {
            // One input is update.pdf from the Python script, so this step has to come after the
            // script has run.
            pdftest::Run("pdfunite '" + d + "/hand.pdf' '" + d + "/update.pdf' '" + d + "/unite.pdf'");
            v.push_back({"poppler-unite", d + "/unite.pdf"});
        }
        // "test -s" succeeds only for a file that exists and is not empty, so entries added above
        // without a check disappear here if their producer failed.
        v.erase(std::remove_if(v.begin(), v.end(),
                               [](const CorpusFile& c) { return pdftest::Run("test -s '" + c.path + "'").rc != 0; }),
                v.end());
        return v;
    }();
    return files;
}

TEST(PdfFile, CorpusLoadsLikeQpdf) {
    if (!PeersPresent()) GTEST_SKIP() << "qpdf or python3 missing";
    // The hand-built file, three Python fixtures and three qpdf variants make 7. The eighth must
    // come from cairo, pdfunite or a system document, so at least one of those has to be present.
    ASSERT_GE(Corpus().size(), 8u);
    for (const CorpusFile& c : Corpus()) {
        SCOPED_TRACE(c.name);
        Loaded l(ReadFile(c.path));
        ASSERT_NO_THROW(l.file.Load());
        auto ours = OurSummary(l.file);
        auto theirs = QpdfSummary(c.path);
        ASSERT_FALSE(theirs.empty());
        // The comparison runs both ways: this loop finds objects that qpdf sees and we miss or
        // read as another kind, and the loop at the end finds objects that only we report.
        for (const auto& [key, kind] : theirs) {
            auto it = ours.find(key);
            if (it == ours.end()) {
                ADD_FAILURE() << "object " << key.first << " " << key.second << " not found";
                // The iterator is at the end here and must not be dereferenced; going on lets one
                // run report all missing objects of the file.
                continue;
            }
            EXPECT_EQ(it->second, kind) << "object " << key.first << " " << key.second;
        }
        // The entries themselves, as qpdf --show-xref lists them.
        auto xr = pdftest::Run("qpdf --show-xref '" + c.path + "'");
        std::istringstream xin(xr.out);
        std::string line;
        int entries = 0;
        while (std::getline(xin, line)) {
            int n = 0, g = 0;
            long long ofs = 0;
            int stream = 0, index = 0;
            // The count returned by sscanf tells the line forms apart. "4/0: uncompressed; offset
            // = 512" yields 3, while a compressed line stops matching after two numbers and falls
            // through to the second pattern.
            if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %lld", &n, &g, &ofs) == 3) {
                TVrPDFXrefEntry* e = l.file.GetXRefEntry(n, g);
                ASSERT_NE(e, nullptr) << line;
                EXPECT_EQ(e->Ofs, ofs) << line;
                ++entries;
            } else if (std::sscanf(line.c_str(), "%d/%d: compressed; stream = %d, index = %d", &n, &g, &stream,
                                   &index) == 4) {
                // Objects inside an object stream have generation 0 by the PDF format, so the
                // lookup uses 0.
                TVrPDFXrefEntry* e = l.file.GetXRefEntry(n, 0);
                ASSERT_NE(e, nullptr) << line;
                EXPECT_EQ(e->EntryType(), TPDFXrefEntryType::etObjStream) << line;
                EXPECT_EQ(e->FStreamObj, stream) << line;
                EXPECT_EQ(e->FStreamIndex, index) << line;
                ++entries;
            }
        }
        // If qpdf worded its listing differently, neither pattern would match and the loop would
        // pass without checking anything; this catches that.
        EXPECT_GT(entries, 0);
        for (const auto& [key, kind] : ours) {
            // qpdf leaves out the cross-reference streams themselves.
            if (!theirs.count(key) && kind.find("/XRef") == std::string::npos) {
                ADD_FAILURE() << "extra object " << key.first << " " << key.second << ": " << kind;
            }
        }
    }
}

// Adds an information dictionary (a new object) and changes the catalog, then saves.
struct Edit {
    int infoNum = 0;
    // Number of the catalog object, which the incremental test hands to qpdf --show-object to see
    // the changed version.
    int rootNum = 0;
};

// Expects a loaded file whose trailer has a /Root reference leading to a dictionary; none of these
// pointers is checked. It only changes the objects in memory, and the caller has to call Save() to
// write them.
Edit AddInfoAndChangeCatalog(TVrPDFFile& f) {
    Edit e;
    TVrPDFDictionary* trailer = f.Trailer();
    auto* rootRef = As<TVrPDFRef>(trailer->GetItemByName("Root"));
    e.rootNum = rootRef->ObjNumber();
    TVrPDFIndirect* root = rootRef->loadObj();
    auto* catalog = As<TVrPDFDictionary>(root->Obj());
    // Clears a /PageMode the file may already have, so that the value added next is the one that
    // counts.
    catalog->RemoveItemByName("PageMode");
    AddNameObjectToDictionary(catalog, u"PageMode", u"UseOutlines");
    catalog->SetRender(true);
    // Registers the catalog as touched, so that an incremental Save() writes it again and lists it
    // in the new cross-reference section.
    root->XrefAdd();

    int32_t size = GetIntObjectFromDictionary(trailer, u"Size", 0);
    // Takes the larger of the two so the number is free even if /Size is absent or too low. With
    // last object 5, a /Size of 6 gives max(6, 6) = 6, and a missing /Size gives max(0, 6) = 6.
    e.infoNum = std::max(size, f.GetLastObjectNum() + 1);
    auto* info = new TVrPDFDictionary(&f);
    AddStringObjectToDictionary(info, u"Title", Bytes("Talvoran prueba"), TPDFStringEncoding::seBinary);
    info->SetRender(true);
    auto* ind = new TVrPDFIndirect(&f);
    ind->wObj(info);
    ind->wObjN(e.infoNum);
    // The new nodes are handed on and not deleted here: the dictionary goes to the indirect
    // object, that to the file, and the reference to the trailer.
    f.Add(ind);
    ind->XrefAdd();
    auto* ref = new TVrPDFRef(&f);
    ref->SetNumbers(e.infoNum, 0);
    trailer->SetItemByName("Info", ref);
    // /Size must be one above the highest object number, so a new object 6 makes it 7.
    trailer->AddInt(u"Size", e.infoNum + 1, true);
    return e;
}

TEST(PdfFile, IncrementalUpdateIsValidAndVisible) {
    if (!PeersPresent() || !pdftest::HaveTool("pdfinfo")) GTEST_SKIP() << "peers missing";
    for (const CorpusFile& c : Corpus()) {
        SCOPED_TRACE(c.name);
        std::string original = ReadFile(c.path);
        Loaded l(original);
        l.file.Load();
        Edit e = AddInfoAndChangeCatalog(l.file);
        l.file.Save();
        std::string out = l.Text();
        // Strictly larger, because an update that appended nothing would also pass the prefix
        // check below.
        ASSERT_GT(out.size(), original.size());
        EXPECT_EQ(out.compare(0, original.size(), original), 0) << "the original must stay a prefix";
        // The "inc-" prefix keeps this output apart from the "full-" files of FullRewriteIsValid,
        // which may run at the same time.
        std::string path = pdftest::TempDir() + "/inc-" + c.name + ".pdf";
        WriteFile(path, out);
        auto check = pdftest::Run("qpdf --check '" + path + "'");
        // A linearized file stays valid, but its linearization no longer covers the update.
        bool linearized = c.name.find("lin") != std::string::npos;
        EXPECT_TRUE(check.rc == 0 || (linearized && check.rc == 3)) << check.out;
        // Exit code 3 is accepted for linearized files, so a damage warning could hide behind it;
        // the text of the output is searched as well.
        EXPECT_EQ(check.out.find("damaged"), std::string::npos) << check.out;
        EXPECT_NE(pdftest::Run("pdfinfo '" + path + "'").out.find("Talvoran prueba"), std::string::npos);
        auto obj = pdftest::Run("qpdf --show-object=" + std::to_string(e.rootNum) + " '" + path + "'");
        // Finding the new value under the old object number shows that qpdf follows the appended
        // section to the newer catalog.
        EXPECT_NE(obj.out.find("/PageMode /UseOutlines"), std::string::npos) << obj.out;
        // And our own reader reads the update back.
        Loaded again(out);
        again.file.Load();
        // A rebuilt table would come from scanning the file for objects and would say nothing
        // about the section just written, so the load has to succeed through that section.
        EXPECT_FALSE(again.file.XRefRebuilded());
        auto* info = As<TVrPDFRef>(again.file.Trailer()->GetItemByName("Info"));
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->loadObj(), nullptr);
        ByteArray title;
        GetStringObjectFromDictionary(As<TVrPDFDictionary>(info->loadObj()->Obj()), u"Title", title);
        EXPECT_EQ(Str(title), "Talvoran prueba");
    }
}

TEST(PdfFile, FullRewriteIsValid) {
    if (!PeersPresent() || !pdftest::HaveTool("pdftotext")) GTEST_SKIP() << "peers missing";
    for (const CorpusFile& c : Corpus()) {
        SCOPED_TRACE(c.name);
        Loaded l(ReadFile(c.path));
        l.file.Load();
        AddInfoAndChangeCatalog(l.file);
        // The rewritten file has a single section of its own. A /Prev carried over would still
        // hold an offset into the old file.
        l.file.Trailer()->RemoveItemByName("Prev");
        // Switches Save() from appending an update to writing the whole file anew.
        l.file.AssembleType = TPDFAssembleType::atReassemble;
        l.file.Save();
        std::string out = l.Text();
        EXPECT_EQ(out.substr(0, 5), "%PDF-");
        std::string path = pdftest::TempDir() + "/full-" + c.name + ".pdf";
        WriteFile(path, out);
        auto check = pdftest::Run("qpdf --check '" + path + "'");
        // Unlike in the incremental test, there is no allowance for linearized sources: warnings
        // (exit code 3) fail here too.
        EXPECT_EQ(check.rc, 0) << check.out;
        // Comparing the text extracted from source and result shows that pages, fonts and content
        // streams still hang together after all offsets have changed.
        EXPECT_EQ(pdftest::Run("pdftotext '" + c.path + "' -").out, pdftest::Run("pdftotext '" + path + "' -").out);
        EXPECT_NE(pdftest::Run("pdfinfo '" + path + "'").out.find("Talvoran prueba"), std::string::npos);
    }
}

TEST(PdfFile, SectionFormsOfTheUpdate) {
    // Classic: touched objects 5 and 6 and new object 12 give subsections "5 2" and "12 1"; a touched
    // object 1 is headed by the free entry of object 0.
    auto b = pdftest::OnePage();
    // OnePage() supplies objects 1 to 5, so these two become 6 and 7.
    b.Add("<< /A 1 >>");
    b.Add("<< /B 2 >>");
    std::string original = b.Build();
    Loaded l(original);
    l.file.Load();
    EXPECT_FALSE(l.file.PromptReassemble());
    for (int n : {5, 6})
        l.file.FindObj(n, 0)->loadObj()->XrefAdd();
    // An empty dictionary as object 12 leaves numbers 8 to 11 unused, which forces a second
    // subsection.
    auto* v = new TVrPDFDictionary(&l.file);
    auto* ind = new TVrPDFIndirect(&l.file);
    ind->wObj(v);
    ind->wObjN(12);
    l.file.Add(ind);
    ind->XrefAdd();
    ind->XrefAdd();  // touching twice still writes it once
    l.file.Save();
    // Only the appended bytes are searched; the original has an xref section and objects of its
    // own that could match.
    std::string tail = l.Text().substr(original.size());
    EXPECT_NE(tail.find("xref\r\n5 2\r\n"), std::string::npos) << tail;
    EXPECT_NE(tail.find("\r\n12 1\r\n"), std::string::npos) << tail;
    // The first and last hit coincide only if the object's header occurs no more than once.
    EXPECT_EQ(tail.find("12 0 obj"), tail.rfind("12 0 obj"));
    // /Prev ties the update to the earlier section, through which untouched objects such as 2 and
    // 3 are still found.
    EXPECT_NE(tail.find("/Prev " + std::to_string(l.file.LastXrefPos())), std::string::npos);

    // A fresh load, since objects touched in the first file would otherwise join this section too.
    Loaded one(original);
    one.file.Load();
    one.file.FindObj(1, 0)->loadObj()->XrefAdd();
    one.file.Save();
    tail = one.Text().substr(original.size());
    EXPECT_NE(tail.find("xref\r\n0 2\r\n0000000000 65535 f\r\n"), std::string::npos) << tail;

    // A file without a final line end gets CR, then the line break.
    std::string noEol = original.substr(0, original.size() - 2);
    Loaded ne(noEol);
    ne.file.Load();
    ne.file.FindObj(1, 0)->loadObj()->XrefAdd();
    ne.file.Save();
    // These are the first two bytes after the old end; without them the update would run straight
    // on from the end-of-file marker.
    EXPECT_EQ(ne.Text().substr(noEol.size(), 2), "\r\n");
}

TEST(PdfFile, XrefStreamAndHybridUpdates) {
    if (!PeersPresent()) GTEST_SKIP();
    // Called for its effect alone: it builds the folder, which is needed here because this test
    // may be the only one in its process.
    Corpus();
    std::string d = CorpusDir();
    {
        std::string original = ReadFile(d + "/xrefstm.pdf");
        ASSERT_FALSE(original.empty());
        Loaded l(original);
        l.file.Load();
        EXPECT_TRUE(l.file.XRefStreamsUsed());
        l.file.FindObj(3, 0)->loadObj()->XrefAdd();
        l.file.Save();
        std::string tail = l.Text().substr(original.size());
        // Old /Size 7: the new stream is object 7 and /Size becomes 8.
        EXPECT_NE(tail.find("7 0 obj"), std::string::npos) << tail;
        EXPECT_NE(tail.find("/Size 8"), std::string::npos) << tail;
        // One type byte, four offset bytes and one generation byte make six bytes per row.
        EXPECT_NE(tail.find("/W [1 4 1]"), std::string::npos) << tail;
        // Pairs of first number and count: object 3 alone, then object 7 alone, which is the
        // cross-reference stream listing itself.
        EXPECT_NE(tail.find("/Index [3 1 7 1]"), std::string::npos) << tail;
    }
    {
        std::string original = ReadFile(d + "/hybrid.pdf");
        Loaded l(original);
        l.file.Load();
        // A hybrid file has a classic table as its main section and a cross-reference stream
        // beside it, so the first answer is false although a stream object exists.
        EXPECT_FALSE(l.file.XRefStreamsUsed());
        EXPECT_NE(l.file.XRefStreamObj(), nullptr);
        l.file.FindObj(3, 0)->loadObj()->XrefAdd();
        l.file.Save();
        std::string tail = l.Text().substr(original.size());
        size_t stream = tail.find("/Type /XRef");
        size_t table = tail.find("xref\r\n3 1");
        size_t empty = tail.find("xref\r\n0 0\r\ntrailer");
        // All three must be found before their order is compared: npos is the largest size_t, so a
        // missing piece could otherwise satisfy a less-than check.
        EXPECT_TRUE(stream != std::string::npos && table != std::string::npos && empty != std::string::npos) << tail;
        EXPECT_LT(stream, table);
        EXPECT_LT(table, empty);
        EXPECT_NE(tail.find(" 65535 f\r\n"), std::string::npos);
        std::string path = pdftest::TempDir() + "/hybrid-upd.pdf";
        WriteFile(path, l.Text());
        auto check = pdftest::Run("qpdf --check '" + path + "'");
        EXPECT_EQ(check.rc, 0) << check.out;
    }
}

TEST(PdfFile, FreedObjectsLargeOffsetsAndEncryption) {
    std::string original = pdftest::OnePage().Build();
    {
        Loaded l(original);
        l.file.Load();
        l.file.FindObj(5, 0)->loadObj()->XrefFree();
        l.file.Save();
        std::string tail = l.Text().substr(original.size());
        EXPECT_NE(tail.find("xref\r\n5 1\r\n0000000000 00000 f\r\n"), std::string::npos) << tail;
        // A freed object gets an entry in the table but no body in the update.
        EXPECT_EQ(tail.find("5 0 obj"), std::string::npos);
    }
    {
        // Offsets past 4 GiB widen the offset field of a cross-reference stream instead of wrapping.
        Loaded l(original);
        l.file.Load();
        // The entry is made by hand and passed straight to the writers, which tests a 5 GB offset
        // without a file of that size.
        auto* e = new TVrPDFXrefEntry(&l.file);
        e->ObjN = 3;
        e->Ofs = 5000000000LL;
        std::vector<TVrPDFXrefEntry*> list{e};
        TMemoryStream out;
        l.file.WriteXrefStream(out, list, false);
        std::string text = Str(out.Bytes());
        EXPECT_NE(text.find("/W [1 8 1]"), std::string::npos) << text;
        // Type 1, then 5000000000 = 0x12A05F200 in eight bytes with the highest first, then
        // generation 0. The length 10 is given because the zero bytes would otherwise end the
        // string. Cut to 32 bits the offset would read 0x2A05F200.
        std::string rec("\x01\x00\x00\x00\x01\x2A\x05\xF2\x00\x00", 10);
        EXPECT_NE(text.find(rec), std::string::npos);
        // And a classic table refuses what does not fit ten digits.
        e->Ofs = 12345678901LL;
        TMemoryStream out2;
        // The earlier 5000000000 has exactly ten digits and would still fit, hence the
        // eleven-digit offset here.
        EXPECT_THROW(l.file.WriteXrefTable(out2, list, false, false), EVrPDFError);
    }
    {
        // Any /Encrypt entry counts, also a reference that does not resolve.
        auto b = pdftest::OnePage();
        b.trailerExtra = " /Encrypt 99 0 R";
        Loaded l(b.Build());
        l.file.Load();
        EXPECT_TRUE(l.file.Encrypted());
        // The counter-check: the same file without the extra trailer entry is not encrypted.
        Loaded plain(original);
        plain.file.Load();
        EXPECT_FALSE(plain.file.Encrypted());
    }
}

TEST(PdfFile, ProgressCancelAndScratchStream) {
    std::string original = pdftest::OnePage().Build();
    {
        Loaded l(original);
        l.file.Load();
        l.file.FindObj(1, 0)->loadObj()->XrefAdd();
        l.file.FindObj(2, 0)->loadObj()->XrefAdd();
        std::vector<int> seen;
        l.file.OnProgress = [&](TObject*, int32_t percent, bool& cancel) {
            seen.push_back(percent);
            // Reports of 0 let the save go on. With two touched objects the first value above 0 is
            // 50, which asks it to stop.
            cancel = percent > 0;
        };
        try {
            l.file.Save();
            // Reached only if Save() returns normally in spite of the cancel request.
            ADD_FAILURE();
        } catch (const EVrPDFError& e) {
            EXPECT_EQ(e.Message(), sPDFInterrupted);
        }
        // The list ends at 50, so no further report follows the cancellation.
        EXPECT_EQ(seen, (std::vector<int>{0, 0, 50}));
    }
    {
        // The full rewrite goes through the scratch stream the owner supplies, and leaves the source
        // untouched until it is complete.
        Loaded l(original);
        l.file.Load();
        TMemoryStream scratch;
        bool asked = false;
        l.file.OnCreateTemporaryStream = [&](TObject*, TStream*& s, bool& freeIt) {
            asked = true;
            s = &scratch;
            // The scratch stream lives on this function's stack, so the file must not delete it.
            freeIt = false;
        };
        l.file.AssembleType = TPDFAssembleType::atReassemble;
        l.file.Save();
        EXPECT_TRUE(asked);
        // Equal contents show that the finished scratch stream was copied over whole.
        EXPECT_EQ(Str(scratch.Bytes()), l.Text());
        EXPECT_EQ(l.Text().substr(0, 9), "%PDF-1.4\n");
        // One subsection for the free entry 0 and objects 1 to 5.
        EXPECT_NE(l.Text().find("xref\r\n0 6\r\n"), std::string::npos);
    }
}

}  // namespace
