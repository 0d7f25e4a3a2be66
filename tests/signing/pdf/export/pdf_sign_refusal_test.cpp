// Inputs the signing road refuses, and failures while writing back: each leaves the PDF
// byte-identical and nothing beside it.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>

#include "sign_fixtures.h"

using namespace pdftest;

namespace {

std::string Scratch(const std::string& name) {
    std::string d = TempDir() + "/refuse-" + std::to_string(::getpid()) + "-" + name;
    pdftest::Run("rm -rf '" + d + "' && mkdir -p '" + d + "'");
    return d;
}

// Files in the folder other than the PDF and its reference copy.
std::string Leftovers(const std::string& dir) {
    return pdftest::Run("cd '" + dir + "' && ls -A | grep -v -e '^doc.pdf$' -e '^orig.pdf$' || true").out;
}

// A document the reader must rewrite whole (entries ending in space and LF), and one it appends to.
std::string RewriteDocument() {
    std::string s = OnePage("Factura reescrita").Build();
    for (size_t p = 0; (p = s.find(" n\r\n", p)) != std::string::npos; p += 4)
        s.replace(p, 4, " n \n");
    for (size_t p = 0; (p = s.find(" f\r\n", p)) != std::string::npos; p += 4)
        s.replace(p, 4, " f \n");
    return s;
}

}  // namespace

TEST(PdfSignRefusal, RefusedInputsLeaveTheFileAlone) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    const CertFiles& c = Certs();
    struct Case {
        const char* name;
        std::string make;  // shell command writing doc.pdf from plain.pdf in the folder
        std::string cert;
        std::string password;
        const char* expect;  // part of the failure text
    } cases[] = {
        {"encrypted AES-256", "qpdf --encrypt '' owner 256 -- plain.pdf doc.pdf", c.pem, "secreto",
         "Cannot sign encrypted document"},
        {"encrypted RC4 with object streams",
         "qpdf --allow-weak-crypto --object-streams=generate --encrypt user owner 128 --use-aes=n -- plain.pdf doc.pdf",
         c.pem, "secreto", "Unsupported document format"},
        {"wrong PEM pass phrase", "cp plain.pdf doc.pdf", c.pem, "otra", "PEM"},
        {"wrong PKCS#12 password", "cp plain.pdf doc.pdf", c.legacyP12, "otra", "PKCS#12"},
        {"DER certificate", "cp plain.pdf doc.pdf", c.der, "secreto", "is not a certificate file"},
        {"PKCS#7 certificate set", "cp plain.pdf doc.pdf", c.p7, "secreto", "is not a certificate file"},
        // (Our own check of the signature against the certificate is tested with the handler: the
        // stand-in signer already refuses a key that is not the certificate's.)
        {"key of another certificate", "cp plain.pdf doc.pdf", c.mismatched, "", "Signing failed"},
        {"no cross-reference data nor trailer",
         "python3 -c \"import re,sys;d=open('plain.pdf','rb').read();open('doc.pdf','wb').write(d[:d.find(b'xref')])\"",
         c.pem, "secreto", "Bad document trailer"},
        {"missing file", "true", c.pem, "secreto", "Cannot open file"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string d = Scratch("case");
        WriteFile(d + "/plain.pdf", OnePage("Factura").Build());
        ASSERT_EQ(pdftest::Run("cd '" + d + "' && " + k.make).rc, 0);
        pdftest::Run("cd '" + d + "' && rm plain.pdf && (test -f doc.pdf && cp doc.pdf orig.pdf || true)");
        std::string err = SignFile(k.cert, d + "/doc.pdf", Request(k.password));
        EXPECT_NE(err, "");
        EXPECT_NE(err.find(k.expect), std::string::npos) << err;
        if (pdftest::Run("test -f '" + d + "/orig.pdf'").rc == 0) {
            EXPECT_TRUE(SameBytes(d + "/doc.pdf", d + "/orig.pdf"));
        }
        EXPECT_EQ(Leftovers(d), "");
    }
}

TEST(PdfSignRefusal, LockHeldElsewhereRefusesAndReleasedLockSigns) {
    std::string d = Scratch("lock");
    WriteFile(d + "/doc.pdf", OnePage().Build());
    pdftest::Run("cp '" + d + "/doc.pdf' '" + d + "/orig.pdf'");
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    if (child == 0) {
        int fd = ::open((d + "/doc.pdf").c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        int ok = ::fcntl(fd, F_SETLK, &fl) == 0;
        char b = ok ? '1' : '0';
        (void)!::write(ready[1], &b, 1);
        (void)!::read(release[0], &b, 1);
        ::_exit(0);
    }
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ASSERT_EQ(b, '1');
    std::string err = SignFile(Certs().pem, d + "/doc.pdf", Request());
    EXPECT_NE(err.find("Cannot open file \"" + d + "/doc.pdf\". Resource temporarily unavailable"), std::string::npos)
        << err;
    EXPECT_TRUE(SameBytes(d + "/doc.pdf", d + "/orig.pdf"));
    (void)!::write(release[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(SignFile(Certs().pem, d + "/doc.pdf", Request()), "");
    EXPECT_FALSE(SameBytes(d + "/doc.pdf", d + "/orig.pdf"));
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

// A child whose file-size limit stops the write-back part way, on both roads, with the signal of the
// limit ignored and with its default action (which ended the process before the clean-up).
TEST(PdfSignRefusal, WriteFailureMidWayLeavesTheOriginal) {
    struct Case {
        const char* name;
        std::string pdf;
        int64_t room;  // bytes the limit allows past the original size
        bool ignoreSignal;
    } cases[] = {
        {"append road", OnePage("Factura").Build(), 100, true},
        {"rewrite road", RewriteDocument(), -200, true},
        {"append road, signal not ignored", OnePage("Factura").Build(), 100, false},
        {"rewrite road, signal not ignored", RewriteDocument(), -200, false},
        {"rewrite road, limit past the original", RewriteDocument(), 300, false},
    };
    const CertFiles& certs = Certs();  // made before the limit, in this process
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string d = Scratch("fsize");
        WriteFile(d + "/doc.pdf", k.pdf);
        pdftest::Run("cp '" + d + "/doc.pdf' '" + d + "/orig.pdf'");
        pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, k.ignoreSignal ? SIG_IGN : SIG_DFL);
            struct rlimit rl {};
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(static_cast<int64_t>(k.pdf.size()) + k.room);
            ::setrlimit(RLIMIT_FSIZE, &rl);
            std::string err = SignFile(certs.pem, d + "/doc.pdf", Request());
            ::_exit(err.empty()                                                                              ? 1
                    : (err.find("too large") != std::string::npos || err.find("write") != std::string::npos) ? 0
                                                                                                             : 2);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: signed despite the limit, 2: another failure";
        EXPECT_TRUE(SameBytes(d + "/doc.pdf", d + "/orig.pdf"));
        EXPECT_EQ(Leftovers(d), "");
    }
}

namespace {
// Signs like the real signer until the signature itself is asked for, then ends the process on the
// spot, as a crash would: the update or the rewrite is then complete but not yet put in place.
class DyingSigner : public vr::TVrPDFSignerSource {
public:
    explicit DyingSigner(std::unique_ptr<vr::TVrPDFSignerSource> real) : real_(std::move(real)) {}
    bool HasSigningCertificate() const override { return real_->HasSigningCertificate(); }
    vr::ByteArray SigningCertificate() const override { return real_->SigningCertificate(); }
    std::vector<vr::ByteArray> Certificates() const override { return real_->Certificates(); }
    int64_t CalculateEstimatedSize(const vr::TVrPDFSignRequest& r) override { return real_->CalculateEstimatedSize(r); }
    int32_t Sign(const vr::TVrPDFSignRequest&, vr::ByteArray&, vr::String&) override { ::_exit(7); }

private:
    std::unique_ptr<vr::TVrPDFSignerSource> real_;
};

// Permissions do not stop root: the child gives up the rights that pass over them.
bool DropPermissionOverride() {
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (::syscall(SYS_capget, &h, caps) != 0) return false;
    for (int c : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        caps[0].effective &= ~(1u << c);
    return ::syscall(SYS_capset, &h, caps) == 0;
}
}  // namespace

// A process that ends in the middle of a full rewrite leaves nothing beside the document, and a
// sibling an older crash left is cleared by the next signing.
TEST(PdfSignRefusal, CrashDuringARewriteLeavesNothingBeside) {
    std::string d = Scratch("crash");
    WriteFile(d + "/doc.pdf", RewriteDocument());
    pdftest::Run("cp '" + d + "/doc.pdf' '" + d + "/orig.pdf'");
    const CertFiles& certs = Certs();
    pid_t child = ::fork();
    if (child == 0) {
        vr::TVrPdfSignRequest r = Request();
        r.Loader = [](const vr::ByteArray& file,
                      const vr::String& password) -> std::unique_ptr<vr::TVrPDFSignerSource> {
            return std::make_unique<DyingSigner>(LoadWithOpenSSL(file, password));
        };
        SignFile(certs.pem, d + "/doc.pdf", r);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 7) << "the signer was never reached";
    EXPECT_TRUE(SameBytes(d + "/doc.pdf", d + "/orig.pdf"));
    EXPECT_EQ(Leftovers(d), "");
    // What an earlier build left after such a crash goes with the next signing; other files stay.
    WriteFile(d + "/.doc.pdf.signing-Ab12Cd", std::string(1000, 'x'));
    WriteFile(d + "/.doc.pdf.signing-keep", "x");
    ASSERT_EQ(SignFile(certs.pem, d + "/doc.pdf", Request()), "");
    EXPECT_EQ(Leftovers(d), ".doc.pdf.signing-keep\n");
}

// A document that has to be rewritten, in a folder the signer may not write: said in plain words,
// the document unchanged. (A document that is only appended to needs no folder rights.)
TEST(PdfSignRefusal, RewriteInAFolderThatCannotBeWrittenSaysSo) {
    struct Case {
        const char* name;
        std::string pdf;
        bool signs;
    } cases[] = {
        {"rewrite", RewriteDocument(), false},
        {"append", OnePage("Factura").Build(), true},
    };
    const CertFiles& certs = Certs();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string d = Scratch("readonly");
        WriteFile(d + "/doc.pdf", k.pdf);
        pdftest::Run("cp '" + d + "/doc.pdf' '" + d + "/orig.pdf' && chmod 555 '" + d + "'");
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            std::string err = DropPermissionOverride() ? SignFile(certs.pem, d + "/doc.pdf", Request()) : "no capset";
            (void)!::write(out[1], err.data(), err.size());
            ::_exit(0);
        }
        ::close(out[1]);
        std::string err;
        char buf[512];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
            err.append(buf, static_cast<size_t>(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        pdftest::Run("chmod 755 '" + d + "'");
        ASSERT_NE(err, "no capset");
        if (k.signs) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_NE(err.find("needs write permission on its folder \"" + d + "\""), std::string::npos) << err;
        EXPECT_TRUE(SameBytes(d + "/doc.pdf", d + "/orig.pdf"));
        EXPECT_EQ(Leftovers(d), "");
    }
}

TEST(PdfSignRefusal, TwoSignersAtOnceNeverLoseASignature) {
    if (!HaveTool("pdfsig")) GTEST_SKIP() << "pdfsig missing";
    const CertFiles& certs = Certs();  // made once, before the signers start
    for (const std::string& pdf : {OnePage("Simultanea").Build(), RewriteDocument()}) {
        std::string d = Scratch("two");
        WriteFile(d + "/doc.pdf", pdf);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> kids;
        for (int i = 0; i < 4; ++i) {
            pid_t p = ::fork();
            if (p == 0) {
                char b;
                ::close(go[1]);
                (void)!::read(go[0], &b, 1);  // all start together when the pipe closes
                ::_exit(SignFile(certs.pem, d + "/doc.pdf", Request()).empty() ? 1 : 0);
            }
            kids.push_back(p);
        }
        ::close(go[0]);
        ::close(go[1]);
        int signedCount = 0;
        for (pid_t p : kids) {
            int status = 0;
            ::waitpid(p, &status, 0);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 1) ++signedCount;
        }
        auto sigs = Pdfsig(d + "/doc.pdf");
        int valid = 0;
        for (auto& s : sigs)
            valid += s.valid;
        EXPECT_GE(signedCount, 1);
        EXPECT_EQ(static_cast<int>(sigs.size()), signedCount);
        EXPECT_EQ(valid, signedCount);
    }
}

TEST(PdfSignTime, LocalTimesBecomeTheUtcInstantsOfThePythonZoneDatabase) {
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 missing";
    const char* old = ::getenv("TZ");
    std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
    // Local wall times: in 2040 (past 32-bit time), at both changes of 2026 (skipped and repeated
    // hours), and ordinary days.
    const char* times[] = {"2040-07-01 12:00:00", "2040-01-15 12:00:00", "2026-03-29 01:59:59", "2026-03-29 02:30:00",
                           "2026-03-29 03:30:00", "2026-10-25 01:30:00", "2026-10-25 02:30:00", "2026-10-25 03:30:00",
                           "2038-01-19 04:14:08", "2099-12-31 23:59:59"};
    // One python run answers, per time, the day number of its date and the UTC instant.
    std::string list;
    for (const char* t : times)
        list += std::string(list.empty() ? "" : ",") + "'" + t + "'";
    RunResult py = pdftest::Run(
        "python3 -c \"import datetime,zoneinfo;z=zoneinfo.ZoneInfo('Europe/Madrid')\n"
        "for t in [" +
        list +
        "]:\n"
        " d=datetime.datetime.fromisoformat(t)\n"
        " print((d.date()-datetime.date(1899,12,30)).days, d.hour*3600+d.minute*60+d.second,"
        " int(d.replace(tzinfo=z).timestamp()))\"");
    ASSERT_EQ(py.rc, 0) << py.out;
    std::istringstream in(py.out);
    for (const char* t : times) {
        SCOPED_TRACE(t);
        int64_t days = 0, secs = 0, expected = 0;
        ASSERT_TRUE(in >> days >> secs >> expected);
        double local = static_cast<double>(days) + static_cast<double>(secs) / 86400.0;
        double utc = vr::LocalTimeToUTCTime(local);
        int64_t got = static_cast<int64_t>(std::llround((utc - 25569.0) * 86400.0));
        EXPECT_EQ(got, expected);
    }
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
