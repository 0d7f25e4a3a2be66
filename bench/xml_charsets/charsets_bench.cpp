// 20 MB of windows-1252 and of Shift_JIS text to UTF-8: the charset converter against glibc iconv(3),
// both answers compared first, then timed in interleaved turns by the thread's processor time
// (bench/support/interleaved.h).
#include <iconv.h>

#include <cstdio>
#include <string>

#include "bench/support/interleaved.h"
#include "signing/xml/charsets/converter.h"

namespace {

constexpr size_t kSize = 20 * 1024 * 1024;

// An invoice-like text: ASCII markup with the charset's own letters in the running text.
std::string Text(const char* charset) {
    std::string unit;
    if (std::string(charset) == "CP1252") {
        unit =
            "<Line><Desc>Caf\xE9 con leche \x93"
            "especial\x94 \x80 12,50</Desc><Qty>3</Qty></Line>\n";
    } else {
        unit =
            "<Line><Desc>\x97\xCE\x92\x83 \x83"
            "e\x83X\x83g \x93\xFA\x96{ \xB1\xB2\xB3</Desc><Qty>3</Qty></Line>\n";
    }
    std::string out;
    out.reserve(kSize + unit.size());
    while (out.size() < kSize) {
        out += unit;
    }
    out.resize(kSize - 128);  // cut at a line end below, so no code is split
    out.resize(out.rfind('\n') + 1);
    return out;
}

const std::string& Input(const char* charset) {
    static const std::string cp1252 = Text("CP1252");
    static const std::string sjis = Text("SHIFT_JIS");
    return std::string(charset) == "CP1252" ? cp1252 : sjis;
}

void Iconv(const std::string& in, const char* iconvName, std::string& out) {
    out.resize(in.size() * 3 + 16);
    iconv_t cd = iconv_open("UTF-8", iconvName);
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    out.resize(out.size() - ol);
}

}  // namespace

int main() {
    std::printf("20 MB to UTF-8, the charset converter (string form) against iconv(3):\n");
    vxbench::Interleaved::Header(5);
    const vxbench::Interleaved t(5, 0.03);
    int failures = 0;
    struct Case {
        const char* iconvName;
        const char16_t* name;
        const char* what;
        const char* row;
    };
    for (const Case& c :
         {Case{"CP1252", u"windows-1252", "windows-1252 to UTF-8", "charset windows-1252 to UTF-8, 20 MB vs iconv"},
          Case{"SHIFT_JIS", u"shift_jis", "Shift_JIS to UTF-8", "charset Shift_JIS to UTF-8, 20 MB vs iconv"}}) {
        const std::string& in = Input(c.iconvName);
        vr::TPlConverter conv(c.name, u"utf-8");
        vr::AnsiString out;
        std::string peer;
        conv.Convert(in, out, 0);
        Iconv(in, c.iconvName, peer);
        if (std::string(out.begin(), out.end()) != peer) {
            std::printf("  %s: our UTF-8 differs from iconv's; not timed\n", c.what);
            ++failures;
            continue;
        }
        t.Compare(
            c.what, [&] { conv.Convert(in, out, 0); }, [&] { Iconv(in, c.iconvName, peer); }, double(in.size()),
            "<= 1.5", c.row);
    }
    return failures == 0 ? 0 : 1;
}
