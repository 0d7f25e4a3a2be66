// Shared by the table files of this room: one table member class per macro line.
#pragma once

#include "signing/xml/charsets/cjk/tables/cjk_tables.h"

namespace vr::cjk_tables {
// Supplies the factory and the macro that turn a conversion table into a charset class with a
// class-info accessor. The info record stores the class name and a pointer to this factory, so a
// charset can be created without its type being known.
template <class T>
TPlCharset* NewOf() {
    return new T;
}
}  // namespace vr::cjk_tables

// With cls TPlGBKData and table GBKData, the class returns &gGBKData_Table and the accessor is
// TPlGBKDataClass(). Use it inside namespace vr, after the table is defined.
#define VX_CJK_TABLE(cls, parent, table)                                                \
    class cls : public parent {                                                         \
    public:                                                                             \
        const char* ClassName() const override { return #cls; }                         \
                                                                                        \
    protected:                                                                          \
        TPlConversionTable* GetConversionTable() override { return &g##table##_Table; } \
    };                                                                                  \
    namespace {                                                                         \
    const TPlCharsetClassInfo k##cls##Info{#cls, &cjk_tables::NewOf<cls>};              \
    }                                                                                   \
    TPlCharsetClass cls##Class() { return &k##cls##Info; }
