// Value helpers: PDF dates, text strings, typed reading and creation of dictionary entries and array
// elements, and the fixed-width numbers of cross-reference tables.
#pragma once

#include <cstdint>

#include "signing/pdf/pdf_objects.h"

namespace vr {

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

String EncodePDFDate(TDateTime value, bool utcPostfix);
String GetUTCPostfix();
TDateTime DecodePDFDate(const String& text);
int32_t GetNextLex(int32_t n, String& s);

ByteArray EncodeTextString(const String& s);
ByteArray EncodeTextStringUnicode(const String& s);
String DecodeTextString(const ByteArray& b);

// Typed reading. A missing entry, or one of another type, gives the default, or with demand raises
// EVrPDFSilentError 720902 with an empty message.
bool GetNameObjectFromDictionary(TVrPDFDictionary* d, const String& name, const String& def, String& result,
                                 bool demand = false);
int32_t GetIntObjectFromDictionary(TVrPDFDictionary* d, const String& name, int32_t def, bool demand = false);
double GetRealObjectFromDictionary(TVrPDFDictionary* d, const String& name, double def, bool demand = false);
bool GetStringObjectFromDictionary(TVrPDFDictionary* d, const String& name, ByteArray& result, bool demand = false);
TVrPDFArray* GetArrayObjectFromDictionary(TVrPDFDictionary* d, const String& name, bool demand = false);
TVrPDFDictionary* GetDictionaryObjectFromDictionary(TVrPDFDictionary* d, const String& name, bool demand = false);
bool GetBooleanObjectFromDictionary(TVrPDFDictionary* d, const String& name, bool def, bool demand = false);
// 64-bit integer entries (offsets, lengths); false when missing or not an integer.
bool GetInt64ObjectFromDictionary(TVrPDFDictionary* d, std::string_view name, int64_t& result);
// The entry with one reference followed (nil when missing).
TVrPDFObject* ResolveEntry(TVrPDFDictionary* d, std::string_view name);

void AddIntObjectToDictionary(TVrPDFDictionary* d, const String& name, int32_t value);
void AddIntObjectToDictionary(TVrPDFDictionary* d, const String& name, int32_t value, bool overwrite);
void AddRealObjectToDictionary(TVrPDFDictionary* d, const String& name, double value);
void AddBooleanObjectToDictionary(TVrPDFDictionary* d, const String& name, bool value);
TVrPDFString* AddStringObjectToDictionary(TVrPDFDictionary* d, const String& name, const ByteArray& value,
                                          TPDFStringEncoding enc);
void AddNameObjectToDictionary(TVrPDFDictionary* d, const String& name, const String& value);
void AddNameObjectToDictionary(TVrPDFDictionary* d, const String& name, const String& value, bool overwrite);
TVrPDFArray* AddRectangleObjectToDictionary(TVrPDFDictionary* d, const String& name, int32_t x1, int32_t y1, int32_t x2,
                                            int32_t y2);
void AddReferenceToDictionary(TVrPDFDictionary* d, const String& name, TVrPDFRef* ref);
void AddReferenceToDictionary(TVrPDFDictionary* d, const String& name, TVrPDFRef* ref, bool overwrite);
void AddIntObjectToArray(TVrPDFArray* a, int32_t value);
void AddRealObjectToArray(TVrPDFArray* a, double value);
void AddNameObjectToArray(TVrPDFArray* a, const String& value);
void AddStringObjectToArray(TVrPDFArray* a, const ByteArray& value, TPDFStringEncoding enc);

// Left-padded with '0' to the width. A longer text cannot be written in a fixed-width field, so it is
// refused rather than cut (it would silently point elsewhere).
String AddZeroesOrCut(const String& text, int32_t width);
std::string AddZeroesOrCut(const std::string& text, int32_t width);
ByteArray IntToByteArray(uint32_t value, bool littleEndian);

}  // namespace vr
