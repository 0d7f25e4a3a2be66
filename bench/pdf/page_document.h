// The generated document the PDF benchmarks share: kPages pages, each with its own Flate content stream
// of 40 invoice-like text lines, one shared font, a flat page tree and a classic cross-reference table
// with CR LF entries.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "signing/pdf/pdf_filters.h"

namespace vxbench {

// Collects the object bodies first and then writes them out in order, noting each one's byte
// offset for the cross-reference table. An object's number is its index plus one, so the order of
// the pushes must match the numbers written in the references: 1 is the catalog, 2 the page tree,
// 3 the font, and page i takes 4 + 2 * i with its content in 5 + 2 * i. Two pages therefore give 7
// objects and a /Size of 8, which counts the free entry 0.
inline std::string MakePageDocument(int kPages) {
    std::vector<std::string> objs;
    objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < kPages; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    objs.push_back("<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [" + kids + "] >>");
    objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < kPages; ++i) {
        objs.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents " +
            std::to_string(5 + 2 * i) + " 0 R >>");
        std::string text;
        for (int line = 0; line < 40; ++line) {
            text += "BT /F1 10 Tf 50 " + std::to_string(800 - 18 * line) + " Td (Factura " + std::to_string(i + 1) +
                    " linea " + std::to_string(line + 1) + " importe 1234,56 EUR) Tj ET\n";
        }
        vr::ByteArray packed = vr::FlateEncode(vr::ByteArray(text.begin(), text.end()));
        // /Length is the compressed size; the line break before endstream is not part of it.
        objs.push_back("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" +
                       std::string(packed.begin(), packed.end()) + "\nendstream");
    }
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> ofs;
    for (size_t i = 0; i < objs.size(); ++i) {
        ofs.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    size_t x = out.size();
    out += "xref\r\n0 " + std::to_string(objs.size() + 1) + "\r\n0000000000 65535 f\r\n";
    for (size_t o : ofs) {
        char line[32];
        // Each entry must be exactly 20 bytes, as readers find entries by multiplying: 10 digits,
        // a space, 5 digits, a space, the letter and CR LF.
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", o);
        out += line;
    }
    out += "trailer\r\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\r\nstartxref\r\n" +
           std::to_string(x) + "\r\n%%EOF\r\n";
    return out;
}

}  // namespace vxbench
