// The tag tree: loading, saving, offsets and limits; real certificates, keys and messages made by openssl
// at test time, re-encoded byte for byte and compared with openssl asn1parse's view of them.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <random>
#include <cstdio>
#include <sstream>

#include "asn1_test_util.h"
#include "signing/foundation/asn1/asn1_tags.h"

using namespace vr;
using asn1test::Hex;
using asn1test::ToHex;

namespace {

// Hands back the tree even when the load fails, so a test can look at what was kept. Pass ok
// whenever the result matters, because a failed load shows in no other way here.
std::unique_ptr<TVrASN1ConstrainedTag> Load(const ByteArray& bytes, bool* ok = nullptr) {
    auto tree = TVrASN1ConstrainedTag::CreateInstance();
    const bool r = tree->LoadFromBuffer(bytes);
    if (ok != nullptr) {
        *ok = r;
    }
    return tree;
}

// The children of a loaded root, saved one after the other.
ByteArray SaveChildren(TVrASN1ConstrainedTag& root) {
    // The root only holds what was loaded; its own tag was not in the input. With its header
    // switched off, the output is the children's bytes alone and can be compared with the input
    // directly. The flag is put back so that the tree can be used again.
    root.SetWriteHeader(false);
    ByteArray out = SaveTagToBytes(root);
    root.SetWriteHeader(true);
    return out;
}

// Wraps core in definite-length SEQUENCE headers from the inside out, since an outer length can be
// written only once the inner size is known. Nest(1, 020105) gives 3003020105, and zero levels
// give core itself.
ByteArray Nest(int levels, const ByteArray& core) {
    ByteArray inner = core;
    for (int i = 0; i < levels; ++i) {
        ByteArray outer{0x30};
        const ByteArray len = WriteSize(inner.size());
        outer.insert(outer.end(), len.begin(), len.end());
        outer.insert(outer.end(), inner.begin(), inner.end());
        inner.swap(outer);
    }
    return inner;
}

// Counts levels including the tag passed in: a primitive and an empty constructed element both
// give 1. It calls itself once per level, so it relies on the loader having bounded the depth.
int TreeHeight(TVrASN1CustomTag* tag) {
    if (!tag->IsConstrained()) {
        return 1;
    }
    auto* c = static_cast<TVrASN1ConstrainedTag*>(tag);
    int h = 0;
    for (int32_t i = 0; i < c->GetCount(); ++i) {
        h = std::max(h, TreeHeight(c->GetField(i)));
    }
    return h + 1;
}

// The common form in which our tree and openssl's listing are compared. For an indefinite element
// the size is not comparable, because the openssl side then holds just the header length.
struct Node {
    int64_t offset;
    int depth;
    int headerLen;  // -1 for primitives (the tree does not keep it)
    int64_t size;   // whole element
    bool constructed;
    bool indefinite;
};

// Lists a parent before its children, the order in which asn1parse prints them, so the two lists
// can be compared index by index. The root itself is left out, which puts its children at depth 0
// as in openssl's view.
void Flatten(TVrASN1ConstrainedTag& parent, int depth, std::vector<Node>& out) {
    for (int32_t i = 0; i < parent.GetCount(); ++i) {
        TVrASN1CustomTag* t = parent.GetField(i);
        if (t->IsConstrained()) {
            auto* c = static_cast<TVrASN1ConstrainedTag*>(t);
            out.push_back({t->TagOffset(), depth, c->TagHeaderSize(), t->TagSize(), true, t->UndefSize()});
            Flatten(*c, depth + 1, out);
        } else {
            out.push_back({t->TagOffset(), depth, -1, t->TagSize(), false, false});
        }
    }
}

// openssl asn1parse lines: "  offset:d=depth  hl=H l=  L prim|cons: TYPE"; end-of-contents lines dropped.
std::vector<Node> OpensslView(const std::string& file) {
    int status = 0;
    const std::string out = asn1test::Run("openssl asn1parse -inform DER -in " + file + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<Node> nodes;
    std::istringstream in(out);
    std::string s;
    while (std::getline(in, s)) {
        long long offset = 0;
        int depth = 0;
        int hl = 0;
        char length[16] = {};
        char form[8] = {};
        char type[64] = {};
        // A line counts only if all six fields are read. The length is taken as text because it
        // may be "inf", and the widths leave room for the terminating zero. For example "0:d=0
        // hl=4 l= 900 cons: SEQUENCE" gives a node of size 904.
        if (std::sscanf(s.c_str(), " %lld:d=%d hl=%d l=%15s %7[a-z]: %63s", &offset, &depth, &hl, length, form, type) !=
            6) {
            continue;
        }
        // The tree has no node for the end-of-contents octets, so keeping these lines would make
        // the two lists differ in length.
        if (std::strcmp(type, "EOC") == 0) {
            continue;
        }
        const bool inf = std::strcmp(length, "inf") == 0;
        const int64_t l = inf ? 0 : std::atoll(length);
        nodes.push_back({offset, depth, hl, hl + l, std::strcmp(form, "cons") == 0, inf});
    }
    return nodes;
}

// Makes the files once for the whole suite and then takes one of three ways in SetUp: no folder
// means the tests are skipped, a recorded failure makes them fail with its text, and otherwise
// they run.
class OpensslFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaving dir_ null is the signal that makes SetUp skip.
        if (!asn1test::HaveTool("openssl")) {
            return;
        }
        dir_ = new asn1test::ScratchDir();
        const std::string d = dir_->Path().string();
        // The order matters: rsa.key and rsa.der come first, the PKCS#8 file and rsa.pem are
        // derived from them, and the PKCS#12 file and the signed message need rsa.pem, the key
        // and, for the latter, msg.txt.
        const std::string cmds[] = {
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/rsa.key -out " + d +
                "/rsa.der -outform DER -days 30 -subj '/C=ES/ST=Madrid/O=Prueba S.L./CN=Firma de prueba' "
                "-addext 'subjectAltName=DNS:www.example.com,email:a@example.com' 2>&1",
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + "/ec.key -out " +
                d + "/ec.der -outform DER -days 3650 -subj '/CN=EC/O=Org' 2>&1",
            "openssl pkcs8 -topk8 -nocrypt -in " + d + "/rsa.key -outform DER -out " + d + "/rsa.p8 2>&1",
            "openssl x509 -inform DER -in " + d + "/rsa.der -out " + d + "/rsa.pem 2>&1",
            "openssl pkcs12 -export -in " + d + "/rsa.pem -inkey " + d + "/rsa.key -passout pass:prueba -out " + d +
                "/rsa.p12 2>&1",
            "printf 'Factura 1\\n' > " + d + "/msg.txt",
            "openssl cms -sign -in " + d + "/msg.txt -signer " + d + "/rsa.pem -inkey " + d +
                "/rsa.key -outform DER "
                "-stream -nodetach -binary -out " +
                d + "/msg.p7 2>&1",
        };
        for (const std::string& c : cmds) {
            int status = 0;
            const std::string out = asn1test::Run(c, &status);
            if (status != 0) {
                // The first failure ends the setup, since later commands may need the missing
                // file. The command is kept with its output so that SetUp can report both.
                failure_ = c + "\n" + out;
                return;
            }
        }
    }
    static void TearDownTestSuite() {
        // Deleting the object also removes the folder with the generated keys; when openssl was
        // missing the pointer is null and nothing happens.
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (dir_ == nullptr) {
            GTEST_SKIP() << "openssl is not installed";
        }
        ASSERT_TRUE(failure_.empty()) << failure_;
    }
    // Dereferences dir_, so it may be called only from a test body, after SetUp has let the test
    // through.
    static std::string File(const char* name) { return (dir_->Path() / name).string(); }

    static asn1test::ScratchDir* dir_;
    static std::string failure_;
};
asn1test::ScratchDir* OpensslFixtures::dir_ = nullptr;
std::string OpensslFixtures::failure_;

}  // namespace

TEST_F(OpensslFixtures, RoundTripsAndMatchesAsn1parse) {
    for (const char* name : {"rsa.der", "ec.der", "rsa.p8", "rsa.p12", "msg.p7"}) {
        SCOPED_TRACE(name);
        const ByteArray bytes = asn1test::ReadFile(File(name));
        ASSERT_FALSE(bytes.empty());
        bool ok = false;
        auto tree = Load(bytes, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(tree->GetCount(), 1);
        // Two ways to the same bytes: the root without its header, and the single top element with
        // its own header.
        EXPECT_EQ(SaveChildren(*tree), bytes);
        EXPECT_EQ(SaveTagToBytes(*tree->GetField(0)), bytes);
        EXPECT_EQ(tree->GetField(0)->GetEncodedLen(), static_cast<int64_t>(bytes.size()));

        std::vector<Node> ours;
        Flatten(*tree, 0, ours);
        const std::vector<Node> theirs = OpensslView(File(name));
        // Has to be fatal, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ours[i].offset, theirs[i].offset);
            EXPECT_EQ(ours[i].depth, theirs[i].depth);
            EXPECT_EQ(ours[i].constructed, theirs[i].constructed);
            EXPECT_EQ(ours[i].indefinite, theirs[i].indefinite);
            // For an indefinite element openssl reports no length, so the sizes cannot be
            // compared. Header lengths are compared for constructed elements only, as ours are -1
            // for primitives.
            if (!theirs[i].indefinite) {
                EXPECT_EQ(ours[i].size, theirs[i].size);
            }
            if (ours[i].constructed) {
                EXPECT_EQ(ours[i].headerLen, theirs[i].headerLen);
            }
        }
    }
}

// A certificate's signature covers the encoded bytes of its first child. Offset and size must
// therefore cut exactly those bytes out of the input, and saving the child must reproduce them.
TEST_F(OpensslFixtures, SignedPartIsTheExactInputRange) {
    const ByteArray cert = asn1test::ReadFile(File("rsa.der"));
    auto tree = Load(cert);
    auto* certificate = static_cast<TVrASN1ConstrainedTag*>(tree->GetField(0));
    ASSERT_TRUE(certificate->CheckType(0x30, true));
    TVrASN1CustomTag* tbs = certificate->GetField(0);
    ASSERT_TRUE(tbs->CheckType(0x30, true));
    const ByteArray range(cert.begin() + tbs->TagOffset(), cert.begin() + tbs->TagOffset() + tbs->TagSize());
    EXPECT_EQ(SaveTagToBytes(*tbs), range);
    // The same bytes as openssl's "-strparse"-free view of the first child.
    asn1test::ScratchDir dir;
    asn1test::WriteFile(dir / "tbs.der", range);
    int status = 0;
    asn1test::Run("openssl asn1parse -inform DER -in " + (dir / "tbs.der") + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
}

TEST_F(OpensslFixtures, StreamLoadsAndSaves) {
    const ByteArray bytes = asn1test::ReadFile(File("msg.p7"));
    TMemoryStream in(ByteArray(5, 0xEE));  // a prefix, so offsets are stream positions
    // Moves past the prefix so that the write appends to it; the second move to 5 rewinds to the
    // first byte of the message.
    in.SetPosition(5);
    in.WriteBuffer(bytes);
    in.SetPosition(5);
    auto tree = TVrASN1ConstrainedTag::CreateInstance();
    // Primitive contents longer than 64 bytes are to stay in the stream, which the walk below
    // checks from both sides of the limit.
    tree->SetMaxSimpleTagLength(64);
    ASSERT_TRUE(tree->LoadFromStream(&in, 0));
    EXPECT_EQ(in.GetPosition(), static_cast<int64_t>(bytes.size()) + 5);
    ASSERT_EQ(tree->GetCount(), 1);
    EXPECT_EQ(tree->GetField(0)->TagOffset(), 5);
    // Long contents stayed in the stream as ranges (read when asked for), and still save to the same bytes.
    int ranges = 0;
    // A std::function rather than auto, because the lambda has to call itself by name.
    std::function<void(TVrASN1ConstrainedTag&)> walk = [&](TVrASN1ConstrainedTag& c) {
        for (int32_t i = 0; i < c.GetCount(); ++i) {
            TVrASN1CustomTag* t = c.GetField(i);
            if (t->IsConstrained()) {
                walk(*static_cast<TVrASN1ConstrainedTag*>(t));
                continue;
            }
            auto* p = static_cast<TVrASN1SimpleTag*>(t);
            if (p->DataSource().SourceType() == dstStream) {
                ++ranges;
                const int64_t n = p->DataSource().GetSize();
                EXPECT_GT(n, 64);
                // TagSize minus the content size is the header length. An element at stream
                // position 105 with size 204 and 200 content bytes starts its content at 105 - 5 +
                // 4 = 104 in the message.
                const int64_t start = p->TagOffset() - 5 + (p->TagSize() - n);  // the stream has a 5-byte prefix
                const ByteArray expected(bytes.begin() + start, bytes.begin() + start + n);
                EXPECT_EQ(p->GetContent(), expected);
            } else if (p->TagId() != 0x02) {
                EXPECT_LE(p->DataSource().GetSize(), 64);
            }
        }
    };
    walk(*tree);
    // Without at least one range the content checks in the walk would never have run, and the test
    // would pass for nothing.
    EXPECT_GT(ranges, 0);
    TMemoryStream out;
    // The stream ranges are read from the input stream during this save, so that stream has to be
    // alive for as long as the tree is used.
    tree->GetField(0)->SaveToStream(&out);
    EXPECT_EQ(out.Bytes(), bytes);

    const ByteArray cert = asn1test::ReadFile(File("rsa.der"));
    // Two certificates back to back: the single load must take the first and leave the position at
    // the start of the second.
    TMemoryStream two(cert);
    two.SetPosition(static_cast<int64_t>(cert.size()));
    two.WriteBuffer(cert);
    two.SetPosition(0);
    auto single = TVrASN1ConstrainedTag::CreateInstance();
    ASSERT_TRUE(single->LoadFromStreamSingle(&two, 0));
    EXPECT_EQ(single->GetCount(), 1);
    EXPECT_EQ(two.GetPosition(), static_cast<int64_t>(cert.size()));
}

// Damaged copies of a real certificate: every load ends (True or False) and every element it keeps lies
// inside the input. Run under the sanitizers this also shows that nothing reads out of bounds.
TEST_F(OpensslFixtures, DamagedCertificatesStayInBounds) {
    const ByteArray cert = asn1test::ReadFile(File("rsa.der"));
    // A fixed seed gives the same damage on each run, so the round number printed by a failure is
    // enough to repeat it.
    std::mt19937 rng(7);
    for (int round = 0; round < 1500; ++round) {
        ByteArray damaged = cert;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // The modulus is never zero: truncation keeps at + 1 bytes, so at least one byte
            // remains after any edit.
            const size_t at = rng() % damaged.size();
            switch (rng() % 4) {
            case 0: damaged[at] = static_cast<uint8_t>(rng()); break;
            // Flipping the top bit turns a short length into the long form: 05 becomes 85, which
            // announces five length bytes.
            case 1: damaged[at] ^= 0x80; break;
            case 2: damaged.resize(at + 1); break;
            default: damaged.insert(damaged.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(rng()));
            }
        }
        for (bool viaStream : {false, true}) {
            auto tree = TVrASN1ConstrainedTag::CreateInstance();
            if (viaStream) {
                TMemoryStream in(damaged);
                tree->LoadFromStream(&in, 0);
            } else {
                tree->LoadFromBuffer(damaged);
            }
            std::vector<Node> nodes;
            Flatten(*tree, 0, nodes);
            for (const Node& n : nodes) {
                ASSERT_GE(n.offset, 0) << round;
                // An indefinite element declares no length, so for it only the offset is checked.
                if (!n.indefinite) {
                    ASSERT_LE(n.offset + n.size, static_cast<int64_t>(damaged.size())) << round;
                }
            }
            SaveTagToBytes(*tree);
        }
    }
}

TEST(ASN1Tree, LoadsSmallStructures) {
    auto t = Load(Hex("3003020105"));
    ASSERT_EQ(t->GetCount(), 1);
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(t->GetField(0));
    EXPECT_TRUE(seq->CheckType(0x30, true));
    // The second argument is the constructed flag and has to match as well as the tag byte.
    EXPECT_FALSE(seq->CheckType(0x30, false));
    EXPECT_EQ(seq->TagOffset(), 0);
    EXPECT_EQ(seq->TagSize(), 5);
    EXPECT_EQ(seq->TagHeaderSize(), 2);
    EXPECT_EQ(seq->TagContentSize(), 3);
    // The root has depth 0, so the SEQUENCE is at 1 and the INTEGER inside it at 2.
    EXPECT_EQ(seq->Depth(), 1);
    auto* i = static_cast<TVrASN1SimpleTag*>(seq->GetField(0));
    EXPECT_EQ(i->GetContent(), Hex("05"));
    EXPECT_EQ(i->TagOffset(), 2);
    EXPECT_EQ(i->TagSize(), 3);
    EXPECT_EQ(i->Depth(), 2);

    // An INTEGER without content octets is read as a single zero byte.
    EXPECT_EQ(static_cast<TVrASN1SimpleTag*>(Load(Hex("0200"))->GetField(0))->GetContent(), Hex("00"));
    auto bits = Load(Hex("030200FF 03020780 8301AA"));
    ASSERT_EQ(bits->GetCount(), 3);
    // The content of a BIT STRING keeps its leading unused-bits octet, so 03020780 yields 0780 and
    // not just 80.
    EXPECT_EQ(static_cast<TVrASN1SimpleTag*>(bits->GetField(0))->GetContent(), Hex("00FF"));
    EXPECT_EQ(static_cast<TVrASN1SimpleTag*>(bits->GetField(1))->GetContent(), Hex("0780"));
    EXPECT_EQ(bits->GetField(1)->TagSize(), 4);
    EXPECT_EQ(bits->GetField(1)->TagOffset(), 4);
    EXPECT_EQ(static_cast<TVrASN1SimpleTag*>(bits->GetField(2))->GetContent(), Hex("AA"));
    // The tag id is the whole identifier octet: 0x83 keeps the context-specific class bits besides
    // the number 3.
    EXPECT_EQ(bits->GetField(2)->TagId(), 0x83);
    // A BIT STRING without its unused-bits octet stays as it was.
    EXPECT_EQ(SaveChildren(*Load(Hex("0300"))), Hex("0300"));
}

TEST(ASN1Tree, IndefiniteLengthsAndHighTags) {
    auto t = Load(Hex("3080020105 0000"));
    ASSERT_EQ(t->GetCount(), 1);
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(t->GetField(0));
    EXPECT_TRUE(seq->UndefSize());
    // The closing 0000 ends the element and does not count as a child.
    ASSERT_EQ(seq->GetCount(), 1);
    EXPECT_EQ(seq->GetField(0)->TagOffset(), 2);
    EXPECT_EQ(SaveTagToBytes(*seq), Hex("3080020105 0000"));
    // Switching to the definite form drops the 0000 and computes the length again, here 03 for the
    // one INTEGER.
    seq->SetUndefSize(false);
    EXPECT_EQ(SaveTagToBytes(*seq), Hex("3003020105"));
    // Tag numbers of 31 and more survive a round trip.
    for (const char* hex : {"BF8100 03 020105", "9F1F0101", "5F8F9FBFFF7F00", "1F1E00"}) {
        const ByteArray in = Hex(hex);
        EXPECT_EQ(SaveChildren(*Load(in)), in) << hex;
    }
}

TEST(ASN1Tree, BuildsAndSaves) {
    auto root = TVrASN1ConstrainedTag::CreateInstance();
    root->SetTagId(0x30);
    auto* a = static_cast<TVrASN1SimpleTag*>(root->GetField(root->AddField(false)));
    a->SetTagId(0x04);
    a->SetContent(ByteArray(200, 1));
    int32_t size = 0;
    // A null buffer is the size query: the call returns false and sets size to what is needed. The
    // terms are the outer tag and its two length bytes, the inner tag and its two, and the
    // content, 206 in all.
    EXPECT_FALSE(root->SaveToBuffer(nullptr, size));
    EXPECT_EQ(size, 1 + 2 + 1 + 2 + 200);
    int32_t small = 10;
    ByteArray buf(10);
    EXPECT_FALSE(root->SaveToBuffer(buf.data(), small));
    // A buffer that is too small is refused too, and the variable is raised from 10 to the needed
    // 206.
    EXPECT_EQ(small, size);
    const ByteArray der = SaveTagToBytes(*root);
    // The outer length is 1 + 2 + 200 = 203, or CB. Being above 127 it takes the 81 prefix, as
    // does the inner 200.
    EXPECT_EQ(ToHex(ByteArray(der.begin(), der.begin() + 5)), "3081CB0481");
    a->SetContent(ByteArray(300, 1));
    const ByteArray der300 = SaveTagToBytes(*a);
    // 300 is 012C and needs two length bytes, hence 82; 127 below is the largest length that fits
    // in a single byte.
    EXPECT_EQ(ToHex(ByteArray(der300.begin(), der300.begin() + 4)), "0482012C");
    a->SetContent(ByteArray(127, 1));
    EXPECT_EQ(SaveTagToBytes(*a)[1], 0x7F);
    a->SetWriteHeader(false);
    EXPECT_EQ(SaveTagToBytes(*a).size(), 127u);

    // Indexes outside the range give null or false instead of an exception.
    EXPECT_EQ(root->GetField(-1), nullptr);
    EXPECT_EQ(root->GetField(root->GetCount()), nullptr);
    EXPECT_FALSE(root->RemoveField(root->GetCount()));
    EXPECT_TRUE(root->RemoveField(0));
    EXPECT_EQ(root->GetCount(), 0);
    EXPECT_EQ(SaveTagToBytes(*root), Hex("3000"));

    // Contents of primitive children only.
    auto flat = Load(Hex("0402AABB 0401CC"));
    int32_t n = 0;
    // The same size query, but for contents without headers: two bytes plus one.
    EXPECT_FALSE(flat->SaveContentToBuffer(nullptr, n));
    EXPECT_EQ(n, 3);
    ByteArray c(3);
    EXPECT_TRUE(flat->SaveContentToBuffer(c.data(), n));
    EXPECT_EQ(c, Hex("AABBCC"));
    auto mixed = Load(Hex("0401AA 3000"));
    int32_t keep = 77;
    // A constructed child has no flat content, so the call refuses the whole tree and leaves the
    // size variable untouched.
    EXPECT_FALSE(mixed->SaveContentToBuffer(c.data(), keep));
    EXPECT_EQ(keep, 77);
}

TEST(ASN1Tree, SingleElementLoads) {
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    const ByteArray two = Hex("3003020101 3003020102");
    // The result is the number of bytes consumed, 5 here, so a caller knows where the next element
    // starts. In the indefinite case below it is 7, because the closing 0000 belongs to the
    // element.
    EXPECT_EQ(t->LoadFromBufferSingle(two.data(), static_cast<int32_t>(two.size())), 5);
    EXPECT_EQ(t->GetCount(), 1);
    auto u = TVrASN1ConstrainedTag::CreateInstance();
    const ByteArray undef = Hex("3080020101 0000 3000");
    EXPECT_EQ(u->LoadFromBufferSingle(undef.data(), static_cast<int32_t>(undef.size())), 7);
    EXPECT_EQ(u->GetCount(), 1);
    auto bad = TVrASN1ConstrainedTag::CreateInstance();
    // A primitive element may not have an indefinite length, so 0480 is an error and the result is
    // -1.
    const ByteArray broken = Hex("0480");
    EXPECT_EQ(bad->LoadFromBufferSingle(broken.data(), 2), -1);
}

TEST(ASN1Tree, MalformedInputKeepsPartialTree) {
    // An error inside an element ends only that element's load; its next sibling still loads.
    bool ok = false;
    // The SEQUENCE holds only the two bytes 0405, an OCTET STRING that claims five bytes with none
    // left. The SEQUENCE stays, empty, and the INTEGER after it is read.
    auto t = Load(Hex("30020405 020107"), &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(t->GetCount(), 2);
    EXPECT_EQ(static_cast<TVrASN1ConstrainedTag*>(t->GetField(0))->GetCount(), 0);
    EXPECT_EQ(static_cast<TVrASN1SimpleTag*>(t->GetField(1))->GetContent(), Hex("07"));
    // A top-level error fails the load; what came before stays.
    auto u = Load(Hex("020101 0480"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(u->GetCount(), 1);
    // A declared length past the end fails, and the element that claims it is not built.
    auto v = Load(Hex("3005020101"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(v->GetCount(), 0);
    // Inside an element that itself fits, the outer load goes on; nothing kept claims bytes past the end.
    auto x = Load(Hex("3004 3009 020101 020102"), &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(x->GetCount(), 2);
    EXPECT_EQ(static_cast<TVrASN1ConstrainedTag*>(x->GetField(0))->GetCount(), 0);
    // Truncated certificates of every length fail or build partial trees, never crash.
    const ByteArray cert = Nest(3, Hex("020101 0403AABBCC 3080 0500 0000"));
    // Cuts the 20-byte sample at lengths 0 to 19. The results are ignored, since finishing without
    // a crash is the whole check.
    for (size_t cut = 0; cut < cert.size(); ++cut) {
        Load(ByteArray(cert.begin(), cert.begin() + static_cast<ptrdiff_t>(cut)));
    }
    // Open indefinite elements: a second load continues in them until Clear.
    auto w = Load(Hex("3080 020101"), &ok);
    EXPECT_TRUE(ok);
    const ByteArray more = Hex("020102 0000");
    EXPECT_TRUE(w->LoadFromBuffer(more));
    ASSERT_EQ(w->GetCount(), 1);
    EXPECT_EQ(static_cast<TVrASN1ConstrainedTag*>(w->GetField(0))->GetCount(), 2);
}

TEST(ASN1Tree, BufferLimit) {
    // One byte above the limit. The error has to come before anything is built, which the count of
    // 0 confirms.
    ByteArray big(static_cast<size_t>(MaxASN1BufferLength) + 1, 0);
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    try {
        t->LoadFromBuffer(big.data(), static_cast<int32_t>(big.size()));
        // Reached only if nothing was thrown. The exception is caught by hand because its code and
        // message are checked too.
        ADD_FAILURE() << "no error";
    } catch (const EVrASN1RestrictionViolationError& e) {
        EXPECT_EQ(e.ErrorCode(), 518);
        EXPECT_EQ(e.Message(), u"Max ASN.1 buffer length exceeded");
    }
    EXPECT_EQ(t->GetCount(), 0);
    big.resize(static_cast<size_t>(MaxASN1BufferLength));
    // Six header bytes plus a length of 01FFFFFA make 02000000 bytes, exactly the limit, which
    // shows that the limit itself is still allowed.
    const ByteArray header = Hex("048401FFFFFA");
    std::copy(header.begin(), header.end(), big.begin());
    EXPECT_TRUE(t->LoadFromBuffer(big.data(), static_cast<int32_t>(big.size())));
    ASSERT_EQ(t->GetCount(), 1);
    EXPECT_EQ(t->GetField(0)->TagSize(), MaxASN1BufferLength);
}

TEST(ASN1Tree, DeepNestingIsBounded) {
    // 257 definite levels: the element at depth 256 is kept without children and the load succeeds.
    bool ok = false;
    auto t = Load(Nest(258, Hex("020105")), &ok);
    EXPECT_TRUE(ok);
    TVrASN1CustomTag* e = t->GetField(0);
    // Follows the single chain downwards in a loop until it meets an element without children,
    // which is where the loader stopped.
    while (e->IsConstrained() && static_cast<TVrASN1ConstrainedTag*>(e)->GetCount() > 0) {
        e = static_cast<TVrASN1ConstrainedTag*>(e)->GetField(0);
    }
    EXPECT_EQ(e->Depth(), MaxASN1TreeDepth);
    EXPECT_EQ(static_cast<TVrASN1ConstrainedTag*>(e)->GetCount(), 0);

    // Indefinite levels by the hundred thousand are refused, not built (the tree stays shallow enough
    // to walk and free).
    ByteArray undef;
    for (int i = 0; i < 100000; ++i) {
        undef.push_back(0x30);
        undef.push_back(0x80);
    }
    // Supplies a 0000 pair for each of the 100000 open elements, so the input is well formed and
    // only its depth can be the cause of the refusal.
    undef.insert(undef.end(), 200000, 0x00);
    auto u = Load(undef, &ok);
    EXPECT_FALSE(ok);
    // One more than the maximum depth, because the height also counts the root at depth 0.
    EXPECT_LE(TreeHeight(u.get()), MaxASN1TreeDepth + 1);

    // Mixed: indefinite inside definite inside indefinite, still bounded.
    ByteArray mixed;
    // Each round adds two levels, an indefinite element inside a definite one, 600 in total. The
    // first round gives 300430800000. Only the height is checked, not whether the load succeeds.
    for (int i = 0; i < 300; ++i) {
        ByteArray wrapped = Hex("3080");
        wrapped.insert(wrapped.end(), mixed.begin(), mixed.end());
        wrapped.insert(wrapped.end(), {0x00, 0x00});
        mixed = Nest(1, wrapped);
    }
    auto m = Load(mixed, &ok);
    EXPECT_LE(TreeHeight(m.get()), MaxASN1TreeDepth + 1);
}

// Nested loads use views into one copy: 250 levels around 4 MiB must not hold 250 copies (1 GiB).
TEST(ASN1Tree, NestedLoadsDoNotCopyPerLevel) {
    ByteArray payload(4u << 20, 0x42);
    const ByteArray octet = [&] {
        ByteArray r{0x04};
        const ByteArray len = WriteSize(payload.size());
        r.insert(r.end(), len.begin(), len.end());
        r.insert(r.end(), payload.begin(), payload.end());
        return r;
    }();
    // clear alone keeps the allocation; shrink_to_fit asks for the 4 MiB to be released before the
    // measured part.
    payload.clear();
    payload.shrink_to_fit();
    const ByteArray input = Nest(250, octet);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    bool ok = false;
    auto t = Load(input, &ok);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_TRUE(ok);
    // ru_maxrss is a peak in KiB on Linux, so the difference is the growth beyond any earlier
    // peak. The bound is 400 MiB, well below the roughly 1000 MiB that a copy per level would
    // take.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 400L * 1024) << "peak resident KiB grew too much";
    // Saved only after the measurement, so that the output buffer does not count towards the peak.
    EXPECT_EQ(SaveChildren(*t), input);
}

TEST(ASN1Tree, StreamSaveForms) {
    // Fragments of a constructed OCTET STRING.
    auto frag = TVrASN1SimpleTag::CreateInstance();
    frag->SetTagId(0x24);
    frag->SetContent(Hex("0102030405"));
    frag->SetFragmentSize(2);
    int begin = 0;
    int end = 0;
    frag->OnContentWriteBegin = [&begin](TObject*) {
        ++begin;
    };
    frag->OnContentWriteEnd = [&end](TObject*) {
        ++end;
    };
    TMemoryStream s1;
    frag->SaveToStream(&s1);
    // Five bytes in pieces of two give fragments of 2, 2 and 1 bytes, each with its own 04 header,
    // inside an indefinite 2480 and a closing 0000.
    EXPECT_EQ(ToHex(s1.Bytes()),
              "2480040201020402030404010500"
              "00");
    // The callbacks surround the content as a whole and are not repeated for each fragment.
    EXPECT_EQ(begin, 1);
    EXPECT_EQ(end, 1);
    // With the primitive tag the same fragments are written one after the other, without the outer
    // header or the closing 0000.
    frag->SetTagId(0x04);
    TMemoryStream s2;
    frag->SaveToStream(&s2);
    EXPECT_EQ(ToHex(s2.Bytes()),
              "0402010204020304"
              "040105");

    // Content of unknown size: a four-byte length patched after the copy.
    TMemoryStream source(ByteArray(70000, 0x11));
    source.SetPosition(0);
    auto unknown = TVrASN1SimpleTag::CreateInstance();
    unknown->SetTagId(0x04);
    unknown->DataSource().Init(&source, true);
    EXPECT_TRUE(unknown->UnknownSize());
    TMemoryStream s3;
    // A byte already in the output puts the element at position 1, so a length patched at a
    // position counted from zero would show.
    s3.WriteBuffer(Hex("AA"));
    unknown->SaveToStream(&s3);
    // 70000 is 00011170. The length keeps its leading zero byte because four bytes were reserved
    // before the size was known.
    EXPECT_EQ(ToHex(ByteArray(s3.Bytes().begin(), s3.Bytes().begin() + 7)), "AA048400011170");
    EXPECT_EQ(s3.GetSize(), 1 + 6 + 70000);
    // After going back to patch the length, the save must leave the position at the end, or the
    // next write would overwrite content.
    EXPECT_EQ(s3.GetPosition(), 1 + 6 + 70000);
    auto reread = Load(ByteArray(s3.Bytes().begin() + 1, s3.Bytes().end()));
    EXPECT_EQ(static_cast<TVrASN1SimpleTag*>(reread->GetField(0))->GetContent(), ByteArray(70000, 0x11));

    // A constructed parent of unknown-size content is written in the indefinite form.
    source.SetPosition(0);
    auto parent = TVrASN1ConstrainedTag::CreateInstance();
    parent->SetTagId(0x30);
    auto* child = static_cast<TVrASN1SimpleTag*>(parent->GetField(parent->AddField(false)));
    child->SetTagId(0x04);
    child->DataSource().Init(&source, true);
    TMemoryStream s4;
    parent->SaveToStream(&s4);
    EXPECT_EQ(ToHex(ByteArray(s4.Bytes().begin(), s4.Bytes().begin() + 2)), "3080");
    EXPECT_EQ(ToHex(ByteArray(s4.Bytes().end() - 2, s4.Bytes().end())), "0000");

    // A virtual source: bytes produced on demand, or the header alone with SkipVirtualData.
    auto v = TVrASN1SimpleTag::CreateInstance();
    v->SetTagId(0x04);
    v->DataSource().InitVirtual(40000);
    // Fills the buffer with a pattern that depends on the absolute position, and reports how many
    // bytes it supplied through read.
    v->DataSource().OnVirtualDataNeeded = [](TObject*, int64_t start, void* buffer, int32_t max, int32_t& read) {
        auto* p = static_cast<uint8_t*>(buffer);
        for (int32_t i = 0; i < max; ++i) {
            p[i] = static_cast<uint8_t>((start + i) % 251);
        }
        read = max;
    };
    TMemoryStream s5;
    v->SaveToStream(&s5);
    ASSERT_EQ(s5.GetSize(), 4 + 40000);
    // The last byte is 39999 % 251 = 90 only if start moved on correctly between requests. The 4
    // is the header 04829C40, as 40000 is 9C40.
    EXPECT_EQ(s5.Bytes()[4 + 39999], 39999 % 251);
    EXPECT_EQ(v->GetEncodedLen(), 4 + 40000);
    v->DataSource().SetSkipVirtualData(true);
    TMemoryStream s6;
    v->SaveToStream(&s6);
    EXPECT_EQ(ToHex(s6.Bytes()), "04829C40");
}

TEST(ASN1Tree, DataSources) {
    TVrASN1DataSource d;
    d.Init(Hex("00112233"));
    uint8_t b[4] = {};
    // Asks for three bytes from offset 2 of four, so only 22 and 33 are delivered. An offset past
    // the end gives 0 and no error.
    EXPECT_EQ(d.Read(b, 3, 2), 2);
    EXPECT_EQ(b[0], 0x22);
    EXPECT_EQ(d.Read(b, 3, 9), 0);
    TMemoryStream s(Hex("AABBCCDDEE"));
    d.Init(&s, 1, 0);  // to the end
    EXPECT_EQ(d.GetSize(), 4);
    EXPECT_EQ(d.ToBuffer(), Hex("BBCCDDEE"));
    TVrASN1DataSource copy;
    d.Clone(copy);
    EXPECT_EQ(copy.SourceType(), dstStream);
    EXPECT_EQ(copy.ToBuffer(), Hex("BBCCDDEE"));
    TVrASN1DataSource virt;
    // Takes over the size but not the bytes: the clone reports 4, yet has nothing to deliver until
    // a callback is set.
    d.CloneVirtual(virt);
    EXPECT_EQ(virt.SourceType(), dstVirtual);
    EXPECT_EQ(virt.GetSize(), 4);
    EXPECT_TRUE(virt.ToBuffer().empty());  // no callback
}
