/*
 * Pins the byte format that CArchive gives primitives, times, colours, packed ids and strings, and
 * the way it buffers, flushes and closes over a file. Store returns the bytes that a writing
 * lambda produces, Load runs a reading lambda over given bytes, and ArchiveCause yields the cause
 * of a thrown archive exception for comparison. The TEST_P cases repeat for the three buffer
 * modes, which must agree on bytes and results. Several reads end with a marker byte, so a reader
 * that consumes too much or too little is noticed.
 */
#include "Archive.h"
#include "ArchiveTestSupport.h"
#include "ScopedEnvironment.h"
#include "FeatureSwitches.h"
#include "MemFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numeric>
#include <string>

namespace archive_values_test {

using namespace archive_test;
using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;
using kestor::mfc::CMemFile;
using kestor::mfc::PersistentId;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

// Parameterised cases are registered under the ArchiveModes prefix, which lets the plain TEST
// cases below use the same suite name without clashing.
class ArchiveValues : public testing::TestWithParam<BufferMode> {};

INSTANTIATE_TEST_SUITE_P(ArchiveModes, ArchiveValues, testing::Values(BufferMode::Direct, BufferMode::Own, BufferMode::OwnSmall),
                         [](const auto& info) { return BufferModeName(info.param); });

TEST_P(ArchiveValues, PrimitivesAreLittleEndianWithoutPadding) {
  const Bytes bytes = Store(
      [](CArchive& ar) {
        ar.WriteByte(0x12).WriteBool(true).WriteBool(false).WriteInt16(0x1234).WriteInt32(0x89ABCDEFu);
        ar.WriteFloat(1.0f).WriteInt64(0x0102030405060708ull).WriteDouble(-2.0);
      },
      GetParam());
  // Low bytes come first: 0x1234 becomes 34 12, 1.0f (0x3F800000) becomes 00 00 80 3F, and -2.0 is
  // seven zero bytes and C0. The sizes add up to 1+1+1+2+4+4+8+8 = 29 bytes, so a single padding
  // byte would break the comparison.
  const Bytes expected = {0x12, 0x01, 0x00, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0x00, 0x00, 0x80, 0x3F,
                          0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0xC0};
  EXPECT_EQ(bytes, expected);

  Load(
      Concat({bytes, {0x02}}),
      [](CArchive& ar) {
        uint8_t b = 0;
        // The bools start out opposite to the values expected, so a read that leaves its target
        // untouched fails the test.
        bool t = false;
        bool f = true;
        bool other = false;
        int16_t i16 = 0;
        int32_t i32 = 0;
        float fl = 0;
        uint64_t u64 = 0;
        double d = 0;
        ar.ReadByte(b).ReadBool(t).ReadBool(f).ReadInt16(i16).ReadInt32(i32).ReadFloat(fl).ReadInt64(u64);
        ar.ReadDouble(d).ReadBool(other);
        EXPECT_EQ(b, 0x12);
        EXPECT_TRUE(t);
        EXPECT_FALSE(f);
        EXPECT_EQ(i16, 0x1234);
        // 0x89ABCDEF has its top bit set and is negative as an int32_t, so the comparison is made
        // on the unsigned pattern.
        EXPECT_EQ(static_cast<uint32_t>(i32), 0x89ABCDEFu);
        EXPECT_EQ(fl, 1.0f);
        EXPECT_EQ(u64, 0x0102030405060708ull);
        EXPECT_EQ(d, -2.0);
        EXPECT_TRUE(other) << "any non-zero byte is true";
      },
      GetParam());
}

TEST(ArchiveValues, TimesKeepFourBytesAndColoursTheirChannels) {
  const Bytes bytes = Store([](CArchive& ar) {
    // 2^31 needs 33 bits as a signed number, but its low 32 bits are 0x80000000, stored as 00 00
    // 00 80. Reading extends that sign bit, so the value comes back as -2^31 and not as it was
    // written.
    ar.WriteTime(-1).WriteTime(int64_t{1} << 31).WriteColor(CColor::FromRGBA(0x10, 0x20, 0x30, 0x40));
  });
  EXPECT_EQ(bytes, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x10, 0x20, 0x30, 0x40}));
  Load(bytes, [](CArchive& ar) {
    int64_t a = 0;
    int64_t b = 0;
    CColor c;
    ar.ReadTime(a).ReadTime(b).ReadColor(c);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -(int64_t{1} << 31)) << "the low 32 bits, read back sign-extended";
    EXPECT_EQ(c, CColor::FromRGBA(0x10, 0x20, 0x30, 0x40));
  });
}

TEST(ArchiveValues, PackedIdsCarryOnlyTheirNonZeroBytes) {
  struct Case {
    uint64_t id;
    Bytes bytes;
  };
  // The first byte is a mask in which bit i announces that byte i of the id, counted from the
  // lowest, is non-zero and follows. For 0x0100 byte 0 is zero and left out, and byte 1 gives mask
  // 0x02 and the single byte 01. An id therefore takes from one to nine bytes.
  const Case cases[] = {
      {0, {0x00}},
      {0x0100, {0x02, 0x01}},
      {0x8000000000000001ull, {0x81, 0x01, 0x80}},
      {0xFFFFFFFFFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Store([&](CArchive& ar) { ar.WritePackedId(c.id); }), c.bytes) << c.id;
    Load(c.bytes, [&](CArchive& ar) {
      PersistentId id;
      ar.ReadPackedId(id);
      EXPECT_EQ(id.GetValue(), c.id);
    });
  }
  // A set bit with a zero byte: the id is rebuilt from its bytes, so its mask loses the bit.
  Load({0x03, 0x00, 0x05}, [](CArchive& ar) {
    // Mask 0x03 announces bytes 0 and 1, which are read as 00 and 05, giving 0x0500.
    PersistentId id;
    ar.ReadPackedId(id);
    EXPECT_EQ(id.GetValue(), 0x0500u);
    EXPECT_EQ(id.GetMask(), 0x02);
  });
}

TEST_P(ArchiveValues, StringsTakeTheLongerLengthFormAtEachThreshold) {
  struct Case {
    std::size_t length;
    Bytes head;
  };
  // FF FE FF marks UTF-16 text, and the length in units follows. One byte serves up to 254; FF
  // then introduces a 16-bit length, so 300 is FF 2C 01. From 65534 on, FF FF FF introduces a
  // 32-bit length, because the 16-bit values 0xFFFE and 0xFFFF are themselves markers.
  const Case cases[] = {
      {0, {0xFF, 0xFE, 0xFF, 0x00}},
      {254, {0xFF, 0xFE, 0xFF, 0xFE}},
      {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
      {300, {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}},
      {65533, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    kestor_ustring text;
    // The units run from 0x41 to 0x3040 and then repeat, which keeps NUL and surrogates out and
    // gives most units a non-zero high byte.
    for (std::size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char16_t>(0x41 + i % 0x3000));
    const Bytes bytes = Store([&](CArchive& ar) { ar.WriteString(text); }, GetParam());
    // This must hold before the next two checks, which index into bytes by the head's size and the
    // text's length.
    ASSERT_EQ(bytes.size(), c.head.size() + 2 * c.length);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.head.size())), c.head) << c.length;
    // The text is stored low byte first, so comparing it with the string's own memory relies on a
    // little-endian host.
    EXPECT_EQ(std::memcmp(bytes.data() + c.head.size(), text.data(), 2 * c.length), 0);
    Load(
        Concat({bytes, {0x7A}}),
        [&](CArchive& ar) {
          // Starts non-empty to show that ReadString replaces its target, also for the empty
          // string, and doesn't append.
          kestor_ustring back = "old content";
          uint8_t next = 0;
          ar.ReadString(back).ReadByte(next);
          EXPECT_EQ(back, text) << c.length;
          EXPECT_EQ(next, 0x7A);
        },
        GetParam());
  }
}

TEST(ArchiveValues, NarrowStringsAreReadAsOneUnitPerByte) {
  struct Case {
    Bytes bytes;
    kestor_ustring text;
  };
  // Without the FF FE FF mark, one, two or four length bytes count single bytes, and each byte is
  // widened to one unit: 0xE9 becomes U+00E9. A NUL cuts the text short, yet its full stored
  // length is still consumed, as the marker read shows. In the UTF-16 entry the length 2 counts
  // units, a surrogate pair making one character.
  const Case cases[] = {
      {{0x03, 'A', 'B', 'C'}, u"ABC"},
      {{0xFF, 0x03, 0x00, 'A', 'B', 'C'}, u"ABC"},
      {{0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 'h', 0xE9}, u"h\u00E9"},
      {{0x04, 'A', 'B', 0x00, 'C'}, u"AB"},  // the text ends at a NUL byte
      {{0xFF, 0xFE, 0xFF, 0xFF, 0x02, 0x00, 0x3D, 0xD8, 0x00, 0xDE}, u"\U0001F600"},
      // The longest one-byte length, and the shortest that needs the 16-bit one.
      {Concat({{0xFE}, Bytes(254, 'n')}), kestor_ustring(254, u'n')},
      {Concat({{0xFF, 0xFF, 0x00}, Bytes(255, 'n')}), kestor_ustring(255, u'n')},
      // 0xFFFD is the longest 16-bit length: 0xFFFE marks UTF-16 and 0xFFFF a 32-bit length.
      {Concat({{0xFF, 0xFD, 0xFF}, Bytes(65533, 'n')}), kestor_ustring(65533, u'n')},
      {Concat({{0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}, Bytes(65534, 'n')}), kestor_ustring(65534, u'n')},
  };
  for (const Case& c : cases) {
    Load(Concat({c.bytes, {0x55}}), [&](CArchive& ar) {
      kestor_ustring text;
      uint8_t next = 0;
      ar.ReadString(text).ReadByte(next);
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(next, 0x55) << "all the string's bytes are consumed";
    });
  }
}

TEST_P(ArchiveValues, CountsAreCheckedAgainstTheBytesLeft) {
  // 300 bytes, more than the small buffer holds: what is left in the file counts too.
  const Bytes bytes(300, 0);
  // The two failing checks may print a message, which the capture keeps out of the test log.
  // Google Test allows one stderr capture at a time, so it has to be ended before another starts.
  testing::internal::CaptureStderr();
  Load(bytes, [](CArchive& ar) {
    ar.CheckReadCount(0, 8);
    // 37 * 8 = 296 fits in the 300 bytes and 150 * 2 = 300 fits exactly. Checking consumes
    // nothing, so the calls don't affect one another.
    ar.CheckReadCount(37, 8);
    ar.CheckReadCount(150, 2);
    // Elements of size 0 need no bytes, so even the largest count passes; a check that divides by
    // the size has to treat 0 apart.
    ar.CheckReadCount(UINT64_MAX, 0);
    uint8_t skipped[100];
    ar.Read(skipped, sizeof skipped);
    // After the 100 bytes read above, 200 are left and 101 * 2 = 202 is too much.
    EXPECT_EQ(ArchiveCause([&] { ar.CheckReadCount(101, 2); }), CArchiveException::kEndOfFile);
    // 2^63 * 2 wraps to 0 in 64 bits, so a check by plain multiplication would let this count
    // through.
    EXPECT_EQ(ArchiveCause([&] { ar.CheckReadCount(UINT64_MAX / 2 + 1, 2); }), CArchiveException::kEndOfFile);
    // A failed check leaves the archive usable: exactly the 200 remaining bytes are still
    // accepted.
    ar.CheckReadCount(200, 1);
  }, GetParam());
  testing::internal::GetCapturedStderr();
}

TEST_P(ArchiveValues, ShortInputThrowsEndOfFile) {
  // Must be set before the read fails, as it directs the archive's message to stderr, where the
  // capture picks it up.
  const kestor::testing::ScopedVariable debugOutput("PD_DEBUG_OUTPUT", "stderr");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ArchiveCause([&] {
              Load(Bytes{1, 2}, [](CArchive& ar) {
                int32_t v = 0;
                ar.ReadInt32(v);
              }, GetParam());
            }),
            CArchiveException::kEndOfFile);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not enough data read\n"), std::string::npos);

  // Lengths larger than what is left fail before anything of their size is allocated.
  const Bytes damaged[] = {
      {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0},  // 2^31 - 1 units
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'},                  // 2^32 - 1 bytes
      {0xFF, 0xFE, 0xFF, 0x05, 'a', 0, 'b', 0},                              // cut short
      {0x05, 'a', 'b'},
      {0xFF, 0xFE},
  };
  // The fourth entry promises five bytes and holds two. The last one breaks off inside its own
  // 16-bit length, so the length read has to fail in the same way as the text read.
  for (const Bytes& bytes : damaged) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ArchiveCause([&] {
                Load(bytes, [](CArchive& ar) {
                  kestor_ustring text;
                  ar.ReadString(text);
                }, GetParam());
              }),
              CArchiveException::kEndOfFile);
    testing::internal::GetCapturedStderr();
  }
}

TEST_P(ArchiveValues, RawBlocksOfAnySizeRoundTripAroundTheBuffer) {
  // Sizes around one and several buffers, mixed with values so that blocks start anywhere.
  const std::size_t sizes[] = {0, 1, 127, 128, 129, 4095, 4096, 4097, 3 * 4096 + 5, 100000};
  Bytes block(100000);
  // The byte counter wraps after 255, so the pattern repeats every 256 bytes.
  std::iota(block.begin(), block.end(), uint8_t{7});
  const Bytes bytes = Store(
      [&](CArchive& ar) {
        for (std::size_t size : sizes) {
          // The marker shifts the following block by one byte, and on reading it shows whether the
          // block before it ended in the right place.
          ar.WriteByte(0xA5);
          ar.Write(block.data(), static_cast<uint32_t>(size));
        }
      },
      GetParam());
  // The sum starts at the number of sizes, which accounts for one marker byte per block: 10 +
  // 124966 = 124976.
  EXPECT_EQ(bytes.size(), std::accumulate(std::begin(sizes), std::end(sizes), std::size(sizes)));
  Load(
      bytes,
      [&](CArchive& ar) {
        Bytes back(100000);
        for (std::size_t size : sizes) {
          uint8_t marker = 0;
          ar.ReadByte(marker);
          // A failed ASSERT leaves just the lambda, which is enough to stop the loop before later
          // blocks are compared from a wrong position.
          ASSERT_EQ(marker, 0xA5) << size;
          ASSERT_EQ(ar.Read(back.data(), static_cast<uint32_t>(size)), size);
          ASSERT_TRUE(std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(size), block.begin()));
        }
        // At the end a raw read comes back short instead of throwing.
        EXPECT_EQ(ar.Read(back.data(), 10), 0u);
      },
      GetParam());
}

TEST_P(ArchiveValues, CloseGivesUnreadBytesBackToTheFile) {
  auto file = MakeFile(GetParam());
  const Bytes content(5000, 0x11);
  file->Write(content.data(), static_cast<uint32_t>(content.size()));
  // Writing left the position at the end of the file; without this seek the archive would find
  // nothing to load.
  file->Seek(0, kestor::mfc::CFile::kBegin);
  CArchive ar(file.get(), CArchive::kLoad, BufferSize(GetParam()));
  uint64_t a = 0;
  uint16_t b = 0;
  ar.ReadInt64(a).ReadInt16(b);
  EXPECT_GT(file->GetPosition(), 10u) << "the archive reads ahead";
  ar.Close();
  // The reads took 8 + 2 = 10 bytes, and Close moves the file back from the read-ahead position to
  // the first byte not consumed. Code that goes on with the file directly depends on this. Close
  // also detaches the archive from the file.
  EXPECT_EQ(file->GetPosition(), 10u);
  EXPECT_EQ(ar.GetFile(), nullptr);
}

TEST(ArchiveValues, SmallBufferSizesBecomeAnOwnBufferOf128) {
  BufferedMemFile file(1024);
  uint8_t callers[16];
  // The caller's 16 bytes are too small, so the archive allocates 128 of its own.
  CArchive ar(&file, CArchive::kStore, 16, callers);
  EXPECT_EQ(ar.GetBufferSize(), 128);
  EXPECT_FALSE(ar.IsDirectBuffer());
  // 400 bytes don't fit in the 128-byte buffer, so it has to be flushed on the way as well as in
  // Close.
  for (int i = 0; i < 100; ++i) ar.WriteInt32(static_cast<uint32_t>(i));
  ar.Close();
  EXPECT_EQ(file.GetLength(), 400u);

  CMemFile memory(1024);
  CArchive direct(&memory, CArchive::kLoad);
  EXPECT_TRUE(direct.IsDirectBuffer());
}

TEST(ArchiveValues, DestructionFlushesUnlessAskedNotTo) {
  // The files are declared outside the block so that they outlive the archives, whose destructors
  // either write the four buffered bytes or drop them.
  BufferedMemFile flushed(1024);
  BufferedMemFile dropped(1024);
  {
    CArchive a(&flushed, CArchive::kStore);
    CArchive b(&dropped, CArchive::kStore | CArchive::kNoFlushOnDelete);
    a.WriteInt32(1);
    b.WriteInt32(1);
  }
  EXPECT_EQ(flushed.GetLength(), 4u);
  EXPECT_EQ(dropped.GetLength(), 0u);
}

TEST(ArchiveValues, AFullFixedMemoryFileThrowsInsteadOfOverrunning) {
  uint8_t buffer[100] = {};
  // With a growth step of 0 the file cannot extend past the caller's 100 bytes.
  CMemFile file(buffer, sizeof buffer, 0);
  CArchive ar(&file, CArchive::kStore);
  bool threw = false;
  try {
    // Twelve doubles take 96 bytes, so the thirteenth would end at 104, past the buffer.
    for (int i = 0; i < 13; ++i) ar.WriteDouble(1.0);
  } catch (kestor::mfc::CMemoryException* e) {
    threw = true;
    // The exception is thrown as a pointer, and the handler that ends it has to release it through
    // Delete.
    e->Delete();
  }
  EXPECT_TRUE(threw);
  Bytes block(300, 1);
  CMemFile other(buffer, sizeof buffer, 0);
  // Without the flag the destructor would try to flush again into a file that has just refused the
  // data.
  CArchive second(&other, CArchive::kStore | CArchive::kNoFlushOnDelete);
  EXPECT_THROW(second.Write(block.data(), static_cast<uint32_t>(block.size())), kestor::mfc::CMemoryException*);
}

}  // namespace archive_values_test
