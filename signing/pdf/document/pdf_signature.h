// The records a PDF document describes its signatures with: signature entries and their byte ranges,
// signature reference entries, widget settings, empty signature fields, requirements, pages, and the
// document-level error classes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "signing/foundation/core/string_list.h"
#include "signing/pdf/document/pdf_widget_items.h"
#include "signing/pdf/pdf_objects.h"
#include "signing/pdf/pdf_values.h"

namespace vr {

class TVrPDFDocument;
class TVrPDFSecurityHandler;

class EVrPDFDocumentError : public EVrPDFError {
public:
    using EVrPDFError::EVrPDFError;
};
class EVrPDFSignatureError : public EVrPDFError {
public:
    using EVrPDFError::EVrPDFError;
};

// Codes of the document and signature layer.
inline constexpr int32_t kPDFInternalErrorCode = kPDFErrorBase + 1;            // 720897
inline constexpr int32_t kPDFIndexOutOfBoundsCode = kPDFErrorBase + 3;         // 720899
inline constexpr int32_t kPDFRotationCode = kPDFErrorBase + 4;                 // 720900
inline constexpr int32_t kPDFInterruptedCode = kPDFErrorBase + 5;              // 720901
inline constexpr int32_t kPDFSilentCode = kPDFErrorBase + 6;                   // 720902
inline constexpr int32_t kPDFUnsupportedFormatCode = kPDFErrorBase + 72;       // 720968
inline constexpr int32_t kPDFInvalidAcroFormCode = kPDFErrorBase + 73;         // 720969
inline constexpr int32_t kPDFInvalidRootCode = kPDFErrorBase + 74;             // 720970
inline constexpr int32_t kPDFInvalidLinearizationCode = kPDFErrorBase + 75;    // 720971
inline constexpr int32_t kPDFInvalidDocumentCode = kPDFErrorBase + 77;         // 720973 (catalog)
inline constexpr int32_t kPDFHandlerRegisteredCode = kPDFErrorBase + 257;      // 721153
inline constexpr int32_t kPDFHandlerNotFoundCode = kPDFErrorBase + 258;        // 721154
inline constexpr int32_t kPDFHandlerNotAssignedCode = kPDFErrorBase + 261;     // 721157
inline constexpr int32_t kPDFHandlerNotForSigningCode = kPDFErrorBase + 266;   // 721162
inline constexpr int32_t kPDFCannotSignEncryptedCode = kPDFErrorBase + 273;    // 721169
inline constexpr int32_t kPDFInvalidDecryptionModeCode = kPDFErrorBase + 277;  // 721173
inline constexpr int32_t kPDFCannotSignDecryptedCode = kPDFErrorBase + 278;    // 721174
inline constexpr int32_t kPDFModifiedAfterUpdateCode = kPDFErrorBase + 279;    // 721175
inline constexpr int32_t kPDFFailedToReloadCode = kPDFErrorBase + 283;         // 721179
inline constexpr int32_t kPDFSignatureTooLargeCode = kPDFErrorBase + 284;      // 721180
inline constexpr int32_t kPDFOneMDPCode = kPDFErrorBase + 285;                 // 721181
inline constexpr int32_t kPDFAdobe8Code = kPDFErrorBase + 286;                 // 721182
inline constexpr int32_t kPDFInvalidSignatureInfoCode = kPDFErrorBase + 290;   // 721186

inline constexpr const char16_t* sPDFIndexOutOfBounds = u"Index out of bounds (%d)";
inline constexpr const char16_t* sPDFInternalErrorFmt = u"Internal error %s";
inline constexpr const char16_t* sPDFRotation = u"The number of degrees must be a multiple of 90.";
inline constexpr const char16_t* sPDFUnsupportedDocumentFormat = u"Unsupported document format";
inline constexpr const char16_t* sPDFInvalidDecryptionMode = u"Invalid decryption mode";
inline constexpr const char16_t* sPDFFailedToReload = u"Failed to reload a signature";
inline constexpr const char16_t* sPDFCannotSignEncrypted = u"Cannot sign encrypted document";
inline constexpr const char16_t* sPDFCannotSignDecrypted = u"Cannot sign encrypted document. Invalid decryption mode.";
inline constexpr const char16_t* sPDFModifiedAfterUpdate = u"Cannot modify document after signature update";
inline constexpr const char16_t* sPDFOneMDP =
    u"There is only one MDP signature allowed (it should be a first signature over a document)";
inline constexpr const char16_t* sPDFInvalidRoot = u"Invalid ROOT entry";
inline constexpr const char16_t* sPDFInvalidAcroForm = u"Invalid AcroForm entry";
inline constexpr const char16_t* sPDFHandlerNotAssigned = u"Security handler is not assigned";
inline constexpr const char16_t* sPDFHandlerNotForSigning = u"Security handler not intended for signing";
inline constexpr const char16_t* sPDFAdobe8 =
    u"Current signature settings will make existent MDP signature invalid in Adobe Acrobat 8 and lower. "
    u"Please either disable compatibility mode (Adobe8Compatibility property) or make signature invisible.";
inline constexpr const char16_t* sPDFSignatureTooLarge =
    u"Signature is too large to fit in the allocated window. Please consider extending the window by "
    u"assigning the number of bytes to add to the TVrPDFSignature.ExtraSpace property before closing the "
    u"document.";
inline constexpr const char16_t* sPDFInvalidDocument = u"Invalid document (%s)";
inline constexpr const char16_t* sPDFInvalidLinearization = u"Invalid linearization dictionary";
inline constexpr const char16_t* sPDFInvalidSignatureInfo = u"Invalid signature information";
inline constexpr const char16_t* sPDFInterruptedByUser = u"Operation was interrupted by user";
inline constexpr const char16_t* sPDFHandlerRegistered = u"Security handler already registered";
inline constexpr const char16_t* sPDFHandlerNotFound = u"Security handler not found";

[[noreturn]] void RaiseIndexOutOfBounds(int64_t index);
[[noreturn]] void RaiseSilent();
[[noreturn]] void RaiseInternal(const String& where);

enum class TSgPDFSignatureType { stDocument, stMDP, stUsageRights, stObject, stUnknown };
enum class TSgPDFTransformMethod { tmDocMDP, tmUR, tmUR3, tmFieldMDP, tmIdentity, tmObject, tmUnknown };
enum class TSgPDFDigestMethod { dmMD5, dmSHA1, dmUnknown };
enum class TSgPDFFieldMDPAction { fmaAll, fmaInclude, fmaExclude, fmaUnknown };
enum class TSgPDFWidgetBackgroundStyle { pbsDefault, pbsNoBackground, pbsCustom };

// Sets as bit masks.
using TSgPDFSignatureAllowedChanges = uint32_t;
inline constexpr uint32_t sacFillInForms = 1u << 0, sacComment = 1u << 1;
using TSgPDFSignatureOptions = uint32_t;
inline constexpr uint32_t psoSuppressEmptyAuthorName = 1u << 0, psoAddAnnotationForInvisibleSignature = 1u << 1;
using TSgPDFFieldFlags = uint32_t;
inline constexpr uint32_t ffReadOnly = 1u << 0, ffRequired = 1u << 1, ffNoExport = 1u << 2;
using TSgSVDConstraints = uint32_t;
inline constexpr uint32_t svdcFilter = 1u << 0, svdcSubFilter = 1u << 1, svdcV = 1u << 2, svdcReasons = 1u << 3,
                          svdcLegalAttestation = 1u << 4, svdcAddRevInfo = 1u << 5, svdcDigestMethod = 1u << 6,
                          svdcLockDocument = 1u << 7, svdcAppearanceFilter = 1u << 8;

struct TVrPDFByteRange {
    int64_t FStartOffset = 0;
    int64_t FCount = 0;
};

class TVrPDFSigRefEntry : public TObject {
public:
    void LoadFromDictionary(TVrPDFDictionary* dict);

    int16_t FDocMDPAccessPermissions = 0;
    TSgPDFDigestMethod FDigestMethod = TSgPDFDigestMethod::dmMD5;
    TSgPDFTransformMethod FTransformMethod = TSgPDFTransformMethod::tmDocMDP;
    bool FValid = false;
    TVrPDFObject* FData = nullptr;
    ByteArray FDigestValue;
    int32_t FDigestOffset = 0;
    int32_t FDigestSize = 0;
    int32_t FP = 2;
    String FV;
    TSgPDFFieldMDPAction FAction = TSgPDFFieldMDPAction::fmaUnknown;
    std::vector<String> FFields;
};

// Settings of the signature's widget annotation. Only the flags reach an invisible signature; the
// rest is kept for visible appearances.
class TVrPDFSignatureWidgetProps : public TObject {
public:
    void SetRotate(int32_t degrees);
    int32_t Rotate() const { return FRotate; }

    // The settings own what is added. A composite font switches the strings to Unicode.
    void AddFont(TVrPDFFont* font);
    void AddFontObject(TVrPDFFontObject* fontObject);
    void AddImage(TVrPDFImage* image);
    // Also places the image: a custom text entry "q <matrix> cm /<name> Do Q" CR LF, the matrix
    // scaling the unit square to sizeX x sizeY at x, y. An image without a resource name gets
    // "ImgRes" and a random number.
    void AddImage(TVrPDFImage* image, double x, double y, double sizeX, double sizeY);
    void ClearFonts() { FFontList.clear(); }
    void ClearFontObjects() { FFontObjectList.clear(); }
    void ClearImages() { FImageList.clear(); }
    int32_t FontCount() const { return static_cast<int32_t>(FFontList.size()); }
    int32_t FontObjectCount() const { return static_cast<int32_t>(FFontObjectList.size()); }
    int32_t ImageCount() const { return static_cast<int32_t>(FImageList.size()); }
    TVrPDFFont* Fonts(int32_t i) const { return FFontList.at(static_cast<size_t>(i)).get(); }
    TVrPDFFontObject* FontObjects(int32_t i) const { return FFontObjectList.at(static_cast<size_t>(i)).get(); }
    TVrPDFImage* Images(int32_t i) const { return FImageList.at(static_cast<size_t>(i)).get(); }
    TVrPDFImage& Background() { return FBackground; }
    TVrPDFSignatureWidgetTextList& CustomText() { return FCustomText; }

    bool Print = true, NoZoom = false, NoRotate = false, NoView = false, ReadOnly = false, Locked = true,
         ToggleNoView = false, LockedContents = false, ShowTimestamp = true;
    String Header, SignerInfo, AlgorithmInfo;
    bool AutoAdjustEncoding = true, AutoText = true, AutoFontSize = true, AutoSize = true, AutoPos = true,
         AutoStretchBackground = true;
    int32_t Width = 70, Height = 70, OffsetX = 0, OffsetY = 0;
    double TitleFontSize = 8.77, TimestampFontSize = 4.89, SectionTitleFontSize = 7.0, SectionTextFontSize = 5.0;
    TSgPDFWidgetBackgroundStyle BackgroundStyle = TSgPDFWidgetBackgroundStyle::pbsDefault;
    double StretchX = 66.0, StretchY = 66.0;
    String SignerCaption = u"Signer:", AlgorithmCaption = u"Public key:", DateCaptionFormat;
    ByteArray CustomAppearance;
    bool IgnoreExistingAppearance = false;
    bool ShowOnAllPages = false, SaveStringsInUnicodeEncoding = false, HideDefaultText = false,
         CompressWidgetData = false;
    String CustomBackgroundContentStream;
    bool ShowVisualStatus = false;
    String CustomVisualStatusMatrix;
    TDateTime SigningTime = 0;

private:
    int32_t FRotate = 0;
    TVrPDFImage FBackground;
    std::vector<std::unique_ptr<TVrPDFFont>> FFontList;
    std::vector<std::unique_ptr<TVrPDFFontObject>> FFontObjectList;
    std::vector<std::unique_ptr<TVrPDFImage>> FImageList;
    TVrPDFSignatureWidgetTextList FCustomText;
};

// The matrix text of AddImage: numbers as a content stream writes them (at most four decimals,
// no trailing zeros).
std::string PDFMatrixNumber(double v);

// The annotation flags of the widget: Print 4, NoZoom 8, NoRotate 16, NoView 32, ReadOnly 64, Locked 128,
// ToggleNoView 256, LockedContents 512.
int32_t EncodeWidgetProps(const TVrPDFSignatureWidgetProps& props);

class TVrPDFSignature : public TObject {
public:
    explicit TVrPDFSignature(TVrPDFDocument* owner);
    ~TVrPDFSignature() override;

    TVrPDFSigRefEntry* AddEntry();
    void ClearSigRefEntries() { FSigRefEntries.clear(); }
    void ClearByteRanges() { FByteRanges.clear(); }
    int32_t AddByteRange(int64_t start, int64_t count);
    int32_t GetByteRangeCount() const { return static_cast<int32_t>(FByteRanges.size()); }
    int32_t GetSigRefEntryCount() const { return static_cast<int32_t>(FSigRefEntries.size()); }
    const TVrPDFByteRange& GetByteRanges(int32_t index) const;
    TVrPDFSigRefEntry* GetSigRefEntries(int32_t index) const;

    void SetHandler(TVrPDFSecurityHandler* handler);
    TVrPDFSecurityHandler* Handler() const { return FHandler; }
    TVrPDFDocument* Owner() const { return FOwner; }
    TVrPDFObject* PDFObject() const { return FObject; }
    TVrPDFSignatureWidgetProps& WidgetProps() { return FWidgetProps; }

    String AuthorName, ContactInfo, Location, Reason, SignatureName;
    TSgPDFSignatureType SignatureType = TSgPDFSignatureType::stDocument;
    TDateTime SigningTime = 0;
    bool Valid = false;
    bool Invisible = false;
    int32_t Page = 0;
    TSgPDFSignatureAllowedChanges AllowedChanges = 0;
    bool UseHexEncoding = false;
    bool DisableDocMDPTransformDigestValue = false;
    bool DisableFieldMDPTransformDigestValue = false;
    TSgPDFDigestMethod MDPHashAlgorithm = TSgPDFDigestMethod::dmMD5;
    int32_t ExtraSpace = 0;
    bool EmptyField = false;
    bool ExplicitElementSignature = false;
    TVrPDFObject* ExplicitElement = nullptr;
    ByteArray CustomData;
    TPDFStringEncoding CustomDataEncoding = TPDFStringEncoding::seHexadecimal;
    TSgPDFSignatureOptions Options = 0;
    TSgPDFFieldMDPAction LockAction = TSgPDFFieldMDPAction::fmaUnknown;
    std::vector<String> LockFields;

    // Document-side state.
    bool FCalculated = false;
    TVrPDFObject* FObject = nullptr;
    TVrPDFString* FContentsObj = nullptr;
    TVrPDFArray* FByteRangeObj = nullptr;
    bool FPreserveFieldInfo = false;
    ByteArray FUpdatedSigValue;

private:
    TVrPDFDocument* FOwner;
    TVrPDFSecurityHandler* FHandler = nullptr;
    std::vector<std::unique_ptr<TVrPDFSigRefEntry>> FSigRefEntries;
    std::vector<TVrPDFByteRange> FByteRanges;
    TVrPDFSignatureWidgetProps FWidgetProps;
};

// An empty signature field found at open.
class TVrPDFSignatureInfo : public TObject {
public:
    String FFieldName;
    TSgPDFFieldFlags FFieldFlags = 0;
    String FMappingName, FAlternateName;
    TVrPDFObject* FAnnotObject = nullptr;
    TSgSVDConstraints FRequiredConstraints = 0;
    String FRequiredFilter;
    std::vector<String> FRequiredSubfilters;
    std::vector<int32_t> FRequiredDigestAlgorithms;
    std::vector<String> FRequiredReasons;
    String FTSPURL;
    bool FTimestampRequired = false;
    std::vector<String> FLegalAttestations;
    bool FAddRevInfo = false;
    int32_t FHeight = 0, FWidth = 0, FOffsetX = 0, FOffsetY = 0, FPage = 0;
    bool FInvisible = false;
    TSgPDFFieldMDPAction FRequiredLockAction = TSgPDFFieldMDPAction::fmaUnknown;
    std::vector<String> FRequiredLockFields;
    TSgPDFSignatureAllowedChanges FRequiredAllowedChanges = 0;
};

// What the removal of a signature or an empty field frees besides taking the field out of the form:
// the field and its value (sroFull), the value and the appearance (sroKeepField), or only the value
// (sroKeepAppearance).
enum class TSgPDFSignatureRemoveOption { sroFull, sroKeepField, sroKeepAppearance };

// A signature or an empty signature field marked for removal on the next save (exactly one is set).
class TVrPDFRemovedSignatureInfo : public TObject {
public:
    TVrPDFSignature* FSignature = nullptr;
    TVrPDFSignatureInfo* FSignatureInfo = nullptr;
    TSgPDFSignatureRemoveOption FRemoveOption = TSgPDFSignatureRemoveOption::sroFull;
};

struct TVrPDFRequirementHandler {
    String HandlerType;
    String ScriptName;
};

class TVrPDFRequirement : public TObject {
public:
    String RequirementType;
    std::vector<TVrPDFRequirementHandler> Handlers;
    int32_t HandlerCount() const { return static_cast<int32_t>(Handlers.size()); }
    const TVrPDFRequirementHandler& GetReqHandler(int32_t index) const;
};

class TVrPDFPageInfo : public TObject {
public:
    int32_t FWidth = 0, FHeight = 0, FRotate = 0;
    long double FCropLLX = 0, FCropLLY = 0, FCropURX = 0, FCropURY = 0;
    long double FMediaLLX = 0, FMediaLLY = 0, FMediaURX = 0, FMediaURY = 0;
    bool CropBoxEmpty() const { return FCropLLX == 0 && FCropLLY == 0 && FCropURX == 0 && FCropURY == 0; }

    // The page dictionary. A page that was only read aside for its boxes at open (most pages of a
    // large file) is loaded from its reference on first use; nil when it does not load.
    TVrPDFDictionary* PageObj();
    // Whether the page has an /Annots entry, answered without loading a page read aside.
    bool HasAnnots();
    // Whether page is this page, without loading a page read aside.
    bool IsPage(TVrPDFDictionary* page);
    bool PageLoaded() const { return FPageObj != nullptr || FPageRef == nullptr; }

    TVrPDFDictionary* FPageObj = nullptr;
    // Set for a page read aside: the reference it is loaded through, and what was seen of it.
    TVrPDFRef* FPageRef = nullptr;
    bool FAnnots = false;
};

// -1 = not stated.
struct TVrPDFLegalContentAttestation {
    int32_t JavascriptActions = -1, LaunchActions = -1, URIActions = -1, MovieActions = -1, SoundActions = -1,
            HideAnnotationActions = -1, GoToRemoteActions = -1, AlternateImages = -1, ExternalStreams = -1,
            TrueTypeFonts = -1, ExternalRefXObjects = -1, ExternalOPIDicts = -1, NonEmbeddedFonts = -1, DevDepGSOP = -1,
            DevDepGSHT = -1, DevDepGSTR = -1, DevDepGSUCR = -1, DevDepGSBG = -1, DevDepGSFL = -1, Annotations = -1;
    bool OptionalContent = false;
    String Attestation;
    bool Include = false;
};

struct TVrPDFNameValuePair {
    TVrPDFString* FName = nullptr;
    TVrPDFObject* FValue = nullptr;
};

// Property names of the two-phase signing request.
extern const String kPDFSigOffsetProperty;
extern const String kPDFSigLengthProperty;
extern const String kPDFPreSigLengthProperty;

}  // namespace vr
