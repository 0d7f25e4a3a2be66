// Embedded files: the record, reading them at open, and writing added, changed and removed ones into
// the embedded file streams, file specifications and the /EmbeddedFiles name tree on save.
#include "signing/pdf/document/pdf_attachments.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <unordered_set>

#include "signing/crypto/frontend/hash_function.h"
#include "signing/foundation/bigint/random.h"
#include "signing/foundation/core/civil_date.h"
#include "signing/foundation/core/format.h"
#include "signing/foundation/core/utf8_text.h"
#include "signing/pdf/document/pdf_document.h"
#include "signing/pdf/document/pdf_resolve.h"
#include "signing/pdf/pdf_filters.h"

namespace vr {

// ----- the record -----------------------------------------------------------------------------------
void TVrPDFFileAttachment::SetObjectName(const String& v) {
    FObjectName = v;
    FModified = true;
}
void TVrPDFFileAttachment::SetFilename(const String& v) {
    FFilename = v;
    FModified = true;
}
void TVrPDFFileAttachment::SetUnicodeFilename(const String& v) {
    FUnicodeFilename = v;
    FModified = true;
}
void TVrPDFFileAttachment::SetDescription(const String& v) {
    FDescription = v;
    FModified = true;
}
void TVrPDFFileAttachment::SetSubType(const String& v) {
    FSubType = v;
    FModified = true;
}
void TVrPDFFileAttachment::SetSize(int64_t v) {
    FSize = v;
    FModified = true;
}
void TVrPDFFileAttachment::SetCreationDate(TDateTime v) {
    FCreationDate = v;
    FModified = true;
}
void TVrPDFFileAttachment::SetModificationDate(TDateTime v) {
    FModificationDate = v;
    FModified = true;
}
void TVrPDFFileAttachment::SetMD5Checksum(const ByteArray& v) {
    FMD5Checksum = v;
    FModified = true;
}

// Calling this even just to look creates the stream, and HasDataStream() is true from then on.
// RefreshAttachedFiles then treats the item as given new bytes and replaces the embedded content,
// so test HasDataStream() first when only reading.
TMemoryStream& TVrPDFFileAttachment::DataStream() {
    if (!FDataStream) FDataStream = std::make_unique<TMemoryStream>();
    return *FDataStream;
}

// Bytes given to the item win over those in the document. Otherwise the stream is decoded only if
// its dictionary names a /Filter, and an item with neither source yields an empty array.
ByteArray TVrPDFFileAttachment::Contents() {
    if (FDataStream) return FDataStream->Bytes();
    if (!FStreamObj) return {};
    TVrPDFDictionary* d = FStreamObj->Dict();
    return d && d->GetItemByName("Filter") ? FStreamObj->GetDecompressedStream() : FStreamObj->rStream();
}

// The old objects of the item stay linked, so on save the new bytes go into the existing stream
// object instead of a second one.
void TVrPDFFileAttachment::LoadFromBytes(const ByteArray& data, TDateTime creation, TDateTime modification) {
    // Cutting the stream to zero first means that a shorter second load leaves no tail of the
    // earlier bytes behind.
    DataStream().SetSize(0);
    DataStream().SetPosition(0);
    if (!data.empty()) DataStream().WriteBuffer(data);
    FSize = static_cast<int64_t>(data.size());
    FCreationDate = creation;
    FModificationDate = modification;
    FMD5Checksum = TVrHashFunction::Hash(0x7102, data.data(), static_cast<int32_t>(data.size()));
    FModified = true;
}

namespace {
// Local wall-clock time of a Unix time, as a date-time.
TDateTime LocalDateTime(time_t t) {
    // The whole part of the result is the day number and the fraction is the time of day: 18:00:00
    // is 64800 of 86400 seconds, so it adds 0.75. tm_year counts from 1900 and tm_mon from 0,
    // hence the two corrections.
    struct tm lt {};
    localtime_r(&t, &lt);
    int64_t days = DaysFromCivil(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday) + kUnixToDateTimeDays;
    return static_cast<double>(days) + (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) / 86400.0;
}
}  // namespace

void TVrPDFFileAttachment::LoadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    struct stat st {};
    // Both checks come before anything is stored, so a failure here leaves the item as it was.
    if (!in || ::stat(path.c_str(), &st) != 0) {
        throw Exception(Format(u"Cannot open file \"%s\". %s",
                               {detail::Utf8ToUtf16(path), detail::Utf8ToUtf16(std::strerror(errno))}));
    }
    // The whole file is held in memory, since the size and checksum are taken from the same bytes
    // that will be embedded.
    ByteArray data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TDateTime when = LocalDateTime(st.st_mtime);
    LoadFromBytes(data, when, when);
    // The path's bytes are UTF-8 on this system; the record's names are text.
    size_t slash = path.find_last_of('/');
    // Only the part after the last slash is kept: "docs/a.txt" gives "a.txt", and a path with no
    // slash is used whole.
    String base = detail::Utf8ToUtf16(slash == std::string::npos ? path : path.substr(slash + 1));
    // A name set before the load is kept, so callers can embed a file under a name other than its
    // own on disk.
    if (FFilename.empty()) FFilename = base;
    if (FUnicodeFilename.empty()) FUnicodeFilename = base;
}

// ----- the document's list --------------------------------------------------------------------------
namespace {
using pdfresolve::ArrayOf;
using pdfresolve::DictOf;
using pdfresolve::Follow;
using pdfresolve::HolderOf;

// Re-renders a changed container and every container between it and its indirect object, and marks
// that object for writing.
void Touch(TVrPDFObject* o) {
    // The walk goes up through the parents and stops at the first indirect object, because that is
    // the unit that gets written. The guard ends it if the parent chain is deeper than allowed or
    // loops, and a null start does nothing.
    for (int guard = 0; o && guard < kPDFMaxNestingDepth; ++guard, o = o->Parent()) {
        if (o->Kind() == TPDFKind::Indirect) {
            static_cast<TVrPDFIndirect*>(o)->XrefAdd();
            return;
        }
        if (auto* a = dynamic_cast<TVrPDFArray*>(o)) a->SetRender(true);
    }
}
TVrPDFName* NewName(TVrPDFFile* f, const String& v) {
    auto* n = new TVrPDFName(f);
    n->wName(v);
    return n;
}
// The encoding chooses the written form: the checksum is stored with seHexadecimal, and names,
// dates and keys with seBinary.
TVrPDFString* NewString(TVrPDFFile* f, const ByteArray& bytes, TPDFStringEncoding enc) {
    auto* s = new TVrPDFString(f);
    s->Encoding = enc;
    s->wStrBytes(bytes);
    return s;
}
void RemoveFromRoot(TVrPDFFile* f, TVrPDFIndirect* ind) {
    // Callers pass the parent of an object cast to an indirect one, which is null when that object
    // sits directly inside another container. There is then no entry of its own to drop.
    if (!ind) return;
    try {
        if (TVrPDFRef* r = f->Root()->Find(ind->ObjNumber(), ind->GenNumber())) f->Root()->Remove(r);
    } catch (...) {
        // A recoverable failure to find or drop the object is ignored, so the removal from the
        // name tree can still go on. Other errors are passed up.
        RethrowIfNotRecoverable();
    }
}
}  // namespace

int32_t TVrPDFDocument::AddAttachedFile() {
    // Once a signature value has been updated, Close takes a path that patches that value in place
    // and does not call RefreshAttachedFiles, so a change to the list would be lost. It is refused
    // here instead.
    if (FSignatureUpdatePerformed) throw EVrPDFSignatureError(kPDFModifiedAfterUpdateCode, sPDFModifiedAfterUpdate);
    // The new item counts as unsaved even if no setter is called on it, because its FNamesObj is
    // null and RefreshAttachedFiles skips only unmodified items that already have one.
    FAttachedFiles.push_back(std::make_unique<TVrPDFFileAttachment>());
    return AttachedFileCount() - 1;
}

void TVrPDFDocument::RemoveAttachedFile(int32_t index) {
    if (FSignatureUpdatePerformed) throw EVrPDFSignatureError(kPDFModifiedAfterUpdateCode, sPDFModifiedAfterUpdate);
    if (index < 0 || index >= AttachedFileCount()) throw EListError(Format(kListIndexError, {index}));
    auto it = FAttachedFiles.begin() + index;
    // The record is moved, not destroyed, because its object pointers are what
    // RefreshAttachedFiles uses to find the pair to take out. Later items move down by one index.
    FRemovedAttachedFiles.push_back(std::move(*it));
    FAttachedFiles.erase(it);
}

TVrPDFFileAttachment* TVrPDFDocument::GetAttachedFile(int32_t index) const {
    if (index < 0 || index >= AttachedFileCount()) RaiseIndexOutOfBounds(index);
    // The document keeps ownership, so the pointer is good only while the record stays in one of
    // its two lists.
    return FAttachedFiles[static_cast<size_t>(index)].get();
}

void TVrPDFDocument::ClearAttachedFiles() {
    // This forgets the records without touching the document's objects: nothing is queued for
    // removal, and removals still waiting are dropped too.
    FAttachedFiles.clear();
    FRemovedAttachedFiles.clear();
}

std::vector<TVrPDFDictionary*> TVrPDFDocument::ExpandKids(TVrPDFObject* node) {
    std::vector<TVrPDFDictionary*> list;
    TVrPDFDictionary* r = DictOf(node);
    if (!r) return list;
    // Each node once, every node before its kids, the kids in their order: a node's kids go right
    // after it. Built depth first, which gives the same order as inserting after each node in turn.
    std::unordered_set<TVrPDFDictionary*> seen{r};
    std::vector<TVrPDFDictionary*> stack{r};
    while (!stack.empty()) {
        TVrPDFDictionary* n = stack.back();
        stack.pop_back();
        list.push_back(n);
        TVrPDFArray* kids = ArrayOf(n->GetItemByName("Kids"));
        if (!kids) continue;
        std::vector<TVrPDFDictionary*> fresh;
        for (int64_t i = 0; i < kids->Count(); ++i) {
            // A kid already seen is left out, so a tree that refers back to itself or shares a
            // node still ends and gives no duplicates.
            TVrPDFDictionary* k = DictOf(kids->Items(i));
            if (k && seen.insert(k).second) fresh.push_back(k);
        }
        // Pushing in reverse makes the first kid come off the stack first. With a root holding A
        // and B, and A holding C, the list is root, A, C, B.
        for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
            stack.push_back(*it);
    }
    return list;
}

void TVrPDFDocument::ExtractAttachedFilesInformation() {
    FAttachedFiles.clear();
    // Removed items point into the objects of the file as it was before this read.
    FRemovedAttachedFiles.clear();
    // A document without a name dictionary or an /EmbeddedFiles entry simply ends up with an empty
    // list.
    TVrPDFDictionary* names = GetDocumentNameDictionary();
    TVrPDFDictionary* tree = names ? DictOf(names->GetItemByName("EmbeddedFiles")) : nullptr;
    if (!tree) return;
    for (TVrPDFDictionary* node : ExpandKids(tree)) {
        TVrPDFArray* pairs = ArrayOf(node->GetItemByName("Names"));
        if (!pairs) continue;
        // Keys and values alternate in the array, and the bound drops a key left without a value:
        // with 5 elements, j takes 0 and 1, and element 4 is ignored.
        for (int64_t j = 0; 2 * j + 1 < pairs->Count(); ++j) {
            TVrPDFDictionary* spec = DictOf(pairs->Items(2 * j + 1));
            if (!spec) continue;
            String type;
            GetNameObjectFromDictionary(spec, u"Type", u"", type);
            // The type starts empty, so an entry with no /Type is passed over just like one of
            // another type.
            if (type != u"Filespec" && type != u"F") continue;
            ByteArray f, uf, desc;
            GetStringObjectFromDictionary(spec, u"F", f);
            bool hasUF = GetStringObjectFromDictionary(spec, u"UF", uf);
            bool hasDesc = GetStringObjectFromDictionary(spec, u"Desc", desc);
            TVrPDFDictionary* ef = DictOf(spec->GetItemByName("EF"));
            auto* stream = ef ? As<TVrPDFStream>(Follow(ef->GetItemByName("F"))) : nullptr;
            // Entries without a usable stream are not listed, so an item built here has its
            // stream, specification and name array all set.
            if (!stream || !stream->Dict()) continue;
            // The fields are filled directly, not through the setters, so a freshly read item
            // stays unmodified and is left alone on save.
            auto item = std::make_unique<TVrPDFFileAttachment>();
            if (auto* key = As<TVrPDFString>(pairs->Items(2 * j)))
                item->FObjectName = DecodeTextString(key->StrBytes());
            item->FFilename = WidenOf(ToStr(f));
            if (hasUF) item->FUnicodeFilename = DecodeTextString(uf);
            if (hasDesc) item->FDescription = DecodeTextString(desc);
            // These are borrowed pointers into the loaded file. They go stale when the file's
            // objects are cleared, which is why Reset empties the lists before that step.
            item->FStreamObj = stream;
            item->FAttObj = spec;
            item->FNamesObj = pairs;
            TVrPDFDictionary* sd = stream->Dict();
            GetNameObjectFromDictionary(sd, u"Subtype", u"", item->FSubType);
            // -1 stands for an unknown size, which the save code recognises and does not write.
            item->FSize = -1;
            if (TVrPDFDictionary* params = DictOf(sd->GetItemByName("Params"))) {
                int64_t size = 0;
                // The size is tried as an integer first, then as a real number, and falls back to
                // -1 if neither is there.
                if (GetInt64ObjectFromDictionary(params, "Size", size))
                    item->FSize = size;
                else
                    item->FSize = static_cast<int64_t>(GetRealObjectFromDictionary(params, u"Size", -1));
                ByteArray date;
                if (GetStringObjectFromDictionary(params, u"CreationDate", date)) {
                    String text = DecodeTextString(date);
                    item->FCreationDate = text.empty() ? 0 : DecodePDFDate(text);
                }
                date.clear();
                if (GetStringObjectFromDictionary(params, u"ModDate", date)) {
                    String text = DecodeTextString(date);
                    item->FModificationDate = text.empty() ? 0 : DecodePDFDate(text);
                }
                GetStringObjectFromDictionary(params, u"CheckSum", item->FMD5Checksum);
            }
            FAttachedFiles.push_back(std::move(item));
        }
    }
}

bool TVrPDFDocument::RefreshAttachedFiles() {
    // The result tells Close whether objects changed. When changes are appended, Close then saves
    // them as an update of their own before any signature is made. Removals are handled first,
    // then new and modified items.
    TVrPDFFile* f = FPDFFile.get();
    bool result = false;
    for (auto& item : FRemovedAttachedFiles) {
        TVrPDFArray* pairs = item->FNamesObj;
        // An item that was added and removed without being saved has no objects yet, so nothing
        // needs undoing.
        if (!pairs || !item->FAttObj) continue;
        for (int64_t j = 0; 2 * j + 1 < pairs->Count(); ++j) {
            // The pair is found by the identity of its specification, not by its key, so equal
            // keys cannot lead to the wrong file.
            if (DictOf(pairs->Items(2 * j + 1)) != item->FAttObj) continue;
            if (item->FAttObj->GetItemByName("EF") && item->FAttObj->GetItemByName("EF")->Kind() == TPDFKind::Ref) {
                item->FAttObj->RemoveItemByName("EF");
            }
            if (item->FStreamObj) RemoveFromRoot(f, As<TVrPDFIndirect>(item->FStreamObj->Parent()));
            // Both elements are fetched before either is removed, since the removal shifts the
            // indexes after it.
            TVrPDFObject* key = pairs->Items(2 * j);
            TVrPDFObject* value = pairs->Items(2 * j + 1);
            pairs->Remove(value);
            pairs->Remove(key);
            Touch(pairs);
            RemoveFromRoot(f, As<TVrPDFIndirect>(item->FAttObj->Parent()));
            result = true;
            break;
        }
    }
    // Emptying the list keeps a later save from looking for the same pairs again.
    FRemovedAttachedFiles.clear();

    for (size_t idx = 0; idx < FAttachedFiles.size(); ++idx) {
        TVrPDFFileAttachment* item = FAttachedFiles[idx].get();
        if (!item->FModified && item->FNamesObj) continue;
        result = true;
        // The embedded file stream. An item read from the file whose bytes were not given anew keeps
        // its content and filters: writing an empty data stream over it would lose the file.
        TVrPDFStream* s = item->FStreamObj;
        // Content is replaced for a new item or one given bytes. A change of description alone on
        // an item read from the file therefore keeps its stream bytes.
        bool newContent = !s || item->HasDataStream();
        if (!s) {
            s = CreateStream(f);
            s->Dict()->SetRender(true);
            item->FStreamObj = s;
        }
        if (newContent) {
            // These keys describe how the old bytes were encoded. The bytes set below are plain,
            // and a leftover filter would make a reader decode them wrongly.
            for (const char* k : {"Filter", "DL", "DecodeParms"})
                s->Dict()->RemoveItemByName(k);
            s->SetCR2(f->pdf_eol());
            // A new item that was given no bytes is embedded as an empty file.
            s->wStream(item->HasDataStream() ? item->DataStream().Bytes() : ByteArray());
        }
        TVrPDFDictionary* sd = s->Dict();
        // An empty MIME type is none: no empty name is written for it.
        if (!item->FSubType.empty()) sd->SetItemByName("Subtype", NewName(f, item->FSubType));
        TVrPDFDictionary* params = DictOf(sd->GetItemByName("Params"));
        bool newParams = !params;
        if (newParams) params = NewDictionary();
        // What the item does not know (a size read as absent, the empty date, no checksum) is not
        // written as if it were a value.
        if (item->FSize >= 0) {
            auto* size = new TVrPDFReal(f);
            // The recorded size is written as it stands and is not compared with the stream, so
            // code that fills DataStream() by hand must call SetSize as well.
            size->SetInt64(item->FSize);
            params->SetItemByName("Size", size);
        }
        bool utc = AssemblyOptions & aoAdjustTimesToUTC;
        if (item->FCreationDate != 0) {
            params->SetItemByName(
                "CreationDate",
                NewString(f, ToBytes(NarrowOf(EncodePDFDate(item->FCreationDate, utc))), TPDFStringEncoding::seBinary));
        }
        if (item->FModificationDate != 0) {
            params->SetItemByName("ModDate",
                                  NewString(f, ToBytes(NarrowOf(EncodePDFDate(item->FModificationDate, utc))),
                                            TPDFStringEncoding::seBinary));
        }
        if (!item->FMD5Checksum.empty()) {
            params->SetItemByName("CheckSum", NewString(f, item->FMD5Checksum, TPDFStringEncoding::seHexadecimal));
        }
        // A dictionary just made becomes part of the stream's own. An existing one held by a
        // different indirect object is not written along with the stream, so it has to be marked
        // separately.
        if (newParams)
            sd->Add("Params", params);
        else if (HolderOf(params) != HolderOf(s))
            Touch(params);
        // Only new bytes are handed to CompressStream. Kept bytes retain their filter, and just
        // the dictionary is rendered again.
        if (newContent)
            CompressStream(s, false);
        else
            sd->SetRender(true);
        int32_t streamNum = 0, streamGen = 0;
        bool streamNumbered = false;
        // A stream that already has an indirect object keeps its number, so existing references to
        // it still hold. One with no parent gets a new number, and one inside another container
        // has none to refer to.
        if (auto* ind = As<TVrPDFIndirect>(s->Parent())) {
            ind->XrefAdd();
            streamNum = ind->ObjNumber();
            streamGen = ind->GenNumber();
            streamNumbered = true;
        } else if (!s->Parent()) {
            CreateIndirectObject(s, streamNum, streamGen);
            streamNumbered = true;
        } else {
            Touch(s);
        }
        // The file specification.
        bool newItem = item->FAttObj == nullptr;
        TVrPDFDictionary* spec = newItem ? NewDictionary() : item->FAttObj;
        // Empty names leave the existing entry in place, while the description below is written
        // even when empty, so clearing it does replace the old text.
        if (!item->FFilename.empty()) {
            spec->SetItemByName("F", NewString(f, ToBytes(NarrowOf(item->FFilename)), TPDFStringEncoding::seBinary));
        }
        if (!item->FUnicodeFilename.empty()) {
            spec->SetItemByName("UF",
                                NewString(f, EncodeTextString(item->FUnicodeFilename), TPDFStringEncoding::seBinary));
        }
        spec->SetItemByName("Desc", NewString(f, EncodeTextString(item->FDescription), TPDFStringEncoding::seBinary));
        spec->SetItemByName("Type", NewName(f, u"Filespec"));
        TVrPDFDictionary* ef = DictOf(spec->GetItemByName("EF"));
        bool newEF = !ef;
        if (newEF) ef = NewDictionary();
        // An existing /F entry already leads to the stream that was reused above, so it is left as
        // it is.
        if (streamNumbered && !ef->GetItemByName("F")) {
            ef->Add("F", CreateReference(streamNum, streamGen));
            if (!newEF) Touch(ef);
        }
        if (newEF) spec->Add("EF", ef);
        int32_t specNum = 0, specGen = 0;
        bool specNumbered = false;
        if (!newItem) {
            if (auto* ind = As<TVrPDFIndirect>(spec->Parent())) {
                ind->XrefAdd();
                specNum = ind->ObjNumber();
                specGen = ind->GenNumber();
                specNumbered = true;
            } else {
                Touch(spec);
            }
        } else {
            CreateIndirectObject(spec, specNum, specGen);
            specNumbered = true;
        }
        // An item read from the file keeps its place in the name tree.
        if (item->FNamesObj) {
            // The tree, its key and its limits need no change here, because the pair still refers
            // to the same specification.
            item->FAttObj = spec;
            item->FModified = false;
            continue;
        }
        // The name dictionary and its /EmbeddedFiles tree.
        TVrPDFDictionary* names = GetDocumentNameDictionary();
        // Missing levels are made as indirect objects and linked from their parent by reference,
        // and the parent is touched so that the link itself gets written.
        if (!names) {
            TVrPDFDictionary* catalog = GetDocumentCatalog();
            if (!catalog) break;
            names = NewDictionary();
            int32_t n, g;
            CreateIndirectObject(names, n, g);
            catalog->SetItemByName("Names", CreateReference(n, g));
            Touch(catalog);
        }
        TVrPDFDictionary* tree = DictOf(names->GetItemByName("EmbeddedFiles"));
        bool newTree = !tree;
        if (newTree) {
            tree = NewDictionary();
            int32_t n, g;
            CreateIndirectObject(tree, n, g);
            names->SetItemByName("EmbeddedFiles", CreateReference(n, g));
            Touch(names);
        }
        std::vector<TVrPDFDictionary*> nodes = ExpandKids(tree);
        TVrPDFDictionary* leaf = nullptr;
        // The nodes are searched from the last one back: first for a leaf that already has a
        // /Names array, then for one with no kids. A newly made tree is found by the second
        // search, since it is its own only leaf.
        for (auto it = nodes.rbegin(); it != nodes.rend() && !leaf; ++it) {
            if (!(*it)->GetItemByName("Kids") && ArrayOf((*it)->GetItemByName("Names"))) leaf = *it;
        }
        for (auto it = nodes.rbegin(); it != nodes.rend() && !leaf; ++it) {
            if (!(*it)->GetItemByName("Kids")) leaf = *it;
        }
        if (!leaf) leaf = nodes.empty() ? tree : nodes.front();
        TVrPDFArray* pairs = ArrayOf(leaf->GetItemByName("Names"));
        if (!pairs) {
            pairs = NewArray();
            leaf->SetItemByName("Names", pairs);
        }
        // Appending a digit to the greatest name of the items before this one gives a name that
        // sorts after them all: "b" could become "b7". A second unnamed item builds on the first,
        // so "b7" could become "b73".
        if (item->FObjectName.empty()) {
            String greatest;
            for (size_t k = 0; k < idx; ++k)
                greatest = std::max(greatest, FAttachedFiles[k]->FObjectName);
            item->FObjectName = greatest + static_cast<char16_t>(u'0' + SgRndGenerate(10u));
        }
        ByteArray key = EncodeTextStringUnicode(item->FObjectName);
        pairs->Add(NewString(f, key, TPDFStringEncoding::seBinary));
        if (specNumbered) pairs->Add(CreateReference(specNum, specGen));
        // The leaf's range is widened only when the new key falls outside it: with limits "b" and
        // "m", the key "p" replaces the upper one and "d" changes neither.
        if (TVrPDFArray* limits = ArrayOf(leaf->GetItemByName("Limits")); limits && limits->Count() == 2) {
            auto* lo = As<TVrPDFString>(limits->Items(0));
            auto* hi = As<TVrPDFString>(limits->Items(1));
            if (lo && hi) {
                // Name trees are ordered by the bytes of their keys.
                if (key < lo->StrBytes()) limits->setItems(0, NewString(f, key, TPDFStringEncoding::seBinary));
                if (key > hi->StrBytes()) limits->setItems(1, NewString(f, key, TPDFStringEncoding::seBinary));
                Touch(limits);
            }
        }
        Touch(pairs);
        // A tree made above and used as its own leaf was marked when its indirect object was
        // created. An older leaf is marked apart from its array, which may live in an object of
        // its own.
        if (!newTree || leaf != tree) Touch(leaf);
        // With these set the item looks as if it had been read from the file, so another save
        // skips it until it is changed again.
        item->FAttObj = spec;
        item->FNamesObj = pairs;
        item->FModified = false;
    }
    return result;
}

}  // namespace vr
