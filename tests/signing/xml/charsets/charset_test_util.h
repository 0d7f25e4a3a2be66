// Helpers of the charset tests: one charset driven byte by byte, and the two outside oracles
// (glibc iconv(3) in process, python3 codecs through a child process).
#pragma once

#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "signing/foundation/text/unicode.h"
#include "signing/xml/charsets/charset.h"
#include "signing/xml/charsets/converter.h"

namespace vr::cstest {

using Bytes = std::string;

// A charset with its own buffer.
inline IPlCharset Make(const char* name) {
    IPlCharset cs = CreateCharset(String(name, name + std::char_traits<char>::length(name)));
    cs->SetBuffer(std::make_shared<TPlConvBuffer>());
    return cs;
}

// One character from memory: (consumed, code point).
inline std::pair<int32_t, UCS> DecodeOne(const IPlCharset& cs, const Bytes& b, bool last = true) {
    UCS c = 0;
    const int32_t n =
        cs->ConvertBufferToUCS(reinterpret_cast<const uint8_t*>(b.data()), static_cast<int32_t>(b.size()), last, c);
    return {n, c};
}

// The whole text from memory; an undecodable byte gives U+FFFD and is skipped; markers are dropped.
inline std::u32string DecodeAll(const IPlCharset& cs, const Bytes& b) {
    std::u32string out;
    size_t i = 0;
    while (i < b.size()) {
        auto [n, c] = DecodeOne(cs, b.substr(i));
        if (n <= 0) {
            out.push_back(kUCSNoChar);
            ++i;
            continue;
        }
        if (c != kUCSSkip) {
            out.push_back(c);
        }
        i += static_cast<size_t>(n);
    }
    return out;
}

// The whole text through the stream form (the buffer in front of a memory stream).
inline std::u32string DecodeStream(const IPlCharset& cs, const Bytes& b) {
    TMemoryStream s(ByteArray(b.begin(), b.end()));
    const IPlConvBuffer& buf = cs->Buffer();
    std::u32string out;
    while (true) {
        UCS c = 0;
        const int32_t n = cs->ConvertToUCS(&s, c);
        if (n <= 0) {
            bool exists = false;
            buf->GetByte(&s, exists);
            if (!exists) {
                break;
            }
            out.push_back(kUCSNoChar);
        } else if (c != kUCSSkip) {
            out.push_back(c);
        }
        buf->Clear(true);
    }
    return out;
}

// The encoding of one character: its bytes, or nullopt for -1; "" for 0 (nothing written).
inline std::optional<Bytes> EncodeOne(const IPlCharset& cs, UCS c) {
    const IPlConvBuffer& buf = cs->Buffer();
    buf->Clear(false);
    const int32_t r = cs->ConvertFromUCS(c);
    if (r < 0) {
        return std::nullopt;
    }
    Bytes out(reinterpret_cast<const char*>(buf->Data()), static_cast<size_t>(buf->Position()));
    buf->Clear(false);
    return out;
}

inline std::u32string U32(const std::u16string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        }
        out.push_back(c);
    }
    return out;
}

// glibc's conversion of the whole input, or nullopt when it rejects any of it.
inline std::optional<Bytes> Iconv(const char* to, const char* from, const Bytes& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out(in.size() * 4 + 64, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    const size_t r2 = r == static_cast<size_t>(-1) ? r : iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || r2 == static_cast<size_t>(-1) || il != 0) {
        return std::nullopt;
    }
    return Bytes(out.data(), static_cast<size_t>(op - out.data()));
}

inline std::optional<std::u32string> IconvDecode(const char* charset, const Bytes& in) {
    const auto b = Iconv("UTF-32LE", charset, in);
    if (!b) {
        return std::nullopt;
    }
    return std::u32string(reinterpret_cast<const char32_t*>(b->data()), b->size() / 4);
}

inline std::optional<Bytes> IconvEncode(const char* charset, const std::u32string& text) {
    return Iconv(charset, "UTF-32LE", Bytes(reinterpret_cast<const char*>(text.data()), text.size() * 4));
}

// UTF-8 bytes of a text and back, through the foundation's converter.
inline Bytes Utf8(const std::u32string& s) {
    String u;
    for (char32_t c : s) {
        if (c >= 0x10000) {
            u.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            u.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            u.push_back(static_cast<char16_t>(c));
        }
    }
    ByteArray out;
    ConvertUTF16toUTF8(u, out, true, false);
    return Bytes(out.begin(), out.end());
}

inline std::u32string FromUtf8(const Bytes& b) {
    String out;
    ConvertUTF8toUTF16(ByteArray(b.begin(), b.end()), out, true, false);
    return U32(out);
}

// Standard output of /usr/bin/python3 running script (empty when it fails).
inline std::string Python(const std::string& script) {
    // One file per process: ctest runs the tests of this program side by side.
    const std::string path = testing::TempDir() + "charset_oracle_" + std::to_string(::getpid()) + ".py";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    std::string out;
    if (FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r")) {
        char buf[65536];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        if (pclose(p) != 0) {
            out.clear();
        }
    }
    std::remove(path.c_str());
    return out;
}

}  // namespace vr::cstest
