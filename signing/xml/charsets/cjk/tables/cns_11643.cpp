// The CNS 11643 planes 1 to 7 and 15.
#include "signing/xml/charsets/cjk/tables/cjk_table_class.h"

namespace vr {

namespace {
#include "signing/xml/charsets/cjk/tables/data_cns_11643_1.inc"
#include "signing/xml/charsets/cjk/tables/data_cns_11643_2.inc"
#include "signing/xml/charsets/cjk/tables/data_cns_11643_3.inc"
#include "signing/xml/charsets/cjk/tables/data_cns_11643_4.inc"
#include "signing/xml/charsets/cjk/tables/data_cns_11643_5.inc"
#include "signing/xml/charsets/cjk/tables/data_cns_11643_6.inc"
#include "signing/xml/charsets/cjk/tables/data_cns_11643_7.inc"
#include "signing/xml/charsets/cjk/tables/data_cns_11643_f.inc"
}  // namespace

// Defines a table charset for CNS 11643 planes 1 to 7 and 15, and selects one by plane number at
// run time. The classes differ just in their name and the table they return, so a further plane
// needs its data include, a macro line and a case in the switch.
VX_CJK_TABLE(TPlCNS_11643_1, TPlTableCharset, CNS_11643_1)
VX_CJK_TABLE(TPlCNS_11643_2, TPlTableCharset, CNS_11643_2)
VX_CJK_TABLE(TPlCNS_11643_3, TPlTableCharset, CNS_11643_3)
VX_CJK_TABLE(TPlCNS_11643_4, TPlTableCharset, CNS_11643_4)
VX_CJK_TABLE(TPlCNS_11643_5, TPlTableCharset, CNS_11643_5)
VX_CJK_TABLE(TPlCNS_11643_6, TPlTableCharset, CNS_11643_6)
VX_CJK_TABLE(TPlCNS_11643_7, TPlTableCharset, CNS_11643_7)
VX_CJK_TABLE(TPlCNS_11643_F, TPlTableCharset, CNS_11643_F)

TPlCharsetClass TPlCNS_11643Plane(int plane) {
    switch (plane) {
    case 1: return TPlCNS_11643_1Class();
    case 2: return TPlCNS_11643_2Class();
    case 3: return TPlCNS_11643_3Class();
    case 4: return TPlCNS_11643_4Class();
    case 5: return TPlCNS_11643_5Class();
    case 6: return TPlCNS_11643_6Class();
    case 7: return TPlCNS_11643_7Class();
    // The suffix F is 15 in hexadecimal; the caller still passes the decimal plane number.
    case 15: return TPlCNS_11643_FClass();
    // Planes 8 to 14, zero and negative numbers end here, so a caller must test for nullptr before
    // using the result.
    default: return nullptr;
    }
}

}  // namespace vr
