// The code-page charset classes, their tables and their registration at load.
#include "signing/xml/charsets/tables/code_pages.h"

#include <cstring>

namespace vr {

namespace {
#include "signing/xml/charsets/tables/data_big5.inc"
#include "signing/xml/charsets/tables/data_glibc.inc"
#include "signing/xml/charsets/tables/data_icu.inc"
#include "signing/xml/charsets/tables/data_perl.inc"
#include "signing/xml/charsets/tables/data_python.inc"
#include "signing/xml/charsets/tables/data_recode.inc"

template <class T>
TPlCharset* NewOf() {
    return new T;
}
}  // namespace

// Turns a line of the unit list into a charset class and its class info. The class name is
// stringized for both ClassName and the info, so the two cannot differ, and the table argument is
// pasted into the name of a table defined by the data includes. The parent matters beyond
// inheritance: a class under TPlASCII also takes over its best-fit records.
#define VX_CODE_PAGE(cls, parent, aliases, category, description, table)                \
    class cls : public parent {                                                         \
    public:                                                                             \
        String GetAliases() override { return aliases; }                                \
        String GetCategory() override { return category; }                              \
        String GetDescription() override { return description; }                        \
        const char* ClassName() const override { return #cls; }                         \
                                                                                        \
    protected:                                                                          \
        TPlConversionTable* GetConversionTable() override { return &g##table##_Table; } \
    };                                                                                  \
    const TPlCharsetClassInfo k##cls##Class{#cls, &NewOf<cls>};
#include "signing/xml/charsets/tables/code_page_units.inc"
#undef VX_CODE_PAGE

// Expands the same list a second time, now into addresses, so a class added to the list is
// registered without another edit, and the order of the list is the registration order. Being a
// function-local static, the vector is ready even when first asked for during static
// initialization.
const std::vector<TPlCharsetClass>& CodePageClasses() {
#define VX_CODE_PAGE(cls, parent, aliases, category, description, table) &k##cls##Class,
    static const std::vector<TPlCharsetClass> kClasses{
#include "signing/xml/charsets/tables/code_page_units.inc"
    };
#undef VX_CODE_PAGE
    return kClasses;
}

void RegisterCodePageCharsets() {
    for (TPlCharsetClass cls : CodePageClasses()) {
        RegisterCharset(cls);
    }
}

// Matches the exact, case-sensitive class name and not the aliases. The argument must not be null,
// because strcmp reads it.
TPlCharsetClass FindCodePageClass(const char* className) {
    for (TPlCharsetClass cls : CodePageClasses()) {
        if (std::strcmp(cls->className, className) == 0) {
            return cls;
        }
    }
    return nullptr;
}

TPlCharsetClass TPlBigFiveClass() { return &kTPlBigFiveClass; }

}  // namespace vr

// Registration at load, in the registry's order: the built-in classes first (the registry adds them
// when it is created), then these. The symbol lets the charset library pull this unit into every link.
extern "C" void VxCodePageCharsetsUnit() {}
namespace {
// The comma expression exists for its side effect: registration runs while this unit is
// initialized, and true merely gives the constant a value. It has to stay below the class infos,
// which are initialized first because they are defined first.
[[maybe_unused]] const bool kRegistered = (vr::RegisterCodePageCharsets(), true);
}
