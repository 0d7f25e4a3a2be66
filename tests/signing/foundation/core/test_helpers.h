// Small helpers shared by the foundation core tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"
#include "support/peer_files.h"

namespace vrtest {

// "01 0a FF" -> 01 0A FF (blanks ignored).
inline vr::ByteArray Hex(const std::string& text) { return vxtest::FromHex(text); }

inline std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Runs fn and checks that it raises exactly E (or a descendant) with the given message; for
// EVozavaRavazudeError also that the code is `code`.
template <class E>
::testing::AssertionResult Raises(const std::function<void()>& fn, const std::u16string& message, int code = 0) {
    try {
        fn();
    } catch (const E& e) {
        if (e.Message() != message) {
            return ::testing::AssertionFailure() << "message was \"" << Narrow(e.Message()) << "\"";
        }
        if constexpr (std::is_base_of_v<vr::EVozavaRavazudeError, E>) {
            if (e.ErrorCode() != code) {
                return ::testing::AssertionFailure() << "code was " << e.ErrorCode();
            }
        }
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "other exception: " << e.what();
    }
    return ::testing::AssertionFailure() << "nothing was raised";
}

}  // namespace vrtest
