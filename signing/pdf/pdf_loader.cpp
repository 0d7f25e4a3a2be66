// Loading: the header, the end-of-file marker, the chain of cross-reference sections (classic tables
// and cross-reference streams) and their trailers.
#include <cstring>
#include <unordered_set>

#include "signing/foundation/core/utf8_text.h"
#include "signing/pdf/pdf_file.h"
#include "signing/pdf/pdf_filters.h"
#include "signing/pdf/pdf_lexer.h"
#include "signing/pdf/pdf_values.h"

namespace vr {

namespace {
// Finds the last end-of-file marker, takes the offset on the line before it and walks the
// cross-reference sections from there through /Prev, newest first, gathering their entries in
// FXrefs. Load drives this: version and tables, a rebuild if no trailer turned up, then the root
// objects and the stream named by XRefStm. Classic tables are parsed from raw text,
// cross-reference streams are decoded by field widths, and both merge in batches. Lighter defects
// set FPromptReassemble and are read past; worse ones throw inside the walk, which falls back on
// RebuildXRef.
bool ParseInt64(std::string_view t, int64_t& v) {
    // At most 18 characters, so the value stays below 10^18 and v cannot overflow. On failure v
    // may hold the digits read so far: "12a" leaves 12.
    if (t.empty() || t.size() > 18) return false;
    size_t i = 0;
    bool neg = false;
    if (t[0] == '-' || t[0] == '+') {
        neg = t[0] == '-';
        if (t.size() == 1) return false;
        i = 1;
    }
    v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
    }
    if (neg) v = -v;
    return true;
}
std::string_view Trim(std::string_view t) {
    auto trim = [](char c) {
        return c == 0 || c == 9 || c == 10 || c == 13 || c == 32;
    };
    while (!t.empty() && trim(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && trim(t.back()))
        t.remove_suffix(1);
    return t;
}
// Rethrows the exception being handled to learn its type, so it must be called from within a catch
// block; with none active the bare throw ends the program.
String CurrentMessage() {
    try {
        throw;
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return detail::Utf8ToUtf16(e.what());
    } catch (...) {
        return String();
    }
}
}  // namespace

// The header's version and the cross-reference sections from the start of the file, with what a
// previous read learnt about them forgotten.
void TVrPDFFile::ReadVersionAndTables(TStream& s) {
    s.SetPosition(0);
    // Cleared before reading, because the two calls below set the first three flags again as they
    // meet defects, cross-reference streams or object streams.
    FPromptReassemble = false;
    FXRefStreamsUsed = false;
    FContainsObjectStreams = false;
    SkipObjLoadingFromObjStream = false;
    ReadDocumentVersion(s);
    ReadCrossRefs(s);
}

void TVrPDFFile::Load() {
    TStream& s = *fStream;
    ReadVersionAndTables(s);
    // ReadCrossRefs returns without a rebuild when it finds no end-of-file marker or offset; the
    // absent trailer is caught here.
    if (!fTrailer) RebuildXRef(s);
    s.SetPosition(0);
    if (fRoot->Count() == 0) ReadRootObjs();
    ExtractXRefStmObject();
}

// Turns "%PDF-1.7" into 170: major times 100 plus the minor, where a single-digit minor counts as
// tenths. A header that is missing or malformed leaves fVersion 0 and sets FPromptReassemble, and
// loading goes on.
void TVrPDFFile::ReadDocumentVersion(TStream& s) {
    s.SetPosition(0);
    fVersion = 0;
    TVrPDFObject* o = Read1Obj(s);
    auto* cm = As<TVrPDFComment>(o);
    if (!cm) {
        FPromptReassemble = true;
        return;
    }
    ByteArray t = cm->rCmt();
    TrimArray(t);
    std::string text = ToStr(t);
    if (text.rfind("PDF-", 0) != 0) {
        FPromptReassemble = true;
        return;
    }
    std::string v = text.substr(4);
    size_t dot = v.find('.');
    int64_t major = 0;
    int64_t minor = 0;
    bool ok;
    if (dot != std::string::npos) {
        ok = ParseInt64(v.substr(0, dot), major);
        if (ok && dot + 1 < v.size()) ok = ParseInt64(v.substr(dot + 1), minor);
        if (ok && minor < 10) minor *= 10;
        if (ok && major >= 0 && minor >= 0 && major < 1000000 && minor < 1000000) {
            fVersion = static_cast<int32_t>(major * 100 + minor);
        } else {
            fVersion = 0;
            FPromptReassemble = true;
        }
    } else {
        ok = ParseInt64(v, major) && major >= 0 && major < 1000000;
        fVersion = ok ? static_cast<int32_t>(major * 100) : 0;
        if (!ok) FPromptReassemble = true;
    }
    // The header should be followed by a comment of at least four bytes, all 0x80 or above, which
    // marks the file as binary to transfer tools. If it is absent or differs, the flag is set and
    // the version stands.
    TVrPDFObject* second = nullptr;
    try {
        second = Read1Obj(s);
    } catch (...) {
        RethrowIfNotRecoverable();
        FPromptReassemble = true;
        second = nullptr;
    }
    auto* bin = As<TVrPDFComment>(second);
    bool good = false;
    if (bin) {
        ByteArray b = bin->rCmt();
        good = b.size() >= 4;
        for (uint8_t c : b) {
            if (c < 0x80 && c != '\r' && c != '\n') good = false;
        }
    }
    if (!good) FPromptReassemble = true;
}

// Works backward over raw lines for the offset, then from section to section. For a tail of
// "startxref", "1234", "%%EOF" the marker line is found first, 1234 is read from the line above,
// and the first section is read at byte 1234. A missing marker or offset returns early and leaves
// FXrefs untouched.
void TVrPDFFile::ReadCrossRefs(TStream& s) {
    // Part 1: the last end-of-file line, searched backward, and the offset on the line before it.
    PdfLexer L(s);
    int64_t size = L.size;
    auto isEol = [](uint8_t c) {
        return c == '\r' || c == '\n';
    };
    auto lineText = [&](int64_t b, int64_t e) {
        std::string t;
        t.reserve(static_cast<size_t>(e - b));
        for (int64_t i = b; i < e; ++i)
            t.push_back(static_cast<char>(L.At(i)));
        return t;
    };
    // Before the line that starts at b: the position just past the previous line's content.
    auto stepBack = [&](int64_t b) {
        // CR LF counts as one line break and is stepped over as a pair; otherwise the empty text
        // between the two would pass for a line.
        if (b > 0 && L.At(b - 1) == '\n') {
            --b;
            if (b > 0 && L.At(b - 1) == '\r') --b;
        } else if (b > 0 && L.At(b - 1) == '\r') {
            --b;
        }
        return b;
    };
    int64_t e = size;
    int64_t foundStart = -1;
    bool first = true;
    // Each round moves e to before an earlier line break, so the search ends at the start of the
    // file; first lets an empty file pass once.
    while (e > 0 || first) {
        int64_t b = e;
        while (b > 0 && !isEol(L.At(b - 1)))
            --b;
        bool skip = first && e - b <= 3;
        first = false;
        if (!skip) {
            std::string t(Trim(lineText(b, e)));
            if (t == "%%EOF" || t == "%%EO" || t == "%%") {
                foundStart = b;
                break;
            }
        }
        if (b == 0) break;
        e = stepBack(b);
    }
    if (foundStart < 0) return;
    int64_t pe = stepBack(foundStart);
    if (pe == foundStart) return;
    int64_t pb = pe;
    while (pb > 0 && !isEol(L.At(pb - 1)))
        --pb;
    std::string line(Trim(lineText(pb, pe)));
    int64_t xpos = -1;
    if (!ParseInt64(line, xpos)) {
        // Covers an offset on the same line as the keyword: "startxref 1234" gives 1234. The reset
        // to -1 matters, as a failed ParseInt64 can leave a partial number.
        size_t sp = line.rfind(' ');
        if (sp == std::string::npos || !ParseInt64(Trim(std::string_view(line).substr(sp + 1)), xpos)) xpos = -1;
    }
    fLastXrefPos = xpos;
    if (xpos < 0) return;

    // Part 2: the chain of sections through /Prev.
    std::unordered_set<int64_t> visited;
    int64_t ofs = xpos;
    bool markRebuild = false;
    try {
        while (true) {
            visited.insert(ofs);
            s.SetPosition(ofs);
            TVrPDFObject* o = Read1Obj(s);
            TVrPDFXRef* sec = nullptr;
            // A number at the offset is the start of "12 0 obj", a cross-reference stream; a
            // classic table begins with its keyword and arrives as a TVrPDFXRef.
            if (As<TVrPDFReal>(o)) {
                FXRefStreamsUsed = true;
                sec = ReadCrossRefStream(s, ofs);
                FXRefStreamObj = sec;
            } else {
                sec = As<TVrPDFXRef>(o);
            }
            if (!sec) throw EVrPDFError(kPDFErrorBase + 0x13, sPDFUnsupportedVersion);
            // The first section read is the newest, and older ones do not replace its trailer.
            if (!fTrailer) fTrailer = sec->Trailer();
            TVrPDFObject* pv = sec->Trailer()->GetItemByName("Prev");
            int64_t prev = 0;
            if (pv) {
                auto* pn = As<TVrPDFReal>(pv);
                if (!pn || !pn->IsInt64(prev)) return;
            }
            // ProcessCrossRefStream has already merged the entries of a stream section; a classic
            // one still has just its raw text.
            if (!sec->FStreamUsed) ParseClassicTable(sec, pv != nullptr, markRebuild);
            if (!pv || prev <= 0) break;
            // Thrown to the catch below, so a /Prev chain that loops ends in a rebuild instead of
            // running for ever.
            if (visited.count(prev)) throw EVrPDFError(kPDFErrorBase + 0x15, sPDFCyclePrev);
            ofs = prev;
        }
    } catch (...) {
        RethrowIfNotRecoverable();
        markRebuild = true;
    }
    // A walk that finished without an error but gave no entries is rebuilt too.
    if (markRebuild || FXrefs->Count() == 0) RebuildXRef(s);
}

// Reads subsections, a header "first count" followed by count entry lines, until the trailer line.
// Entries wait in batch and reach FXrefs at the end, so a throw on a bad line adds nothing from
// this section.
void TVrPDFFile::ParseClassicTable(TVrPDFXRef* section, bool hasPrev, bool& markRebuild) {
    const TPDFBytes& d = section->RawData();
    std::string_view text(reinterpret_cast<const char*>(d.data()), d.size());
    size_t p = 0;
    size_t n = text.size();
    // One line from p; eolOk tells whether it ended with exactly CR LF.
    auto nextLine = [&](std::string_view& line, bool& crlf) {
        if (p >= n) return false;
        size_t b = p;
        while (p < n && text[p] != '\r' && text[p] != '\n')
            ++p;
        line = text.substr(b, p - b);
        crlf = false;
        if (p < n && text[p] == '\r') {
            ++p;
            if (p < n && text[p] == '\n') {
                ++p;
                crlf = true;
            }
        } else if (p < n && text[p] == '\n') {
            ++p;
        }
        return true;
    };
    size_t w = 0;
    while (w < n && text[w] != '\r' && text[w] != '\n' && text[w] != ' ')
        ++w;
    if (Trim(text.substr(0, w)) != "xref") {
        markRebuild = true;
        return;
    }
    p = w;
    std::vector<TVrPDFXRefs::Pending> batch;
    batch.reserve(n / 20 + 1);  // an entry takes 20 bytes
    bool added = false;
    std::string_view line;
    bool crlf = false;
    while (nextLine(line, crlf)) {
        std::string_view h = Trim(line);
        if (h.empty()) continue;
        if (h.find("trailer") != std::string_view::npos) break;
        size_t sp = h.find(' ');
        int64_t firstNum = 0;
        int64_t count = 0;
        // An unreadable header empties FXrefs as well as the batch, dropping entries of sections
        // read earlier; ReadCrossRefs rebuilds if the table is still empty at the end.
        if (sp == std::string_view::npos || !ParseInt64(Trim(h.substr(0, sp)), firstNum) || firstNum < 0 ||
            !ParseInt64(Trim(h.substr(sp + 1)), count) || count < 0) {
            FXrefs->Clear();
            batch.clear();
            break;
        }
        if (added && !hasPrev) FPromptReassemble = true;
        bool dropped = false;
        for (int64_t k = 0; k < count;) {
            if (!nextLine(line, crlf)) break;
            if (line.empty()) continue;
            std::string_view e = line;
            // An entry is 10 offset digits, a space, 5 generation digits, a space and the type
            // letter, 18 characters before CR LF. "0000000500 00000 n" gives offset 500,
            // generation 0, in use.
            if (e.size() != 18) {
                e = Trim(e);
                if (e.size() != 18) throw EVrPDFError(kPDFErrorBase + 0x14, sPDFBadXRefEntry);
                FPromptReassemble = true;
            }
            if (!crlf) FPromptReassemble = true;
            char type = e[17];
            int64_t objN = firstNum + k;
            // Advanced before the checks below, so a skipped entry still uses up its number and
            // the following ones keep theirs.
            ++k;
            if (type != 'f' && type != 'n') continue;
            int64_t ofs = 0;
            int64_t gen = 0;
            if (!ParseInt64(Trim(e.substr(0, 10)), ofs) || ofs < 0 || !ParseInt64(Trim(e.substr(11, 5)), gen) ||
                gen < 0) {
                FXrefs->Clear();
                batch.clear();
                dropped = true;
                break;
            }
            if (objN > INT32_MAX || gen > INT32_MAX) continue;
            // Free entries go in too, with offset 0 in place of the next free object's number.
            batch.push_back(
                {static_cast<int32_t>(objN), static_cast<int32_t>(gen), type == 'n' ? ofs : 0, false, 0, 0});
            added = true;
        }
        (void)dropped;
    }
    FXrefs->Merge(batch, false);
    // The entries are taken: the table's text is not needed again.
    section->SetRawData(ByteArray());
}

// Reads the two numbers and the object as three items; the position of s is restored whether or
// not that works. Returns null when they do not form a numbered stream, which ReadCrossRefs turns
// into an error and so a rebuild.
TVrPDFXRef* TVrPDFFile::ReadCrossRefStream(TStream& s, int64_t offset) {
    int64_t keep = s.Position();
    TVrPDFObject* o1;
    TVrPDFObject* o2;
    TVrPDFObject* o3;
    try {
        s.SetPosition(offset);
        o1 = Read1Obj(s);
        o2 = Read1Obj(s);
        o3 = Read1Obj(s);
    } catch (...) {
        s.SetPosition(keep);
        throw;
    }
    s.SetPosition(keep);
    auto* ind = As<TVrPDFIndirect>(o3);
    if (!IsIntNumber(o1) || !IsIntNumber(o2) || !ind || !As<TVrPDFStream>(ind->Obj())) return nullptr;
    ind->SetNumbersShallow(static_cast<TVrPDFReal*>(o1)->e2i(), static_cast<TVrPDFReal*>(o2)->e2i());
    return ProcessCrossRefStream(static_cast<TVrPDFStream*>(ind->Obj()));
}

// Inflates the data, undoes the predictor, then cuts it into entries by the widths in /W and
// numbers them by the runs in /Index. FXrefs is changed after the last entry has been read, so a
// stream that breaks off midway adds nothing.
TVrPDFXRef* TVrPDFFile::ProcessCrossRefStream(TVrPDFStream* st) {
    TVrPDFDictionary* dict = st->Dict();
    String filter;
    GetNameObjectFromDictionary(dict, u"Filter", String(), filter);
    ByteArray data;
    if (filter == u"FlateDecode") {
        try {
            // The buffer belongs to the file and is shared between sections: it is emptied first,
            // in case an earlier failure left bytes in it, and moved out afterwards.
            FZlibOutputBuf.clear();
            ByteArray raw = st->rStream();
            z_stream zs;
            InitializeDecompressionEx(zs, true);
            try {
                DecompressEx(zs, raw.data(), static_cast<int64_t>(raw.size()),
                             [this](const uint8_t* p, int64_t n) { HandleZlibOutput(p, n); });
            } catch (...) {
                FinalizeDecompressionEx(zs);
                throw;
            }
            FinalizeDecompressionEx(zs);
            data = std::move(FZlibOutputBuf);
            FZlibOutputBuf.clear();
        } catch (...) {
            RethrowIfNotRecoverable();
            throw EVrPDFError(kPDFErrorBase + 0x1C, sPDFDecompressionError, CurrentMessage());
        }
        TVrPDFDictionary* parms = GetDictionaryObjectFromDictionary(dict, u"DecodeParms");
        int32_t predictor = parms ? GetIntObjectFromDictionary(parms, u"Predictor", 1) : 1;
        int32_t columns = predictor > 1 ? GetIntObjectFromDictionary(parms, u"Columns", 1) : 0;
        if (predictor != 1) {
            if (!IsPNGPredictor(predictor))
                throw EVrPDFError(kPDFErrorBase + 0x1F, sPDFUnsupportedPredictor, predictor);
            ByteArray decoded;
            DecodePNG(data, 0, static_cast<int64_t>(data.size()), decoded, columns);
            data = std::move(decoded);
        }
    } else if (!filter.empty()) {
        throw EVrPDFError(kPDFErrorBase + 0x18, sPDFUnsupportedFilter);
    } else {
        data = st->rStream();
    }
    FZlibOutputBuf.clear();
    auto* x = new TVrPDFXRef(this);
    x->SetTrailer(dict, false);
    x->FStream = st;
    x->FStreamUsed = true;
    try {
        int64_t size = 0;
        if (!GetInt64ObjectFromDictionary(dict, "Size", size)) throw EVrPDFSilentError(kPDFErrorBase + 6, String());
        std::vector<int64_t> index;
        if (auto* ia = As<TVrPDFArray>(ResolveEntry(dict, "Index"))) {
            for (int64_t i = 0; i < ia->Count(); ++i) {
                int64_t v = 0;
                auto* n = As<TVrPDFReal>(ia->getItems(i));
                if (!n || !n->IsInt64(v)) throw EVrPDFError(kPDFErrorBase + 0x19, sPDFInvalidIndex);
                index.push_back(v);
            }
            if (index.size() % 2 != 0) throw EVrPDFError(kPDFErrorBase + 0x19, sPDFInvalidIndex);
        } else {
            // Without /Index the stream covers one run from 0 to /Size; the default is also stored
            // in the dictionary, so later readers find it there.
            index = {0, size};
            auto* ia2 = new TVrPDFArray(this);
            AddIntObjectToArray(ia2, 0);
            AddIntObjectToArray(ia2, static_cast<int32_t>(size));
            dict->Add("Index", ia2);
        }
        auto* wa = As<TVrPDFArray>(ResolveEntry(dict, "W"));
        int64_t w[3] = {0, 0, 0};
        if (!wa || wa->Count() != 3) throw EVrPDFError(kPDFErrorBase + 0x1A, sPDFInvalidW);
        for (int i = 0; i < 3; ++i) {
            auto* n = As<TVrPDFReal>(wa->getItems(i));
            if (!n || !n->IsInt64(w[i])) throw EVrPDFError(kPDFErrorBase + 0x1A, sPDFInvalidW);
        }
        size_t pos = 0;
        // Big-endian number of width bytes at pos, or def for width 0. With /W [1 2 1] the bytes
        // 01 01 F4 00 read as type 1, offset 500, generation 0.
        auto readField = [&](int64_t width, int maxWidth, int64_t def) -> int64_t {
            if (width > 0 && static_cast<int64_t>(data.size() - pos) < width) {
                throw EVrPDFError(kPDFErrorBase + 0xB, sPDFInvalidXRefStreamData);
            }
            if (width < 0 || width > maxWidth) {
                throw EVrPDFError(kPDFErrorBase + 0x17, sPDFUnsupportedFieldSize, static_cast<int32_t>(width));
            }
            if (width == 0) return def;
            uint64_t v = 0;
            for (int64_t i = 0; i < width; ++i)
                v = (v << 8) | data[pos++];
            return static_cast<int64_t>(v);
        };
        std::vector<TVrPDFXRefs::Pending> batch;
        for (size_t k = 0; k + 1 < index.size(); k += 2) {
            int64_t firstNum = index[k];
            int64_t count = index[k + 1];
            for (int64_t j = 0; j < count; ++j) {
                int64_t type = readField(w[0], 4, 1);
                int64_t f2 = readField(w[1], 8, 0);
                int64_t f3 = readField(w[2], 4, 0);
                int64_t num = firstNum + j;
                // Tested after the three fields are read, so pos stays in step with the next
                // entry.
                if (num < 0 || num > INT32_MAX) continue;
                int32_t objN = static_cast<int32_t>(num);
                if (type == 0) {
                    batch.push_back({objN, 0, 0, false, 0, 0});
                } else if (type == 1) {
                    batch.push_back({objN, static_cast<int32_t>(f3), f2, false, 0, 0});
                } else if (type == 2) {
                    // The object lies inside object stream f2 at index f3; its generation is 0 and
                    // it has no offset of its own.
                    batch.push_back({objN, 0, 0, true, static_cast<int32_t>(f2), static_cast<int32_t>(f3)});
                    FContainsObjectStreams = true;
                }
            }
        }
        FXrefs->Merge(batch, false);
    } catch (...) {
        RethrowIfNotRecoverable();
        throw EVrPDFError(kPDFErrorBase + 0xA, sPDFInvalidXRefStream, CurrentMessage());
    }
    return x;
}

// For a file with both a classic table and a cross-reference stream: loads the stream object that
// the trailer's XRefStm points at. The trailer gives an offset and no object number, so the offset
// is matched against the entries of FXrefs, which must be filled by then. No match leaves
// FXRefStreamObj null.
void TVrPDFFile::ExtractXRefStmObject() {
    FXRefStreamObj = nullptr;
    int64_t pos = 0;
    if (!fTrailer || !GetInt64ObjectFromDictionary(fTrailer, "XRefStm", pos) || pos < 1) return;
    for (TVrPDFXrefEntry* e : FXrefs->Entries()) {
        if (e->EntryType() == TPDFXrefEntryType::etGeneric && e->Ofs == pos) {
            if (TVrPDFRef* r = FindObj(e->ObjN, e->GenN)) FXRefStreamObj = r->loadObj();
            return;
        }
    }
}

}  // namespace vr
