// The current local date and time (the UTC clock is in asn1_time.h).
#pragma once

#include "signing/foundation/asn1/asn1_time.h"

namespace vr {

// Local wall-clock time as a date-time value (days since 1899-12-30, fraction = time of day), to the
// millisecond, from the system clock and time zone.
TDateTime Now();

}  // namespace vr
