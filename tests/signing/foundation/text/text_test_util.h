// Helpers shared by the text tests: running an outside tool and byte/text shorthands.
#pragma once

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "signing/foundation/core/bytes.h"

namespace vr::test {

// Runs a shell command and returns its standard output; ok is false when it could not run or failed.
inline std::string RunCommand(const std::string& command, bool& ok) {
    std::string out;
    // Set before popen so that the early return below already reports failure.
    ok = false;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[65536];
    size_t n;
    // Reads until fread gives 0, so output longer than the buffer arrives in pieces; appending
    // with a length keeps NUL bytes.
    while ((n = ::fread(buf, 1, sizeof(buf), pipe)) > 0)
        out.append(buf, n);
    // pclose waits for the command and returns its wait status, so a nonzero exit gives false
    // while the output read so far is still returned.
    ok = ::pclose(pipe) == 0;
    return out;
}

// Relies on the exit status of the shell's own lookup; the name is pasted in unquoted, so pass a
// plain word.
inline bool HaveCommand(const std::string& name) {
    bool ok;
    RunCommand("command -v " + name + " >/dev/null 2>&1", ok);
    return ok;
}

// Replaces an existing file; binary mode keeps newline bytes as given.
inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string TempPath(const std::string& name) { return std::string(VX_BINARY_DIR) + "/foundation_text_" + name; }

inline ByteArray Bytes(std::initializer_list<int> values) {
    ByteArray a;
    for (int v : values)
        a.push_back(static_cast<uint8_t>(v));
    return a;
}

inline ByteArray Bytes(const std::string& s) { return ByteArray(s.begin(), s.end()); }

// Nothing is validated, so a lone surrogate such as 0xD800 can be built.
inline String Units(std::initializer_list<int> values) {
    String s;
    for (int v : values)
        s.push_back(static_cast<char16_t>(v));
    return s;
}

inline std::string Hex(const ByteArray& a) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i) s += ' ';
        s += d[a[i] >> 4];
        s += d[a[i] & 15];
    }
    return s;
}

// Four digits per unit, high nibble first: 0xE9 gives "00E9", and an empty string gives "".
inline std::string HexUnits(const String& t) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < t.size(); ++i) {
        if (i) s += ' ';
        for (int sh = 12; sh >= 0; sh -= 4)
            s += d[(t[i] >> sh) & 15];
    }
    return s;
}

}  // namespace vr::test
