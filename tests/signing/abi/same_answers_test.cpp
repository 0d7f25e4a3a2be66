// libvxXades.so and libvxPDF.so given the same faulty certificate files answer the same code and the
// same text, whatever the path holds; each thread keeps its own last failure.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "signing/foundation/core/utf8_text.h"
#include "signing/include/vx_signing.h"

namespace {

namespace fs = std::filesystem;
using vr::detail::Utf16ToUtf8;
using vr::detail::Utf8ToUtf16;

// Loads two signing libraries at run time, gives both the same faulty certificates and compares
// what each reports. The suite creates its certificates and documents once, with the openssl tool,
// in a temporary directory that the tests share. Each signing helper converts its arguments to
// UTF-16, calls the library and at once collects the return value, the last error code and the
// last error text into an Answer. That collection has to happen on the calling thread, because the
// failure is kept per thread. The tests also check that a failed signature leaves the documents
// untouched, so the order of copying, signing and comparing matters.
struct Answer {
    int32_t result = 0, code = 0;
    std::string text;
};

// Holds one dlopen reference and releases it on destruction, so a function pointer obtained from
// it must not be called once the object is gone.
class Library {
public:
    explicit Library(const char* file) {
        // RTLD_NOW resolves undefined functions here, so a missing dependency shows as a null
        // handle and not as a crash in a later call. RTLD_LOCAL keeps this library's symbols from
        // satisfying references of the other one, which exports the same error functions.
        handle_ = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        text_ = reinterpret_cast<VxLastErrorTextFn>(::dlsym(handle_, "VxLastErrorText"));
        code_ = reinterpret_cast<VxLastErrorCodeFn>(::dlsym(handle_, "VxLastErrorCode"));
    }
    ~Library() {
        if (handle_ != nullptr) ::dlclose(handle_);
    }
    template <class Fn>
    Fn Find(const char* name) const {
        // A name that the library does not export gives null, and nothing checks that Fn matches
        // the real signature. Ok covers just the two error functions, not what is looked up here.
        return reinterpret_cast<Fn>(::dlsym(handle_, name));
    }
    // A constructor cannot stop a test, so each test asserts this before the first signature; Last
    // calls both pointers unchecked.
    bool Ok() const { return handle_ != nullptr && text_ != nullptr && code_ != nullptr; }
    // The signing call is written as the argument, so it has finished before the body asks for the
    // code and text it left behind.
    Answer Last(int32_t result) const {
        Answer a;
        a.result = result;
        a.code = code_();
        // The first call, with no buffer, asks for the length in UTF-16 units. The second is told
        // one unit more, which is the string's own terminator: a text of 5 units is fetched with a
        // size of 6.
        std::u16string text(static_cast<size_t>(text_(nullptr, 0)), u'\0');
        text_(text.data(), static_cast<int32_t>(text.size()) + 1);
        a.text = Utf16ToUtf8(text);
        return a;
    }

private:
    void* handle_ = nullptr;
    VxLastErrorTextFn text_ = nullptr;
    VxLastErrorCodeFn code_ = nullptr;
};

std::string Read(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, with no error.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A byte stream of the caller over a string.
struct MemoryStream {
    std::string data;
    int64_t position = 0;
    VxByteStream stream{};
    explicit MemoryStream(std::string bytes) : data(std::move(bytes)) {
        // The callbacks get back to the object through this address, so a MemoryStream must stay
        // where it was built: a copy would still work on the original.
        stream.context = this;
        stream.read = [](void* c, void* buffer, int64_t count) -> int64_t {
            auto* m = static_cast<MemoryStream*>(c);
            // Cuts the request to what is left and never below zero: with 10 bytes, position 8 and
            // a count of 4, it delivers 2. At the end it answers 0.
            const int64_t n =
                std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(m->data.size()) - m->position));
            std::memcpy(buffer, m->data.data() + m->position, static_cast<size_t>(n));
            m->position += n;
            return n;
        };
        stream.write = [](void* c, const void* buffer, int64_t count) -> int64_t {
            auto* m = static_cast<MemoryStream*>(c);
            // Grows the data only when the write passes its end, so overwriting inside keeps the
            // tail. Writing 4 bytes at position 8 of 10 gives 12 bytes.
            if (m->data.size() < static_cast<size_t>(m->position + count))
                m->data.resize(static_cast<size_t>(m->position + count));
            std::memcpy(m->data.data() + m->position, buffer, static_cast<size_t>(count));
            m->position += count;
            return count;
        };
        stream.seek = [](void* c, int64_t offset, int32_t whence) -> int64_t {
            auto* m = static_cast<MemoryStream*>(c);
            // Whence 0 counts from the start, 1 from the current position and other values from
            // the end: offset -4 from the end of 10 bytes gives 6. The result is not clamped.
            m->position = (whence == 0 ? 0 : whence == 1 ? m->position : static_cast<int64_t>(m->data.size())) + offset;
            return m->position;
        };
        stream.size = [](void* c) -> int64_t {
            return static_cast<int64_t>(static_cast<MemoryStream*>(c)->data.size());
        };
    }
};

// One page, written with its cross-reference table.
std::string OnePagePdf() {
    const char* objects[] = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                             "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>"};
    std::string out = "%PDF-1.4\n";
    // Four entries: the free entry 0 that heads the table and the three objects.
    std::string xref = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
        char entry[32];
        // The offset is taken before the object is appended, so it points at the object's first
        // byte; the first one is 9, the length of the header line. Each entry must be exactly 20
        // bytes, which is why a space precedes the newline.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", out.size());
        xref += entry;
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // The table begins right after the last object, so its offset is the length before the table
    // is added.
    const size_t at = out.size();
    return out + xref + "trailer\n<</Size 4/Root 1 0 R>>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
}

class SameAnswers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test programs running side by side out of each other's files; the
        // removal below clears what an earlier process with the same id may have left.
        dir_ = new fs::path(fs::temp_directory_path() / ("vx-abi-" + std::to_string(::getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_ / "Año 2026");
        const std::string d = dir_->string();
        // Chained with && so that the first failing step fails the whole. cert.pem holds no key,
        // and mismatched.pem joins that certificate to a key made separately; both are inputs of
        // the fault table.
        const std::string sh =
            "cd '" + d +
            "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -subj /CN=Firma -days 30 && "
            "openssl genrsa -out other.pem 2048 && cat cert.pem other.pem > mismatched.pem && "
            "openssl pkcs12 -export -inkey key.pem -in cert.pem -out firma.p12 -passout pass:secreto && "
            "cp firma.p12 'Año 2026/firma ñ.p12'";
        // The parentheses make the redirection cover the whole chain and not just its last
        // command.
        ASSERT_EQ(std::system(("(" + sh + ") >/dev/null 2>&1").c_str()), 0);
        Write(*dir_ / "nota.p12", "esto no es un certificado\n");
        Write(*dir_ / "in.xml", "<?xml version=\"1.0\"?>\n<Factura><Total>1210.00</Total></Factura>\n");
        Write(*dir_ / "plain.pdf", OnePagePdf());
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }
    static fs::path Dir() { return *dir_; }

    Answer SignXml(const fs::path& cert, const std::string& password) {
        auto sign = xml_.Find<VxSignXMLFn>("VxSignXML");
        const std::u16string c = Utf8ToUtf16(cert.string()), p = Utf8ToUtf16(password),
                             in = Utf8ToUtf16((Dir() / "in.xml").string()), out = Utf8ToUtf16(Output().string());
        return xml_.Last(sign(c.c_str(), p.c_str(), in.c_str(), out.c_str()));
    }
    Answer SignPdf(const fs::path& cert, const std::string& password) {
        auto sign = pdf_.Find<VxSignFileFn>("VxSignFile");
        // The PDF is signed in place, so each call starts from a fresh copy. A caller can then
        // compare the document with plain.pdf to see whether the call changed it.
        fs::copy_file(Dir() / "plain.pdf", Document(), fs::copy_options::overwrite_existing);
        const std::u16string c = Utf8ToUtf16(cert.string()), p = Utf8ToUtf16(password),
                             doc = Utf8ToUtf16(Document().string());
        return pdf_.Last(sign(c.c_str(), p.c_str(), nullptr, doc.c_str(), nullptr, nullptr, nullptr, nullptr));
    }
    static fs::path Output() { return Dir() / "out.xml"; }
    static fs::path Document() { return Dir() / "doc.pdf"; }

    // The framework builds a new fixture for each test, so both libraries are opened again each
    // time, while the directory is shared by the suite.
    Library xml_{VX_XADES_LIBRARY};
    Library pdf_{VX_PDF_LIBRARY};

private:
    static fs::path* dir_;
};

fs::path* SameAnswers::dir_ = nullptr;

// A certificate file given to both libraries and what both must answer.
struct FaultyCertificate {
    // Only a label for the trace, so that a failed expectation tells which row it came from.
    const char* what;
    fs::path cert;
    std::string password;
    int32_t code;
    std::string text;
};

// The XML library answers the code as its result, the PDF library 0; both keep the code and the text.
void ExpectBoth(const Answer& xml, const Answer& pdf, const FaultyCertificate& c) {
    EXPECT_EQ(xml.result, c.code);
    EXPECT_EQ(xml.code, c.code);
    EXPECT_EQ(pdf.result, 0);
    EXPECT_EQ(pdf.code, c.code);
    EXPECT_EQ(xml.text, c.text);
    EXPECT_EQ(pdf.text, c.text);
}

TEST_F(SameAnswers, EachFaultyCertificateFileGetsOneCodeAndOneTextFromBothLibraries) {
    ASSERT_TRUE(xml_.Ok() && pdf_.Ok());
    const fs::path d = Dir();
    const std::string nonAscii = (d / "Año 2026" / "firma ñ.p12").string();
    const std::string absent = (d / "Año 2026" / "falta ñ.p12").string();
    // The PEM rows use an empty password because their keys are not encrypted. The certificate
    // without its key is the one row whose text names no file.
    const FaultyCertificate cases[] = {
        {"wrong password", d / "firma.p12", "otra", VX_ERROR_WRONG_PASSWORD,
         "The password does not open the certificate file \"" + (d / "firma.p12").string() +
             "\". Type the certificate's password again."},
        {"missing file", d / "ninguno.p12", "secreto", VX_ERROR_CANNOT_OPEN_FILE,
         "Cannot open file \"" + (d / "ninguno.p12").string() + "\". No such file or directory"},
        {"not a certificate", d / "nota.p12", "secreto", VX_ERROR_NOT_A_CERTIFICATE,
         "The file \"" + (d / "nota.p12").string() +
             "\" is not a certificate file. Choose the .p12, .pfx or .pem file that holds the certificate with its "
             "private key."},
        {"key of another certificate", d / "mismatched.pem", "", VX_ERROR_KEY_MISMATCH,
         "The private key in the certificate file \"" + (d / "mismatched.pem").string() +
             "\" belongs to another certificate. Choose the file that holds the certificate with its own private "
             "key."},
        {"certificate without its key", d / "cert.pem", "", VX_ERROR_NO_PRIVATE_KEY, "RSA key data expected."},
        {"path outside ASCII, wrong password", nonAscii, "otra", VX_ERROR_WRONG_PASSWORD,
         "The password does not open the certificate file \"" + nonAscii +
             "\". Type the certificate's password again."},
        {"path outside ASCII, missing", absent, "secreto", VX_ERROR_CANNOT_OPEN_FILE,
         "Cannot open file \"" + absent + "\". No such file or directory"},
    };
    // A writer's lock of either kind keeps both libraries out of the file.
    const fs::path locked = d / "bloqueado.p12";
    fs::copy_file(d / "firma.p12", locked, fs::copy_options::overwrite_existing);
    // A flock lock belongs to the open file description, so a library that opens the file again
    // meets the lock even inside this same process. The descriptor must stay open until both
    // signatures have been tried.
    const int lockFd = ::open(locked.c_str(), O_RDWR);
    ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
    const Answer lockedXml = SignXml(locked, "secreto");
    const Answer lockedPdf = SignPdf(locked, "secreto");
    ::close(lockFd);
    // The ending is the system's message for a lock that would have to wait, so the libraries give
    // up at once and do not block.
    const std::string lockedText = "Cannot open file \"" + locked.string() + "\". Resource temporarily unavailable";
    EXPECT_EQ(lockedXml.code, VX_ERROR_CANNOT_OPEN_FILE);
    EXPECT_EQ(lockedPdf.code, VX_ERROR_CANNOT_OPEN_FILE);
    EXPECT_EQ(lockedXml.text, lockedText);
    EXPECT_EQ(lockedPdf.text, lockedText);
    EXPECT_EQ(Read(Document()), Read(d / "plain.pdf"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer x = SignXml(c.cert, c.password);
        const Answer p = SignPdf(c.cert, c.password);
        ExpectBoth(x, p, c);
        // Holds because no earlier step of this test signs successfully; the good signature comes
        // after the loop.
        EXPECT_FALSE(fs::exists(Output()));
        EXPECT_EQ(Read(Document()), Read(d / "plain.pdf"));
    }
    // The good file signs with both, and the last failure is cleared.
    const Answer x = SignXml(nonAscii, "secreto");
    // Both libraries still hold the failure of the last row on this thread, so a code of 0 here
    // shows that success clears it.
    const Answer p = SignPdf(nonAscii, "secreto");
    // Success is 0 for the XML library and 1 for the PDF library.
    EXPECT_EQ(x.result, 0) << x.text;
    EXPECT_EQ(p.result, 1) << p.text;
    EXPECT_EQ(x.code, 0);
    EXPECT_EQ(p.code, 0);
    EXPECT_EQ(x.text + p.text, "");
    // Takes the signed file out of the shared directory, where the absence check would otherwise
    // find it.
    fs::remove(Output());
}

// The stream forms have no file to name: the same faults read the same without a name.
TEST_F(SameAnswers, StreamFormsGiveTheSameCodeAndTextWithoutAFileName) {
    ASSERT_TRUE(xml_.Ok() && pdf_.Ok());
    auto xmlStream = xml_.Find<VxSignXMLStreamFn>("VxSignXMLStream");
    auto pdfStream = pdf_.Find<VxSignFileStreamFn>("VxSignFileStream");
    ASSERT_TRUE(xmlStream && pdfStream);
    const FaultyCertificate cases[] = {
        {"wrong password", Dir() / "firma.p12", "otra", VX_ERROR_WRONG_PASSWORD,
         "The password does not open the certificate file. Type the certificate's password again."},
        {"not a certificate", Dir() / "nota.p12", "", VX_ERROR_NOT_A_CERTIFICATE,
         "What was given as the certificate is not a certificate file. Choose the .p12, .pfx or .pem file that "
         "holds the certificate with its private key."},
    };
    // Only the certificate and the output are streams in the XML form; the input is still named by
    // its path.
    const std::u16string in = Utf8ToUtf16((Dir() / "in.xml").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string password = Utf8ToUtf16(c.password);
        // Built anew for each row because reading moves the position. The output starts empty, so
        // a single byte written before the failure would show.
        MemoryStream xmlCert(Read(c.cert)), out("");
        const Answer x = xml_.Last(xmlStream(&xmlCert.stream, password.c_str(), in.c_str(), &out.stream));
        MemoryStream pdfCert(Read(c.cert)), pdf(Read(Dir() / "plain.pdf"));
        const Answer p = pdf_.Last(
            pdfStream(&pdfCert.stream, password.c_str(), nullptr, &pdf.stream, nullptr, nullptr, nullptr, nullptr));
        ExpectBoth(x, p, c);
        EXPECT_EQ(out.data, "");
        EXPECT_EQ(pdf.data, Read(Dir() / "plain.pdf"));
    }
}

// The last failure belongs to the thread that called: another thread of the host does not read it.
TEST_F(SameAnswers, LastFailureIsKeptPerThreadByBothLibraries) {
    ASSERT_TRUE(xml_.Ok() && pdf_.Ok());
    // Leaves a failure in each library on the main thread, for the other thread to miss.
    ASSERT_EQ(SignXml(Dir() / "nota.p12", "").code, VX_ERROR_NOT_A_CERTIFICATE);
    ASSERT_EQ(SignPdf(Dir() / "nota.p12", "").code, VX_ERROR_NOT_A_CERTIFICATE);
    Answer otherXml, otherPdf;
    // Nothing is signed on this thread, so the 0 passed as result is only a filler. Joining before
    // the checks makes the two answers safe to read.
    std::thread([&] {
        otherXml = xml_.Last(0);
        otherPdf = pdf_.Last(0);
    }).join();
    EXPECT_EQ(otherXml.code, 0);
    EXPECT_EQ(otherPdf.code, 0);
    EXPECT_EQ(otherXml.text, "");
    EXPECT_EQ(otherPdf.text, "");
    // The main thread's failure survives both the other thread's queries and its own earlier one,
    // so reading does not clear it.
    EXPECT_EQ(xml_.Last(0).code, VX_ERROR_NOT_A_CERTIFICATE);
    EXPECT_EQ(pdf_.Last(0).code, VX_ERROR_NOT_A_CERTIFICATE);
}

}  // namespace
