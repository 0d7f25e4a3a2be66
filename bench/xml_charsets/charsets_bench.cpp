// 20 MB of windows-1252 and of Shift_JIS text to UTF-8: the charset converter against glibc iconv(3),
// measured in one run, with the ratios printed after the table.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <string>

#include "bench/support/fastest_of.h"
#include "signing/xml/charsets/converter.h"

namespace {

constexpr size_t kSize = 20 * 1024 * 1024;

// An invoice-like text: ASCII markup with the charset's own letters in the running text.
std::string Text(const char* charset) {
    std::string unit;
    if (std::string(charset) == "CP1252") {
        unit = "<Line><Desc>Caf\xE9 con leche \x93" "especial\x94 \x80 12,50</Desc><Qty>3</Qty></Line>\n";
    } else {
        unit = "<Line><Desc>\x97\xCE\x92\x83 \x83" "e\x83X\x83g \x93\xFA\x96{ \xB1\xB2\xB3</Desc><Qty>3</Qty></Line>\n";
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

void Ours(benchmark::State& state, const char* iconvName, const char16_t* name) {
    const std::string& in = Input(iconvName);
    vr::TPlConverter conv(name, u"utf-8");
    vr::AnsiString out;
    for (auto _ : state) {
        conv.Convert(in, out, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["out_bytes"] = static_cast<double>(out.size());
}

void Iconv(benchmark::State& state, const char* iconvName) {
    const std::string& in = Input(iconvName);
    std::string out(in.size() * 3 + 16, '\0');
    size_t written = 0;
    for (auto _ : state) {
        iconv_t cd = iconv_open("UTF-8", iconvName);
        char* ip = const_cast<char*>(in.data());
        size_t il = in.size();
        char* op = out.data();
        size_t ol = out.size();
        iconv(cd, &ip, &il, &op, &ol);
        iconv_close(cd);
        written = out.size() - ol;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["out_bytes"] = static_cast<double>(written);
}

void BM_CP1252_Ours(benchmark::State& s) { Ours(s, "CP1252", u"windows-1252"); }
void BM_CP1252_Iconv(benchmark::State& s) { Iconv(s, "CP1252"); }
void BM_ShiftJIS_Ours(benchmark::State& s) { Ours(s, "SHIFT_JIS", u"shift_jis"); }
void BM_ShiftJIS_Iconv(benchmark::State& s) { Iconv(s, "SHIFT_JIS"); }

BENCHMARK(BM_CP1252_Ours)->Apply(vxbench::FastestOf<3>)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CP1252_Iconv)->Apply(vxbench::FastestOf<3>)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ShiftJIS_Ours)->Apply(vxbench::FastestOf<3>)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ShiftJIS_Iconv)->Apply(vxbench::FastestOf<3>)->Unit(benchmark::kMillisecond)->Iterations(1);

void PrintRatio(const vxbench::FastestReporter& rep, const char* what, const char* ours, const char* peer) {
    double o = 0, p = 0;
    if (rep.Pair(ours, peer, o, p)) {
        std::printf("  %-40s %8.3f  (ours %.3g s, iconv %.3g s per 20 MB)\n", what, p / o, o, p);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vxbench::FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios, ours / iconv in speed, fastest of 3 (above 1: faster than iconv):\n");
    PrintRatio(reporter, "windows-1252 to UTF-8", "BM_CP1252_Ours", "BM_CP1252_Iconv");
    PrintRatio(reporter, "Shift_JIS to UTF-8", "BM_ShiftJIS_Ours", "BM_ShiftJIS_Iconv");
    benchmark::Shutdown();
    return 0;
}
