// Preparation of distinguished-name values for comparison: normalisation forms D, KD and KC, removal of
// prohibited characters and bidirectional controls, and lower-casing (the LDAP string preparation steps).
// Texts are UTF-16; code points above U+FFFF travel as surrogate pairs. The character data are those of
// Unicode 8.0 (unicode_tables.cpp).
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr {

// What the tables hold for one code point.
struct TDecompositionProperty {
    int16_t combining_class = 0;  // canonical combining class
    int16_t decomp_type = -1;     // 0 canonical decomposition, above 0 a compatibility kind, -1 none
    String decomp_value;          // the decomposition as hexadecimal code points separated by blanks
    int16_t is_comp = 0;          // 1 when the code point can be the first of a composition pair
};

// Normalisation form KC.
String Normalize_NFKC(const String& text);
// The fully decomposed, canonically ordered text: form KD with compatibility, form D without. Raises
// EVozavaRavazudeError "Invalid code sequence" for a surrogate that is not part of a pair.
String DecompositionString(const String& text, bool compatibility);
// The canonically composed form of a decomposed text (so form C of DecompositionString(t, false)).
String CompositionString(const String& decomposed);
// The decomposition of one code point (the code point itself when it has none); Hangul syllables
// decompose by arithmetic.
String DecompositionChar(int32_t codePoint, bool compatibility);
void GetProperty(int32_t codePoint, TDecompositionProperty& property);
// The composite of a text of exactly two code points, or "" when the pair has none or is excluded.
String GetComposition(const String& pair);

// The text of hexadecimal code points separated by blanks ("0041 030A"); "" gives "". A character that
// is neither a hexadecimal digit nor a blank, or a value above U+10FFFF, gives "-1" (unless the default
// exception handler wants the conversion error raised).
String UnicodeValue(const String& hex);
// Reads the hexadecimal digits at positions first..last (counted from 1) as one code point and stores it
// at units[count] (two units above U+FFFF; the array grows when needed), advancing count. Raises
// EConvertError for a non-hexadecimal character and ERangeError for a value above U+10FFFF or positions
// outside the text.
void HexToInt(const String& text, int32_t first, int32_t last, int32_t& count, CharArray& units);
// The code point at the start of the text; -1 for "" and for a surrogate that is not a complete pair.
int32_t GetCharCode(const String& text);
// The UTF-16 text of a code point; "" for a value outside 0..U+10FFFF.
String GetCharValue(int32_t codePoint);

// Copy without the prohibited code points: unassigned in Unicode 3.2, display-changing or deprecated,
// private use, non-characters, surrogates and U+FFFD.
String CheckProhibit(const String& text);
// Copy without U+200E, U+200F, U+061C, U+202A-U+202E and U+2066-U+2069.
String CheckBidi(const String& text);
// Lower-cases one UTF-16 unit in place (simple mapping; Latin, Greek, Cyrillic, Armenian, their extended
// blocks, letter-like symbols, circled letters and full-width forms; other units stay as they are).
void WideLowerCase(char16_t& unit);
String WideLowerCase(const String& text);

}  // namespace vr
