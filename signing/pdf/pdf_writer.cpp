// Saving: an incremental update appended after the bytes already in the stream (objects, a
// cross-reference section in the file's own form, a trailer pointing back), or a full rewrite.
#include <algorithm>
#include <memory>

#include "signing/pdf/pdf_file.h"
#include "signing/pdf/pdf_plain_copy.h"
#include "signing/pdf/pdf_values.h"

namespace vr {

namespace {
[[noreturn]] void Interrupted() { throw EVrPDFError(kPDFErrorBase + 5, sPDFInterrupted); }
void Put(TStream& s, std::string_view text) {
    if (!text.empty()) s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}
// What reading the rewritten text back gives the arrays of one object: the writer puts an array's
// separator after each item but the last, and a space between items that would touch; read again, that
// white space belongs to the items, and an array under a dictionary key takes the key's single space
// as its separator. False when a container was not rendered again by the rewrite (its stored text went
// out as it was) or an array has an empty slot: such objects are only imitated by reading them.
bool TakeRenderedSpacing(TVrPDFObject* root) {
    auto hex = [](TVrPDFObject* o) {
        return o->Kind() == TPDFKind::String &&
               static_cast<TVrPDFString*>(o)->Encoding == TPDFStringEncoding::seHexadecimal;
    };
    auto arrayLike = [](TVrPDFObject* o) {
        TPDFKind k = o->Kind();
        return k == TPDFKind::Array || k == TPDFKind::Dictionary || k == TPDFKind::RefSortedArray;
    };
    std::vector<std::pair<TVrPDFObject*, bool>> work{{root, false}};  // with: it is a dictionary's value
    while (!work.empty()) {
        auto [o, underKey] = work.back();
        work.pop_back();
        TPDFKind kind = o->Kind();
        if (kind == TPDFKind::Stream) {
            if (TVrPDFDictionary* d = static_cast<TVrPDFStream*>(o)->Dict()) work.emplace_back(d, false);
        } else if (kind == TPDFKind::Dictionary) {
            auto* d = static_cast<TVrPDFDictionary*>(o);
            if (!d->Render()) return false;
            for (int64_t i = 0; i < d->Count(); ++i) {
                if (TVrPDFObject* v = d->getItems(i)) work.emplace_back(v, true);
            }
        } else if (kind == TPDFKind::Array) {
            auto* a = static_cast<TVrPDFArray*>(o);
            if (!a->Render()) return false;
            int64_t n = a->Count();
            for (int64_t i = 0; i < n; ++i) {
                if (!a->getItems(i)) return false;
            }
            ByteArray between = a->Between();
            for (int64_t i = 0; i < n; ++i) {
                TVrPDFObject* el = a->getItems(i);
                if (!between.empty()) {
                    if (i + 1 < n) {
                        ByteArray after = el->After();
                        Append(after, between);
                        el->SetAfter(after);
                    }
                } else if (i > 0) {
                    TVrPDFObject* prev = a->getItems(i - 1);
                    if (prev->After().empty() && el->Kind() != TPDFKind::Name && !hex(prev) && !hex(el) &&
                        !arrayLike(prev) && !arrayLike(el)) {
                        prev->SetAfter(ToBytes(" "));
                    }
                }
                work.emplace_back(el, false);
            }
            a->SetBetween(underKey ? ToBytes(" ") : ByteArray());
        }
    }
    return true;
}

std::string Ofs10(int64_t v) { return AddZeroesOrCut(std::to_string(v), 10); }
std::string Gen5(int32_t v) { return AddZeroesOrCut(std::to_string(v), 5); }
}  // namespace

void TVrPDFFile::AppendEntryLine(TStream& s, const TVrPDFXrefEntry* e) {
    if (e->Ofs == 0) {
        Put(s, "0000000000 " + Gen5(e->GenN) + " f\r\n");
    } else {
        Put(s, Ofs10(e->Ofs) + " " + Gen5(e->GenN) + " n\r\n");
    }
}

void TVrPDFFile::WriteXrefTable(TStream& target, std::vector<TVrPDFXrefEntry*>& list, bool singleSection, bool noTail) {
    int64_t X = target.Position();
    Put(target, "xref\r\n");
    int64_t M = target.Position();
    if (singleSection) {
        std::stable_sort(list.begin(), list.end(),
                         [](const TVrPDFXrefEntry* a, const TVrPDFXrefEntry* b) { return XrefSortByObj(a, b) < 0; });
        std::vector<TVrPDFXrefEntry*> uniq;
        for (TVrPDFXrefEntry* e : list) {
            if (!uniq.empty() && uniq.back()->ObjN == e->ObjN) {
                if (uniq.back()->GenN < e->GenN) uniq.back() = e;
                continue;
            }
            uniq.push_back(e);
        }
        list.swap(uniq);
        // All as one section from object 0, gaps filled with free entries.
        std::string buf = "0000000000 65535 f\r\n";
        buf.reserve(20 * (list.size() + 1));
        int64_t lines = 1;
        int64_t expected = 1;
        for (TVrPDFXrefEntry* e : list) {
            if (e->ObjN < 1) continue;
            while (expected < e->ObjN) {
                buf += "0000000000 65535 f\r\n";
                ++lines;
                ++expected;
            }
            if (e->Ofs >= 0 && e->Ofs < 10000000000LL && e->GenN >= 0 && e->GenN < 100000) {
                // The digits as Ofs10 and Gen5 write them, without a string for each.
                char line[20] = {'0', '0', '0', '0', '0', '0', '0', '0', '0',  '0',
                                 ' ', '0', '0', '0', '0', '0', ' ', 'n', '\r', '\n'};
                for (int64_t v = e->Ofs, k = 9; v > 0; v /= 10, --k)
                    line[k] = static_cast<char>('0' + v % 10);
                for (int32_t v = e->GenN, k = 15; v > 0; v /= 10, --k)
                    line[k] = static_cast<char>('0' + v % 10);
                buf.append(line, sizeof line);
            } else {
                buf += Ofs10(e->Ofs) + " " + Gen5(e->GenN) + " n\r\n";
            }
            ++lines;
            expected = int64_t(e->ObjN) + 1;
        }
        Put(target, "0 " + std::to_string(lines) + "\r\n");
        Put(target, buf);
        if (auto* xs = As<TVrPDFReal>(fTrailer->GetItemByName("XRefStm"))) {
            if (FXRefStreamObj) {
                xs->SetInt64(FXRefStreamObj->Offset());
            } else {
                fTrailer->RemoveItemByName("XRefStm");
            }
        }
    } else {
        std::stable_sort(list.begin(), list.end(),
                         [](const TVrPDFXrefEntry* a, const TVrPDFXrefEntry* b) { return XrefSortByGen(a, b) < 0; });
        size_t i = 0;
        while (i < list.size()) {
            size_t j = i;
            while (j + 1 < list.size() && int64_t(list[j + 1]->ObjN) == int64_t(list[j]->ObjN) + 1)
                ++j;
            int64_t s = list[i]->ObjN;
            int64_t c = static_cast<int64_t>(j - i + 1);
            bool fromZero = s == 1;
            if (fromZero) {
                s = 0;
                ++c;
            }
            Put(target, std::to_string(s) + " " + std::to_string(c) + "\r\n");
            if (fromZero) Put(target, "0000000000 65535 f\r\n");
            for (size_t k = i; k <= j; ++k)
                AppendEntryLine(target, list[k]);
            i = j + 1;
        }
    }
    if (target.Position() == M) Put(target, "0 0\r\n");
    Put(target, "trailer\r\n");
    WriteArr(target, fTrailer->GetData());
    if (!noTail) Put(target, "\r\nstartxref\r\n" + std::to_string(X) + "\r\n%%EOF");
    Put(target, "\r\n");
}

int32_t TVrPDFFile::WriteXrefStream(TStream& target, std::vector<TVrPDFXrefEntry*>& list, bool noTail) {
    TVrPDFStream* st = new TVrPDFStream(this);
    auto* dict = new TVrPDFDictionary(this);
    st->SetDict(dict);
    std::string savedNL = FNewLine;
    FNewLine.clear();
    auto* index = new TVrPDFArray(this);
    index->SetBetween(ToBytes(" "));
    int64_t P = target.Position();
    std::stable_sort(list.begin(), list.end(),
                     [](const TVrPDFXrefEntry* a, const TVrPDFXrefEntry* b) { return XrefSortByObj(a, b) < 0; });
    // Offsets past 4 GiB do not fit the usual 4-byte field; such files get a wider one.
    int64_t maxOfs = P;
    for (TVrPDFXrefEntry* e : list)
        maxOfs = std::max(maxOfs, e->Ofs);
    int w2 = maxOfs > 0xFFFFFFFFLL ? 8 : 4;
    ByteArray records;
    auto record = [&](uint8_t type, int64_t f2, uint8_t f3) {
        records.push_back(type);
        for (int k = w2 - 1; k >= 0; --k)
            records.push_back(static_cast<uint8_t>(uint64_t(f2) >> (8 * k)));
        records.push_back(f3);
    };
    auto num = [this](int64_t v) {
        auto* n = new TVrPDFReal(this);
        n->SetInt64(v);
        return n;
    };
    int64_t highest = 0;
    for (TVrPDFXrefEntry* e : list) {
        highest = std::max<int64_t>(highest, e->ObjN);
        index->Add(num(e->ObjN));
        index->Add(num(1));
        if (e->EntryType() == TPDFXrefEntryType::etObjStream) {
            record(2, e->FStreamObj, static_cast<uint8_t>(e->FStreamIndex & 0xFF));
        } else if (e->Ofs == 0) {
            record(0, 0, static_cast<uint8_t>(e->GenN & 0xFF));  // a freed object
        } else {
            record(1, e->Ofs, 0);
        }
    }
    FNewLine = savedNL;
    st->SetCR2(pdf_eol());
    for (int64_t i = 0; i < fTrailer->Count(); ++i) {
        const std::string& key = fTrailer->NameAt(i);
        TVrPDFObject* v = fTrailer->getItems(i);
        if (key == "Index" || key == "W" || key == "Length" || key == "DecodeParms" || key == "Filter" ||
            key == "Type") {
            continue;
        }
        if (key == "Size") {
            int64_t sz = 0;
            if (auto* n = As<TVrPDFReal>(v); n && n->IsInt64(sz)) {
                highest = std::max(highest, sz - 1);
                continue;
            }
        }
        dict->Add(std::string_view(key), v);
    }
    int64_t n = highest + 1;
    if (n > INT32_MAX) throw EVrPDFError(kPDFErrorBase + 0x20, sPDFTooLarge, String(u"/Size"));
    FNewLine.clear();
    index->Add(num(n));
    index->Add(num(1));
    FNewLine = savedNL;
    record(1, P, 0);
    st->wStream(records);
    index->SetRender(true);
    dict->Add("Index", index);
    FNewLine.clear();
    auto* w = new TVrPDFArray(this);
    w->SetBetween(ToBytes(" "));
    w->Add(num(1));
    w->Add(num(w2));
    w->Add(num(1));
    w->SetRender(true);
    FNewLine = savedNL;
    dict->Add("W", w);
    auto* type = new TVrPDFName(this);
    type->wName(u"XRef");
    dict->Add("Type", type);
    dict->Add("Size", num(n + 1));
    dict->SetRender(true);
    st->Refresh();
    Put(target, std::to_string(n) + " 0 obj" + FNewLine);
    st->Write(target, true);
    Put(target, "endobj" + FNewLine);
    if (!noTail) Put(target, "startxref" + FNewLine + std::to_string(P) + FNewLine + "%%EOF\r\n");
    return static_cast<int32_t>(n);
}

void TVrPDFFile::Save() {
    FRewriteIntact = false;
    if (!DoProgress(0)) Interrupted();
    TStream& s = *fStream;
    if (!fTrailer) throw EVrPDFParseError(kPDFErrorBase + 0xE, sPDFBadTrailer);
    // A table rebuilt by scanning cannot be chained to: such a file is only ever written whole, unless
    // signatures cover its bytes, which a rewrite would break.
    if (SignedBytes && (FXRefRebuilded || AssembleType == TPDFAssembleType::atReassemble)) {
        throw EVrPDFError(kPDFSignedAndDamagedCode, sPDFSignedAndDamaged);
    }
    if (FXRefRebuilded) AssembleType = TPDFAssembleType::atReassemble;
    if (AssembleType == TPDFAssembleType::atAppendChanges) {
        int64_t size = s.Size();
        if (size > 0) {
            uint8_t last = 0;
            s.SetPosition(size - 1);
            s.ReadBuffer(&last, 1);
            if (last != '\r' && last != '\n') {
                s.SetPosition(size);
                Put(s, "\r");
            }
        }
        s.Seek(0, TSeekOrigin::soEnd);
        Put(s, FNewLine);
        std::vector<TVrPDFXrefEntry*> section;
        size_t count = fTouched.size();
        for (size_t i = 0; i < count; ++i) {
            TVrPDFXrefEntry* e = fTouched[i];
            TVrPDFRef* ref = FindObj(e->ObjN, e->GenN);
            TVrPDFIndirect* ind = ref ? ref->loadObj() : nullptr;
            if (!ind) throw EVrPDFError(kPDFErrorBase + 8, sPDFInvalidObjOrGen);
            if (e->Ofs > 0) ind->Refresh();
            e->ObjN = ind->ObjNumber();
            e->GenN = ind->GenNumber();
            if (e->Ofs > 0) {
                int64_t pos = s.Position();
                e->Ofs = pos;
                ind->SetOffsetField(pos);
                ind->SetSizeField(static_cast<int64_t>(ind->RawData().size()));
                WriteArr(s, ind->RawData());
                if (!ind->After().empty()) {
                    WriteArr(s, ind->After());
                } else {
                    Put(s, FNewLine);
                }
            }
            section.push_back(e);
            if (!DoProgress(static_cast<int32_t>(i * 100 / count))) Interrupted();
        }
        auto* prev = new TVrPDFReal(this);
        prev->SetInt64(fLastXrefPos);
        prev->SetBetween(ToBytes(" "));
        fTrailer->SetItemByName("Prev", prev);
        fTrailer->SetRender(true);
        if (FXRefStreamsUsed) {
            WriteXrefStream(s, section, false);
        } else if (!FXRefStreamObj && !As<TVrPDFReal>(fTrailer->GetItemByName("XRefStm"))) {
            WriteXrefTable(s, section, false, false);
        } else {
            fTrailer->RemoveItemByName("XRefStm");
            int64_t P1 = s.Position();
            int32_t n = WriteXrefStream(s, section, true);
            fTrailer->AddInt(u"Size", n + 1, true);
            int64_t P2 = s.Position();
            auto* fe = new TVrPDFXrefEntry(this);
            fe->ObjN = n;
            fe->GenN = 65535;
            fe->Ofs = 0;
            fTouched.push_back(fe);
            section.push_back(fe);
            WriteXrefTable(s, section, false, true);
            auto* xs = new TVrPDFReal(this);
            xs->SetInt64(P1);
            fTrailer->SetItemByName("XRefStm", xs);
            auto* pv = new TVrPDFReal(this);
            pv->SetInt64(P2);
            fTrailer->SetItemByName("Prev", pv);
            section.clear();
            WriteXrefTable(s, section, false, false);
        }
        section.clear();
        DoProgress(100);
        return;
    }
    if (AssembleType != TPDFAssembleType::atReassemble) return;
    // One table for the whole file: nothing earlier to point back to.
    fTrailer->RemoveItemByName("Prev");
    TStream* tmp = CreateTemporaryStream();
    if (!tmp) return;
    std::unique_ptr<TStream> owned(FFreeTempStream ? tmp : nullptr);
    FTempStream = nullptr;
    FFreeTempStream = false;
    bool intact = !FXRefRebuilded && !FXRefStreamsUsed && !FContainsObjectStreams && !FXRefStreamObj &&
                  !OnDecryptStream && !As<TVrPDFReal>(fTrailer->GetItemByName("XRefStm"));
    if (fVersion > 0) {
        int32_t minor = fVersion % 100;
        if (fVersion % 10 == 0) minor /= 10;
        Put(*tmp, "%PDF-" + std::to_string(fVersion / 100) + "." + std::to_string(minor) + FNewLine);
    } else {
        Put(*tmp, (FXRefStreamsUsed ? "%PDF-1.5" : "%PDF-1.4") + FNewLine);
    }
    // Per object of the table: where its text ends in the source when it is copied as it stands, else
    // -1 (it is read and rendered); and from which of the spaces the copy adds its own start.
    std::vector<int64_t> plainEnd;
    std::vector<int64_t> spaces;
    std::vector<size_t> spacesFrom;
    PdfSourceWindow source(s);
    if (!FXRefRebuilded) {
        // Load everything first; a load that has to rebuild the table replaces fRoot, so stop there.
        std::vector<TVrPDFRef*> refs = fRoot->Sorted();
        plainEnd.assign(refs.size(), -1);
        spacesFrom.assign(refs.size() + 1, 0);
        for (size_t i = 0; i < refs.size(); ++i) {
            TVrPDFRef* r = refs[i];
            spacesFrom[i] = spacesFrom[i + 1] = spaces.size();
            if (CopyPlainObjects && !OnDecryptStream && !r->Loaded()) {
                TVrPDFXrefEntry* x = GetXRefEntry(r->ObjNumber(), r->GenNumber());
                if (x && x->EntryType() == TPDFXrefEntryType::etGeneric && x->Ofs > 0) {
                    plainEnd[i] = PlainObjectEnd(source, x->Ofs, r->ObjNumber(), r->GenNumber(), spaces);
                    spacesFrom[i + 1] = spaces.size();
                    if (plainEnd[i] > 0) continue;
                }
            }
            r->loadObj();
            if (FXRefRebuilded) break;
        }
        if (FXRefRebuilded) plainEnd.clear();
    }
    Put(*tmp, "%\xE2\xE3\xCF\xD3" + FNewLine);
    std::vector<TVrPDFXrefEntry*> list;
    // Streams whose content stays in the source, with where that content lands in the target.
    std::vector<std::pair<TVrPDFStream*, int64_t>> moved;
    std::vector<TVrPDFRef*> refs = fRoot->Sorted();
    size_t count = refs.size();
    if (plainEnd.size() != count) plainEnd.assign(count, -1);
    for (size_t i = 0; i < count; ++i) {
        TVrPDFRef* r = refs[i];
        if (plainEnd[i] > 0) {
            TVrPDFXrefEntry* x = GetXRefEntry(r->ObjNumber(), r->GenNumber());
            auto* e = new TVrPDFXrefEntry(this);
            e->ObjN = r->ObjNumber();
            e->GenN = r->GenNumber();
            e->Ofs = tmp->Position();
            source.CopyTo(*tmp, x->Ofs, plainEnd[i], spaces.data() + spacesFrom[i], spacesFrom[i + 1] - spacesFrom[i]);
            list.push_back(e);
            if (!DoProgress(static_cast<int32_t>(i * 100 / std::max<size_t>(count, 1)))) Interrupted();
            continue;
        }
        TVrPDFIndirect* ind = r->loadObj();
        if (!ind) {
            intact = false;
            continue;
        }
        auto* e = new TVrPDFXrefEntry(this);
        e->ObjN = ind->ObjNumber();
        e->GenN = ind->GenNumber();
        e->Ofs = tmp->Position();
        ind->SetOffsetField(e->Ofs);
        auto* direct = As<TVrPDFStream>(ind->Obj());
        if (direct && !direct->StreamLoaded() && !OnDecryptStream) {
            // A stream whose content is still in the source goes straight from there to the target.
            ind->SetSizeField(ind->WriteDirect(*tmp));
            moved.emplace_back(direct, direct->Offset() + static_cast<int64_t>(direct->RawData().size()));
        } else {
            ind->Refresh();
            ind->SetSizeField(static_cast<int64_t>(ind->RawData().size()));
            WriteArr(*tmp, ind->RawData());
        }
        if (!ind->After().empty()) {
            WriteArr(*tmp, ind->After());
        } else {
            Put(*tmp, FNewLine);
        }
        // The whole text was built only to be written (for a stream, with content copied out of the
        // source); it is built again if asked for.
        ind->ReleaseText();
        list.push_back(e);
        if (!DoProgress(static_cast<int32_t>(i * 100 / std::max<size_t>(count, 1)))) Interrupted();
    }
    int64_t table = tmp->Position();
    WriteXrefTable(*tmp, list, true, false);
    tmp->SetSize(tmp->Position());
    int64_t total = tmp->Size();
    auto* taker = dynamic_cast<TVrPDFRewriteTarget*>(&s);
    if (!taker || !taker->TakeRewrite(*tmp, total)) {
        s.SetSize(total);
        s.SetPosition(0);
        tmp->SetPosition(0);
        if (total > 0) s.CopyFrom(*tmp, total);
    }
    // The objects now stand for the rewritten file: content left in the source is read from its new
    // place, and a later update chains to the new table in its form. Offsets into the old bytes would
    // read whatever the rewrite put there.
    for (const auto& [st, at] : moved)
        st->MoveSource(&s, at);
    FXrefs->Assign(list);
    fLastXrefPos = table;
    FXRefStreamsUsed = false;
    FRewriteIntact = intact && !FXRefRebuilded && refs.size() == static_cast<size_t>(fRoot->Count());
}

bool TVrPDFFile::SettleAfterRewrite() {
    if (!FRewriteIntact) return false;
    FRewriteIntact = false;
    // What Clear and Load would do, short of dropping the objects and their table: the rewrite wrote
    // exactly these objects, so only the cross-reference data and the marks are read again.
    TStream& s = *fStream;
    // Where the rewrite put each object, to check the table read back against.
    std::vector<std::pair<int64_t, int64_t>> written;
    for (int64_t i = 0; i < FXrefs->Count(); ++i) {
        TVrPDFXrefEntry* e = FXrefs->GetXRef(i);
        written.emplace_back(PdfRefKey(e->ObjN, e->GenN), e->Ofs);
    }
    ForgetTables();
    ReadVersionAndTables(s);
    s.SetPosition(0);
    if (!fTrailer || FPromptReassemble || FXRefRebuilded || FXRefStreamsUsed || FContainsObjectStreams) return false;
    // The table read back must name every object held, where it was written, and nothing else.
    std::vector<std::pair<int64_t, int64_t>> read;
    for (int64_t i = 0; i < FXrefs->Count(); ++i) {
        TVrPDFXrefEntry* e = FXrefs->GetXRef(i);
        if (e->EntryType() != TPDFXrefEntryType::etGeneric || e->Ofs <= 0) continue;
        read.emplace_back(PdfRefKey(e->ObjN, e->GenN), e->Ofs);
    }
    if (read != written || static_cast<int64_t>(read.size()) != fRoot->Count()) return false;
    for (const auto& [key, ofs] : read) {
        TVrPDFRef* r = FindObj(static_cast<int32_t>(key & 0xFFFFFFFF), static_cast<int32_t>(key >> 32));
        if (!r) return false;
        if (r->Loaded() && (!r->loadObj() || r->loadObj()->Offset() != ofs)) return false;
    }
    // The objects held were rendered by the rewrite; they take the state reading that text would give.
    for (const auto& [key, ofs] : read) {
        TVrPDFRef* r = FindObj(static_cast<int32_t>(key & 0xFFFFFFFF), static_cast<int32_t>(key >> 32));
        if (!r->Loaded()) continue;
        TVrPDFIndirect* ind = r->loadObj();
        if (!ind->Obj() || !TakeRenderedSpacing(ind->Obj())) return false;
    }
    ExtractXRefStmObject();
    return true;
}

}  // namespace vr
