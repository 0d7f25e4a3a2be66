// Loading a certificate file with a pass phrase that may have reached us in another byte form than the
// one the file was sealed with. Both signing libraries read the host's pass phrases through this, so a
// file one of them opens the other opens too.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr {

class TVrX509Certificate;

// A code of the certificate loaders meaning the file refused the pass phrase (as opposed to a damaged
// or foreign file).
bool IsPasswordRefused(int32_t Code);

// The text whose UTF-8 bytes are `S`, one byte per code unit, when `S` is such a byte string holding
// at least one multi-byte sequence: a host that handed its UTF-8 C string over widened byte by byte.
bool DecodeWidenedUTF8(const String& S, String& Out);

// The UTF-8 bytes of `S`, each taken as one character (what tools that read the bytes of the typed
// text as Latin-1 sealed their files with); false for plain ASCII, where that is the same text.
bool WidenUTF8Bytes(const String& S, String& Out);

// LoadFromBufferAuto, with a refused pass phrase tried again in the two other forms above before the
// refusal stands; answers the first attempt's code when every form fails.
int32_t LoadFromBufferAutoAnyPassphraseForm(TVrX509Certificate& Certificate, const void* Buffer, int32_t Size,
                                            const String& Password);

}  // namespace vr
