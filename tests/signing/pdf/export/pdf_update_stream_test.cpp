// The locked document's update stream against a plain model of its content: reads of every size over
// the cached blocks of the original, the appended update, a write into the original (moving into the
// file beside it), a shrink, and a full rewrite taken over as it is; the committed file holds exactly
// the model's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>

#include "../pdf_test_util.h"
#include "signing/pdf/export/pdf_locked_file.h"

namespace {

// Reads of random places and sizes (small ones served from the cache, large ones straight), each
// compared with the model.
void ReadsMatch(vr::TStream& s, const std::string& model, std::mt19937& rng, const char* when) {
    ASSERT_EQ(s.Size(), static_cast<int64_t>(model.size())) << when;
    for (int i = 0; i < 300; ++i) {
        const int64_t size = static_cast<int64_t>(model.size());
        const int64_t at = static_cast<int64_t>(rng() % static_cast<uint32_t>(size + 10));
        const int64_t want = i % 10 == 0 ? 1 + rng() % 200000 : 1 + rng() % 20000;
        std::string got(static_cast<size_t>(want), '\0');
        s.SetPosition(at);
        const int64_t n = s.Read(got.data(), want);
        const int64_t expect = std::max<int64_t>(0, std::min(want, size - at));
        ASSERT_EQ(n, expect) << when << " at " << at << " size " << want;
        ASSERT_EQ(got.substr(0, static_cast<size_t>(n)),
                  model.substr(static_cast<size_t>(std::min(at, size)), static_cast<size_t>(n)))
            << when << " at " << at << " size " << want;
    }
}

void Put(vr::TStream& s, std::string& model, int64_t at, const std::string& bytes) {
    s.SetPosition(at);
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    if (model.size() < static_cast<size_t>(at) + bytes.size()) model.resize(static_cast<size_t>(at) + bytes.size());
    model.replace(static_cast<size_t>(at), bytes.size(), bytes);
}

std::string Noise(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

std::string NewFile(const std::string& name, const std::string& bytes) {
    const std::string dir = pdftest::TempDir() + "/update-stream-" + std::to_string(::getpid()) + "-" + name;
    pdftest::Run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    const std::string path = dir + "/doc.pdf";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace

TEST(PdfUpdateStream, ReadsFollowTheContentThroughAppendSpillAndShrink) {
    std::mt19937 rng(7);
    std::string model = Noise(rng, 300000);  // several cache blocks, the last one partial
    const std::string path = NewFile("spill", model);
    {
        vr::TVrLockedPdfFile locked(path);
        std::unique_ptr<vr::TVrPdfUpdateStream> u(locked.CreateUpdateStream());
        ReadsMatch(*u, model, rng, "original");
        Put(*u, model, static_cast<int64_t>(model.size()), Noise(rng, 5000));
        ReadsMatch(*u, model, rng, "appended");
        Put(*u, model, 70000, Noise(rng, 3000));  // into the original: the content moves beside it
        EXPECT_TRUE(u->Spilled());
        ReadsMatch(*u, model, rng, "spilled");
        u->SetSize(200000);
        model.resize(200000);
        ReadsMatch(*u, model, rng, "shrunk");
        Put(*u, model, 200000, Noise(rng, 100));
        ReadsMatch(*u, model, rng, "shrunk and appended");
        locked.CommitFrom(*u);
    }
    EXPECT_EQ(pdftest::ReadFile(path), model);
}

TEST(PdfUpdateStream, RewriteInTheScratchStreamIsTakenOverAsItIs) {
    std::mt19937 rng(11);
    std::string original = Noise(rng, 150000);
    const std::string path = NewFile("take", original);
    std::string model;
    {
        vr::TVrLockedPdfFile locked(path);
        std::unique_ptr<vr::TVrPdfUpdateStream> u(locked.CreateUpdateStream());
        ReadsMatch(*u, original, rng, "original");  // fills the cache with the original's bytes
        std::unique_ptr<vr::TStream> scratch(locked.CreateScratchStream());
        // Written as a rewrite writes it, a piece at a time, with one piece written again over earlier
        // bytes and a read in between.
        model = Noise(rng, 120000);
        for (size_t at = 0; at < model.size(); at += 700)
            scratch->WriteBuffer(model.data() + at, static_cast<int64_t>(std::min<size_t>(700, model.size() - at)));
        const std::string again = Noise(rng, 900);
        scratch->SetPosition(50000);
        scratch->WriteBuffer(again.data(), static_cast<int64_t>(again.size()));
        model.replace(50000, again.size(), again);
        std::string back(2000, '\0');
        scratch->SetPosition(49500);
        ASSERT_EQ(scratch->Read(back.data(), 2000), 2000);
        EXPECT_EQ(back, model.substr(49500, 2000));
        const std::string tail = Noise(rng, 3000);
        scratch->SetPosition(static_cast<int64_t>(model.size()));
        scratch->WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
        model += tail;
        std::unique_ptr<vr::TStream> foreign = std::make_unique<vr::TMemoryStream>();
        EXPECT_FALSE(u->TakeRewrite(*foreign, 0));  // only the locked file's own scratch stream is taken
        ASSERT_TRUE(u->TakeRewrite(*scratch, static_cast<int64_t>(model.size())));
        scratch.reset();  // the scratch stream lets go of its file; the content stays
        EXPECT_EQ(u->Position(), static_cast<int64_t>(model.size()));
        ReadsMatch(*u, model, rng, "taken");
        Put(*u, model, static_cast<int64_t>(model.size()), Noise(rng, 4000));
        Put(*u, model, 1000, Noise(rng, 46));
        ReadsMatch(*u, model, rng, "taken and updated");
        locked.CommitFrom(*u);
    }
    EXPECT_EQ(pdftest::ReadFile(path), model);
    EXPECT_EQ(pdftest::Run("ls -A '" + path.substr(0, path.rfind('/')) + "'").out, "doc.pdf\n");
}
