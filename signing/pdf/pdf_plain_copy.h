// Copying objects as they stand in a full rewrite. Most objects of a file that is rewritten were never
// read (content streams, fonts, images): reading each only to render the same bytes again costs the
// whole parse and keeps every object in memory. An object written in the plainest form, one whose
// text the reader keeps byte for byte and the writer renders back unchanged, is recognised here by a
// scan that builds nothing; anything else (a repair the reader would make, a form the writer renders
// differently, a comment, a length by reference) is left to the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signing/pdf/pdf_objects.h"

namespace vr {

// Forward reads of a stream through one buffer, for scanning and copying objects in offset order.
class PdfSourceWindow {
public:
    // window: how many bytes one read of the stream takes (scattered small reads want a small one).
    explicit PdfSourceWindow(TStream& s, int64_t window = 256 * 1024);
    int64_t Size() const { return fSize; }
    // The byte at p, or -1 beyond the end.
    int At(int64_t p) {
        if (p >= fBase && p < fBase + fLen) return fBuf[static_cast<size_t>(p - fBase)];
        return Fill(p) ? fBuf[0] : -1;
    }
    // The source bytes [from, to).
    std::string Text(int64_t from, int64_t to);
    // Writes the source bytes [from, to) to out, with a space before each of the nSpaces positions
    // (increasing, within the range) of spaces.
    void CopyTo(TStream& out, int64_t from, int64_t to, const int64_t* spaces = nullptr, size_t nSpaces = 0);

private:
    bool Fill(int64_t p);

    TStream& fStream;
    int64_t fSize;
    int64_t fWindow;
    ByteArray fBuf;
    int64_t fBase = 0;
    int64_t fLen = 0;
};

// The end of the indirect object objN genN that starts at offset (just past "endobj" and the white
// space after it), when a full rewrite would write exactly those source bytes for it, with a space
// added before each position appended to spaces; -1 otherwise (spaces as it was).
int64_t PlainObjectEnd(PdfSourceWindow& w, int64_t offset, int32_t objN, int32_t genN, std::vector<int64_t>& spaces);

// One entry of a dictionary as source ranges: the key's name after "/" and the value's text (without
// the white space after it).
struct PdfPlainEntry {
    int64_t key, keyEnd, value, valueEnd;
};

// The entries of the dictionary that is object objN genN at offset, in their order, when the object
// is plain as PlainObjectEnd takes it and holds no stream: reading it gives exactly these keys (no
// escapes in them) and these values as written. False otherwise.
bool PlainDictionaryEntries(PdfSourceWindow& w, int64_t offset, int32_t objN, int32_t genN,
                            std::vector<PdfPlainEntry>& entries);

}  // namespace vr
