#pragma once
#include "signing/foundation/bytes.h"
