/*
 * Checks the picture class CDib, which keeps an encoded image file in memory and decodes it to
 * pixels when they are asked for. Small helpers put encoded bytes in, take them out again and
 * capture the record that Serialize writes for a target file version. The tests then follow the
 * data through type detection, records of old and new versions, files on disk, comparison, editing
 * and reference counting. Many of them check HasPixels after a call, because queries and
 * conversions are expected to leave the decoded pixels unloaded.
 */
#include "Archive.h"
#include "Dib.h"
#include "FileSystem.h"
#include "ImageTestSupport.h"
#include "RuntimeClassTable.h"
#include "WinBmp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace iu = kestor::imageutils;

namespace dib_test {

using archive_test::Concat;
using archive_test::Int32Bytes;
using image_test::Bytes;
using image_test::EncodedGradient;
using image_test::LoadWithVersion;
using image_test::MakeGradient;
using image_test::StoreFor;
using image_test::TempPath;
using iu::ImageRep;
using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

// With false the bytes stay with the caller, so the dib needs its own copy; several callers pass a
// temporary that dies at the end of the statement. A failed ASSERT here leaves this helper but
// does not stop the calling test.
void SetEncoded(CDib& dib, const Bytes& bytes) {
  ASSERT_TRUE(dib.SetBytes(static_cast<uint32_t>(bytes.size()), bytes.data(), false));
}

// Gives the bare output of Serialize for one target version, so a test can address fields by
// offset: type at 0, length at 4, image bytes from 8.
Bytes Record(CDib& dib, int32_t target) {
  return StoreFor(target, [&](CArchive& ar) { dib.Serialize(ar); });
}

// A dib without file data gives an empty vector.
Bytes BytesOf(const CDib& dib) {
  const iu::ImageFileData* data = dib.GetFileData();
  return data != nullptr ? Bytes(data->bytes, data->bytes + data->length) : Bytes();
}

// The reader hands over a new[] buffer, or null on failure. Null makes an empty range here, and
// delete[] accepts it.
Bytes ReadBytes(const std::string& path) {
  uint32_t size = 0;
  uint8_t* data = kestor::utils::ReadFileBytes(kestor_ustring(path.c_str()), &size);
  Bytes bytes(data, data + (data != nullptr ? size : 0));
  delete[] data;
  return bytes;
}

Bytes GifBytes() {
  ImageRep grey;
  MakeGradient(grey, 6, 4, iu::kPixelGrey);
  return image_test::Encode(grey, iu::kImageTypeGif);
}

TEST(Dib, RegisteredWithItsClassVersions) {
  const kestor::mfc::CRuntimeClass* record = kestor::mfc::FindRuntimeClass("CDib");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->m_wSchema, kestor::mfc::VersionableSchema(3));
  // CreateObject passes ownership to the caller, hence the unique_ptr.
  std::unique_ptr<kestor::mfc::CObject> made(record->CreateObject());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<CDib*>(made.get())->GetClassId(), 11);
  EXPECT_TRUE(kestor::mfc::CheckRuntimeClassRegistry(false).empty());
  // The class version steps from 2 to 3 between these targets, and version 3 is the one that adds
  // the JPEG quality to the record.
  EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(5000)->GetVersion("CDib"), 2);
  EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(6000)->GetVersion("CDib"), 3);
}

TEST(Dib, PixelsAreEncodedByTheirAlpha) {
  ImageRep rgba;
  MakeGradient(rgba, 5, 3, iu::kPixelRGBA);
  CDib withAlpha;
  // The 32-bit pixels carry alpha, which JPEG cannot hold, so they are encoded as PNG; the 24-bit
  // ones below become JPEG with quality 70.
  ASSERT_TRUE(withAlpha.SetPixels(5, 3, 32, rgba.GetData(), 1.0));
  EXPECT_EQ(withAlpha.GetImageType(), iu::kImageTypePng);
  EXPECT_TRUE(withAlpha.HasTransparentPixels());
  EXPECT_FALSE(withAlpha.IsOpaque());

  ImageRep rgb;
  MakeGradient(rgb, 5, 3, iu::kPixelRGB);
  CDib opaque;
  ASSERT_TRUE(opaque.SetPixels(5, 3, 24, rgb.GetData(), 2.0));
  EXPECT_EQ(opaque.GetImageType(), iu::kImageTypeJpeg);
  EXPECT_EQ(opaque.GetQuality(), 70);
  // The last argument of SetPixels scales the picture: 5 pixels times 2.0 gives 10.
  EXPECT_EQ(opaque.GetWidth(), 10);
  EXPECT_EQ(opaque.GetBitsPerPixel(), 24);
  EXPECT_TRUE(opaque.IsOpaque());
  // The same pixels are refused when declared as 16 bits each.
  EXPECT_FALSE(opaque.SetPixels(5, 3, 16, rgb.GetData(), 1.0));
}

TEST(Dib, RecordsPerTarget) {
  CDib png;
  SetEncoded(png, EncodedGradient(4, 4, iu::kPixelRGBA, iu::kImageTypePng));
  const Bytes pngBytes = BytesOf(png);
  // A PNG record is type 4, the byte count and the bytes. It has no quality field, so old and new
  // targets get identical records.
  const Bytes pngRecord = Concat({Int32Bytes(4), Int32Bytes(static_cast<uint32_t>(pngBytes.size())), pngBytes});
  EXPECT_EQ(Record(png, 3000), pngRecord);
  EXPECT_EQ(Record(png, 19000), pngRecord);

  CDib jpeg;
  SetEncoded(jpeg, EncodedGradient(4, 4, iu::kPixelRGB, iu::kImageTypeJpeg));
  const Bytes jpegBytes = BytesOf(jpeg);
  const Bytes head = Concat({Int32Bytes(1), Int32Bytes(static_cast<uint32_t>(jpegBytes.size())), jpegBytes});
  EXPECT_EQ(Record(jpeg, 5000), head);  // no quality before 6000
  // The quality follows the image bytes as a 32-bit integer, and -1 is stored as 0xFFFFFFFF.
  EXPECT_EQ(Record(jpeg, 6000), Concat({head, Int32Bytes(0xFFFFFFFFu)}));  // SetBytes keeps quality -1
  EXPECT_EQ(Record(jpeg, 19000), Concat({head, Int32Bytes(0xFFFFFFFFu)}));

  CDib empty;
  // An empty dib still writes its type and length, both zero, so its record takes 8 bytes.
  EXPECT_EQ(Record(empty, 19000), Concat({Int32Bytes(0), Int32Bytes(0)}));
}

TEST(Dib, GifAndTargaBecomePngBefore6000) {
  CDib gif;
  const Bytes gifBytes = GifBytes();
  ASSERT_FALSE(gifBytes.empty());
  SetEncoded(gif, gifBytes);
  ASSERT_EQ(gif.GetImageType(), iu::kImageTypeGif);
  const Bytes old = Record(gif, 5000);
  // Two 4-byte integers and the 8-byte PNG signature make 16, so a real image must be longer. This
  // also keeps the access to old[8] in range.
  ASSERT_GT(old.size(), 16u);
  EXPECT_EQ(Bytes(old.begin(), old.begin() + 4), Int32Bytes(4));
  EXPECT_EQ(old[8], 0x89);  // the PNG signature
  EXPECT_EQ(gif.GetImageType(), iu::kImageTypeGif);  // the object keeps its own data
  // Conversion to PNG had to decode the GIF, but the pixels are not kept afterwards.
  EXPECT_FALSE(gif.HasPixels());
  EXPECT_EQ(Record(gif, 6000), Concat({Int32Bytes(5), Int32Bytes(static_cast<uint32_t>(gifBytes.size())), gifBytes}));

  CDib targa;
  SetEncoded(targa, EncodedGradient(3, 3, iu::kPixelRGB, iu::kImageTypeTarga));
  const Bytes tga3000 = Record(targa, 3000);
  EXPECT_EQ(Bytes(tga3000.begin(), tga3000.begin() + 4), Int32Bytes(4));
  const Bytes tga = Record(targa, 8000);
  EXPECT_EQ(Bytes(tga.begin(), tga.begin() + 4), Int32Bytes(7));
}

TEST(Dib, ReadsEveryClassVersion) {
  const Bytes png = EncodedGradient(4, 2, iu::kPixelRGB, iu::kImageTypePng);
  const Bytes jpeg = EncodedGradient(4, 2, iu::kPixelRGB, iu::kImageTypeJpeg);
  const auto n = [](const Bytes& b) { return Int32Bytes(static_cast<uint32_t>(b.size())); };
  struct Case {
    int32_t version;
    Bytes record;
    int32_t type;
    int32_t quality;
  };
  // Version 0 has no record, version 1 holds length and bytes, version 2 puts the type in front,
  // and version 3 adds a quality after JPEG bytes. Where no quality is stored, reading gives 0 and
  // not the -1 that SetBytes leaves.
  const Case cases[] = {
      {0, {}, 0, 0},
      {1, Concat({n(png), png}), 4, 0},
      {2, Concat({Int32Bytes(1), n(jpeg), jpeg}), 1, 0},
      {3, Concat({Int32Bytes(1), n(jpeg), jpeg, Int32Bytes(85)}), 1, 85},
      {3, Concat({Int32Bytes(2), n(png), png}), 4, 0},  // the type comes from the bytes
  };
  for (const Case& c : cases) {
    CDib dib;
    LoadWithVersion("CDib", c.version, c.record, [&](CArchive& ar) {
      dib.Serialize(ar);
      // The record must be used up exactly, since a byte too many or too few would shift whatever
      // follows it in an archive.
      EXPECT_EQ(ar.GetBytesLeft(), 0u) << c.version;
    });
    EXPECT_EQ(dib.GetImageType(), c.type) << c.version;
    EXPECT_EQ(dib.GetQuality(), c.quality) << c.version;
    EXPECT_EQ(dib.HasData(), c.type != 0);
    if (c.type != 0) {
      EXPECT_EQ(dib.GetWidth(), 4);
    }
  }
}

TEST(Dib, DamagedAndDroppedRecords) {
  const Bytes png = EncodedGradient(4, 2, iu::kPixelRGB, iu::kImageTypePng);
  CDib dib;
  // Type 6 drops the image even though the bytes are a valid PNG, unlike type 2 in the test above,
  // which is corrected from its bytes.
  LoadWithVersion("CDib", 3, Concat({Int32Bytes(6), Int32Bytes(static_cast<uint32_t>(png.size())), png}),
                  [&](CArchive& ar) { dib.Serialize(ar); });
  EXPECT_FALSE(dib.HasData());

  const int32_t cause = archive_test::ArchiveCause([&] {
    // The length claims nearly 2 GB while 16 bytes follow, and the load must end in an end-of-file
    // exception.
    LoadWithVersion("CDib", 3, Concat({Int32Bytes(4), Int32Bytes(0x7FFFFFF0u), Bytes(16, 0)}),
                    [&](CArchive& ar) { dib.Serialize(ar); });
  });
  EXPECT_EQ(cause, kestor::mfc::CArchiveException::kEndOfFile);
}

TEST(Dib, FilesKeepOrReencodeTheBytes) {
  CDib jpeg;
  SetEncoded(jpeg, EncodedGradient(8, 8, iu::kPixelRGB, iu::kImageTypeJpeg));
  const std::string same = TempPath("copy.jpg"), other = TempPath("encoded.png");
  // The file extension picks the format. A .jpg target matches the stored type, so the bytes go
  // out unchanged; the .png target below makes the dib encode anew.
  ASSERT_TRUE(jpeg.WriteToFile(kestor_ustring(same.c_str())));
  EXPECT_EQ(ReadBytes(same), BytesOf(jpeg));
  ASSERT_TRUE(jpeg.WriteToFile(kestor_ustring(other.c_str())));
  const Bytes png = ReadBytes(other);
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(png[0], 0x89);
  EXPECT_TRUE(jpeg.CanWriteTo("TIFF"));
  EXPECT_FALSE(jpeg.CanWriteTo("gif"));
  EXPECT_FALSE(jpeg.HasPixels());  // decoded only for the moment
  ASSERT_TRUE(jpeg.WriteResizedToFile(kestor_ustring(other.c_str()), 3, 2));
  CDib back;
  ASSERT_TRUE(back.LoadFromFile(kestor_ustring(other.c_str())));
  EXPECT_EQ(back.GetWidth(), 3);
  std::remove(same.c_str());
  std::remove(other.c_str());
}

TEST(Dib, SameImageAndSizesWithoutDecoding) {
  const Bytes jpegBytes = EncodedGradient(8, 6, iu::kPixelRGB, iu::kImageTypeJpeg);
  CDib a, b;
  auto* da = new uint8_t[jpegBytes.size()];
  std::copy(jpegBytes.begin(), jpegBytes.end(), da);
  // Passing true hands the new[] array over to the dib, so the test must not delete it.
  ASSERT_TRUE(a.SetBytes(static_cast<uint32_t>(jpegBytes.size()), da, true));
  iu::ImageFileData better;
  better.SetBytes(static_cast<uint32_t>(jpegBytes.size()), jpegBytes.data(), false, 90);
  ASSERT_TRUE(b.SetFileData(&better));
  // The bytes are identical, but a has quality -1 from SetBytes and b has 90, and that is enough
  // to make them different images.
  EXPECT_FALSE(a.IsSameImage(&b));
  EXPECT_TRUE(a.IsSameImage(&a));

  const Bytes png = EncodedGradient(8, 6, iu::kPixelRGBA, iu::kImageTypePng);
  CDib c, d;
  SetEncoded(c, png);
  SetEncoded(d, png);
  EXPECT_TRUE(c.IsSameImage(&d));
  EXPECT_EQ(c.GetWidth(), 8);
  EXPECT_EQ(c.GetHeight(), 6);
  EXPECT_EQ(c.GetBitsPerPixel(), 32);
  // Width, height and depth were answered without leaving decoded pixels behind. The colour and
  // alpha queries below must do the same.
  EXPECT_FALSE(c.HasPixels());
  EXPECT_TRUE(c.IsValid());
  EXPECT_EQ(c.GetAverageColor().GetRed(), 100);
  EXPECT_FALSE(c.HasPixels());
  EXPECT_TRUE(c.HasPartialAlpha() || c.HasTransparentPixels());
  EXPECT_NEAR(c.GetTransparentFraction(), 0.5, 1e-9);
  EXPECT_FALSE(c.HasPixels());
  // GetImageRep is the call that decodes and keeps the pixels, as the next check shows.
  ASSERT_NE(c.GetImageRep(), nullptr);
  EXPECT_TRUE(c.HasPixels());
}

TEST(Dib, UndecodableBytesAnswerAtOnce) {
  CDib dib;
  const uint8_t junk[] = "no picture in here";
  // Storing unknown bytes succeeds; they get type 0, and the failure shows later when pixels or a
  // file are wanted. The size is 19, as sizeof counts the closing zero of the string.
  ASSERT_TRUE(dib.SetBytes(sizeof junk, junk, false));
  EXPECT_EQ(dib.GetImageType(), 0);
  EXPECT_TRUE(dib.IsOpaque());
  EXPECT_EQ(dib.GetImageRep(), nullptr);
  EXPECT_FALSE(dib.CanWriteTo("png"));
  EXPECT_FALSE(dib.WriteToFile(kestor_ustring(TempPath("junk.png").c_str())));
  EXPECT_EQ(dib.GetWidth(), 0);
  EXPECT_EQ(dib.GetWinBmp(), nullptr);
}

TEST(Dib, EditsCopiesAndSharing) {
  ImageRep rgb;
  MakeGradient(rgb, 6, 4, iu::kPixelRGB);
  auto* dib = new CDib;
  dib->SetImageRep(rgb, iu::kImageTypePng, 4);
  // The count starts at 0 for a new object, so these two calls bring it to 2, matched by the two
  // Release calls at the end.
  dib->AddRef();
  dib->AddRef();

  CDib copy(*dib);
  // References belong to the object and not to its content, so the copy starts at 0 and holds file
  // data of its own.
  EXPECT_EQ(copy.GetRefCount(), 0);
  EXPECT_TRUE(copy.IsSameImage(dib));
  EXPECT_NE(copy.GetFileData(), dib->GetFileData());

  ASSERT_TRUE(dib->Resize(3, 2, true));
  EXPECT_EQ(dib->GetImageType(), iu::kImageTypePng);
  EXPECT_FALSE(copy.IsSameImage(dib));
  // Dropping the pixels forces the width to come from the encoded bytes, which proves that Resize
  // updated them too.
  dib->FreePixels();
  EXPECT_EQ(dib->GetWidth(), 3);  // from the re-encoded bytes

  ASSERT_TRUE(copy.IntensityToAlpha());
  EXPECT_EQ(copy.GetBitsPerPixel(), 32);
  EXPECT_FALSE(copy.IsOpaque());
  ASSERT_NE(copy.GetWinBmp(), nullptr);
  EXPECT_EQ(copy.GetWinBmp()->GetBytesPerPixel(), 4);

  // The caller owns the returned array and frees it with delete[]. Index 3 is the alpha byte of
  // the first 4-byte pixel.
  std::unique_ptr<uint8_t[]> opaque(copy.GetOpaquePixels());
  ASSERT_NE(opaque, nullptr);
  EXPECT_EQ(opaque[3], 255);
  std::unique_ptr<CDib> small(copy.CreateResized(2, 2));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->GetWidth(), 2);
  EXPECT_EQ(small->GetImageType(), iu::kImageTypePng);

  dib->Release();
  EXPECT_EQ(dib->GetRefCount(), 1);
  dib->Release();  // deleted here; the sanitizer reports a leak otherwise
}

}  // namespace dib_test
