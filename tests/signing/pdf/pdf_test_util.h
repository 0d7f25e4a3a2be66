// Helpers shared by the PDF tests: building small PDF files in memory, running peer tools, files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "signing/pdf/pdf_file.h"

namespace pdftest {

inline vr::ByteArray Bytes(const std::string& s) { return vr::ByteArray(s.begin(), s.end()); }
inline std::string Str(const vr::ByteArray& a) { return std::string(a.begin(), a.end()); }

// A small PDF assembled from object bodies ("<< ... >>"), numbered from 1, with a classic table whose
// entries end in CR LF. Offsets are computed, so the file is valid unless the caller damages it.
struct PdfBuilder {
    std::string header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::string> bodies;
    std::string trailerExtra;
    int root = 1;

    int Add(const std::string& body) {
        bodies.push_back(body);
        return static_cast<int>(bodies.size());
    }
    std::string Build(std::vector<long>* offsets = nullptr, long* xrefPos = nullptr) const {
        std::string out = header;
        std::vector<long> ofs;
        for (size_t i = 0; i < bodies.size(); ++i) {
            ofs.push_back(static_cast<long>(out.size()));
            out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
        }
        long x = static_cast<long>(out.size());
        out += "xref\r\n0 " + std::to_string(bodies.size() + 1) + "\r\n0000000000 65535 f\r\n";
        for (long o : ofs) {
            char line[32];
            std::snprintf(line, sizeof line, "%010ld 00000 n\r\n", o);
            out += line;
        }
        out += "trailer\r\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root " + std::to_string(root) + " 0 R" +
               trailerExtra + " >>\r\nstartxref\r\n" + std::to_string(x) + "\r\n%%EOF\r\n";
        if (offsets) *offsets = ofs;
        if (xrefPos) *xrefPos = x;
        return out;
    }
};

// A minimal one-page document with a text content stream.
inline PdfBuilder OnePage(const std::string& text = "Hola mundo") {
    PdfBuilder b;
    std::string content = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>");
    b.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return b;
}

struct RunResult {
    int rc = -1;
    std::string out;
};

// Runs a fixed command line built by the test itself (file names are the test's own temporary files).
inline RunResult Run(const std::string& cmd) {
    RunResult r;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = ::pclose(p);
    r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline bool HaveTool(const std::string& name) { return Run("command -v " + name + " >/dev/null").rc == 0; }

inline std::string TempDir() {
    std::string d = std::string(VX_BINARY_DIR) + "/pdf-test-files";
    Run("mkdir -p '" + d + "'");
    return d;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A file loaded from bytes, with the memory stream it reads.
struct Loaded {
    vr::TMemoryStream stream;
    vr::TVrPDFFile file;
    explicit Loaded(const std::string& data) : stream(pdftest::Bytes(data)), file(&stream) {}
    std::string Text() const { return Str(stream.Bytes()); }
};

}  // namespace pdftest
