// Small text and byte-array operations shared by the signing libraries, and object identifiers as
// dotted-decimal text.
//
// Text positions count UTF-16 code units from 1 and searches answer 0 when nothing is found; byte-array
// positions count from 0 and searches answer -1. Every routine returns a new value and leaves its
// arguments alone. Nothing here consults the locale: case folding of the "ignore case" forms and of
// StringToLower touches only the letters A to Z.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signing/foundation/core/bytes.h"

namespace vr {

// ----- texts -----------------------------------------------------------------------------------------

// Exact code-unit comparison.
bool StringEquals(const String& a, const String& b);
// With ignoreCase, an ordinal comparison with A-Z folded to a-z.
bool StringEquals(const String& a, const String& b, bool ignoreCase);

int32_t StringIndexOf(const String& text, char16_t c);
int32_t StringIndexOf(const String& text, const String& sub);  // 0 for an empty sub

// Inserts before position index; an index below 1 inserts at the front, one beyond the end appends.
String StringInsert(const String& text, int32_t index, char16_t c);
String StringInsert(const String& text, int32_t index, const String& s);

bool StringIsEmpty(const String& text);

// Removes count units from position index; the part outside the text removes nothing.
String StringRemove(const String& text, int32_t index, int32_t count);
String WideStringRemove(const String& text, int32_t index, int32_t count);

String StringToLower(const String& text);  // A-Z only
String StringToUpper(const String& text);  // simple Unicode upper-case mapping of every letter

bool StringEndsWith(const String& text, const String& suffix, bool ignoreCase);
bool StringStartsWith(const String& text, const String& prefix);
bool StringStartsWith(const String& text, const String& prefix, bool ignoreCase);

// From position from (below 1 counts as 1) to the end, or at most count units.
String StringSubstring(const String& text, int32_t from);
String StringSubstring(const String& text, int32_t from, int32_t count);

// Without leading and trailing units whose code is 32 or less.
String StringTrim(const String& text);

// Splits at the first separator; true only when both sides are non-empty, otherwise both are cleared.
bool StringSplitPV(const String& text, String& name, String& value);
bool StringSplitPV(const String& text, String& name, String& value, char16_t separator);

// n separators give n + 1 parts; removeEmpty keeps only the non-empty ones.
std::vector<String> StringSplit(const String& text, char16_t separator);
std::vector<String> StringSplit(const String& text, char16_t separator, bool removeEmpty);

// Every non-overlapping occurrence, scanned left to right; replaced text is not scanned again.
String StringReplace(const String& text, const String& oldPattern, const String& newPattern);

// Splits a URL into its parts. Parameters keep their leading "?", the anchor loses its "#". The port
// keeps the low 16 bits of its number; a port that is not a decimal number raises EConvertError.
// loneNameIsPath decides whether a text without "/", ":" and "://" is a path or a host name.
void ParseURL(const String& url, bool loneNameIsPath, String& protocol, String& username, String& password,
              String& host, uint16_t& port, String& path, String& anchor, String& parameters);
void ParseURL(const String& url, bool loneNameIsPath, String& protocol, String& username, String& password,
              String& host, uint16_t& port, String& path, String& anchor, String& parameters,
              const String& defaultProtocol);
// The form the certificate extensions use: a lone name is a host, the query comes before the anchor.
void ParseURL(const String& url, String& protocol, String& username, String& password, String& host, uint16_t& port,
              String& path, String& parameters, String& anchor);

// Host-name matching against a certificate name with "*" standing for one label or part of one.
// Both names are trimmed and compared with A-Z folded; a domain name holding "*" never matches.
bool DomainNameMatchesCertSN(const String& domainName, const String& certName);

// The text after the last "/" or "\" (one trailing separator ignored).
String PathLastComponent(const String& path);

// ----- byte arrays -----------------------------------------------------------------------------------

// count bytes from offset, cut at the end; empty for a negative offset, a count <= 0 or an offset at or
// beyond the end.
ByteArray SgCopy(const ByteArray& data, int32_t offset, int32_t count);
ByteArray SgCopy(const ByteArray& data);

// First occurrence of pattern at or after start; -1 when absent, for empty arrays or a negative start.
int32_t SgPos(const ByteArray& pattern, const ByteArray& data, int32_t start);
int32_t SgPos(uint8_t b, const ByteArray& data);

// ----- object identifiers ----------------------------------------------------------------------------

// Dotted-decimal text of the content octets of a DER OBJECT IDENTIFIER. Sub-identifiers are read into
// 64 bits, so arcs up to 2^63 come out exact (a 32-bit reading would wrap them silently). A last
// sub-identifier cut short (high bit still set on the final byte) is read as if it ended there.
String OIDToStr(const ByteArray& oid);

// Content octets of a dotted-decimal object identifier. Raises EVrOIDError "Invalid object identifier"
// when the first arc is not 0, 1 or 2, when the second arc is negative or, under the arcs 0 and 1, 40
// or more, or when a further arc is negative; an arc that is not a decimal number raises EConvertError.
// Under the arc 2 the second arc may be any size (2.999 is a valid identifier, and OIDToStr writes
// such values).
ByteArray StrToOID(const String& text);

inline constexpr const char16_t* kInvalidObjectIdentifier = u"Invalid object identifier";

}  // namespace vr
