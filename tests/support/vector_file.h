// Readers for the published vector files (NIST CAVP .rsp and the RFC files in the same layout) and a
// few helpers shared by the crypto primitive tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vrtest {

using Bytes = std::vector<uint8_t>;

inline const std::filesystem::path& VectorsRoot() {
    static const std::filesystem::path root = "/usr/lib/python3/dist-packages/cryptography_vectors";
    return root;
}

// One record of a vector file: its keys (as written) and the [SECTION] it sits in.
struct VectorRecord {
    std::string section;
    std::map<std::string, std::string> values;
    bool has(const std::string& k) const { return values.count(k) != 0; }
    const std::string& at(const std::string& k) const { return values.at(k); }
};

inline std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// '#' starts a comment; "[X]" sets the section. A record is emitted once it holds every key of
// `required` (the keys of one vector may come in either order).
inline std::vector<VectorRecord> ReadVectors(const std::filesystem::path& file, std::vector<std::string> required) {
    std::vector<VectorRecord> out;
    std::ifstream in(file);
    std::string line, section;
    VectorRecord cur;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = Trim(line.substr(0, eq));
        cur.values[key] = Trim(line.substr(eq + 1));
        bool complete = true;
        for (const auto& k : required) {
            complete = complete && cur.values.count(k) != 0;
        }
        if (complete) {
            cur.section = section;
            out.push_back(cur);
            cur = VectorRecord{};
        }
    }
    return out;
}

// Records separated by blank lines, as the GCM files write them; a line without '=' (FAIL) becomes a
// key with an empty value. Section lines are skipped.
inline std::vector<VectorRecord> ReadBlocks(const std::filesystem::path& file, const std::string& marker) {
    std::vector<VectorRecord> out;
    std::ifstream in(file);
    std::string line;
    VectorRecord cur;
    auto flush = [&] {
        if (cur.has(marker)) {
            out.push_back(cur);
        }
        cur = VectorRecord{};
    };
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#' || line[0] == '[') {
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            cur.values[line] = "";
        } else {
            cur.values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
        }
    }
    flush();
    return out;
}

inline Bytes Hex(const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    return b;
}
inline std::string ToHex(const void* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// Runs a shell command and answers its standard output (empty when it fails).
inline std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* f = ::popen(cmd.c_str(), "r");
    if (f == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = ::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    ::pclose(f);
    return out;
}
inline bool HaveTool(const std::string& name) { return !Shell("command -v " + name + " 2>/dev/null").empty(); }

inline std::filesystem::path TempFile(const std::string& name, const Bytes& data) {
    const auto p = std::filesystem::temp_directory_path() / ("vxcp_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return p;
}
inline Bytes ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Deterministic bytes for the bounded random comparisons.
inline Bytes Pseudo(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<uint8_t>(x);
    }
    return b;
}

#define VX_SKIP_IF_NO_VECTORS(path)                              \
    if (!std::filesystem::exists(path)) {                        \
        GTEST_SKIP() << "vector file not installed: " << (path); \
    }

}  // namespace vrtest
