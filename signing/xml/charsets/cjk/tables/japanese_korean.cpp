// The Japanese and Korean table members.
#include "signing/xml/charsets/cjk/tables/cjk_table_class.h"

namespace vr {

namespace {
#include "signing/xml/charsets/cjk/tables/data_jis_0201.inc"
#include "signing/xml/charsets/cjk/tables/data_jis_0208.inc"
#include "signing/xml/charsets/cjk/tables/data_jis_0212.inc"
#include "signing/xml/charsets/cjk/tables/data_ks_x_1001.inc"
#include "signing/xml/charsets/cjk/tables/data_shift_jis.inc"
#include "signing/xml/charsets/cjk/tables/data_uhc.inc"
}  // namespace

// Defines the Japanese and Korean table charsets over the included data. JIS_0201 derives from
// TPlASCII, unlike the others, which derive from TPlTableCharset, so it inherits that class's
// behaviour wherever the macro does not override it.
VX_CJK_TABLE(TPlJIS_0201, TPlASCII, JIS_0201)
VX_CJK_TABLE(TPlJIS_0208, TPlTableCharset, JIS_0208)
VX_CJK_TABLE(TPlJIS_0212, TPlTableCharset, JIS_0212)
VX_CJK_TABLE(TPlShiftJISData, TPlTableCharset, ShiftJISData)
VX_CJK_TABLE(TPlKS_X_1001, TPlTableCharset, KS_X_1001)
VX_CJK_TABLE(TPlUHC, TPlTableCharset, UHC)

}  // namespace vr
