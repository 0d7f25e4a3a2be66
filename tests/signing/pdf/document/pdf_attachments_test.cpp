// Embedded files: read at open from files that qpdf and a script made, compared with pdfdetach and
// qpdf; added, removed and signed in one close, then checked by pdfdetach, qpdf, pdfsig and openssl.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "doc_fixtures.h"
#include "signing/pdf/document/pdf_document.h"
#include "signing/pdf/security/pdf_publickey_handler.h"

using namespace vr;
using namespace pdftest;

namespace {

// The folder is emptied and made on the first call only; later calls return the same path. The
// tests of a run therefore share it, and each has to use file names of its own.
std::string Dir() {
    static std::string d = ProcessDir("attach");
    return d;
}

// A document opened from a copy of the file in memory. The stream is declared before the document,
// so it is built first and destroyed last, as the document works on it. The file on disk stays as
// it was until Save.
struct FileDoc {
    std::string path;
    TMemoryStream source;
    TVrPDFDocument doc;
    explicit FileDoc(const std::string& p) : path(p), source(Bytes(ReadFile(p))) {
        doc.OwnActivatedSecurityHandlers = true;
        doc.Open(source);
    }
    // Close(true) puts the update into the memory stream, and only then is the file replaced. A
    // handler from AddTestSignature must still exist at this point, so tests call Save in the
    // block that declares it. To look at the result, they open the path again with a new FileDoc.
    void Save() {
        doc.Close(true);
        WriteFile(path, Str(source.Bytes()));
    }
};

// The names pdfdetach lists, in its order.
std::vector<std::string> DetachList(const std::string& pdf) {
    RunResult r = pdftest::Run("pdfdetach -list '" + pdf + "'");
    std::vector<std::string> out;
    // Item lines look like "1: notas.txt". The line with the number of files has no such prefix
    // and is left out.
    std::regex line(R"(^\d+: (.*)$)");
    std::istringstream in(r.out);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (std::regex_match(l, m, line)) out.push_back(m[1]);
    }
    return out;
}

// The keys qpdf lists ("key -> n,g").
std::vector<std::string> QpdfKeys(const std::string& pdf) {
    RunResult r = pdftest::Run("qpdf --list-attachments '" + pdf + "'");
    std::vector<std::string> out;
    std::istringstream in(r.out);
    std::string l;
    while (std::getline(in, l)) {
        // Cuts at the arrow, so "datos -> 9,0" gives "datos"; lines without an arrow are ignored.
        size_t arrow = l.find(" -> ");
        if (arrow != std::string::npos) out.push_back(l.substr(0, arrow));
    }
    return out;
}

// Extracts one attachment and returns the path of the copy, not its bytes. Numbers start at 1, as
// pdfdetach counts, while GetAttachedFile starts at 0. The old copy is deleted first, so a failed
// extraction cannot be mistaken for a good one by reading what an earlier call left.
std::string Detached(const std::string& pdf, int number) {
    std::string out = pdf + ".att" + std::to_string(number);
    pdftest::Run("rm -f '" + out + "' && pdfdetach -save " + std::to_string(number) + " -o '" + out + "' '" + pdf +
                 "'");
    return out;
}

bool Tools() { return HaveTool("qpdf") && HaveTool("pdfdetach"); }

}  // namespace

TEST(PdfAttachmentsRead, QpdfMadeFileMatchesThePeers) {
    if (!Tools()) GTEST_SKIP() << "qpdf or pdfdetach missing";
    std::string d = Dir();
    WriteFile(d + "/base.pdf", OnePage().Build());
    WriteFile(d + "/notas.txt", "Notas de la factura\n");
    std::string bin;
    // Since 7 is odd, the sequence runs through all 256 byte values, with zero and both line-end
    // characters among them; any treatment of the data as text would change it.
    for (int i = 0; i < 3000; ++i)
        bin += static_cast<char>((i * 7) & 0xFF);
    WriteFile(d + "/datos.bin", bin);
    // The qualifier is needed: inside a test body a plain Run would find the private member
    // testing::Test::Run.
    RunResult mk = pdftest::Run("cd '" + d +
                                "' && qpdf base.pdf --add-attachment notas.txt --mimetype=text/plain "
                                "--description='Notas' --creationdate=D:20240102030405Z --moddate=D:20240607080910Z -- "
                                "--add-attachment datos.bin --key=datos --mimetype=application/octet-stream -- q.pdf");
    ASSERT_EQ(mk.rc, 0) << mk.out;
    FileDoc f(d + "/q.pdf");
    ASSERT_EQ(f.doc.AttachedFileCount(), 2);
    std::vector<std::string> names = DetachList(f.path);
    std::vector<std::string> keys = QpdfKeys(f.path);
    ASSERT_EQ(names.size(), 2u);
    ASSERT_EQ(keys.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        TVrPDFFileAttachment* a = f.doc.GetAttachedFile(i);
        // The Unicode name has precedence, and the plain one stands in when it is empty.
        EXPECT_EQ(NarrowOf(a->UnicodeFilename().empty() ? a->Filename() : a->UnicodeFilename()), names[i]);
        // The object name is the key in the name tree, which need not be the file name: datos.bin
        // was added under the key "datos".
        EXPECT_EQ(NarrowOf(a->ObjectName()), keys[i]);
        EXPECT_EQ(Str(a->Contents()), ReadFile(Detached(f.path, i + 1)));
        // The size comes from the file's parameters, not from the data; a file that does not state
        // it gives -1, as the next test shows.
        EXPECT_EQ(a->Size(), static_cast<int64_t>(a->Contents().size()));
        EXPECT_FALSE(a->Modified());
    }
    // qpdf keeps the tree sorted by key: "datos" comes first.
    TVrPDFFileAttachment* notes = f.doc.GetAttachedFile(1);
    EXPECT_EQ(notes->ObjectName(), u"notas.txt");
    EXPECT_EQ(notes->SubType(), u"text/plain");
    EXPECT_EQ(notes->Description(), u"Notas");
    // "D:" and fourteen digits make 16 characters; the time zone after them is not compared.
    EXPECT_EQ(NarrowOf(EncodePDFDate(notes->CreationDate(), false)).substr(0, 16), "D:20240102030405");
    EXPECT_EQ(NarrowOf(EncodePDFDate(notes->ModificationDate(), false)).substr(0, 16), "D:20240607080910");
    // The raw digest of 16 bytes, not its 32 hex digits.
    EXPECT_EQ(notes->MD5Checksum().size(), 16u);
    EXPECT_THROW(f.doc.GetAttachedFile(2), EVrPDFError);
    // Only read: nothing is written for them, the update holds only what a save always writes.
    EXPECT_FALSE(f.doc.RefreshAttachedFiles());
}

// A name tree with /Kids (one of them listed twice and one leading back to the root), /Limits, a
// pair whose file specification has no /EF, and an odd last element.
TEST(PdfAttachmentsRead, ScriptMadeTreeWithKidsAndLoops) {
    if (!Tools()) GTEST_SKIP() << "qpdf or pdfdetach missing";
    PdfBuilder b = OnePage();
    // Replaces the catalog, object 1, with one that points to the tree. The objects added below
    // are numbered from 6 on, and the references depend on that order.
    b.bodies[0] = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 6 0 R >> >>";
    b.Add("<< /Kids [7 0 R 8 0 R 7 0 R] >>");                                                        // 6 root
    b.Add("<< /Limits [(a) (b)] /Names [(a) 9 0 R (b) 10 0 R] >>");                                  // 7
    b.Add("<< /Limits [(c) (d)] /Names [(c) 11 0 R (d) 15 0 R (zz)] /Kids [6 0 R] >>");              // 8: loops back
    b.Add("<< /Type /Filespec /F (uno.txt) /EF << /F 12 0 R >> >>");                                 // 9
    b.Add("<< /Type /Filespec /F (sin-ef.txt) >>");                                                  // 10: skipped
    b.Add("<< /Type /F /F (dos.txt) /UF (dos-unicode.txt) /EF << /F 13 0 R >> /Desc (Segundo) >>");  // 11
    b.Add("<< /Type /EmbeddedFile /Length 3 >>\nstream\nUNO\nendstream");                            // 12
    b.Add("<< /Type /EmbeddedFile /Length 3 >>\nstream\nDOS\nendstream");                            // 13
    b.Add("<< /Type /EmbeddedFile /Length 4 >>\nstream\nTRES\nendstream");                           // 14
    b.Add("<< /Type /Filespec /F (tres.txt) /EF << /F 16 0 R >> >>");                                // 15
    b.Add("16 0 R");                                                                                 // 16: /EF /F loops
    std::string d = Dir();
    WriteFile(d + "/tree.pdf", b.Build());
    FileDoc f(d + "/tree.pdf");
    // Of the four pairs only (a) and (c) count. (b) has no /EF, the stream reference of (d) leads
    // to an object that refers to itself, and (zz) has no value. Leaf 7 is listed twice but its
    // item is read once.
    ASSERT_EQ(f.doc.AttachedFileCount(), 2);
    EXPECT_EQ(f.doc.GetAttachedFile(0)->Filename(), u"uno.txt");
    EXPECT_EQ(f.doc.GetAttachedFile(1)->UnicodeFilename(), u"dos-unicode.txt");
    EXPECT_EQ(f.doc.GetAttachedFile(1)->Description(), u"Segundo");
    EXPECT_EQ(f.doc.GetAttachedFile(1)->ObjectName(), u"c");
    // The stream has no /Params, so the size is unknown and given as -1, although the bytes can be
    // read.
    EXPECT_EQ(f.doc.GetAttachedFile(1)->Size(), -1);
    // pdfdetach walks the same tree (it lists the item without /EF too, as a name without bytes).
    std::vector<std::string> names = DetachList(f.path);
    for (int i = 0; i < 2; ++i) {
        std::string want =
            NarrowOf(i == 0 ? f.doc.GetAttachedFile(0)->Filename() : f.doc.GetAttachedFile(1)->UnicodeFilename());
        // Looked up by name, not by position, since pdfdetach also lists items that we skip.
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    }
    EXPECT_EQ(Str(f.doc.GetAttachedFile(0)->Contents()), "UNO");
    EXPECT_EQ(Str(f.doc.GetAttachedFile(1)->Contents()), "DOS");
    // The kids' walk: every node once, each before its kids.
    std::vector<TVrPDFDictionary*> nodes =
        f.doc.ExpandKids(f.doc.GetDocumentNameDictionary()->GetItemByName("EmbeddedFiles"));
    // Objects 6, 7 and 8. Without a record of the visited nodes, 7 would come twice and the way
    // from 8 back to 6 would never end.
    EXPECT_EQ(nodes.size(), 3u);
}

TEST(PdfAttachmentsRead, OnlyReadAttachmentsAddNothingToTheUpdate) {
    if (!Tools() || !HaveTool("openssl")) GTEST_SKIP() << "peer tools missing";
    PdfBuilder b = OnePage();
    b.bodies[0] = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 6 0 R >> >>";
    b.Add("<< /Kids [7 0 R] >>");
    b.Add("<< /Limits [(a) (a)] /Names [(a) 8 0 R] >>");
    b.Add("<< /Type /Filespec /F (a.txt) /EF << /F 9 0 R >> >>");
    b.Add("<< /Length 1 >>\nstream\nA\nendstream");
    WriteFile(Dir() + "/readonly.pdf", b.Build());
    FileDoc f(Dir() + "/readonly.pdf");
    ASSERT_EQ(f.doc.AttachedFileCount(), 1);
    // Signing leaves the objects of the attachments where they were: none is in the update.
    auto signer = LoadWithOpenSSL(Bytes(ReadFile(Certs().legacyP12)), u"secreto");
    ASSERT_NE(signer, nullptr);
    InitializeSecurityUnit();
    // The comparison below needs a save that appends to the file. A file for which
    // PromptReassemble is true is written whole, as in KeptItemSurvivesTheUpdateAndTheRewrite, and
    // its objects would move.
    EXPECT_FALSE(f.doc.PDFFile()->PromptReassemble());
    EXPECT_FALSE(f.doc.PDFFile()->XRefRebuilded());
    // Has to be taken before Save, which overwrites the file at this path.
    std::string before = pdftest::Run("qpdf --show-xref '" + f.path + "'").out;
    TVrPDFPublicKeySecurityHandler h;
    AddTestSignature(f.doc, h, signer.get());
    f.Save();
    std::string after = pdftest::Run("qpdf --show-xref '" + f.path + "'").out;
    // Objects 6 to 9 are the root of the tree, its leaf, the file specification and the stream.
    // The qpdf line of each holds its offset, so an object written again in the update would show
    // a different one.
    for (int n = 6; n <= 9; ++n) {
        // The start of the text or a line break is required in front, so that 6/0 does not match
        // the end of 16/0.
        std::regex entry("(^|\n)" + std::to_string(n) + "/0: [^\n]*");
        std::smatch a, b;
        ASSERT_TRUE(std::regex_search(before, a, entry));
        ASSERT_TRUE(std::regex_search(after, b, entry));
        EXPECT_EQ(a.str(), b.str()) << "object " << n << " was written again";
    }
}

TEST(PdfAttachmentsWrite, AddRemoveAndSignInOneClose) {
    if (!Tools() || !HaveTool("pdfsig") || !HaveTool("openssl")) GTEST_SKIP() << "peer tools missing";
    std::string d = Dir();
    WriteFile(d + "/base2.pdf", OnePage().Build());
    WriteFile(d + "/uno.txt", "uno\n");
    WriteFile(d + "/dos.txt", "dos\n");
    RunResult mk =
        pdftest::Run("cd '" + d + "' && qpdf base2.pdf --add-attachment uno.txt -- --add-attachment dos.txt -- w.pdf");
    ASSERT_EQ(mk.rc, 0) << mk.out;
    std::string bin;
    // Adding i / 256 shifts the pattern from one block of 256 bytes to the next. With i * 131
    // alone all blocks would be equal, and a lost or repeated one could be noticed only by the
    // length.
    for (int i = 0; i < 70000; ++i)
        bin += static_cast<char>((i * 131 + i / 256) & 0xFF);
    std::string binPath = d + "/factura_año_señal.bin";
    WriteFile(binPath, bin);

    auto signer = LoadWithOpenSSL(Bytes(ReadFile(Certs().legacyP12)), u"secreto");
    ASSERT_NE(signer, nullptr);
    InitializeSecurityUnit();
    {
        FileDoc f(d + "/w.pdf");
        ASSERT_EQ(f.doc.AttachedFileCount(), 2);
        // The tree is sorted by key, so dos.txt has index 0 and uno.txt index 1, whatever the
        // order in which they were added.
        ASSERT_EQ(f.doc.GetAttachedFile(1)->Filename(), u"uno.txt");
        f.doc.RemoveAttachedFile(1);
        // Only its description changes: its bytes stay.
        f.doc.GetAttachedFile(0)->SetDescription(u"Segunda parte");
        // AddAttachedFile returns the index of the new item. After the removal the list holds
        // dos.txt and then this one, the order in which pdfdetach shows them below.
        TVrPDFFileAttachment* a = f.doc.GetAttachedFile(f.doc.AddAttachedFile());
        a->LoadFromFile(binPath);
        a->SetSubType(u"application/octet-stream");
        a->SetDescription(u"Datos de la señal");
        // LoadFromFile takes the name from the path without its folder, and the accented letters
        // arrive as single characters.
        EXPECT_EQ(a->UnicodeFilename(), u"factura_a\u00F1o_se\u00F1al.bin");
        TVrPDFPublicKeySecurityHandler h;
        // The signature is added to the same open document, so a single Close writes the removal,
        // the changed description, the new file and the signature.
        AddTestSignature(f.doc, h, signer.get());
        f.Save();
    }
    std::string out = d + "/w.pdf";
    std::vector<std::string> names = DetachList(out);
    ASSERT_EQ(names.size(), 2u) << pdftest::Run("pdfdetach -list '" + out + "'").out;
    EXPECT_EQ(names[0], "dos.txt");
    EXPECT_EQ(names[1], "factura_año_señal.bin");
    EXPECT_TRUE(SameBytes(Detached(out, 2), binPath));
    // The description of this item was changed, but its data must still be what qpdf embedded.
    EXPECT_EQ(ReadFile(Detached(out, 1)), "dos\n");
    {
        FileDoc again(out);
        EXPECT_EQ(again.doc.GetAttachedFile(0)->Description(), u"Segunda parte");
        // The four bytes of "dos\n"; a new description must not lose the size that was stored with
        // the file.
        EXPECT_EQ(again.doc.GetAttachedFile(0)->Size(), 4);
    }
    RunResult check = pdftest::Run("qpdf --check '" + out + "'");
    EXPECT_EQ(check.rc, 0) << check.out;
    std::vector<PdfsigSignature> sigs = Pdfsig(out);
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_TRUE(sigs[0].valid) << sigs[0].text;
    EXPECT_TRUE(sigs[0].total) << sigs[0].text;
    // /Size and /CheckSum of the new item against the file's length and openssl's MD5.
    std::string md5 = pdftest::Run("openssl dgst -md5 -r '" + binPath + "'").out.substr(0, 32);
    // Prints size and checksum for each stream of the type application/octet-stream that has
    // /Params. The subtype leaves out dos.txt, so exactly one line is expected.
    std::string py =
        "import json,sys;j=json.load(open(sys.argv[1]));"
        "objs=j['qpdf'][1];"
        "[print(v['stream']['dict']['/Params']['/Size'],v['stream']['dict']['/Params']['/CheckSum'])"
        " for v in objs.values() if isinstance(v,dict) and 'stream' in v and '/Params' in v['stream']['dict']"
        " and v['stream']['dict'].get('/Subtype')=='/application/octet-stream']";
    RunResult json = pdftest::Run("qpdf --json=2 --json-key=qpdf '" + out + "' > '" + out +
                                  ".json' && /usr/bin/python3 -c \"" + py + "\" '" + out + ".json'");
    // In qpdf's JSON the prefix b: marks a binary string given in hex, so the expected line is
    // "70000 b:" followed by the digest.
    EXPECT_EQ(json.out, std::to_string(bin.size()) + " b:" + md5 + "\n") << json.out;
}

// A kept item whose description changes, in a file that is written whole before it is signed (its
// binary comment is not binary): the close saves the change as an update, reloads, rewrites the file
// and signs it, and the item's bytes stay in the source all the way.
TEST(PdfAttachmentsWrite, KeptItemSurvivesTheUpdateAndTheRewrite) {
    if (!Tools() || !HaveTool("pdfsig") || !HaveTool("openssl")) GTEST_SKIP() << "peer tools missing";
    PdfBuilder b = OnePage();
    // The second line has only letters after its percent sign, where a binary file has bytes above
    // 127; this is what makes PromptReassemble true.
    b.header = "%PDF-1.4\n%AAAA\n";
    b.bodies[0] = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 6 0 R >> >>";
    b.Add("<< /Names [(a.txt) 7 0 R] >>");
    b.Add("<< /Type /Filespec /F (a.txt) /Desc (antes) /EF << /F 8 0 R >> >>");
    b.Add("<< /Type /EmbeddedFile /Length 25 >>\nstream\nContenido adjunto intacto\nendstream");
    WriteFile(Dir() + "/kept.pdf", b.Build());
    auto signer = LoadWithOpenSSL(Bytes(ReadFile(Certs().legacyP12)), u"secreto");
    ASSERT_NE(signer, nullptr);
    InitializeSecurityUnit();
    {
        FileDoc f(Dir() + "/kept.pdf");
        // If this were false, the close would only append to the file and the test would miss the
        // path it is for.
        ASSERT_TRUE(f.doc.PDFFile()->PromptReassemble());
        ASSERT_EQ(f.doc.AttachedFileCount(), 1);
        f.doc.GetAttachedFile(0)->SetDescription(u"después");
        TVrPDFPublicKeySecurityHandler h;
        AddTestSignature(f.doc, h, signer.get());
        f.Save();
    }
    std::string out = Dir() + "/kept.pdf";
    // "%PDF-1.4\n%" is 10 characters and the binary comment adds 4, hence 14. The version of the
    // source file is kept.
    EXPECT_EQ(ReadFile(out).substr(0, 14), "%PDF-1.4\n%\xE2\xE3\xCF\xD3") << "the file was not rewritten";
    // The data must be found again after the reload and the rewrite, although only the description
    // was set.
    EXPECT_EQ(ReadFile(Detached(out, 1)), "Contenido adjunto intacto");
    RunResult check = pdftest::Run("qpdf --check '" + out + "'");
    EXPECT_EQ(check.rc, 0) << check.out;
    {
        FileDoc again(out);
        ASSERT_EQ(again.doc.AttachedFileCount(), 1);
        // The new description must reach the signed file as well: it is saved before the rewrite
        // and has to be read back from that update.
        EXPECT_EQ(again.doc.GetAttachedFile(0)->Description(), u"después");
    }
    std::vector<PdfsigSignature> sigs = Pdfsig(out);
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_TRUE(sigs[0].valid) << sigs[0].text;
}

TEST(PdfAttachmentsWrite, NewItemsGetNamesAndTheLeafItsLimits) {
    if (!Tools()) GTEST_SKIP() << "qpdf or pdfdetach missing";
    std::string d = Dir();
    // No name dictionary at all: one is made, with /EmbeddedFiles and a /Names array.
    {
        WriteFile(d + "/plain.pdf", OnePage().Build());
        FileDoc f(d + "/plain.pdf");
        for (const char* text : {"primero", "segundo"}) {
            TVrPDFFileAttachment* a = f.doc.GetAttachedFile(f.doc.AddAttachedFile());
            // Data given as bytes brings no dates or name of its own, so both dates are passed and
            // the name is set on the next line. The fraction is the part of the day: 46000.25 is
            // 06:00 on the day that AddTestSignature uses.
            a->LoadFromBytes(Bytes(text), 46000.0, 46000.25);
            a->SetFilename(WidenOf(std::string(text) + ".txt"));
        }
        f.Save();
        RunResult check = pdftest::Run("qpdf --check '" + f.path + "'");
        EXPECT_EQ(check.rc, 0) << check.out;
        FileDoc again(f.path);
        ASSERT_EQ(again.doc.AttachedFileCount(), 2);
        // No object name was set, so the keys are made up on saving: first one digit, then the
        // same digit with one more character. A string sorts before a longer one that begins with
        // it, so the second key comes after the first and the leaf stays in order.
        String first = again.doc.GetAttachedFile(0)->ObjectName();
        String second = again.doc.GetAttachedFile(1)->ObjectName();
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(first[0] >= u'0' && first[0] <= u'9');
        ASSERT_EQ(second.size(), 2u);
        EXPECT_EQ(second.substr(0, 1), first);
        EXPECT_EQ(Str(again.doc.GetAttachedFile(1)->Contents()), "segundo");
        std::vector<std::string> names = DetachList(f.path);
        // The order of the keys is also the order in which the files were added.
        EXPECT_EQ(names, (std::vector<std::string>{"primero.txt", "segundo.txt"}));
    }
    // A leaf whose /Limits do not cover the new key is widened.
    {
        PdfBuilder b = OnePage();
        b.bodies[0] = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 6 0 R >> >>";
        // Both keys point to the same file specification, which is enough here: only the keys and
        // the limits matter.
        b.Add("<< /Limits [(b) (c)] /Names [(b) 7 0 R (c) 7 0 R] >>");
        b.Add("<< /Type /Filespec /F (x.txt) /EF << /F 8 0 R >> >>");
        b.Add("<< /Length 1 >>\nstream\nX\nendstream");
        WriteFile(d + "/limits.pdf", b.Build());
        FileDoc f(d + "/limits.pdf");
        TVrPDFFileAttachment* a = f.doc.GetAttachedFile(f.doc.AddAttachedFile());
        a->LoadFromBytes(Bytes("z"), 46000.0, 46000.0);
        // The key z lies beyond the upper limit (c). A reader that trusts /Limits would not look
        // for it in this leaf unless the limit were moved.
        a->SetObjectName(u"z");
        f.Save();
        RunResult obj = pdftest::Run("qpdf --show-object=6 '" + f.path + "'");
        // The new key is written as UTF-16 with a byte order mark: FEFF and then 007A for z. The
        // lower limit stays (b), and only the upper one changes.
        EXPECT_NE(obj.out.find("/Limits [ (b) <feff007a> ]"), std::string::npos) << obj.out;
        // The two old keys are still there beside the new one.
        EXPECT_EQ(QpdfKeys(f.path).size(), 3u);
    }
}
