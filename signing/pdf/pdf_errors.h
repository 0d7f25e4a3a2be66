// Error classes and fixed messages of the PDF layer. Codes are 0xB0000 plus a number; several numbers
// carry more than one message, so callers that must tell failures apart look at class and message.
#pragma once

#include <cstdint>

#include "signing/foundation/core/errors.h"

namespace vr {

class EVrPDFError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};
class EVrPDFSilentError : public EVrPDFError {
public:
    using EVrPDFError::EVrPDFError;
};
class EVrPDFParseError : public EVrPDFError {
public:
    using EVrPDFError::EVrPDFError;
};
class EVrPDFTypeError : public EVrPDFError {
public:
    using EVrPDFError::EVrPDFError;
};

// The quiet cancellation that zlib's buffer error turns into; callers treat it as "stop, say nothing".
// (The platform's silent abort exception; the foundation has none, so it lives here.)
class EPDFAbort : public Exception {
public:
    using Exception::Exception;
};

inline constexpr int32_t kPDFErrorBase = 0xB0000;

inline constexpr const char16_t* sPDFFailedToClone = u"Failed to clone object";
inline constexpr const char16_t* sPDFInternalError = u"Internal error";
inline constexpr const char16_t* sPDFInvalidStreamData = u"Invalid stream data";
inline constexpr const char16_t* sPDFInvalidStreamDict = u"Invalid stream dictionary";
inline constexpr const char16_t* sPDFInvalidReference = u"Invalid reference";
inline constexpr const char16_t* sPDFInvalidRefTable = u"Invalid reference table";
inline constexpr const char16_t* sPDFInterrupted = u"Operation was interrupted by user";
inline constexpr const char16_t* sPDFInvalidIndirect = u"Invalid indirect object";
inline constexpr const char16_t* sPDFInvalidObjStream = u"Invalid object stream";
inline constexpr const char16_t* sPDFInvalidObjOrGen = u"Invalid object or generation number";
inline constexpr const char16_t* sPDFInvalidRootType = u"Invalid type %s in Root object list";
inline constexpr const char16_t* sPDFInvalidXRefStream = u"Invalid cross-reference stream: %s";
inline constexpr const char16_t* sPDFInvalidXRefStreamData = u"Invalid cross-reference stream data";
inline constexpr const char16_t* sPDFOnlyIndirect = u"Only indirect objects allowed";
inline constexpr const char16_t* sPDFIndirectExpected = u"Indirect object expected";
inline constexpr const char16_t* sPDFBadObject = u"Bad object";
inline constexpr const char16_t* sPDFBadTrailer = u"Bad document trailer";
inline constexpr const char16_t* sPDFUnexpectedEOF = u"Unexpected EOF";
inline constexpr const char16_t* sPDFUnexpectedChar = u"Unexpected character";
inline constexpr const char16_t* sPDFIllegalString = u"Illegal string";
inline constexpr const char16_t* sPDFIllegalStreamDict = u"Illegal stream dictionary";
inline constexpr const char16_t* sPDFUnsupportedVersion = u"Unsupported document version";
inline constexpr const char16_t* sPDFBadXRefEntry = u"Bad cross-reference entry";
inline constexpr const char16_t* sPDFCyclePrev = u"Cycle previous cross-reference";
inline constexpr const char16_t* sPDFPossibleXRefError =
    u"Possible error in Xref table: indirect expected %d:%d, got %d:%d";
inline constexpr const char16_t* sPDFUnsupportedFieldSize = u"Unsupported field size: %d";
inline constexpr const char16_t* sPDFUnsupportedFilter = u"Unsupported encoding filter";
inline constexpr const char16_t* sPDFInvalidIndex = u"Invalid index";
inline constexpr const char16_t* sPDFInvalidW = u"Invalid W entry in a cross-reference stream";
inline constexpr const char16_t* sPDFObjectExists = u"Object [%d, %d] already exists";
inline constexpr const char16_t* sPDFDecompressionError = u"Decompression error: %s";
inline constexpr const char16_t* sPDFInvalidPNGData = u"Invalid PNG data";
inline constexpr const char16_t* sPDFUnsupportedPNGPredictor = u"Unsupported PNG predictor: %d";
inline constexpr const char16_t* sPDFUnsupportedPredictor = u"Unsupported predictor algorithm: %d";
inline constexpr const char16_t* sPDFCompressionFailed = u"Compression failed, deflate returned [%d]";
inline constexpr const char16_t* sPDFDecompressionFailed = u"Decompression failed, inflate returned [%d]";
// Our own guards against crafted files.
inline constexpr const char16_t* sPDFNestingTooDeep = u"Objects nested too deeply";
inline constexpr const char16_t* sPDFReferenceCycle = u"Reference cycle while loading object %d %d";
inline constexpr const char16_t* sPDFTooLarge = u"Value too large: %s";
inline constexpr const char16_t* sPDFDecompressedTooLarge = u"Decompressed data exceeds the size limit";
inline constexpr const char16_t* sPDFSignedAndDamaged =
    u"The document is already signed and its cross-reference data is damaged: it could only be signed by "
    u"rewriting it whole, which would break the earlier signatures. It was left unchanged.";
inline constexpr int32_t kPDFSignedAndDamagedCode = kPDFErrorBase + 0x22;

// Limits against crafted input. Containers nested deeper than this are refused (recursion would
// otherwise run into the C stack); objects whose loading needs more nested loads than this too.
inline constexpr int kPDFMaxNestingDepth = 500;
inline constexpr int kPDFMaxLoadDepth = 64;
// Upper bound for one decompressed stream (zip bombs in object and cross-reference streams).
inline constexpr int64_t kPDFMaxDecompressedSize = int64_t(1) << 30;

}  // namespace vr
