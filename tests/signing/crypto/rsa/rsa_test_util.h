// Test helpers: a scratch folder, files, hex and running the openssl command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "signing/foundation/bytes.h"
#include "support/peer_files.h"

namespace rsatest {

using Bytes = std::vector<uint8_t>;
using vxtest::FromHex;
using vxtest::Hex;
using vxtest::Path;
using vxtest::ReadFile;
using vxtest::RunCmd;
using vxtest::ScratchDir;
using vxtest::WriteFile;
using vxtest::WriteText;

}  // namespace rsatest
