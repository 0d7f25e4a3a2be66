// Test helpers: a scratch folder, files, hex and running the openssl command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "signing/foundation/core/bytes.h"
#include "support/peer_files.h"

namespace rsatest {

// Scratch files, peer commands, hex and Bytes.
using namespace vxtest;

}  // namespace rsatest
