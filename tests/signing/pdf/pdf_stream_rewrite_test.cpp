// Streams whose content stays in the source file (read only when written) while their dictionaries
// change and the file is saved, reloaded and rewritten in turn: qpdf must find every stream's bytes
// as they were, and the changed dictionaries with them.
#include <gtest/gtest.h>

#include <map>

#include "pdf_test_util.h"
#include "signing/pdf/pdf_filters.h"
#include "signing/pdf/pdf_values.h"

namespace {

using namespace vr;
using pdftest::Bytes;
using pdftest::Loaded;
using pdftest::Str;

// Content streams of three kinds: a direct /Length after LF, a /Length by reference with CR LF
// around the content, and binary Flate data.
const int kStreams[] = {4, 6, 8};

std::string Fixture() {
    std::string bin;
    for (int i = 0; i < 3000; ++i)
        bin += static_cast<char>((i * 131 + i / 7) & 0xFF);
    pdftest::PdfBuilder b = pdftest::OnePage("Contenido que no se pierde");
    b.Add("<< /Length 7 0 R >>\nstream\r\nSegundo contenido, CR LF\r\nendstream");
    b.Add("24");
    std::string packed = Str(FlateEncode(Bytes(bin)));
    b.Add("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed +
          "\nendstream");
    return b.Build();
}

TVrPDFStream* StreamOf(TVrPDFFile& f, int n) {
    TVrPDFRef* r = f.FindObj(n, 0);
    TVrPDFIndirect* ind = r ? r->loadObj() : nullptr;
    return ind ? As<TVrPDFStream>(ind->Obj()) : nullptr;
}

// Adds /Marca /N<tag> to the stream's dictionary and marks the object for the next update.
void ChangeDictionary(TVrPDFFile& f, int n, const std::string& tag) {
    TVrPDFStream* st = StreamOf(f, n);
    ASSERT_NE(st, nullptr) << n;
    auto* name = new TVrPDFName(&f);
    name->wName(WidenOf("N" + tag));
    st->Dict()->SetItemByName("Marca", name);
    st->Dict()->SetRender(true);
    As<TVrPDFIndirect>(st->Parent())->XrefAdd();
}

void SaveIncremental(Loaded& l) {
    l.file.AssembleType = TPDFAssembleType::atAppendChanges;
    l.file.Save();
}

void SaveWhole(Loaded& l) {
    l.file.Trailer()->RemoveItemByName("Prev");
    l.file.AssembleType = TPDFAssembleType::atReassemble;
    l.file.Save();
}

// As the document reloads after a save: the same file object reads its stream again.
void Reload(Loaded& l) {
    l.file.Clear(true);
    l.file.AttachStream(&l.stream);
    l.file.Load();
}

TEST(PdfLazyStream, ChangedDictionaryKeepsTheBytesThroughSavesAndReloads) {
    if (!pdftest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    std::string dir = pdftest::TempDir();
    std::string base = dir + "/lazy-base.pdf";
    pdftest::WriteFile(base, Fixture());
    std::map<int, std::string> want;
    for (int n : kStreams) {
        want[n] = pdftest::Run("qpdf --show-object=" + std::to_string(n) + " --raw-stream-data '" + base + "'").out;
        ASSERT_FALSE(want[n].empty());
    }
    // Each step: i = incremental update, f = full rewrite, r = reload, c = change every dictionary.
    // The steps without a reload go on with the objects of the file as it was before the save.
    const char* sequences[] = {"cirf", "cif", "cfri", "cfci", "cff", "cirfci", "cicirf"};
    for (const char* seq : sequences) {
        SCOPED_TRACE(seq);
        Loaded l(pdftest::ReadFile(base));
        l.file.Load();
        for (int n : kStreams)
            EXPECT_FALSE(StreamOf(l.file, n)->StreamLoaded());
        int changes = 0;
        for (const char* p = seq; *p; ++p) {
            switch (*p) {
            case 'c':
                ++changes;
                for (int n : kStreams)
                    ChangeDictionary(l.file, n, std::to_string(changes));
                break;
            case 'i': SaveIncremental(l); break;
            case 'f': SaveWhole(l); break;
            case 'r': Reload(l); break;
            }
        }
        std::string out = dir + "/lazy-" + seq + ".pdf";
        pdftest::WriteFile(out, l.Text());
        auto check = pdftest::Run("qpdf --check '" + out + "'");
        EXPECT_EQ(check.rc, 0) << check.out;
        for (int n : kStreams) {
            std::string num = std::to_string(n);
            EXPECT_EQ(pdftest::Run("qpdf --show-object=" + num + " --raw-stream-data '" + out + "'").out, want[n])
                << "object " << n;
            EXPECT_NE(pdftest::Run("qpdf --show-object=" + num + " '" + out + "'")
                          .out.find("/Marca /N" + std::to_string(changes)),
                      std::string::npos)
                << "object " << n;
        }
        // Our own reader agrees, and the objects still in memory read the bytes of the file they stand for.
        Loaded again(l.Text());
        again.file.Load();
        for (int n : kStreams) {
            EXPECT_EQ(Str(StreamOf(again.file, n)->rStream()), Str(StreamOf(l.file, n)->rStream())) << "object " << n;
        }
    }
}

TEST(PdfLazyStream, ContentTheSourceNoLongerHoldsIsAnError) {
    Loaded l(Fixture());
    l.file.Load();
    TVrPDFStream* plain = StreamOf(l.file, 4);
    TVrPDFStream* packed = StreamOf(l.file, 8);
    ASSERT_TRUE(plain && packed);
    ASSERT_FALSE(plain->StreamLoaded() || packed->StreamLoaded());
    // The source cut short under the objects: their content is gone, which must not read as an empty
    // stream that compression or a rewritten dictionary would then store.
    l.stream.SetSize(plain->StreamOffset() + 10);
    EXPECT_THROW(packed->rStream(), EVrPDFParseError);
    EXPECT_THROW(packed->GetDecompressedStream(), EVrPDFParseError);
    EXPECT_THROW(CompressStream(plain, false), EVrPDFParseError);
    EXPECT_EQ(plain->Dict()->GetItemByName("Filter"), nullptr);
}

}  // namespace
