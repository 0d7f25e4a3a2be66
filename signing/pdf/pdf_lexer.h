// The reader's cursor over a source stream: one byte of look-ahead, an end flag, and direct access to
// the bytes of a memory stream (or a buffered window over any other stream), so that scanning a byte
// costs no virtual call. Internal to the PDF layer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "signing/foundation/core/streams.h"

namespace vr {

struct PdfLexer {
    // spare: buffers of earlier lexers to take the window from and give it back to (the file's own,
    // as a lexer is made for every object read), or none.
    explicit PdfLexer(TStream& s, std::vector<std::vector<uint8_t>>* spare = nullptr) : stream(&s), spare_(spare) {
        if (auto* m = dynamic_cast<TMemoryStream*>(&s)) mem = m->Memory();
        size = s.Size();
        pos = s.Position();
    }
    ~PdfLexer() {
        if (spare_ && buf.capacity() > 0 && spare_->size() < 8) spare_->push_back(std::move(buf));
    }
    PdfLexer(const PdfLexer&) = delete;
    PdfLexer& operator=(const PdfLexer&) = delete;

    // The next byte into cur; at the end the end flag is set and cur keeps its value.
    bool Next() {
        if (pos < size) {
            cur = At(pos++);
            eof = false;
            return true;
        }
        eof = true;
        return false;
    }
    // So that the current byte is read again.
    void Back() {
        if (pos > 0) --pos;
    }
    void Seek(int64_t p) {
        pos = p < 0 ? 0 : p;
        eof = false;
    }
    uint8_t At(int64_t p) {
        if (mem) return mem[p];
        if (p < bufStart || p >= bufStart + bufLen) Fill(p);
        return buf[p - bufStart];
    }
    // Compares the bytes at p with text; false past the end.
    bool Matches(int64_t p, const char* text, int64_t n) {
        if (p < 0 || p + n > size) return false;
        for (int64_t i = 0; i < n; ++i) {
            if (At(p + i) != static_cast<uint8_t>(text[i])) return false;
        }
        return true;
    }
    void Sync() { stream->SetPosition(pos); }

    TStream* stream;
    const uint8_t* mem = nullptr;
    int64_t size = 0;
    int64_t pos = 0;
    uint8_t cur = 0;
    bool eof = false;
    int depth = 0;

private:
    // Most reads are one small object: the window starts small and doubles with every refill, so that
    // a long scan still reads in large pieces.
    void Fill(int64_t p) {
        constexpr int64_t kFirstWindow = 1 << 11, kWindow = 1 << 16;
        window = window == 0 ? kFirstWindow : std::min<int64_t>(2 * window, kWindow);
        if (buf.capacity() == 0 && spare_ && !spare_->empty()) {
            buf = std::move(spare_->back());
            spare_->pop_back();
        }
        bufStart = p;
        int64_t keep = stream->Position();
        stream->SetPosition(p);
        if (buf.size() < static_cast<size_t>(window)) buf.resize(static_cast<size_t>(window));
        int64_t n = stream->Read(buf.data(), window);
        stream->SetPosition(keep);
        bufLen = n < 0 ? 0 : n;
        if (bufLen == 0) {
            buf[0] = 0;  // the caller checked the size; keep At() total
            bufLen = 1;
        }
    }
    std::vector<std::vector<uint8_t>>* spare_;
    std::vector<uint8_t> buf;
    int64_t window = 0;
    int64_t bufStart = 0;
    int64_t bufLen = 0;
};

class TVrPDFArray;
class TVrPDFFile;
class TVrPDFIndirect;
class TVrPDFObject;

// How the parser loads the object a stream's /Length refers to: the object table passes it in, so the
// parser (pdf_parser.cpp) never calls into the table (pdf_objtable.cpp) that calls it.
using PdfReferenceLoader = std::function<TVrPDFIndirect*(TStream& s, int32_t objNumber, int32_t genNumber)>;

// One object (or structural marker) from the stream's position; and every object of one kind into container.
TVrPDFObject* PdfParseOne(TVrPDFFile& f, TStream& s, const PdfReferenceLoader& load);

class PdfParser;
// Objects read one after another through one lexer, as as many PdfParseOne calls would read them, but
// with one read window (an indirect object is three reads: its two numbers and the object). The stream
// is left after the last object read, also when a read fails.
class PdfReadRun {
public:
    PdfReadRun(TVrPDFFile& f, TStream& s, const PdfReferenceLoader& load);
    ~PdfReadRun();
    PdfReadRun(const PdfReadRun&) = delete;
    PdfReadRun& operator=(const PdfReadRun&) = delete;
    TVrPDFObject* Next();

private:
    PdfReferenceLoader load_;
    PdfLexer lex_;
    PdfParser* parser_;
};
void PdfParseMany(TVrPDFFile& f, TStream& s, TVrPDFArray* container, int kind, const PdfReferenceLoader& load);

}  // namespace vr
