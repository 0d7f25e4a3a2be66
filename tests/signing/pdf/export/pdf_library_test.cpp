// libvxPDF.so as the program loads it: three exports, no foreign crypto, unloaded cleanly, every
// failure a 0 with a text and an untouched file.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "sign_fixtures.h"
#include "signing/foundation/core/utf8_text.h"
#include "signing/include/vx_signing.h"

using namespace pdftest;

namespace {

// Holds one load of the library for the lifetime of the object. The function pointers are usable
// only until the destructor closes the handle, so calls and error texts must stay within its
// scope.
struct Lib {
    void* h = nullptr;
    VxSignFileFn sign = nullptr;
    VxSignFileStreamFn signStream = nullptr;
    VxLastErrorTextFn lastError = nullptr;
    Lib() {
        // RTLD_NOW resolves the symbols during loading, so an unresolved one fails here and not in
        // the middle of a call. RTLD_LOCAL keeps the library's symbols out of the lookup for
        // libraries loaded later.
        h = ::dlopen(VX_PDF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        // A failed load leaves the function pointers null. Tests must check h before calling
        // through them.
        if (!h) return;
        sign = reinterpret_cast<VxSignFileFn>(::dlsym(h, "VxSignFile"));
        signStream = reinterpret_cast<VxSignFileStreamFn>(::dlsym(h, "VxSignFileStream"));
        lastError = reinterpret_cast<VxLastErrorTextFn>(::dlsym(h, "VxLastErrorText"));
    }
    ~Lib() {
        if (h) ::dlclose(h);
    }
    // Asks twice: a null buffer returns the length without the terminator, then a buffer one unit
    // longer receives the text. "RSA key data expected." has 22 characters, so 23 units are
    // allocated and the result is cut back to 22.
    std::u16string Error() const {
        int32_t n = lastError(nullptr, 0);
        std::u16string s(static_cast<size_t>(n) + 1, u'\0');
        lastError(s.data(), n + 1);
        s.resize(static_cast<size_t>(n));
        return s;
    }
};

std::u16string U(const std::string& s) { return vr::WidenOf(s); }

struct MemStream {
    std::string data;
    int64_t pos = 0;
    VxByteStream s{};
    MemStream() {
        // The callbacks find their data through this pointer, so the object has to stay where it
        // was built. A copy would still read and write the first one.
        s.context = this;
        // The lambdas capture nothing, which is what allows them to become plain function
        // pointers. Their state arrives in the context argument.
        s.read = [](void* c, void* b, int64_t n) -> int64_t {
            auto* m = static_cast<MemStream*>(c);
            // Limits the read to what is left: with 10 bytes, position 8 and a request for 5, it
            // returns 2. A position beyond the end gives a negative remainder, which becomes 0.
            int64_t k = std::max<int64_t>(0, std::min<int64_t>(n, static_cast<int64_t>(m->data.size()) - m->pos));
            std::memcpy(b, m->data.data() + m->pos, static_cast<size_t>(k));
            m->pos += k;
            return k;
        };
        s.write = [](void* c, const void* b, int64_t n) -> int64_t {
            auto* m = static_cast<MemStream*>(c);
            // The string grows only when the write passes its end: 5 bytes at position 8 of 10
            // make it 13 long. A write inside keeps the tail, and a gap left by an earlier seek is
            // filled with zero bytes.
            if (m->data.size() < static_cast<size_t>(m->pos + n)) m->data.resize(static_cast<size_t>(m->pos + n));
            std::memcpy(m->data.data() + m->pos, b, static_cast<size_t>(n));
            m->pos += n;
            return n;
        };
        s.seek = [](void* c, int64_t o, int32_t w) -> int64_t {
            auto* m = static_cast<MemStream*>(c);
            // 0 counts from the start, 1 from the current position and anything else from the end,
            // as lseek numbers them. The result is not limited to the size.
            int64_t base = w == 0 ? 0 : w == 1 ? m->pos : static_cast<int64_t>(m->data.size());
            m->pos = base + o;
            return m->pos;
        };
        s.size = [](void* c) -> int64_t {
            return static_cast<int64_t>(static_cast<MemStream*>(c)->data.size());
        };
    }
};

}  // namespace

TEST(PdfLibrary, ExportsOnlyItsFourFunctionsAndLinksNoForeignCrypto) {
    RunResult nm = pdftest::Run(std::string("nm -D --defined-only '") + VX_PDF_LIBRARY + "' | awk '{print $3}' | sort");
    // The sorted list is compared as a whole, so an added export fails the test just as a lost one
    // does.
    EXPECT_EQ(nm.out, "VxLastErrorCode\nVxLastErrorText\nVxSignFile\nVxSignFileStream\n");
    RunResult ldd = pdftest::Run(std::string("ldd '") + VX_PDF_LIBRARY + "'");
    // Finding libz first proves that ldd printed a list. With empty output, the searches below
    // would pass without having checked anything.
    EXPECT_NE(ldd.out.find("libz.so"), std::string::npos) << ldd.out;
    for (const char* foreign : {"libcrypto", "libssl", "Qt", "libxml"}) {
        EXPECT_EQ(ldd.out.find(foreign), std::string::npos) << ldd.out;
    }
}

TEST(PdfLibrary, LoadSignUnloadCyclesLeaveNothingLoaded) {
    std::string d = TempDir() + "/lib-" + std::to_string(::getpid());
    pdftest::Run("rm -rf '" + d + "' && mkdir -p '" + d + "'");
    WriteFile(d + "/doc.pdf", OnePage().Build());
    // orig.pdf is the reference that the later comparisons use and must never be signed itself.
    pdftest::Run("cp '" + d + "/doc.pdf' '" + d + "/orig.pdf'");
    // Three rounds, so that anything one load leaves behind has a chance to disturb the next.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        {
            // Lives in its own block, because the library must be closed before the check after
            // it.
            Lib lib;
            ASSERT_NE(lib.h, nullptr) << ::dlerror();
            ASSERT_TRUE(lib.sign && lib.signStream && lib.lastError);
            std::u16string cert = U(Certs().legacyP12), pw = u"secreto";
            // The shipped certificate layer signs with a PKCS#12 and with a PEM file.
            const std::string p12Signed = d + "/p12-" + std::to_string(i) + ".pdf";
            const std::string pemSigned = d + "/pem-" + std::to_string(i) + ".pdf";
            pdftest::Run("cp '" + d + "/orig.pdf' '" + p12Signed + "' && cp '" + d + "/orig.pdf' '" + pemSigned + "'");
            // The third argument names a file that does not exist and the call must still succeed,
            // as it does with null in the PEM call. The fourth argument is the file signed in
            // place.
            EXPECT_EQ(lib.sign(cert.c_str(), pw.c_str(), u"no/such/input", U(p12Signed).c_str(), nullptr, u"Motivo",
                               u"Logroño", nullptr),
                      1)
                << vr::NarrowOf(lib.Error());
            EXPECT_EQ(lib.sign(U(Certs().pem).c_str(), pw.c_str(), nullptr, U(pemSigned).c_str(), nullptr, nullptr,
                               nullptr, nullptr),
                      1)
                << vr::NarrowOf(lib.Error());
            // pdfsig and openssl judge the results of the first round only. The later rounds rely
            // on the return value of 1.
            if (i == 0 && HaveTool("pdfsig")) {
                for (const std::string& path : {p12Signed, pemSigned}) {
                    auto sigs = Pdfsig(path);
                    ASSERT_EQ(sigs.size(), 1u) << path;
                    EXPECT_TRUE(sigs[0].valid) << path;
                    EXPECT_TRUE(sigs[0].total) << path;
                    RunResult cms = OpensslVerifyLast(path, Certs().caPem);
                    EXPECT_EQ(cms.rc, 0) << cms.out;
                }
            }
            // A certificate file kind without a key is refused as a certificate without its key, the
            // file left as it was.
            const std::string refused = d + "/refused.pdf";
            // Copied afresh in each round, so the comparison below sees only what this one call
            // did.
            pdftest::Run("cp '" + d + "/orig.pdf' '" + refused + "'");
            EXPECT_EQ(lib.sign(U(Certs().der).c_str(), pw.c_str(), nullptr, U(refused).c_str(), nullptr, nullptr,
                               nullptr, nullptr),
                      0);
            EXPECT_EQ(lib.Error(), u"RSA key data expected.") << vr::NarrowOf(lib.Error());
            EXPECT_TRUE(SameBytes(refused, d + "/orig.pdf"));
            std::u16string missing = U(d + "/missing.pdf");
            EXPECT_EQ(lib.sign(cert.c_str(), pw.c_str(), nullptr, missing.c_str(), nullptr, nullptr, nullptr, nullptr),
                      0);
            EXPECT_EQ(lib.Error(), u"Cannot open file \"" + missing + u"\". No such file or directory");
            // A path outside ASCII is named as given, not widened byte by byte.
            const std::u16string absent = vr::detail::Utf8ToUtf16(d + "/A\xC3\xB1o 2026/factura \xC3\xB1.pdf");
            EXPECT_EQ(lib.sign(cert.c_str(), pw.c_str(), nullptr, absent.c_str(), nullptr, nullptr, nullptr, nullptr),
                      0);
            EXPECT_EQ(lib.Error(),
                      u"Cannot open file \"" + U(d) + u"/Año 2026/factura ñ.pdf\". No such file or directory");
            // With every argument null the call must come back with 0 and not crash.
            EXPECT_EQ(lib.sign(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
            MemStream certStream, pdfStream;
            certStream.data = ReadFile(Certs().pem);
            pdfStream.data = ReadFile(d + "/doc.pdf");
            EXPECT_EQ(
                lib.signStream(&certStream.s, pw.c_str(), nullptr, &pdfStream.s, nullptr, nullptr, nullptr, nullptr), 1)
                << vr::NarrowOf(lib.Error());
            const std::string original = ReadFile(d + "/orig.pdf");
            // The signed result must begin with the original document byte for byte and then be
            // longer, which means the signature was appended as an update.
            EXPECT_EQ(pdfStream.data.compare(0, original.size(), original), 0);
            EXPECT_GT(pdfStream.data.size(), original.size());
            EXPECT_EQ(lib.signStream(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        }
        // RTLD_NOLOAD loads nothing. It returns a handle only if the library is still in memory,
        // so null proves that the destructor's dlclose really removed it.
        EXPECT_EQ(::dlopen(VX_PDF_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still mapped after dlclose";
        // doc.pdf was only read into a memory stream, so signing that stream must not have reached
        // the file.
        EXPECT_TRUE(SameBytes(d + "/doc.pdf", d + "/orig.pdf"));
    }
}

// The stream road inside the library, with the stand-in loader: the document is read from the
// stream's position and the signed result written from offset 0.
TEST(PdfLibrary, StreamRoadReadsFromThePositionAndWritesFromTheStart) {
    if (!HaveTool("pdfsig")) GTEST_SKIP() << "pdfsig missing";
    std::string pdf = OnePage("Flujo").Build();
    // "JUNK" is 4 bytes long, so position 4 is the first byte of the PDF. Reading from offset 0
    // would bring the junk into the signed document.
    vr::TMemoryStream doc(Bytes("JUNK" + pdf));
    doc.SetPosition(4);
    vr::TMemoryStream cert(Bytes(ReadFile(Certs().legacyP12)));
    // The certificate is left at position 7 and must load all the same. Unlike the document, it is
    // not taken from the current position.
    cert.SetPosition(7);
    vr::SignPdfStream(cert, doc, Request());
    std::string out = Str(doc.Bytes());
    // The output starts with the PDF itself, so the four junk bytes have been overwritten.
    EXPECT_EQ(out.compare(0, pdf.size(), pdf), 0);
    std::string path = TempDir() + "/lib-stream-" + std::to_string(::getpid()) + ".pdf";
    WriteFile(path, out);
    auto sigs = Pdfsig(path);
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_TRUE(sigs[0].valid);
    EXPECT_TRUE(sigs[0].total);
}

// A pass phrase with a letter outside ASCII reaches this library and the file's maker in more than one
// byte form: openssl seals with the text's UTF-8, older tools with its UTF-8 bytes read as Latin-1,
// and a host may hand its UTF-8 C string over widened byte by byte. The PDF library opens each pairing
// as the XML library does; a different word is still refused and the file left as it was.
TEST(PdfLibrary, PassPhraseOutsideASCIIOpensTheFileInEachByteForm) {
    const std::string d = TempDir() + "/lib-nonascii-" + std::to_string(::getpid());
    pdftest::Run("rm -rf '" + d + "' && mkdir -p '" + d + "'");
    WriteFile(d + "/orig.pdf", OnePage().Build());
    const std::string word = "contraseña";
    std::u16string byteWise;  // each UTF-8 byte of the word as one character: "contraseÃ±a"
    // The loop variable has to be unsigned. The byte C3 held in a signed char would be extended to
    // FFC3 in a 16-bit character. The "ñ" is the bytes C3 B1, so the 10 letters of the word become
    // 11 characters.
    for (unsigned char b : word)
        byteWise.push_back(b);
    // Turned back into a narrow string, this is the pass phrase for a file whose maker had read
    // the UTF-8 bytes as Latin-1.
    const std::string widened = vr::NarrowOf(byteWise);
    // Exports the same key and certificate each time, so the files differ only in the pass phrase
    // and in whether -legacy selects the older algorithms. A failure is recorded and the path is
    // still returned.
    auto make = [&](const std::string& name, const std::string& options, const std::string& pass) {
        const std::string file = d + "/" + name;
        RunResult r = pdftest::Run("openssl pkcs12 -export " + options + " -inkey '" + Certs().dir + "/key.pem' -in '" +
                                   Certs().dir + "/cert.pem' -out '" + file + "' -passout 'pass:" + pass + "'");
        EXPECT_EQ(r.rc, 0) << r.out;
        return file;
    };
    const std::string legacy = make("legacy.p12", "-legacy", word);
    const std::string modern = make("modern.p12", "", word);
    const std::string oldTool = make("widened.p12", "-legacy", widened);
    struct Case {
        // typed is only a label for the trace. The pass phrase handed to the library is given.
        std::string file, typed;
        std::u16string given;  // what the host passes
        bool signs;
    };
    const std::u16string asTyped = U(word);
    // Three files, each with the word in two forms, make six cases that must sign. The last two
    // are near misses, one without the tilde and one with a letter too many, so accepting several
    // byte forms must not turn into accepting similar words.
    const Case cases[] = {
        {legacy, "typed", asTyped, true},
        {modern, "typed", asTyped, true},
        {legacy, "byte-wise", byteWise, true},
        {modern, "byte-wise", byteWise, true},
        {oldTool, "typed", asTyped, true},
        {oldTool, "byte-wise", byteWise, true},
        {legacy, "other word", U("contrasena"), false},
        {modern, "other word", U("contraseñas"), false},
    };
    Lib lib;
    ASSERT_NE(lib.h, nullptr) << ::dlerror();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.typed);
        const std::string pdf = d + "/out-" + std::to_string(n++) + ".pdf";
        pdftest::Run("cp '" + d + "/orig.pdf' '" + pdf + "'");
        const int32_t rc =
            lib.sign(U(c.file).c_str(), c.given.c_str(), nullptr, U(pdf).c_str(), nullptr, nullptr, nullptr, nullptr);
        if (c.signs) {
            // Stops the test here if signing failed, because the checks that follow need a signed
            // file.
            ASSERT_EQ(rc, 1) << vr::NarrowOf(lib.Error());
            if (HaveTool("pdfsig")) {
                auto sigs = Pdfsig(pdf);
                ASSERT_EQ(sigs.size(), 1u);
                EXPECT_TRUE(sigs[0].valid);
            }
            // Kept outside the pdfsig branch, so the signature is still verified on a machine
            // without that tool.
            RunResult cms = OpensslVerifyLast(pdf, Certs().caPem);
            EXPECT_EQ(cms.rc, 0) << cms.out;
        } else {
            EXPECT_EQ(rc, 0);
            // Any text will do here, as the exact wording is not fixed. What matters is that a
            // refusal returns 0, explains itself and leaves the copy unchanged.
            EXPECT_FALSE(lib.Error().empty());
            EXPECT_TRUE(SameBytes(pdf, d + "/orig.pdf"));
        }
    }
}
