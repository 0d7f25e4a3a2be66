// The sixteen registered East-Asian charsets: their members, groups, sequences and names.
#include "signing/xml/charsets/cjk/cjk_charsets.h"

#include "signing/xml/charsets/table_charset.h"
#include "signing/xml/charsets/tables/code_pages.h"

namespace vr {

namespace {
// Builds a charset object for a class info, which stores a plain function pointer; one
// instantiation per T gives each info its own function. The object is a raw pointer from new, so
// ownership passes to the caller of the factory.
template <class T>
TPlCharset* NewOf() {
    return new T;
}

// These three serve as members of the composites below and stay out of the registered list at the
// end.
const TPlCharsetClassInfo kShiftJISCode{"TPlShiftJISCode", &NewOf<TPlShiftJISCode>};
const TPlCharsetClassInfo kGB18030Code{"TPlGB_18030Code", &NewOf<TPlGB_18030Code>};
const TPlCharsetClassInfo kCNS11643{"TPlCNS_11643", &NewOf<TPlCNS_11643>};

// Escape sequences. ESC is 1B; SO 0E and SI 0F invoke G1 and G0.
const AnsiString kSO("\x0E");
// The shift tables below hold the addresses of these strings and read the text when a charset asks
// for it. Being defined above kRegistered, the strings are constructed before the registration at
// load runs.
const AnsiString kSI("\x0F");
const AnsiString kSS2("\x1B\x4E");
const AnsiString kSS3("\x1B\x4F");

// A member: its class, shift, group and designation (ISO-2022 only).
struct Member {
    TPlCharsetClass (*cls)();
    // Offset from the member's own codes to the bytes of the composite: 0x80 lifts the 7-bit pair
    // 24 22 to A4 A2, and -0x80 brings the upper half of JIS X 0201 down, B1 to 31.
    int32_t shift;
    // Index into the base's list of designated sets. Members may share a group; designating one
    // then displaces the other.
    int32_t group;
    // An empty string means that the member sits in its group from the start, without an escape
    // (see FillGroups).
    const char* designation;
};

// The member tables are constexpr, so they store functions, whose addresses are constants; the
// class pointer is fetched when a composite asks for it.
TPlCharsetClass ShiftJISCode() { return &kShiftJISCode; }
TPlCharsetClass GB18030Code() { return &kGB18030Code; }
TPlCharsetClass CNS11643() { return &kCNS11643; }
// Member::cls takes no argument, so each plane number is bound in a function of its own.
TPlCharsetClass CNS1() { return TPlCNS_11643Plane(1); }
TPlCharsetClass CNS2() { return TPlCNS_11643Plane(2); }
TPlCharsetClass CNS3() { return TPlCNS_11643Plane(3); }
TPlCharsetClass CNS4() { return TPlCNS_11643Plane(4); }
TPlCharsetClass CNS5() { return TPlCNS_11643Plane(5); }
TPlCharsetClass CNS6() { return TPlCNS_11643Plane(6); }
TPlCharsetClass CNS7() { return TPlCNS_11643Plane(7); }

#define VX_NAMES(cls, aliases, category, description)        \
    String GetAliases() override { return aliases; }         \
    String GetCategory() override { return category; }       \
    String GetDescription() override { return description; } \
    const char* ClassName() const override { return #cls; }

// The members of a composite, from a static list.
template <class Base, const Member* M, int N>
class Composite : public Base {
protected:
    // A pointer parameter carries no length, so N must equal the number of entries in M: a smaller
    // N hides the last members, a larger one reads past the end.
    TPlCharsetClass GetCharsetClass(int32_t i) override { return i < N ? M[i].cls() : nullptr; }
    int32_t GetCharsetsCount() override { return N; }
    int32_t GetCharsetShift(int32_t i) override { return i < N ? M[i].shift : 0; }
};

// An ISO-2022 charset: members with groups and designations, group shifts and single shifts.
template <const Member* M, int N, int G, const AnsiString* const* Shifts, const AnsiString* const* Singles>
class ISO2022 : public Composite<TPlCustomISO_2022Charset, M, N> {
protected:
    AnsiString GetCharsetDesignationString(int32_t i) override { return M[i].designation; }
    int32_t GetCharsetGroup(int32_t i) override { return M[i].group; }
    // G must be greater than the group of each member in M, and equal to the length of Shifts and
    // Singles where those are given, because group numbers index them all.
    int32_t GetGroupsCount() override { return G; }
    AnsiString GetGroupShiftString(int32_t g) override {
        // Decided at compile time, so an instantiation with a null Shifts has no code that indexes
        // it. Looking up M by group number works because in the JP tables a member's group equals
        // its index.
        if constexpr (Shifts == nullptr) {
            return M[g].designation;  // the JP charsets: every member is a group invoked by its escape
        } else {
            // A null entry becomes an empty string, which the base takes as a group without a
            // locking shift.
            return Shifts[g] != nullptr ? *Shifts[g] : AnsiString();
        }
    }
    AnsiString GetGroupSingleShiftString(int32_t g) override {
        if constexpr (Singles == nullptr) {
            return AnsiString();
        } else {
            return Singles[g] != nullptr ? *Singles[g] : AnsiString();
        }
    }
};

// JP: the escapes are the groups' shifts, no member needs a designation.
template <const Member* M, int N>
class ISO2022JP : public ISO2022<M, N, N, nullptr, nullptr> {
protected:
    // With empty designations FillGroups puts each member into its own group at once, so writing
    // emits just the group shift. If the table's escape were returned here too, the first switch
    // to JIS X 0208 would write 1B 24 42 twice, once as designation and once as shift.
    AnsiString GetCharsetDesignationString(int32_t) override { return AnsiString(); }
};

constexpr Member kShiftJIS[] = {
    {TPlShiftJISDataClass, 0, 0, ""}, {ShiftJISCode, 0, 0, ""}, {TPlISO_8859_1Class, 0, 0, ""}};
// The index is the EUC code set: 0 reads bytes below 80, 1 the high pairs, 2 what follows 8E and 3
// what follows 8F. JIS X 0201 therefore stands twice, as G0 and as the katakana behind 8E.
constexpr Member kEUCJP[] = {{TPlJIS_0201Class, 0, 0, ""},
                             {TPlJIS_0208Class, 0x80, 0, ""},
                             {TPlJIS_0201Class, 0, 0, ""},
                             {TPlJIS_0212Class, 0x80, 0, ""}};
// Two entries share the JIS X 0208 class. Writing from a fresh state takes the first that holds
// the character, so 1B 24 42 is written, while 1B 24 40 is still understood when read.
constexpr Member kJP[] = {{TPlASCIIClass, 0, 0, "\x1B\x28\x42"},
                          {TPlJIS_0201Class, 0, 1, "\x1B\x28\x4A"},
                          {TPlJIS_0208Class, 0, 2, "\x1B\x24\x42"},
                          {TPlJIS_0208Class, 0, 3, "\x1B\x24\x40"}};
constexpr Member kJP1[] = {{TPlASCIIClass, 0, 0, "\x1B\x28\x42"},    {TPlJIS_0201Class, -0x80, 1, "\x1B\x28\x49"},
                           {TPlJIS_0201Class, 0, 2, "\x1B\x28\x4A"}, {TPlJIS_0208Class, 0, 3, "\x1B\x24\x42"},
                           {TPlJIS_0208Class, 0, 4, "\x1B\x24\x40"}, {TPlJIS_0212Class, 0, 5, "\x1B\x24\x28\x44"}};
// The order is the write preference once the active set lacks a character: an ideograph found in
// both JIS X 0208 and GB 2312 goes out as JIS unless GB 2312 is already active.
constexpr Member kJP2[] = {{TPlASCIIClass, 0, 0, "\x1B\x28\x42"},    {TPlJIS_0201Class, -0x80, 1, "\x1B\x28\x49"},
                           {TPlJIS_0201Class, 0, 2, "\x1B\x28\x4A"}, {TPlJIS_0208Class, 0, 3, "\x1B\x24\x42"},
                           {TPlJIS_0208Class, 0, 4, "\x1B\x24\x40"}, {TPlJIS_0212Class, 0, 5, "\x1B\x24\x28\x44"},
                           {TPlGB_2312Class, 0, 6, "\x1B\x24\x41"},  {TPlKS_X_1001Class, 0, 7, "\x1B\x24\x28\x43"}};
constexpr Member kGBK[] = {{TPlASCIIClass, 0, 0, ""}, {TPlGBKDataClass, 0, 0, ""}, {TPlGB_2312Class, 0x80, 0, ""}};
// The four-byte codes come last, so a character gets one only when no earlier member gives a
// shorter code that reads back as the same character.
constexpr Member kGB18030[] = {{TPlASCIIClass, 0, 0, ""},
                               {TPlGB_18030DataClass, 0, 0, ""},
                               {TPlGBKDataClass, 0, 0, ""},
                               {TPlGB_2312Class, 0x80, 0, ""},
                               {GB18030Code, 0, 0, ""}};
// GB 2312 and CNS plane 1 share G1, so text that alternates between them repeats the designation
// at each change. US-ASCII has no designation and holds G0 from the start.
constexpr Member kCN[] = {{TPlASCIIClass, 0, 0, ""},
                          {TPlGB_2312Class, 0, 1, "\x1B\x24\x29\x41"},
                          {CNS1, 0, 1, "\x1B\x24\x29\x47"},
                          {CNS2, 0, 2, "\x1B\x24\x2A\x48"}};
constexpr Member kCNEXT[] = {{TPlASCIIClass, 0, 0, ""},        {TPlGB_2312Class, 0, 1, "\x1B\x24\x29\x41"},
                             {CNS1, 0, 1, "\x1B\x24\x29\x47"}, {CNS2, 0, 2, "\x1B\x24\x2A\x48"},
                             {CNS3, 0, 3, "\x1B\x24\x2B\x49"}, {CNS4, 0, 3, "\x1B\x24\x2B\x4A"},
                             {CNS5, 0, 3, "\x1B\x24\x2B\x4B"}, {CNS6, 0, 3, "\x1B\x24\x2B\x4C"},
                             {CNS7, 0, 3, "\x1B\x24\x2B\x4D"}};
constexpr Member kHKSCS[] = {{TPlBigFiveClass, 0, 0, ""}, {TPlHKSCSDataClass, 0, 0, ""}};
constexpr Member kCP950[] = {{TPlCP950DataClass, 0, 0, ""}, {TPlBigFiveClass, 0, 0, ""}};
// The last member has shift 0 because TPlCNS_11643 already applies 0x80 to its planes. A plane 2
// character comes out as 8E A2 and two bytes; plane 1 is found in the second member first and
// needs no prefix.
constexpr Member kEUCTW[] = {{TPlASCIIClass, 0, 0, ""}, {CNS1, 0x80, 0, ""}, {CNS11643, 0, 0, ""}};
constexpr Member kCP949[] = {{TPlKS_X_1001Class, 0x80, 0, ""}, {TPlUHCClass, 0, 0, ""}, {TPlISO_8859_1Class, 0, 0, ""}};
constexpr Member kEUCKR[] = {{TPlASCIIClass, 0, 0, ""}, {TPlKS_X_1001Class, 0x80, 0, ""}};
constexpr Member kKR[] = {{TPlISO_8859_1Class, 0, 0, ""}, {TPlKS_X_1001Class, 0, 1, "\x1B\x24\x29\x43"}};

// Indexed by group. G2 has no locking shift, so its characters are reached one at a time through
// the single shift in the next table.
constexpr const AnsiString* kCNShifts[] = {&kSI, &kSO, nullptr};
constexpr const AnsiString* kCNSingles[] = {nullptr, nullptr, &kSS2};
constexpr const AnsiString* kCNEXTShifts[] = {&kSI, &kSO, nullptr, nullptr};
constexpr const AnsiString* kCNEXTSingles[] = {nullptr, nullptr, &kSS2, &kSS3};
constexpr const AnsiString* kKRShifts[] = {&kSI, &kSO};
constexpr const AnsiString* kKRSingles[] = {nullptr, nullptr};
}  // namespace

TPlCharsetClass TPlCNS_11643Class() { return &kCNS11643; }

class TPlShiftJIS : public Composite<TPlCJKMixedCharset, kShiftJIS, 3> {
public:
    VX_NAMES(TPlShiftJIS, u"shift_jis,csShiftJIS,csWindows31J,ms_Kanji,shift-jis,x-ms-cp932,x-sjis,cp932,932",
             u"Japanese", u"Japanese (Shift-JIS)")
};
class TPlEUC_JP : public Composite<TPlCustomEUCCharset, kEUCJP, 4> {
public:
    VX_NAMES(TPlEUC_JP,
             u"euc-jp,csEUCPkdFmtJapanese,Extended_UNIX_Code_Packed_Format_for_Japanese,x-euc,x-euc-jp,51932",
             u"Japanese", u"Japanese (EUC)")
};
class TPlISO_2022_JP : public ISO2022JP<kJP, 4> {
public:
    VX_NAMES(TPlISO_2022_JP, u"iso-2022-jp,csISO2022JP,_iso-2022-jp$SIO,_iso-2022-jp$ESC,50221,50222,50220",
             u"Japanese", u"Japanese (ISO-2022-JP)")
};
class TPlISO_2022_JP_1 : public ISO2022JP<kJP1, 6> {
public:
    VX_NAMES(TPlISO_2022_JP_1, u"iso-2022-jp-1,csISO2022JP_1", u"Japanese", u"Japanese (ISO-2022-JP-1)")
};
class TPlISO_2022_JP_2 : public ISO2022JP<kJP2, 8> {
public:
    VX_NAMES(TPlISO_2022_JP_2, u"iso-2022-jp-2,csISO2022JP_2", u"Japanese", u"Japanese (ISO-2022-JP-2)")
};
// The gb2312 names lead here too, so text labelled that way is read with the larger GBK
// repertoire.
class TPlGBK : public Composite<TPlCJKMixedCharset, kGBK, 3> {
public:
    VX_NAMES(TPlGBK,
             u"gbk,gb2312,chinese,cn-gb,csgb2312,csgb231280,csiso58,gb231280,gb_2312-80,gb2312-80,iso-ir-58,"
             u"csISO58GB231280,CP936,936,MS936,windows-936",
             u"Chinese", u"Chinese Simplified (GBK/GB2312)")
};
class TPlGB_18030 : public Composite<TPlCJKMixedCharset, kGB18030, 5> {
public:
    VX_NAMES(TPlGB_18030, u"gb18030", u"Chinese", u"Chinese Simplified (GB-18030)")
};
class TPlISO_2022_CN : public ISO2022<kCN, 4, 3, kCNShifts, kCNSingles> {
public:
    VX_NAMES(TPlISO_2022_CN, u"iso-2022-cn", u"Chinese", u"Chinese Simplified (ISO-2022-CN)")
};
// Nine members in four groups: planes 3 to 7 all go to G3, where designating one replaces the one
// before it.
class TPlISO_2022_CN_EXT : public ISO2022<kCNEXT, 9, 4, kCNEXTShifts, kCNEXTSingles> {
public:
    VX_NAMES(TPlISO_2022_CN_EXT, u"iso-2022-cn-ext", u"Chinese", u"Chinese Simplified (ISO-2022-CN-EXT)")
};
class TPlBigFiveHKSCS : public Composite<TPlCJKMixedCharset, kHKSCS, 2> {
public:
    VX_NAMES(TPlBigFiveHKSCS, u"Big5-HKSCS,Big5HKSCS,Big5_HKSCS", u"Chinese", u"Chinese Traditional (Big5 HKSCS)")
};
class TPlCP950 : public Composite<TPlCJKMixedCharset, kCP950, 2> {
public:
    VX_NAMES(TPlCP950, u"cp950,windows-950,950", u"Chinese", u"Chinese Traditional (Windows-950)")
};
class TPlEUC_TW : public Composite<TPlCustomEUCCharset, kEUCTW, 3> {
public:
    VX_NAMES(TPlEUC_TW, u"euc-tw,euc_tw,euctw,csEUCTW", u"Chinese", u"Chinese Traditional (EUC-TW)")
};
class TPlCP949 : public Composite<TPlCJKMixedCharset, kCP949, 3> {
public:
    VX_NAMES(TPlCP949,
             u"ks_c_5601-1987,csKSC56011987,iso-ir-149,korean,ks_c_5601,ks_c_5601_1987,ks_c_5601-1989,KSC_5601,"
             u"KSC5601,cp949,949",
             u"Korean", u"Korean (CP949)")
};
class TPlEUC_KR : public Composite<TPlCustomEUCCharset, kEUCKR, 2> {
public:
    VX_NAMES(TPlEUC_KR, u"euc-kr,euc_kr,euckr,csEUCKR,51949", u"Korean", u"Korean (EUC)")
};
class TPlISO_2022_KR : public ISO2022<kKR, 2, 2, kKRShifts, kKRSingles> {
public:
    VX_NAMES(TPlISO_2022_KR, u"iso-2022-kr,iso-2022_kr,iso_2022_kr,csISO2022KR,50225", u"Korean",
             u"Korean (ISO-2022-KR)")
};

namespace {
// Has to follow the class definitions, because NewOf needs the complete type for its new
// expression.
#define VX_CLASS(cls) const TPlCharsetClassInfo k##cls{#cls, &NewOf<cls>};
VX_CLASS(TPlShiftJIS)
VX_CLASS(TPlEUC_JP)
VX_CLASS(TPlISO_2022_JP)
VX_CLASS(TPlISO_2022_JP_1)
VX_CLASS(TPlISO_2022_JP_2)
VX_CLASS(TPlGBK)
VX_CLASS(TPlHZ_GB_2312)
VX_CLASS(TPlGB_18030)
VX_CLASS(TPlISO_2022_CN)
VX_CLASS(TPlISO_2022_CN_EXT)
VX_CLASS(TPlBigFiveHKSCS)
VX_CLASS(TPlCP950)
VX_CLASS(TPlEUC_TW)
VX_CLASS(TPlCP949)
VX_CLASS(TPlEUC_KR)
VX_CLASS(TPlISO_2022_KR)
#undef VX_CLASS
}  // namespace

const std::vector<TPlCharsetClass>& EastAsianCharsetClasses() {
    // Built on the first call, so the list is ready even when that call comes from an initializer
    // at load.
    static const std::vector<TPlCharsetClass> kClasses{
        &kTPlShiftJIS,   &kTPlEUC_JP,   &kTPlISO_2022_JP, &kTPlISO_2022_JP_1,   &kTPlISO_2022_JP_2, &kTPlGBK,
        &kTPlHZ_GB_2312, &kTPlGB_18030, &kTPlISO_2022_CN, &kTPlISO_2022_CN_EXT, &kTPlBigFiveHKSCS,  &kTPlCP950,
        &kTPlEUC_TW,     &kTPlCP949,    &kTPlEUC_KR,      &kTPlISO_2022_KR};
    return kClasses;
}

void RegisterEastAsianCharsets() {
    // Must come first: composites such as Big5-HKSCS use members that belong to the code pages.
    RegisterCodePageCharsets();
    for (TPlCharsetClass cls : EastAsianCharsetClasses()) {
        RegisterCharset(cls);
    }
}

}  // namespace vr

// Registration at load, after the code pages (see tables/code_pages.cpp).
extern "C" void VxEastAsianCharsetsUnit() {}
namespace {
// The comma expression runs the registration for its effect and yields true, giving the constant
// an initializer that executes at load.
[[maybe_unused]] const bool kRegistered = (vr::RegisterEastAsianCharsets(), true);
}
