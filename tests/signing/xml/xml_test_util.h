// Helpers of the XML tests: text conversion, loading from memory, and running xmllint.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/unicode.h"
#include "signing/xml/xml_dom.h"

namespace vrtest {

inline std::string U8(const vr::String& s) {
    vr::ByteArray out;
    vr::ConvertUTF16toUTF8(s, out, true, false);
    return std::string(out.begin(), out.end());
}

inline vr::String U16(const std::string& s) {
    vr::String out;
    vr::ConvertUTF8toUTF16(vr::ByteArray(s.begin(), s.end()), out, true, false);
    return out;
}

// The stream is a local that ends with the call, so the document must not need it afterwards.
inline std::unique_ptr<vr::TVrXMLDOMDocument> Load(const std::string& bytes) {
    auto doc = std::make_unique<vr::TVrXMLDOMDocument>();
    vr::TMemoryStream ms(vr::ByteArray(bytes.begin(), bytes.end()));
    doc->LoadFromStream(&ms);
    return doc;
}

inline std::string Save(vr::TVrXMLDOMDocument& doc, vr::TVrXMLCanonicalizationMethod m = vr::xcmNone) {
    vr::TMemoryStream ms;
    doc.SaveToStream(&ms, m);
    return std::string(ms.Bytes().begin(), ms.Bytes().end());
}

// The same name gives the same path, so tests that may run at once need different names.
inline std::string TempPath(const std::string& name) { return std::string(VX_BINARY_DIR) + "/xml_test_" + name; }

// The stream closes on return, so a command started next reads the complete file.
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command and gives its standard output; rc receives the exit status.
inline std::string RunCommand(const std::string& cmd, int& rc) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) {
        rc = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    // Appending by length keeps zero bytes, which UTF-16 and UTF-32 output is full of.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    const int status = ::pclose(p);
    // Exit statuses run from 0 to 255, so -1 stays free for a command that was killed by a signal
    // or could not be started.
    rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace vrtest
