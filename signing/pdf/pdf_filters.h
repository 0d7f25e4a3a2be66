// Stream filters: the zlib wrapper, Flate with PNG predictors, and the creation and compression of
// stream objects.
#pragma once

#include <cstdint>
#include <functional>

#include <zlib.h>

#include "signing/pdf/pdf_objects.h"

namespace vr {

// zlib over its stream interface. Output goes into growing arrays, so no caller has to size a buffer.
void InitializeCompression(z_stream& zs, int level);
void Compress(z_stream& zs, const uint8_t* input, int64_t inputSize, ByteArray& output);
void FinalizeCompressionEx(z_stream& zs, ByteArray& output);
void InitializeDecompressionEx(z_stream& zs, bool zlibHeader);
// Output chunks go to the callback; a limit on the total guards against decompression bombs.
void DecompressEx(z_stream& zs, const uint8_t* input, int64_t inputSize,
                  const std::function<void(const uint8_t*, int64_t)>& output, int64_t limit = kPDFMaxDecompressedSize);
void FinalizeDecompressionEx(z_stream& zs);

// Whole-buffer forms.
ByteArray FlateDecode(const ByteArray& data, int64_t limit = kPDFMaxDecompressedSize);
ByteArray FlateEncode(const ByteArray& data);

bool IsPNGPredictor(int32_t p);
uint8_t PaethPredictor(uint8_t a, uint8_t b, uint8_t c);
void DecodePNG(const ByteArray& data, int64_t start, int64_t size, ByteArray& output, int32_t rowLength);

TVrPDFStream* CreateStream(TVrPDFFile* file);
void CompressStream(TVrPDFStream* stream, bool appendLineBreak);

}  // namespace vr
