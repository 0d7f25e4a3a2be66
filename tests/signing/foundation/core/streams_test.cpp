/*
 * Checks memory and file streams by writing known bytes, moving the position and comparing what
 * comes back. The file tests work in a directory of their own that mkdtemp makes under /tmp, and
 * remove the file before the directory, since rmdir needs it empty. Braces end a file stream's
 * life before the file is read back by path. The last test does the same work with read-ahead on,
 * where buffered bytes must follow writes, seeks and truncation.
 */
#include "signing/foundation/core/streams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "test_helpers.h"

namespace {

using vr::ByteArray;
using vr::TSeekOrigin;
using vrtest::Hex;

TEST(MemoryStream, ReadWriteSeek) {
    vr::TMemoryStream m;
    m.WriteBuffer(Hex("01 02 03 04"));
    EXPECT_EQ(m.Size(), 4);
    EXPECT_EQ(m.Position(), 4);
    m.SetPosition(1);
    uint8_t buf[8] = {};
    // Asking for 8 bytes with 3 left gives the short count 3, and at the end 0; ReadBuffer, used
    // below, throws instead.
    EXPECT_EQ(m.Read(buf, 8), 3);
    EXPECT_EQ(ByteArray(buf, buf + 3), Hex("02 03 04"));
    EXPECT_EQ(m.Read(buf, 8), 0);
    EXPECT_EQ(m.Seek(-2, TSeekOrigin::soEnd), 2);
    EXPECT_EQ(m.ReadBytes(10), Hex("03 04"));
    m.Seek(6, TSeekOrigin::soBeginning);  // beyond the end: a write fills the gap with zeros
    m.WriteBuffer(Hex("FF"));
    EXPECT_EQ(m.Bytes(), Hex("01 02 03 04 00 00 FF"));
    // The position was 7 after the last write, so shrinking to 2 bytes must also pull it back to
    // 2.
    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2);
    EXPECT_EQ(m.Bytes(), Hex("01 02"));
    m.SetPosition(0);
    EXPECT_THROW(m.ReadBuffer(buf, 3), vr::EReadError);
}

TEST(MemoryStream, WriteFromItsOwnStorage) {
    vr::TMemoryStream m(Hex("01 02 03"));
    m.Seek(0, TSeekOrigin::soEnd);
    // Each write leaves the position at the end, so six passes double 3 bytes to 192, and the last
    // copy starts at 192 - 3 = 189.
    for (int i = 0; i < 6; ++i) {
        m.WriteBuffer(m.Memory(), m.Size());  // doubles, from storage that the growth moves
    }
    EXPECT_EQ(m.Size(), 3 * 64);
    EXPECT_EQ(vr::SubArray(m.Bytes(), 189, 3), Hex("01 02 03"));
}

TEST(MemoryStream, CopyFrom) {
    vr::TMemoryStream src(Hex("0A 0B 0C"));
    vr::TMemoryStream dst;
    src.SetPosition(2);
    EXPECT_EQ(dst.CopyFrom(src, 0), 3);  // 0: whole source from its start
    EXPECT_EQ(dst.Bytes(), Hex("0A 0B 0C"));
    src.SetPosition(1);
    EXPECT_EQ(dst.CopyFrom(src, 1), 1);
    EXPECT_EQ(dst.Bytes(), Hex("0A 0B 0C 0B"));
    // The one-byte copy left src at position 2 of 3, so a count of 5 cannot be met.
    EXPECT_THROW(dst.CopyFrom(src, 5), vr::EReadError);
}

TEST(FileStream, RoundTripAndErrors) {
    char dir[] = "/tmp/vx-core-streams-XXXXXX";
    // mkdtemp replaces the X characters in place, so dir must be a writable array.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::u16string path = vr::StringOfBytes(vr::BytesOfAnsiString(std::string(dir) + "/data.bin"));
    {
        vr::TFileStream f(path, vr::TFileMode::fmCreate);
        f.WriteBuffer(Hex("00 01 02 03 04"));
        EXPECT_EQ(f.Size(), 5);
        f.SetSize(3);
        EXPECT_EQ(f.Size(), 3);
    }
    EXPECT_EQ(vr::ReadFileBytes(path), Hex("00 01 02"));
    {
        vr::TFileStream f(path, vr::TFileMode::fmOpenReadWrite);
        f.Seek(0, TSeekOrigin::soEnd);
        f.WriteBuffer(Hex("AA"));
        f.SetPosition(1);
        // The file now holds 00 01 02 AA, so 9 bytes asked for from position 1 come back as 3.
        EXPECT_EQ(f.ReadBytes(9), Hex("01 02 AA"));
    }
    vr::WriteFileBytes(path, Hex("FF"));
    vr::TMemoryStream m;
    m.LoadFromFile(path);
    EXPECT_EQ(m.Bytes(), Hex("FF"));

    const std::u16string missing = path + u".missing";
    try {
        vr::TFileStream f(missing, vr::TFileMode::fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const vr::EFOpenError& e) {
        // rfind with start 0 can match at index 0 alone, so this tests a prefix and leaves the
        // rest of the message open.
        EXPECT_EQ(e.Message().rfind(u"Cannot open file \"" + missing + u"\". ", 0), 0u);
    }
    unlink((std::string(dir) + "/data.bin").c_str());
    rmdir(dir);
}

TEST(FileStream, ReadAheadStaysCoherentWithWritesAndSeeks) {
    char dir[] = "/tmp/vx-core-streams-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string narrow = std::string(dir) + "/big.bin";
    const std::u16string path = vr::StringOfBytes(vr::BytesOfAnsiString(narrow));
    ByteArray expected(200000);
    // i * 7 repeats every 256 bytes; i >> 9 adds one more per 512, so neighbouring 512-byte blocks
    // differ.
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    vr::WriteFileBytes(path, expected);
    {
        vr::TFileStream f(path, vr::TFileMode::fmOpenReadWrite, true);
        // Byte at a time across read-ahead boundaries.
        for (size_t i = 0; i < expected.size(); i += 997) {
            f.SetPosition(static_cast<int64_t>(i));
            uint8_t b = 0;
            ASSERT_EQ(f.Read(&b, 1), 1);
            ASSERT_EQ(b, expected[i]) << i;
        }
        // A write inside the buffered range is seen by the next read.
        f.SetPosition(10);
        uint8_t b = 0;
        f.ReadBuffer(&b, 1);
        f.SetPosition(11);
        f.WriteBuffer(Hex("AA BB"));
        expected[11] = 0xAA;
        expected[12] = 0xBB;
        f.SetPosition(9);
        EXPECT_EQ(f.ReadBytes(5), vr::SubArray(expected, 9, 5));
        // A large read bypasses the buffer and ends where the file ends.
        f.SetPosition(1000);
        // The request is larger than the 199000 bytes left, so the result is cut short at the end
        // of the file.
        const ByteArray tail = f.ReadBytes(1 << 20);
        EXPECT_EQ(tail, vr::SubArray(expected, 1000, 1 << 20));
        EXPECT_EQ(f.Position(), 200000);
        // Truncation drops buffered bytes too.
        f.SetSize(5);
        f.SetPosition(0);
        EXPECT_EQ(f.ReadBytes(100), vr::SubArray(expected, 0, 5));
        EXPECT_EQ(f.Seek(0, TSeekOrigin::soEnd), 5);
    }
    EXPECT_EQ(vr::ReadFileBytes(path), vr::SubArray(expected, 0, 5));

    // Unbuffered (the default): a write through another handle is seen at once.
    vr::TFileStream reader(path, vr::TFileMode::fmOpenRead);
    vr::TFileStream writer(path, vr::TFileMode::fmOpenWrite);
    EXPECT_EQ(reader.ReadBytes(2), vr::SubArray(expected, 0, 2));
    writer.SetPosition(2);
    writer.WriteBuffer(Hex("5A"));
    // Byte 2 was 0x0E (2 * 7) when the reader fetched the first two; a reader that had read ahead
    // would still return that.
    EXPECT_EQ(reader.ReadBytes(1), Hex("5A"));
    unlink(narrow.c_str());
    rmdir(dir);
}

}  // namespace
