// Signature entries, reference entries, widget settings and the small records of a document.
#include "signing/pdf/document/pdf_signature.h"

#include <charconv>
#include <cstdio>

#include "signing/foundation/bigint/random.h"
#include "signing/foundation/core/format.h"
#include "signing/pdf/document/pdf_document.h"

namespace vr {

// Turns a signature reference dictionary into typed fields, builds the drawing operators and flags
// of a signature widget, and keeps a signature's byte ranges and reference entries behind checked
// indexes. A TVrPDFSignature owns its reference entries and widget settings but only points at its
// document and handler. Placing an image formats its numbers with PDFMatrixNumber and leaves the
// operators in the custom text list.
const String kPDFSigOffsetProperty = u"pdf-sig-offset@talvoran.es";
const String kPDFSigLengthProperty = u"pdf-sig-length@talvoran.es";
const String kPDFPreSigLengthProperty = u"pdf-presig-length@talvoran.es";

void RaiseIndexOutOfBounds(int64_t index) {
    throw EVrPDFError(kPDFIndexOutOfBoundsCode, sPDFIndexOutOfBounds, static_cast<int32_t>(index));
}
void RaiseSilent() { throw EVrPDFSilentError(kPDFSilentCode, String()); }
// The argument fills the %s of the message, so it should name the place that failed;
// InsertActualSignatureInformation adds a number to tell its checks apart.
void RaiseInternal(const String& where) {
    throw EVrPDFDocumentError(kPDFInternalErrorCode, sPDFInternalErrorFmt, where);
}

// ----- reference entries ----------------------------------------------------------------------------
namespace {
// The match is exact and case-sensitive: "include" gives fmaUnknown, not an error.
TSgPDFFieldMDPAction ActionOf(const String& s) {
    if (s == u"All") return TSgPDFFieldMDPAction::fmaAll;
    if (s == u"Include") return TSgPDFFieldMDPAction::fmaInclude;
    if (s == u"Exclude") return TSgPDFFieldMDPAction::fmaExclude;
    return TSgPDFFieldMDPAction::fmaUnknown;
}
}  // namespace

void TVrPDFSigRefEntry::LoadFromDictionary(TVrPDFDictionary* dict) {
    String tm;
    GetNameObjectFromDictionary(dict, u"TransformMethod", u"", tm, true);
    if (tm == u"DocMDP")
        FTransformMethod = TSgPDFTransformMethod::tmDocMDP;
    else if (tm == u"FieldMDP")
        FTransformMethod = TSgPDFTransformMethod::tmFieldMDP;
    else if (tm == u"UR")
        FTransformMethod = TSgPDFTransformMethod::tmUR;
    else if (tm == u"UR3")
        FTransformMethod = TSgPDFTransformMethod::tmUR3;
    else if (tm == u"Identity")
        FTransformMethod = TSgPDFTransformMethod::tmIdentity;
    else
        FTransformMethod = TSgPDFTransformMethod::tmUnknown;
    String dm;
    GetNameObjectFromDictionary(dict, u"DigestMethod", u"MD5", dm);
    // A name other than these two, such as SHA256, loads as dmUnknown without raising.
    FDigestMethod = dm == u"MD5"    ? TSgPDFDigestMethod::dmMD5
                    : dm == u"SHA1" ? TSgPDFDigestMethod::dmSHA1
                                    : TSgPDFDigestMethod::dmUnknown;
    FDigestValue.clear();
    GetStringObjectFromDictionary(dict, u"DigestValue", FDigestValue);
    FData = nullptr;
    // Data counts only when it is a reference; a direct object leaves FData null. The pointer is
    // borrowed from the loaded indirect object and must not be freed here.
    if (auto* r = As<TVrPDFRef>(dict->GetItemByName("Data"))) {
        if (TVrPDFIndirect* ind = r->loadObj()) FData = ind->Obj();
    }
    bool mdp =
        FTransformMethod == TSgPDFTransformMethod::tmDocMDP || FTransformMethod == TSgPDFTransformMethod::tmFieldMDP;
    if (mdp) {
        auto* loc = As<TVrPDFArray>(ResolveEntry(dict, "DigestLocation"));
        // Both items must be checked before the casts below. If the array has another length or
        // item type, the offset and size keep their earlier values.
        if (loc && loc->Count() == 2 && As<TVrPDFReal>(loc->Items(0)) && As<TVrPDFReal>(loc->Items(1))) {
            FDigestOffset = static_cast<TVrPDFReal*>(loc->Items(0))->e2i();
            FDigestSize = static_cast<TVrPDFReal*>(loc->Items(1))->e2i();
        }
    }
    auto* params = As<TVrPDFDictionary>(ResolveEntry(dict, "TransformParams"));
    // DocMDP can do without TransformParams and then gets 2 and "1.2", whereas FieldMDP raises,
    // since its action and field list have no fallback.
    if (FTransformMethod == TSgPDFTransformMethod::tmDocMDP) {
        FP = params ? GetIntObjectFromDictionary(params, u"P", 2) : 2;
        FV = u"1.2";
        if (params) GetNameObjectFromDictionary(params, u"V", u"1.2", FV);
    } else if (FTransformMethod == TSgPDFTransformMethod::tmFieldMDP) {
        if (!params) RaiseSilent();
        String action;
        GetNameObjectFromDictionary(params, u"Action", u"", action, true);
        FAction = ActionOf(action);
        if (auto* fields = As<TVrPDFArray>(ResolveEntry(params, "Fields"))) {
            for (int64_t i = 0; i < fields->Count(); ++i) {
                if (auto* s = As<TVrPDFString>(fields->Items(i))) FFields.push_back(s->rStr());
            }
        }
    }
}

// ----- widget settings ------------------------------------------------------------------------------
void TVrPDFSignatureWidgetProps::SetRotate(int32_t degrees) {
    // The remainder keeps the sign of degrees, so -90 needs the added 360 to become 270; 450
    // becomes 90. A rejected angle such as 45 leaves the stored rotation unchanged.
    int32_t r = degrees % 360;
    if (r < 0) r += 360;
    if (r % 90 != 0) throw EVrPDFError(kPDFRotationCode, sPDFRotation);
    FRotate = r;
}

void TVrPDFSignatureWidgetProps::AddFont(TVrPDFFont* font) {
    if (!font) return;
    FFontList.emplace_back(font);
    // One composite font is enough to switch both settings; adding a simple font later or calling
    // ClearFonts does not switch them back.
    if (font->Composite) {
        SaveStringsInUnicodeEncoding = true;
        AutoAdjustEncoding = false;
    }
}

void TVrPDFSignatureWidgetProps::AddFontObject(TVrPDFFontObject* fontObject) {
    if (fontObject) FFontObjectList.emplace_back(fontObject);
}

void TVrPDFSignatureWidgetProps::AddImage(TVrPDFImage* image) {
    if (image) FImageList.emplace_back(image);
}

std::string PDFMatrixNumber(double v) {
    // Four decimals with a point whatever C locale the host program has set.
    char buf[400];
    // The largest double needs 309 digits before the point, so with sign, point and decimals it
    // still fits the 400 characters.
    const auto written = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    std::string s(buf, written.ec == std::errc() ? written.ptr : buf);
    if (s.empty()) s = "0";
    // Four decimals guarantee a point, which stops this loop before the integer digits: 100 goes
    // from "100.0000" to "100." and then "100".
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative such as -0.00001 rounds to "-0.0000" and is trimmed to "-0".
    if (s == "-0") s = "0";
    return s;
}

void TVrPDFSignatureWidgetProps::AddImage(TVrPDFImage* image, double x, double y, double sizeX, double sizeY) {
    if (!image) return;
    FImageList.emplace_back(image);
    // The name must be settled before the operators are built, because they refer to the image by
    // it.
    if (image->ResourceName.empty()) {
        image->ResourceName = u"ImgRes" + WidenOf(std::to_string(SgRndGenerate(1000000000u)));
    }
    // Size 100 x 50 at 10, 20.5 gives "100 0 0 50 10 20.5". The zeros mean no rotation or skew.
    std::string matrix =
        PDFMatrixNumber(sizeX) + " 0 0 " + PDFMatrixNumber(sizeY) + " " + PDFMatrixNumber(x) + " " + PDFMatrixNumber(y);
    auto text = std::make_unique<TVrPDFSignatureWidgetText>();
    String data = Format(u"q %s cm /%s Do Q", {WidenOf(matrix), image->ResourceName}) + u"\r\n";
    text->CustomData = ToBytes(NarrowOf(data));
    // This entry is separate from the image list, so ClearImages does not remove it.
    FCustomText.Add(std::move(text));
}

// Each flag has its own bit, so adding equals combining them. The default settings, Print and
// Locked, give 4 + 128 = 132.
int32_t EncodeWidgetProps(const TVrPDFSignatureWidgetProps& p) {
    return (p.Print ? 4 : 0) + (p.NoZoom ? 8 : 0) + (p.NoRotate ? 16 : 0) + (p.NoView ? 32 : 0) +
           (p.ReadOnly ? 64 : 0) + (p.Locked ? 128 : 0) + (p.ToggleNoView ? 256 : 0) + (p.LockedContents ? 512 : 0);
}

// ----- signature entries ----------------------------------------------------------------------------
TVrPDFSignature::TVrPDFSignature(TVrPDFDocument* owner) : FOwner(owner) {}
TVrPDFSignature::~TVrPDFSignature() = default;

// The signature keeps ownership. The returned pointer survives further additions, as the vector
// moves only the owning pointers, but not ClearSigRefEntries.
TVrPDFSigRefEntry* TVrPDFSignature::AddEntry() {
    FSigRefEntries.push_back(std::make_unique<TVrPDFSigRefEntry>());
    return FSigRefEntries.back().get();
}

int32_t TVrPDFSignature::AddByteRange(int64_t start, int64_t count) {
    FByteRanges.push_back({start, count});
    return static_cast<int32_t>(FByteRanges.size() - 1);
}

// The reference points into the vector, so a later AddByteRange or ClearByteRanges can invalidate
// it.
const TVrPDFByteRange& TVrPDFSignature::GetByteRanges(int32_t index) const {
    if (index < 0 || index >= GetByteRangeCount()) RaiseIndexOutOfBounds(index);
    return FByteRanges[static_cast<size_t>(index)];
}

TVrPDFSigRefEntry* TVrPDFSignature::GetSigRefEntries(int32_t index) const {
    if (index < 0 || index >= GetSigRefEntryCount()) RaiseIndexOutOfBounds(index);
    return FSigRefEntries[static_cast<size_t>(index)].get();
}

// The handler is not owned and must outlive its use here. Null detaches it, after which
// InsertActualSignatureInformation raises if it picks this signature.
void TVrPDFSignature::SetHandler(TVrPDFSecurityHandler* handler) {
    FHandler = handler;
    if (handler) handler->FDocument = FOwner;
}

// Raises EListError for a bad index, unlike the signature getters, which go through
// RaiseIndexOutOfBounds.
const TVrPDFRequirementHandler& TVrPDFRequirement::GetReqHandler(int32_t index) const {
    if (index < 0 || index >= HandlerCount()) throw EListError(Format(kListIndexError, {index}));
    return Handlers[static_cast<size_t>(index)];
}

}  // namespace vr
