// The Chinese table members and the four-byte ranges of GB 18030.
#include "signing/xml/charsets/cjk/tables/cjk_table_class.h"

namespace vr {

namespace {
#include "signing/xml/charsets/cjk/tables/data_cp950.inc"
#include "signing/xml/charsets/cjk/tables/data_gb_18030.inc"
#include "signing/xml/charsets/cjk/tables/data_gb_2312.inc"
#include "signing/xml/charsets/cjk/tables/data_gbk.inc"
#include "signing/xml/charsets/cjk/tables/data_hkscs.inc"
}  // namespace

// Defines five table charsets, whose GetConversionTable returns a static table from the included
// data, and hands out the GB 18030 range array. The data includes must come before the macro
// lines, because the class bodies refer to those tables by name.
VX_CJK_TABLE(TPlGB_2312, TPlTableCharset, GB_2312)
VX_CJK_TABLE(TPlGBKData, TPlTableCharset, GBKData)
VX_CJK_TABLE(TPlGB_18030Data, TPlTableCharset, GB_18030Data)
VX_CJK_TABLE(TPlHKSCSData, TPlTableCharset, HKSCSData)
VX_CJK_TABLE(TPlCP950Data, TPlTableCharset, CP950Data)

namespace {
#include "signing/xml/charsets/cjk/tables/data_gb_18030_ranges.inc"
}  // namespace

const TPlGB18030Range* GB18030Ranges(size_t& count) {
    // The count follows from the array itself, so it stays right when ranges are added.
    count = sizeof(kGB18030Ranges) / sizeof(kGB18030Ranges[0]);
    return kGB18030Ranges;
}

}  // namespace vr
