// zlib wrapper, PNG predictors and stream compression.
#include "signing/pdf/pdf_filters.h"

#include <cmath>
#include <cstring>

#include "signing/pdf/pdf_file.h"
#include "signing/pdf/pdf_values.h"

namespace vr {

namespace {
// Packs and unpacks Flate data through zlib and undoes PNG row prediction, for whole buffers and
// for PDF stream objects. Both directions run initialise, process, finalise on one z_stream, and
// zlib failures become exceptions. Who frees the z_stream then differs: FinalizeCompressionEx
// frees it itself, while after a failed Compress or DecompressEx the caller must. TVrPDFStream
// keeps its decoded content in FDecompressed for later calls; cross-reference streams gather
// theirs in the file's FZlibOutputBuf.
[[noreturn]] void DeflateFailed(int r) { throw Exception(Format(sPDFCompressionFailed, {r})); }
}  // namespace

void InitializeCompression(z_stream& zs, int level) {
    // Levels outside 1 to 9, including zlib's 0 (store) and -1 (default), become 6.
    if (level < 1 || level > 9) level = 6;
    // Null allocator fields make zlib use its own allocation; left unset they would be called as
    // garbage pointers.
    std::memset(&zs, 0, sizeof zs);
    int r = deflateInit2(&zs, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (r != Z_OK) DeflateFailed(r);
}

// Appends to output without clearing it, so several calls may feed one stream before
// FinalizeCompressionEx writes the ending. On an exception zs is still allocated and the caller
// must call deflateEnd.
void Compress(z_stream& zs, const uint8_t* input, int64_t inputSize, ByteArray& output) {
    constexpr uInt kChunk = 65536;
    uint8_t chunk[kChunk];
    // zlib counts in 32 bits; feed larger inputs in slices.
    int64_t done = 0;
    do {
        int64_t slice = std::min<int64_t>(inputSize - done, int64_t(1) << 30);
        zs.next_in = const_cast<Bytef*>(input + done);
        zs.avail_in = static_cast<uInt>(slice);
        done += slice;
        do {
            zs.next_out = chunk;
            zs.avail_out = kChunk;
            int r = deflate(&zs, Z_PARTIAL_FLUSH);
            // Z_BUF_ERROR means there was nothing left to do: it can come up when the previous
            // call filled the chunk exactly and the loop asked once more.
            if (r != Z_OK && r != Z_BUF_ERROR) DeflateFailed(r);
            output.insert(output.end(), chunk, chunk + (kChunk - zs.avail_out));
        } while (zs.avail_out == 0 || zs.avail_in > 0);
    } while (done < inputSize);
}

// Frees zs on success and on failure alike, so a caller must not call deflateEnd after it.
void FinalizeCompressionEx(z_stream& zs, ByteArray& output) {
    constexpr uInt kChunk = 4096;
    uint8_t chunk[kChunk];
    zs.next_in = nullptr;
    zs.avail_in = 0;
    int r;
    do {
        zs.next_out = chunk;
        zs.avail_out = kChunk;
        r = deflate(&zs, Z_FINISH);
        if (r != Z_STREAM_END && r != Z_OK) {
            deflateEnd(&zs);
            DeflateFailed(r);
        }
        output.insert(output.end(), chunk, chunk + (kChunk - zs.avail_out));
    } while (r != Z_STREAM_END);
    deflateEnd(&zs);
}

void InitializeDecompressionEx(z_stream& zs, bool zlibHeader) {
    std::memset(&zs, 0, sizeof zs);
    // 15 window bits expect the zlib header and checksum; the negative value reads bare deflate
    // data.
    int r = inflateInit2(&zs, zlibHeader ? 15 : -15);
    if (r != Z_OK) throw Exception(Format(sPDFDecompressionFailed, {r}));
}

// The callback's pointer refers to a reused chunk, so its bytes must be copied during the call. zs
// is left for the caller to free, whether this returns or throws.
void DecompressEx(z_stream& zs, const uint8_t* input, int64_t inputSize,
                  const std::function<void(const uint8_t*, int64_t)>& output, int64_t limit) {
    constexpr uInt kChunk = 70000;
    std::vector<uint8_t> chunk(kChunk);
    int64_t done = 0;
    int64_t total = 0;
    while (done < inputSize || zs.avail_in > 0) {
        if (zs.avail_in == 0) {
            int64_t slice = std::min<int64_t>(inputSize - done, int64_t(1) << 30);
            zs.next_in = const_cast<Bytef*>(input + done);
            zs.avail_in = static_cast<uInt>(slice);
            done += slice;
        }
        zs.next_out = chunk.data();
        zs.avail_out = kChunk;
        int r = inflate(&zs, Z_SYNC_FLUSH);
        if (r == Z_OK || r == Z_STREAM_END) {
            int64_t n = kChunk - zs.avail_out;
            total += n;
            // Checked before the chunk is handed on: with a limit of 100000, a first chunk of
            // 70000 is delivered and a second full one throws, so the callback gets at most limit
            // bytes.
            if (total > limit) throw EVrPDFError(kPDFErrorBase + 0x1C, sPDFDecompressedTooLarge);
            if (n > 0) output(chunk.data(), n);
            if (r == Z_STREAM_END) return;
        } else if (r == Z_BUF_ERROR) {
            // No progress possible: the input ended before the stream end (truncated data is not an error)
            // or the data is unusable.
            if (zs.avail_in == 0 && done >= inputSize) return;
            throw EPDFAbort(String());
        } else {
            throw Exception(Format(sPDFDecompressionFailed, {r}));
        }
    }
}

void FinalizeDecompressionEx(z_stream& zs) { inflateEnd(&zs); }

ByteArray FlateDecode(const ByteArray& data, int64_t limit) {
    z_stream zs;
    InitializeDecompressionEx(zs, true);
    ByteArray out;
    try {
        DecompressEx(
            zs, data.data(), static_cast<int64_t>(data.size()),
            [&out](const uint8_t* p, int64_t n) { out.insert(out.end(), p, p + n); }, limit);
    } catch (...) {
        FinalizeDecompressionEx(zs);
        throw;
    }
    FinalizeDecompressionEx(zs);
    return out;
}

ByteArray FlateEncode(const ByteArray& data) {
    z_stream zs;
    InitializeCompression(zs, 6);
    ByteArray out;
    try {
        Compress(zs, data.data(), static_cast<int64_t>(data.size()), out);
    } catch (...) {
        // FinalizeCompressionEx stays outside the try because it frees zs itself; inside, a
        // failure there would free it twice.
        deflateEnd(&zs);
        throw;
    }
    FinalizeCompressionEx(zs, out);
    return out;
}

// Values from 10 up name PNG filters, but the filter in use is read from the tag byte of each row,
// so they need no telling apart.
bool IsPNGPredictor(int32_t p) { return p > 9; }

// Picks whichever of left (a), up (b) and upper left (c) lies nearest to a + b - c, ties going to
// a, then b. For 10, 20, 12 the estimate is 18 with distances 8, 2, 6, so 20 is returned.
uint8_t PaethPredictor(uint8_t a, uint8_t b, uint8_t c) {
    int p = int(a) + int(b) - int(c);
    int pa = std::abs(p - a);
    int pb = std::abs(p - b);
    int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Each row is one filter tag plus rowLength bytes: 15 bytes with rowLength 4 make 3 rows and 12
// bytes of output. Rows are built in a separate buffer, so output keeps its old content when a row
// throws.
void DecodePNG(const ByteArray& data, int64_t start, int64_t size, ByteArray& output, int32_t rowLength) {
    if (rowLength < 1 || start < 0 || size < 0 || start + size > static_cast<int64_t>(data.size())) {
        throw EVrPDFError(kPDFErrorBase + 0x1D, sPDFInvalidPNGData);
    }
    int64_t W = rowLength;
    if (size % (W + 1) != 0) throw EVrPDFError(kPDFErrorBase + 0x1D, sPDFInvalidPNGData);
    int64_t R = size / (W + 1);
    if (R == 0) {
        output.clear();
        return;
    }
    ByteArray out(static_cast<size_t>(W * R));
    std::vector<uint8_t> zero(static_cast<size_t>(W), 0);
    // The first row has nothing above it and is predicted from zeros.
    const uint8_t* up = zero.data();
    int64_t S = start;
    for (int64_t row = 0; row < R; ++row, S += W + 1) {
        uint8_t f = data[static_cast<size_t>(S)];
        const uint8_t* d = data.data() + S + 1;
        uint8_t* o = out.data() + row * W;
        switch (f) {
        case 0: std::memcpy(o, d, static_cast<size_t>(W)); break;
        case 1:
            for (int64_t j = 0; j < W; ++j)
                o[j] = static_cast<uint8_t>(d[j] + (j ? o[j - 1] : 0));
            break;
        case 2:
            for (int64_t j = 0; j < W; ++j)
                o[j] = static_cast<uint8_t>(d[j] + up[j]);
            break;
        case 3:
            // The sum is formed as int, so 255 + 255 halves to 255 rather than wrapping first.
            for (int64_t j = 0; j < W; ++j)
                o[j] = static_cast<uint8_t>(d[j] + ((j ? o[j - 1] : 0) + up[j]) / 2);
            break;
        case 4:
            for (int64_t j = 0; j < W; ++j) {
                o[j] = static_cast<uint8_t>(d[j] + PaethPredictor(j ? o[j - 1] : 0, up[j], j ? up[j - 1] : 0));
            }
            break;
        default: throw EVrPDFError(kPDFErrorBase + 0x1E, sPDFUnsupportedPNGPredictor, int32_t(f));
        }
        // Prediction uses decoded bytes, hence the output row; out was sized up front, so the
        // pointer stays valid.
        up = o;
    }
    output = std::move(out);
}

bool TVrPDFStream::HandleZlibOutput(const uint8_t* chunk, int64_t count) {
    FDecompressed.insert(FDecompressed.end(), chunk, chunk + count);
    return true;
}

bool TVrPDFFile::HandleZlibOutput(const uint8_t* buffer, int64_t count) {
    FZlibOutputBuf.insert(FZlibOutputBuf.end(), buffer, buffer + count);
    return true;
}

ByteArray TVrPDFStream::GetDecompressedStream() {
    // An empty result is not told apart from no result yet, so such a stream is decoded again on
    // the next call.
    if (!FDecompressed.empty()) return FDecompressed;
    String filter;
    GetNameObjectFromDictionary(fDict, u"Filter", String(), filter);
    if (filter.empty() && fDict) {
        TVrPDFObject* f = ResolveEntry(fDict, "Filter");
        if (auto* a = As<TVrPDFArray>(f)) {
            if (auto* n = As<TVrPDFName>(a->getItems(0))) filter = n->rName();
        }
    }
    ByteArray raw = rStream();
    // Content under another filter, or none, comes back as stored and is not cached.
    if (filter != u"FlateDecode") return raw;
    z_stream zs;
    InitializeDecompressionEx(zs, true);
    try {
        DecompressEx(zs, raw.data(), static_cast<int64_t>(raw.size()),
                     [this](const uint8_t* p, int64_t n) { HandleZlibOutput(p, n); });
    } catch (...) {
        FinalizeDecompressionEx(zs);
        throw;
    }
    FinalizeDecompressionEx(zs);
    TVrPDFDictionary* parms = GetDictionaryObjectFromDictionary(fDict, u"DecodeParms");
    int32_t predictor = 1;
    int32_t columns = 0;
    if (parms) {
        predictor = GetIntObjectFromDictionary(parms, u"Predictor", 1);
        if (predictor > 1) columns = GetIntObjectFromDictionary(parms, u"Columns", 1);
    }
    if (predictor != 1) {
        if (!IsPNGPredictor(predictor)) throw EVrPDFError(kPDFErrorBase + 0x1F, sPDFUnsupportedPredictor, predictor);
        ByteArray decoded;
        DecodePNG(FDecompressed, 0, static_cast<int64_t>(FDecompressed.size()), decoded, columns);
        FDecompressed = std::move(decoded);
    }
    return FDecompressed;
}

TVrPDFStream* CreateStream(TVrPDFFile* file) {
    auto* s = new TVrPDFStream(file);
    s->SetDict(new TVrPDFDictionary(file));
    s->SetCR2(file->pdf_eol());
    return s;
}

void CompressStream(TVrPDFStream* stream, bool appendLineBreak) {
    // A stream that already names a filter is left alone, so a second call does not compress
    // twice; the line break is not added then either.
    if (stream->Dict()->GetItemByName("Filter")) return;
    ByteArray content = stream->rStream();
    if (appendLineBreak) Append(content, "\r\n");
    ByteArray packed = FlateEncode(content);
    stream->wStream(packed);
    AddNameObjectToDictionary(stream->Dict(), u"Filter", u"FlateDecode");
}

}  // namespace vr
