// The table members of the East-Asian charsets: one table charset class per national standard or
// vendor addition, in the page format of the code pages. They register nothing: the charsets of
// signing/xml/charsets/cjk are built from them.
#pragma once

#include <cstddef>

#include "signing/xml/charsets/table_charset.h"

namespace vr {

TPlCharsetClass TPlJIS_0201Class();      // JIS X 0201 Roman and katakana (US-ASCII family)
TPlCharsetClass TPlJIS_0208Class();      // JIS X 0208, 7-bit row and cell
TPlCharsetClass TPlJIS_0212Class();      // JIS X 0212, 7-bit
TPlCharsetClass TPlShiftJISDataClass();  // code page 932 additions and the half-width katakana bytes
TPlCharsetClass TPlGB_2312Class();       // GB 2312, 7-bit
TPlCharsetClass TPlGBKDataClass();       // GBK (code page 936)
TPlCharsetClass TPlGB_18030DataClass();  // the two-byte codes of GB 18030 that differ from GBK
TPlCharsetClass TPlHKSCSDataClass();     // HKSCS additions to Big5
TPlCharsetClass TPlCP950DataClass();     // code page 950 additions to Big5
TPlCharsetClass TPlKS_X_1001Class();     // KS X 1001, 7-bit
TPlCharsetClass TPlUHCClass();           // Unified Hangul Code additions of code page 949
// CNS 11643 planes 1 to 7 and 15, by plane number; nullptr for any other number.
TPlCharsetClass TPlCNS_11643Plane(int plane);

// The four-byte ranges of GB 18030 in the Basic Multilingual Plane: linear indexes FirstIndex..LastIndex
// are the code points FirstChar..LastChar, ordered, without overlaps.
struct TPlGB18030Range {
    uint16_t FirstIndex, LastIndex, FirstChar, LastChar;
};
const TPlGB18030Range* GB18030Ranges(size_t& count);

}  // namespace vr
