// Dates, text strings and typed dictionary entries.
#include "signing/pdf/pdf_values.h"

#include <cmath>

#include "signing/foundation/core/civil_date.h"

#include "signing/pdf/pdf_file.h"

namespace vr {

namespace {

// Pads on the left only up to w characters; a longer number keeps its digits, so Pad(7, 2) gives
// "07" and Pad(123, 2) gives "123".
std::string Pad(int64_t v, size_t w) {
    std::string s = std::to_string(v);
    while (s.size() < w)
        s.insert(s.begin(), '0');
    return s;
}

[[noreturn]] void Demanded() { throw EVrPDFSilentError(kPDFErrorBase + 6, String()); }

// Follows one reference and no more: when the target is itself a reference, that second reference
// is what the caller gets.
TVrPDFObject* Resolve(TVrPDFObject* o) {
    if (auto* r = As<TVrPDFRef>(o)) {
        if (TVrPDFIndirect* ind = r->loadObj()) {
            if (ind->Obj()) return ind->Obj();
        }
    }
    // A reference whose object cannot be loaded, or is empty, is returned as it is. The typed
    // readers below then fail their cast on it and treat the entry as missing.
    return o;
}
}  // namespace

String EncodePDFDate(TDateTime value, bool utcPostfix) {
    int64_t totalMs = static_cast<int64_t>(std::floor(value * 86400000.0 + 0.5));
    int64_t days = totalMs / 86400000;
    int64_t ms = totalMs % 86400000;
    // Division truncates toward zero, so a value before 1899-12-30 leaves a negative remainder.
    // For -0.25 that is day 0 and -21600000 ms, which borrowing a day turns into day -1 at 18:00.
    if (ms < 0) {
        ms += 86400000;
        --days;
    }
    int64_t y = 0, m = 0, d = 0;
    CivilFromDays(days - kUnixToDateTimeDays, y, m, d);
    // Milliseconds left after the rounding are dropped here, since the format ends at seconds.
    int64_t secs = ms / 1000;
    std::string s = "D:" + Pad(y, 4) + Pad(m, 2) + Pad(d, 2) + Pad(secs / 3600, 2) + Pad(secs / 60 % 60, 2) +
                    Pad(secs % 60, 2) + (utcPostfix ? "Z00'00'" : "Z");
    return WidenOf(s);
}

String GetUTCPostfix() { return u"Z00'00'"; }

// Takes a fixed-width number off the front of s: with n = 4, "20240315" gives 2024 and leaves
// "0315". The result 0 also stands for failure, so a caller cannot tell "00" from unreadable text.
int32_t GetNextLex(int32_t n, String& s) {
    // Too little text left: s stays untouched, so a date that ends early yields 0 for its
    // remaining two-digit fields.
    if (static_cast<int32_t>(s.size()) < n) return 0;
    int32_t v = 0;
    bool ok = n > 0;
    for (int32_t i = 0; i < n; ++i) {
        char16_t c = s[static_cast<size_t>(i)];
        if (c < u'0' || c > u'9') {
            ok = false;
            break;
        }
        v = v * 10 + (c - u'0');
    }
    // The n characters are consumed even when one was not a digit, which keeps the following
    // fields aligned.
    s.erase(0, static_cast<size_t>(n));
    return ok ? v : 0;
}

// Returns the time in UTC. Text that is empty or names an impossible date gives 0, the same value
// as midnight on 1899-12-30. For example, D:20240315120000+02'00' decodes to 10:00 on 2024-03-15.
TDateTime DecodePDFDate(const String& text) {
    if (text.empty()) return 0;
    String s = text;
    if (s.find(u"D:") != String::npos) s.erase(0, 2);
    int32_t year = GetNextLex(4, s);
    int32_t month = GetNextLex(2, s);
    int32_t day = GetNextLex(2, s);
    int32_t hour = GetNextLex(2, s);
    int32_t minute = GetNextLex(2, s);
    int32_t second = GetNextLex(2, s);
    // Month and day may be left out of a date, so D:2024 means the first of January. A month or
    // day of 00, or one that is not numeric, also becomes 1.
    if (month == 0) month = 1;
    if (day == 0) day = 1;
    int sign = 0;
    int32_t oh = 0, om = 0;
    if (!s.empty()) {
        // The offset says how far local time is ahead of UTC, so a plus is subtracted and a minus
        // added to get back to UTC. With Z, or no suffix, sign stays 0 and nothing is shifted.
        if (s[0] == u'+') sign = -1;
        if (s[0] == u'-') sign = 1;
        if (sign != 0) {
            s.erase(0, 1);
            oh = GetNextLex(2, s);
            // Skips the one character between the offset's hours and minutes, normally an
            // apostrophe, whatever it is.
            if (!s.empty()) s.erase(0, 1);
            om = GetNextLex(2, s);
        }
    }
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must be tested before the day: the tests stop at the first that holds, so kDays is
    // indexed only with a month from 1 to 12. The lower bound comes from the default of 1 set
    // above.
    if (year < 1 || month > 12 || hour > 23 || minute > 59 || second > 59 ||
        day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) {
        return 0;
    }
    double r = static_cast<double>(DaysFromCivil(year, month, day) + kUnixToDateTimeDays) +
               (hour * 3600 + minute * 60 + second) / 86400.0;
    if (sign != 0) r += sign * (oh * 3600 + om * 60) / 86400.0;
    return r;
}

// Text within ASCII is stored one byte per character. A single character above 127 switches the
// whole string to UTF-16, even one that would fit in a byte, because a lone high byte would depend
// on the reader's encoding.
ByteArray EncodeTextString(const String& s) {
    for (char16_t c : s) {
        if (c > 127) return EncodeTextStringUnicode(s);
    }
    return BytesOfString(s);
}

// Writes the byte order mark FE FF, then each 16-bit unit with its high byte first: U+00E9 becomes
// FE FF 00 E9. Surrogate pairs pass through as two units, and an empty string gives the mark
// alone.
ByteArray EncodeTextStringUnicode(const String& s) {
    ByteArray r{0xFE, 0xFF};
    r.reserve(2 + s.size() * 2);
    for (char16_t c : s) {
        r.push_back(static_cast<uint8_t>(c >> 8));
        r.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    return r;
}

String DecodeTextString(const ByteArray& b) {
    // Only an even length with the mark counts as UTF-16, so the loop can read b[i + 1] without
    // running past the end. The mark alone decodes to an empty string; anything else is taken byte
    // by byte.
    if (b.size() >= 2 && b.size() % 2 == 0 && b[0] == 0xFE && b[1] == 0xFF) {
        String r;
        r.reserve(b.size() / 2 - 1);
        for (size_t i = 2; i < b.size(); i += 2)
            r.push_back(static_cast<char16_t>((b[i] << 8) | b[i + 1]));
        return r;
    }
    return StringOfBytes(b);
}

TVrPDFObject* ResolveEntry(TVrPDFDictionary* d, std::string_view name) {
    // Accepting a null dictionary here lets the readers below chain lookups without checking each
    // step; null counts as a missing entry.
    if (!d) return nullptr;
    return Resolve(d->GetItemByName(name));
}

bool GetNameObjectFromDictionary(TVrPDFDictionary* d, const String& name, const String& def, String& result,
                                 bool demand) {
    auto* n = As<TVrPDFName>(ResolveEntry(d, NarrowOf(name)));
    if (!n) {
        if (demand) Demanded();
        result = def;
        return false;
    }
    result = n->rName();
    return true;
}

int32_t GetIntObjectFromDictionary(TVrPDFDictionary* d, const String& name, int32_t def, bool demand) {
    auto* n = As<TVrPDFReal>(ResolveEntry(d, NarrowOf(name)));
    if (!n) {
        if (demand) Demanded();
        return def;
    }
    return n->e2i();
}

// When the entry is missing or is not a number, result keeps what the caller put there, so only
// the return value tells success.
bool GetInt64ObjectFromDictionary(TVrPDFDictionary* d, std::string_view name, int64_t& result) {
    auto* n = As<TVrPDFReal>(ResolveEntry(d, name));
    return n && n->IsInt64(result);
}

double GetRealObjectFromDictionary(TVrPDFDictionary* d, const String& name, double def, bool demand) {
    // Looks at the entry itself and follows no reference, unlike the integer reader: a number held
    // in an indirect object gives the default here, or raises with demand.
    auto* n = d ? As<TVrPDFReal>(d->GetItemByName(name)) : nullptr;
    if (!n) {
        if (demand) Demanded();
        return def;
    }
    return n->rReal();
}

bool GetStringObjectFromDictionary(TVrPDFDictionary* d, const String& name, ByteArray& result, bool demand) {
    auto* s = As<TVrPDFString>(ResolveEntry(d, NarrowOf(name)));
    if (!s) {
        if (demand) Demanded();
        // On failure the caller's old bytes are cleared, so an entry that is absent and one that
        // is empty differ only in the return value.
        result.clear();
        return false;
    }
    result = s->StrBytes();
    return true;
}

TVrPDFArray* GetArrayObjectFromDictionary(TVrPDFDictionary* d, const String& name, bool demand) {
    auto* a = As<TVrPDFArray>(ResolveEntry(d, NarrowOf(name)));
    if (!a && demand) Demanded();
    return a;
}

TVrPDFDictionary* GetDictionaryObjectFromDictionary(TVrPDFDictionary* d, const String& name, bool demand) {
    auto* a = As<TVrPDFDictionary>(ResolveEntry(d, NarrowOf(name)));
    if (!a && demand) Demanded();
    return a;
}

bool GetBooleanObjectFromDictionary(TVrPDFDictionary* d, const String& name, bool def, bool demand) {
    // As with the real reader, a boolean held by reference is not followed and counts as missing.
    auto* b = d ? As<TVrPDFBoolean>(d->GetItemByName(name)) : nullptr;
    if (!b) {
        if (demand) Demanded();
        return def;
    }
    return b->rBool();
}

void AddIntObjectToDictionary(TVrPDFDictionary* d, const String& name, int32_t value) {
    auto* n = new TVrPDFReal(d->Owner());
    n->i2e(value);
    d->Add(BytesOfString(name), n);
}

void AddIntObjectToDictionary(TVrPDFDictionary* d, const String& name, int32_t value, bool overwrite) {
    if (overwrite) {
        // The method comes back to the three-argument form when there is no number to overwrite,
        // so the two do not call each other endlessly.
        d->AddInt(name, value, true);
    } else {
        AddIntObjectToDictionary(d, name, value);
    }
}

void AddRealObjectToDictionary(TVrPDFDictionary* d, const String& name, double value) {
    auto* n = new TVrPDFReal(d->Owner());
    n->wReal(value);
    d->Add(BytesOfString(name), n);
}

void AddBooleanObjectToDictionary(TVrPDFDictionary* d, const String& name, bool value) {
    auto* n = new TVrPDFBoolean(d->Owner());
    n->wBool(value);
    d->Add(BytesOfString(name), n);
}

// The bytes are taken as given; text beyond ASCII has to go through EncodeTextString first. The
// new string is returned so that the caller can go on working with it.
TVrPDFString* AddStringObjectToDictionary(TVrPDFDictionary* d, const String& name, const ByteArray& value,
                                          TPDFStringEncoding enc) {
    auto* s = new TVrPDFString(d->Owner());
    s->Encoding = enc;
    s->wStrBytes(value);
    d->Add(name, s);
    return s;
}

void AddNameObjectToDictionary(TVrPDFDictionary* d, const String& name, const String& value) {
    auto* n = new TVrPDFName(d->Owner());
    n->wName(value);
    d->Add(name, n);
}

void AddNameObjectToDictionary(TVrPDFDictionary* d, const String& name, const String& value, bool overwrite) {
    if (overwrite) {
        d->AddName(name, value, true);
    } else {
        AddNameObjectToDictionary(d, name, value);
    }
}

TVrPDFArray* AddRectangleObjectToDictionary(TVrPDFDictionary* d, const String& name, int32_t x1, int32_t y1, int32_t x2,
                                            int32_t y2) {
    auto* a = new TVrPDFArray(d->Owner());
    for (int32_t v : {x1, y1, x2, y2}) {
        auto* n = new TVrPDFReal(d->Owner());
        n->i2e(v);
        a->Add(n);
    }
    // Marks the array to be rendered from its items instead of from stored text, which a newly
    // built array does not have.
    a->SetRender(true);
    d->Add(name, a);
    return a;
}

void AddReferenceToDictionary(TVrPDFDictionary* d, const String& name, TVrPDFRef* ref) { d->Add(name, ref); }

// Overwriting replaces the entry itself, where the typed setters change the value behind it: a
// reference has to be swapped, not followed.
void AddReferenceToDictionary(TVrPDFDictionary* d, const String& name, TVrPDFRef* ref, bool overwrite) {
    if (overwrite) {
        d->SetItemByName(name, ref);
    } else {
        d->Add(name, ref);
    }
}

void AddIntObjectToArray(TVrPDFArray* a, int32_t value) {
    auto* n = new TVrPDFReal(a->Owner());
    n->i2e(value);
    a->Add(n);
    a->SetRender(true);
}

void AddRealObjectToArray(TVrPDFArray* a, double value) {
    auto* n = new TVrPDFReal(a->Owner());
    n->wReal(value);
    a->Add(n);
    a->SetRender(true);
}

void AddNameObjectToArray(TVrPDFArray* a, const String& value) {
    auto* n = new TVrPDFName(a->Owner());
    n->wName(value);
    a->Add(n);
    a->SetRender(true);
}

void AddStringObjectToArray(TVrPDFArray* a, const ByteArray& value, TPDFStringEncoding enc) {
    auto* s = new TVrPDFString(a->Owner());
    s->Encoding = enc;
    s->wStrBytes(value);
    a->Add(s);
}

// Pads "1234" at width 10 to "0000001234". The length test comes first because the subtraction
// below is unsigned and would wrap for a longer text; a negative width fails that test too and
// throws.
std::string AddZeroesOrCut(const std::string& text, int32_t width) {
    if (static_cast<int32_t>(text.size()) > width) {
        throw EVrPDFError(kPDFErrorBase + 0x20, sPDFTooLarge, WidenOf(text));
    }
    return std::string(static_cast<size_t>(width) - text.size(), '0') + text;
}

String AddZeroesOrCut(const String& text, int32_t width) { return WidenOf(AddZeroesOrCut(NarrowOf(text), width)); }

ByteArray IntToByteArray(uint32_t value, bool littleEndian) {
    ByteArray r(4);
    for (int i = 0; i < 4; ++i) {
        uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        // Step i holds bits 8i to 8i + 7, lowest byte first, so big-endian fills the array from
        // its end: 0x01020304 gives 01 02 03 04, and little-endian gives 04 03 02 01.
        r[static_cast<size_t>(littleEndian ? i : 3 - i)] = b;
    }
    return r;
}

// ----- typed setters of dictionaries ----------------------------------------------------------------
TVrPDFObject* TVrPDFDictionary::ResolvedEntry(const String& name) { return Resolve(GetItemByName(name)); }

// With overwrite, an existing string is changed in place, even behind a reference, so other
// entries that refer to the same object see the new text. An entry that is missing or of another
// type falls through to the plain add. The other typed setters follow the same pattern.
void TVrPDFDictionary::AddString(const String& name, const String& data, TPDFStringEncoding enc, bool overwrite) {
    if (overwrite) {
        if (auto* s = As<TVrPDFString>(ResolvedEntry(name))) {
            s->Encoding = enc;
            s->wStr(data);
            s->Refresh();
            Refresh();
            return;
        }
    }
    AddStringObjectToDictionary(this, name, BytesOfString(data), enc);
}

void TVrPDFDictionary::AddName(const String& name, const String& data, bool overwrite) {
    if (overwrite) {
        if (auto* n = As<TVrPDFName>(ResolvedEntry(name))) {
            n->wName(data);
            Refresh();
            return;
        }
    }
    AddNameObjectToDictionary(this, name, data);
}

// Both paths narrow the value to 32 bits, so it must fit an int32_t; larger numbers such as file
// offsets are set through SetInt64 on the number object.
void TVrPDFDictionary::AddInt(const String& name, int64_t value, bool overwrite) {
    if (overwrite) {
        if (auto* n = As<TVrPDFReal>(ResolvedEntry(name))) {
            n->i2e(static_cast<int32_t>(value));
            Refresh();
            return;
        }
    }
    AddIntObjectToDictionary(this, name, static_cast<int32_t>(value));
}

void TVrPDFDictionary::AddBoolean(const String& name, bool value, bool overwrite) {
    if (overwrite) {
        if (auto* b = As<TVrPDFBoolean>(ResolvedEntry(name))) {
            b->wBool(value);
            Refresh();
            return;
        }
    }
    AddBooleanObjectToDictionary(this, name, value);
}

void TVrPDFDictionary::AddReal(const String& name, double value, bool overwrite) {
    if (overwrite) {
        if (auto* n = As<TVrPDFReal>(ResolvedEntry(name))) {
            n->wReal(value);
            Refresh();
            return;
        }
    }
    AddRealObjectToDictionary(this, name, value);
}

void TVrPDFDictionary::AddRect(const String& name, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool overwrite) {
    if (overwrite) {
        if (auto* a = As<TVrPDFArray>(ResolvedEntry(name))) {
            bool four = a->Count() == 4;
            // The items are tested without following references, and the loop stops at the first
            // that is not a number. Such an array, or one of another length, is emptied and
            // refilled with four new numbers.
            for (int64_t i = 0; four && i < 4; ++i)
                four = As<TVrPDFReal>(a->getItems(i)) != nullptr;
            if (!four) {
                a->Clear();
                for (int i = 0; i < 4; ++i)
                    a->Add(new TVrPDFReal(FFile));
            }
            int32_t v[4] = {x1, y1, x2, y2};
            for (int64_t i = 0; i < 4; ++i) {
                // The unchecked cast relies on the step above, after which the array holds exactly
                // four numbers. Refreshing then goes from the inside out: each number, the array,
                // and last the dictionary.
                auto* n = static_cast<TVrPDFReal*>(a->getItems(i));
                n->i2e(v[i]);
                n->Refresh();
            }
            a->Refresh();
            Refresh();
            return;
        }
    }
    AddRectangleObjectToDictionary(this, name, x1, y1, x2, y2);
}

}  // namespace vr
