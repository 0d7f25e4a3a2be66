// The loader's reading of end-of-file markers, classic tables and cross-reference streams, and a run
// of mutated files that must end in an error or a load, never in a crash.
#include <gtest/gtest.h>

#include <zlib.h>

#include "pdf_test_util.h"
#include "signing/pdf/pdf_filters.h"
#include "signing/pdf/pdf_values.h"

namespace {

using namespace vr;
using pdftest::Bytes;
using pdftest::Loaded;
using pdftest::Str;

TEST(PdfLoader, EndOfFileMarkerVariants) {
    long xref = 0;
    std::string good = pdftest::OnePage().Build(nullptr, &xref);
    // Everything before the marker, with the startxref keyword and its offset still in place, so
    // each case below changes only how the file ends.
    std::string body = good.substr(0, good.rfind("%%EOF"));
    // Cut one step earlier, so that one case can write the keyword and the offset on a single
    // line.
    std::string beforeOffset = body.substr(0, body.rfind("startxref"));
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"no line end", body + "%%EOF"},
        {"CR LF", body + "%%EOF\r\n"},
        {"blank lines", body + "%%EOF\n\n\n\r\n"},
        {"junk after", body + "%%EOF\n" + std::string(4000, 'j') + "\nmore junk\n"},
        {"cut to %%EO", body + "%%EO"},
        {"cut to %%EO with line end", body + "%%EO\n"},
        {"cut to %% with line end", body + "%%\n"},
        {"offset on the startxref line", beforeOffset + "startxref " + std::to_string(xref) + "\r\n%%EOF\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l(c.data);
        l.file.Load();
        // The right offset together with no rebuild shows that the marker was understood; a scan
        // of the file could also have found the objects and hidden a failure.
        EXPECT_EQ(l.file.LastXrefPos(), xref);
        EXPECT_FALSE(l.file.XRefRebuilded());
    }
    // "%%" without a line end is too short to count: the file is rebuilt instead.
    Loaded cut(body + "%%");
    cut.file.Load();
    EXPECT_TRUE(cut.file.XRefRebuilded());
}

TEST(PdfLoader, ClassicTableRules) {
    auto b = pdftest::OnePage();
    std::string good = b.Build();
    {
        // Space + LF entry ends load, but mark the file for a full rewrite.
        std::string d = good;
        // Four bytes replace four bytes, so entries stay 20 bytes long and no offset moves. Only
        // entries in use are changed; the free entry of object 0 ends in "f" and does not match.
        for (size_t p = d.find(" n\r\n"); p != std::string::npos; p = d.find(" n\r\n", p))
            d.replace(p, 4, " n \n");
        Loaded l(d);
        l.file.Load();
        EXPECT_FALSE(l.file.XRefRebuilded());
        EXPECT_TRUE(l.file.PromptReassemble());
        // Objects 1 to 5 and the free entry of object 0.
        EXPECT_EQ(l.file.Xrefs()->Count(), 6);
    }
    {
        // Two subsections in the only section.
        std::string d = good;
        size_t p = d.find("xref\r\n0 6\r\n");
        // "xref\r\n0 6\r\n" is 11 bytes long, and the six entries after it take 20 bytes each.
        std::string entries = d.substr(p + 11, 6 * 20);
        // The first 60 bytes are the entries of objects 0 to 2, the rest those of 3 to 5. The
        // table lies behind the objects, so the extra header line shifts none of them, and the
        // table's own start stays at p.
        d.replace(p, 11 + 6 * 20, "xref\r\n0 3\r\n" + entries.substr(0, 60) + "3 3\r\n" + entries.substr(60));
        Loaded l(d);
        l.file.Load();
        EXPECT_FALSE(l.file.XRefRebuilded());
        EXPECT_TRUE(l.file.PromptReassemble());
        // Object 5 is listed in the second subsection, so finding it shows that reading went on
        // past the first.
        EXPECT_NE(l.file.FindObj(5, 0), nullptr);
    }
    {
        // An update: the newer section wins; another generation of the same number is a second entry.
        std::string d = good;
        // The leading line feed keeps the search from stopping at "startxref", which ends in the
        // same letters; adding 1 steps over it to the keyword itself.
        long prevX = static_cast<long>(d.rfind("\nxref\r\n") + 1);
        std::string upd = "4 1 obj\n<< /Length 2 >>\nstream\nq\n\nendstream\nendobj\n";
        // Each offset is the length of the file just before the object is appended, so these lines
        // must stay ahead of the appends they measure.
        long o41 = static_cast<long>(d.size());
        d += upd;
        long o5 = static_cast<long>(d.size());
        d += "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";
        long x = static_cast<long>(d.size());
        char buf[200];
        // Subsection "4 2" covers object 4 with generation 1 and object 5 with generation 0. Each
        // entry comes to 20 bytes, and the whole text of 51 characters fits the buffer.
        std::snprintf(buf, sizeof buf, "xref\r\n4 2\r\n%010ld 00001 n\r\n%010ld 00000 n\r\n", o41, o5);
        d += buf;
        d += "trailer\r\n<< /Size 6 /Root 1 0 R /Prev " + std::to_string(prevX) + " >>\r\nstartxref\r\n" +
             std::to_string(x) + "\r\n%%EOF\r\n";
        Loaded l(d);
        l.file.Load();
        // Two sections joined by /Prev are an ordinary update and ask for no full rewrite, unlike
        // two subsections in a lone section above.
        EXPECT_FALSE(l.file.PromptReassemble());
        // Both sections list object 5 with generation 0; the offset must be the one from the
        // update.
        EXPECT_EQ(l.file.GetXRefEntry(5, 0)->Ofs, o5);
        ASSERT_NE(l.file.GetXRefEntry(4, 1), nullptr);
        ASSERT_NE(l.file.GetXRefEntry(4, 0), nullptr);
        auto* font = As<TVrPDFDictionary>(l.file.FindObj(5, 0)->loadObj()->Obj());
        EXPECT_EQ(As<TVrPDFName>(font->GetItemByName("BaseFont"))->NameStr(), "Courier");
    }
}

// Builds a file with the catalog as object 1 and the cross-reference stream as object 2. The rows
// go in as raw bytes, and extra must begin with a space because it follows "0 R" directly.
std::string XrefStreamFile(const std::string& w, const std::string& rows, const std::string& extra) {
    std::string head = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::string o1 = "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    std::string d = head + o1;
    std::string x = "2 0 obj\n<< /Type /XRef /Size 3 /W " + w + " /Root 1 0 R" + extra + " /Length " +
                    std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
    // The stream object starts where the text before it ends, and startxref has to name exactly
    // this position.
    long xpos = static_cast<long>(d.size());
    return d + x + "startxref\n" + std::to_string(xpos) + "\n%%EOF\n";
}

TEST(PdfLoader, CrossReferenceStreamFields) {
    std::string head = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    int o1 = static_cast<int>(head.size());
    // Both offsets repeat the strings in XrefStreamFile and must change with them. The header has
    // 15 bytes and the catalog object 36, so o1 is 15 and xs is 51.
    int xs = o1 + static_cast<int>(std::string("1 0 obj\n<< /Type /Catalog >>\nendobj\n").size());
    auto be2 = [](int v) {
        // The braces make a string of exactly two characters, so a zero high byte is kept: 51
        // becomes 00 33. Values must stay below 65536.
        return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    };
    {
        // /W [1 2 1] and no /Index: objects 0 to /Size - 1.
        std::string rows = std::string("\0\0\0\xFF", 4) + "\x01" + be2(o1) + std::string(1, '\0') + "\x01" + be2(xs) +
                           std::string(1, '\0');
        // Three rows of four bytes: 00 00 00 FF is the free object 0, 01 00 0F 00 puts object 1 at
        // 15, and 01 00 33 00 puts object 2 at 51.
        Loaded l(XrefStreamFile("[1 2 1]", rows, ""));
        l.file.Load();
        EXPECT_FALSE(l.file.XRefRebuilded());
        EXPECT_TRUE(l.file.XRefStreamsUsed());
        EXPECT_EQ(l.file.GetXRefEntry(1, 0)->Ofs, o1);
        EXPECT_EQ(l.file.GetXRefEntry(2, 0)->Ofs, xs);
    }
    {
        // A type field of width 0 means type 1; type 2 entries take generation 0.
        std::string rows =
            be2(0) + std::string(1, '\0') + be2(o1) + std::string(1, '\0') + be2(xs) + std::string(1, '\0');
        // Without a type byte each row shrinks to three bytes, nine in all.
        Loaded l(XrefStreamFile("[0 2 1]", rows, ""));
        l.file.Load();
        EXPECT_FALSE(l.file.XRefRebuilded());
        EXPECT_EQ(l.file.GetXRefEntry(1, 0)->Ofs, o1);
    }
    for (const char* w : {"[1 2]", "[1 9 1]"}) {
        // The first /W has two widths where three are needed, and the second asks for a nine-byte
        // number, more than a 64-bit integer holds.
        Loaded l(XrefStreamFile(w, "xxxxxxxxxxxx", ""));
        l.file.Load();
        EXPECT_TRUE(l.file.XRefRebuilded()) << w;  // unreadable stream: the scan takes over
        EXPECT_NE(l.file.FindObj(1, 0), nullptr);
    }
}

TEST(PdfLoader, ObjectStreamMembers) {
    if (!pdftest::HaveTool("qpdf")) GTEST_SKIP();
    std::string d = pdftest::TempDir();
    pdftest::WriteFile(d + "/os-in.pdf", pdftest::OnePage().Build());
    ASSERT_LE(pdftest::Run("qpdf --object-streams=generate '" + d + "/os-in.pdf' '" + d + "/os.pdf'").rc, 3);
    std::string data = pdftest::ReadFile(d + "/os.pdf");
    Loaded l(data);
    l.file.Load();
    EXPECT_TRUE(l.file.ContainsObjectStreams());
    int compressed = 0;
    for (TVrPDFXrefEntry* e : l.file.Xrefs()->Entries()) {
        if (e->EntryType() != TPDFXrefEntryType::etObjStream) continue;
        ++compressed;
        // A wrong index does not matter: members are found by number.
        TVrPDFIndirect* ind = l.file.LoadObjFromObjStream(e->ObjN, e->FStreamObj, e->FStreamIndex + 7);
        ASSERT_NE(ind, nullptr);
        EXPECT_TRUE(ind->FCompressed);
        EXPECT_EQ(ind->ObjNumber(), e->ObjN);
    }
    // Without this the loop could pass on a file that has no compressed object at all.
    EXPECT_GT(compressed, 0);
    Loaded skip(data);
    skip.file.Load();
    // Set after loading and before the first object is fetched. The reference is still found, but
    // loadObj() gives null for it.
    skip.file.SkipObjLoadingFromObjStream = true;
    for (TVrPDFXrefEntry* e : skip.file.Xrefs()->Entries()) {
        if (e->EntryType() == TPDFXrefEntryType::etObjStream) {
            EXPECT_EQ(skip.file.FindObj(e->ObjN, 0)->loadObj(), nullptr);
        }
    }
}

TEST(PdfLoader, CompressStreamRoundTrip) {
    // The file is never loaded; it only serves as the owner that new streams need.
    pdftest::Loaded l("%PDF-1.4\n");
    TVrPDFStream* st = CreateStream(&l.file);
    st->wStream(Bytes("abc"));
    CompressStream(st, true);
    EXPECT_EQ(As<TVrPDFName>(st->Dict()->GetItemByName("Filter"))->NameStr(), "FlateDecode");
    // The content comes back with CR LF after it, so three bytes in give five bytes out.
    EXPECT_EQ(Str(st->GetDecompressedStream()), "abc\r\n");
    // A stream that already names a filter is left alone, even /Filter null.
    TVrPDFStream* other = CreateStream(&l.file);
    other->wStream(Bytes("xyz"));
    other->Dict()->Add("Filter", new TVrPDFNull(&l.file));
    CompressStream(other, false);
    EXPECT_EQ(Str(other->rStream()), "xyz");
    // Corrupt Flate data is an error, not garbage.
    TVrPDFStream* bad = CreateStream(&l.file);
    bad->wStream(Bytes("not zlib at all"));
    AddNameObjectToDictionary(bad->Dict(), u"Filter", u"FlateDecode");
    // Setting the content and naming the filter raise no error; it shows only when the data is
    // decompressed.
    EXPECT_THROW(bad->GetDecompressedStream(), Exception);
}

TEST(PdfLoader, MutatedFilesNeverCrash) {
    // Deterministic byte mutations of a small file with an object stream and a cross-reference stream.
    std::string base;
    if (pdftest::HaveTool("qpdf")) {
        std::string d = pdftest::TempDir();
        pdftest::WriteFile(d + "/fz-in.pdf", pdftest::OnePage().Build());
        pdftest::Run("qpdf --object-streams=generate '" + d + "/fz-in.pdf' '" + d + "/fz.pdf'");
        base = pdftest::ReadFile(d + "/fz.pdf");
    }
    std::vector<std::string> seeds = {pdftest::OnePage().Build()};
    if (!base.empty()) seeds.push_back(base);
    // A fixed start value gives the same mutations in every run, so a failure can be repeated.
    uint32_t state = 12345;
    auto rnd = [&] {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very few steps, and the callers use them
        // through small remainders, so the lowest eight are dropped.
        return state >> 8;
    };
    const char* tokens[] = {"(",   ")",      "<<",     ">>", "[",          "]",  "/", "R",
                            "obj", "endobj", "stream", "\n", "9999999999", "-1", "%"};
    int loaded = 0;
    for (const std::string& seed : seeds) {
        for (int round = 0; round < 150; ++round) {
            std::string d = seed;
            int edits = 1 + static_cast<int>(rnd() % 4);
            for (int k = 0; k < edits; ++k) {
                // d is never empty here, because an edit that empties it puts back "%"; a size of
                // 0 would make the remainder a division by zero.
                size_t p = rnd() % d.size();
                switch (rnd() % 4) {
                case 0: d[p] = static_cast<char>(rnd() & 0xFF); break;
                case 1: d.erase(p, 1 + rnd() % 20); break;
                case 2: d.insert(p, tokens[rnd() % (sizeof tokens / sizeof *tokens)]); break;
                case 3: d.resize(p); break;
                }
                if (d.empty()) d = "%";
            }
            Loaded l(d);
            try {
                l.file.Load();
                // The list is copied first, so the loop stays valid even if loading an object
                // changes it.
                for (TVrPDFRef* r : std::vector<TVrPDFRef*>(l.file.Root()->Sorted())) {
                    // The inner try lets one broken object fail without ending the walk over the
                    // others.
                    try {
                        if (TVrPDFIndirect* ind = r->loadObj()) {
                            if (auto* st = As<TVrPDFStream>(ind->Obj())) st->GetDecompressedStream();
                        }
                    } catch (const Exception&) {
                    }
                }
                l.file.FindObj(1, 0);
                ++loaded;
            } catch (const Exception&) {
            }
        }
    }
    // At least one mutated file must get through, otherwise the object and stream reading inside
    // the loop was never exercised.
    EXPECT_GT(loaded, 0);
}

TEST(PdfLoader, DecryptionCallbackHandsContentOver) {
    Loaded l(pdftest::OnePage("abc").Build());
    l.file.Load();
    int calls = 0;
    l.file.OnDecryptStream = [&](TVrPDFStream* st) {
        ++calls;
        // Reading the stream inside the callback must not start the callback again; the count of 1
        // below confirms it.
        ByteArray raw = st->rStream();  // inside the callback: the bytes in the file
        for (uint8_t& c : raw)
            c = static_cast<uint8_t>(c == 'a' ? 'A' : c);
        st->wStream(raw);  // hands the result over instead of replacing the content
    };
    auto* st = As<TVrPDFStream>(l.file.FindObj(4, 0)->loadObj()->Obj());
    ASSERT_NE(st, nullptr);
    std::string content = Str(st->rStream());
    EXPECT_NE(content.find("(Abc)"), std::string::npos) << content;
    EXPECT_EQ(calls, 1);
    // The decrypted bytes were handed to the reader but not kept as the stream's content, which is
    // why Write() below runs the callback a second time.
    EXPECT_FALSE(st->StreamLoaded());
    TMemoryStream out;
    st->Write(out, true);
    EXPECT_NE(Str(out.Bytes()).find("(Abc)"), std::string::npos);
    EXPECT_EQ(calls, 2);
}

TEST(PdfLoader, ReadingAnObjectLeavesStreamContentInTheFile) {
    // Far larger than the 100-byte limit checked below, so stream content pulled into the object's
    // raw data would be noticed at once.
    std::string big(200000, 'x');
    pdftest::PdfBuilder b;
    b.Add("<< /Type /Catalog >>");
    b.Add("<< /Length " + std::to_string(big.size()) + " >>\nstream\n" + big + "\nendstream");
    Loaded l(b.Build());
    l.file.Load();
    TVrPDFIndirect* ind = l.file.FindObj(2, 0)->loadObj();
    ASSERT_NE(ind, nullptr);
    auto* st = As<TVrPDFStream>(ind->Obj());
    ASSERT_NE(st, nullptr);
    EXPECT_FALSE(st->StreamLoaded());
    // The size is known although the content has not been read.
    EXPECT_EQ(st->StreamSize(), static_cast<int64_t>(big.size()));
    EXPECT_LT(ind->RawData().size(), 100u);  // the object's text is made only when asked for
    std::string text = Str(ind->GetData());
    EXPECT_EQ(text.substr(0, 8), "2 0 obj\n");
    // The whole content, fetched from the file at this point, must be followed directly by the end
    // of the stream.
    EXPECT_NE(text.find(big + "\nendstream"), std::string::npos);
}

}  // namespace
