/*
 * Checks the stroke settings in NPREdge through their two stored forms, a binary archive and XML,
 * and through equality, preview picture and textures. The tests fill an object by its setters or
 * by StrokeSettingsWith, write it, then compare the bytes or read them into a fresh object.
 * Pictures lie length by length with the prototypes side by side, so a picture's index is length
 * index times prototype count plus prototype. Writing turns the pictures grey for a while, so some
 * tests look at a transparent pixel afterwards to see that its alpha has come back.
 */
#include "Archive.h"
#include "NPREdge.h"
#include "StyleTestSupport.h"
#include "XmlNamespaces.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace presentation_test;
using namespace style_test;
using archive_test::ArchiveCause;
using entity_test::LoadWith;
using entity_test::StoreFor;
using entity_test::VersionMapOf;
using kestor::NPREdge;

using NPREdgeTest = EntityTest;

// Settings with `lengths.size() * prototypes` distinct pictures.
std::unique_ptr<NPREdge> StrokeSettingsWith(const std::vector<int32_t>& lengths, int32_t prototypes) {
  auto edge = std::make_unique<NPREdge>();
  edge->SetLengths(lengths);
  edge->SetPrototypeCount(prototypes);
  std::vector<CDib*> images;
  for (std::size_t i = 0; i < lengths.size() * static_cast<std::size_t>(prototypes); ++i) {
    // Each picture is one pixel wider than the one before, so a test can tell by the width which
    // index it was given.
    images.push_back(Picture(2 + static_cast<int32_t>(i), 2, kestor::imageutils::kPixelRGBA));
  }
  edge->SetImages(images);
  return edge;
}

TEST_F(NPREdgeTest, ArchiveFormsThroughTheRefusingSetters) {
  struct Case {
    const char* name;
    Bytes head;
    double dropout;
    double fade;
  };
  // Form 1 holds two pixel lengths, form 2 a dropout length and a fade factor. 22 pixels give
  // 0.01, so 2200 pixels make 1.0, and the fade is the second length over the dropout: 66 / 2200 =
  // 0.03, and 0.03 / 0.01 = 3. With 4400 the dropout would be 2.0; it is refused, 0.01 stays, and
  // the fade is still 3 because it is worked out from the value in force. A refused fade of 0.5
  // leaves the default 1.5.
  const Case cases[] = {
      {"pixels 22 and 66", RecordBuilder().I32(1).I32(22).I32(66), 0.01, 3.0},
      {"pixels 4400 refused", RecordBuilder().I32(1).I32(4400).I32(66), 0.01, 3.0},
      {"form 2, fade 0.5 refused", RecordBuilder().I32(2).F64(0.2).F64(0.5), 0.2, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After the head come width, halo flag, halo length, prototype count, the number of lengths
    // and the lengths, then the number of pictures and their references. A refused head value must
    // not shift this tail, so the checks below are the same for each case.
    const Bytes bytes = RecordBuilder().Add(c.head).I32(9).B(false).I32(3).I32(2).I32(2).I32(40).I32(80).I32(1).Add({0, 0});
    NPREdge edge;
    archive_test::Load(bytes, [&](kestor::mfc::CArchive& ar) { edge.ReadFromArchive(ar); });
    EXPECT_NEAR(edge.GetDropoutLength(), c.dropout, 1e-12);
    EXPECT_NEAR(edge.GetFadeFactor(), c.fade, 1e-9);
    EXPECT_EQ(edge.GetWidth(), 9);
    EXPECT_FALSE(edge.GetUseHalo());
    EXPECT_EQ(edge.GetHaloLength(), 3);
    EXPECT_EQ(edge.GetPrototypeCount(), 2);
    EXPECT_EQ(edge.GetLengths(), (std::vector<int32_t>{40, 80}));
    EXPECT_EQ(edge.GetImageCount(), 0);  // the null reference is skipped
  }
}

TEST_F(NPREdgeTest, WrittenOnlyFrom6000) {
  NPREdge edge;
  edge.SetLengths({100});
  // Apart from the one length, these are the values of an untouched object: dropout 0.01, fade
  // 1.5, width 16, halo on with length 6, no prototypes. The last zero is the picture count.
  const Bytes form2 = RecordBuilder().I32(2).F64(0.01).F64(1.5).I32(16).B(true).I32(6).I32(0).I32(1).I32(100).I32(0);
  for (int32_t target : {3000, 5000, 6000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes bytes = StoreFor(target, [&](kestor::mfc::CArchive& ar) { edge.WriteToArchive(ar); });
    // Below 6000 the writer adds no bytes at all, not even a form number, so a reader of such an
    // archive must not expect a record.
    EXPECT_EQ(bytes, target >= 6000 ? form2 : Bytes{});
  }
}

TEST_F(NPREdgeTest, DamagedCountsAreArchiveErrors) {
  // The first record has -3 as its number of lengths. The second has no lengths but announces
  // 500000 pictures and then ends. Both must end in the same archive error as a record that is too
  // short.
  for (const Bytes& bytes : {Bytes(RecordBuilder().I32(2).F64(0).F64(1).I32(1).B(true).I32(1).I32(1).I32(-3)),
                             Bytes(RecordBuilder().I32(2).F64(0).F64(1).I32(1).B(true).I32(1).I32(1).I32(0).I32(500000))}) {
    NPREdge edge;
    EXPECT_EQ(ArchiveCause([&] {
                archive_test::Load(bytes, [&](kestor::mfc::CArchive& ar) { edge.ReadFromArchive(ar); });
              }),
              kestor::mfc::CArchiveException::kEndOfFile);
  }
}

// The alpha of the pixel (x, 0).
int StrokeAlphaAt(CDib* image, int32_t x) {
  kestor::imageutils::ImageRep* pixels = image->GetImageRep();
  // Without pixel data the answer is -1, which matches neither 0 nor 255, so a missing image
  // cannot pass as a transparent or opaque one.
  return pixels != nullptr ? pixels->GetPixelColor(x, 0).GetAlpha() : -1;
}

// A file that refuses every write, so that an archive flushing into it throws.
class StrokeRefusingFile final : public archive_test::BufferedMemFile {
 public:
  using BufferedMemFile::BufferedMemFile;
  void Write(const void*, uint32_t) override { kestor::mfc::ThrowFileException(2); }
};

TEST_F(NPREdgeTest, ImagesAreGreyOnlyWhileWritten) {
  // Large enough that writing it flushes the archive's buffer.
  auto edge = std::make_unique<NPREdge>();
  edge->SetLengths({50});
  edge->SetPrototypeCount(1);
  edge->SetImages({Picture(64, 64, kestor::imageutils::kPixelRGBA)});
  CDib* image = edge->GetImage(0);
  // The gradient's odd columns are transparent; grey pixels are all opaque.
  ASSERT_EQ(StrokeAlphaAt(image, 1), 0);
  {
    // The conversion is tried on a copy, so the picture under test keeps its alpha. It proves that
    // pixel (1, 0) goes from 0 to 255 when grey, without which the later checks for 0 would show
    // nothing.
    CDib probe(*image);
    probe.AlphaToGrey();
    ASSERT_EQ(StrokeAlphaAt(&probe, 1), 255);
  }
  const Bytes bytes = StoreFor(19000, [&](kestor::mfc::CArchive& ar) { edge->WriteToArchive(ar); });
  EXPECT_EQ(StrokeAlphaAt(image, 1), 0);
  EXPECT_EQ(StrokeAlphaAt(image, 0), 255);

  StrokeRefusingFile file(1024);
  bool thrown = false;
  try {
    kestor::mfc::FileFormatVersionScope version(19000);
    // With a buffer of 128 bytes the refusing file is reached while the picture is being written.
    // The archive must not flush on destruction, because its destructor runs while the exception
    // is under way and would write to that file again.
    kestor::mfc::CArchive ar(&file, kestor::mfc::CArchive::kStore | kestor::mfc::CArchive::kNoFlushOnDelete, 128);
    edge->WriteToArchive(ar);
    ar.Flush();
  } catch (kestor::mfc::CException* e) {
    // These exceptions are thrown as pointers and, as in MFC, the catcher has to delete them.
    e->Delete();
    thrown = true;
  }
  EXPECT_TRUE(thrown);
  // The alpha has to come back on the failing path too; otherwise a failed save would leave the
  // model's picture grey.
  EXPECT_EQ(StrokeAlphaAt(image, 1), 0);

  // Read back: the pictures come back as the object's own.
  NPREdge back;
  LoadWith(VersionMapOf({{"CDib", 3}}), bytes, [&](kestor::mfc::CArchive& ar) { back.ReadFromArchive(ar); });
  ASSERT_EQ(back.GetImageCount(), 1);
  EXPECT_EQ(back.GetImage(0)->GetRefCount(), 1);
  EXPECT_TRUE(back.IsEqual(*edge));
}

TEST_F(NPREdgeTest, EqualityIgnoresImagesAndSmallDifferences) {
  std::unique_ptr<NPREdge> a = StrokeSettingsWith({10, 20}, 1);
  NPREdge b;
  b.SetLengths({10, 20});
  b.SetPrototypeCount(1);
  EXPECT_TRUE(a->IsEqual(b));
  // 0.0105 against the default 0.01 is a difference of 0.0005 and still counts as equal, while
  // 0.02 is 0.01 away and does not.
  b.SetDropoutLength(0.0105);
  EXPECT_TRUE(a->IsEqual(b));
  b.SetDropoutLength(0.02);
  EXPECT_FALSE(a->IsEqual(b));
  NPREdge c(*a);
  EXPECT_TRUE(c.IsEqual(*a));
  ASSERT_EQ(c.GetImageCount(), 2);
  EXPECT_NE(c.GetImage(0), a->GetImage(0));  // deep copies
  EXPECT_TRUE(c.GetImage(0)->IsSameImage(a->GetImage(0)));
  // Lengths get no such tolerance: 21 against 20 is enough to differ.
  c.SetLengths({10, 21});
  EXPECT_FALSE(c.IsEqual(*a));
}

TEST_F(NPREdgeTest, PreviewAndTexturesAnswerNothingWhereThereIsNothing) {
  NPREdge empty;
  EXPECT_EQ(empty.GetPreviewImage(), nullptr);
  EXPECT_EQ(empty.GetTexture(10, 0), 0u);
  NPREdge noPrototypes;
  noPrototypes.SetLengths({10});
  EXPECT_EQ(noPrototypes.GetPreviewImage(), nullptr);

  std::unique_ptr<NPREdge> edge = StrokeSettingsWith({100, 300}, 2);
  EXPECT_EQ(edge->GetTexture(300, 0), 0u);  // no textures yet
  CDib* preview = edge->GetPreviewImage();  // prototype 0 of 300, the length nearest to 256
  ASSERT_NE(preview, nullptr);
  // 300 is 44 away from 256 and 100 is 156 away, so the second length wins. Its first prototype is
  // picture 1 * 2 + 0 = 2.
  EXPECT_EQ(preview->GetWidth(), edge->GetImage(2)->GetWidth());
  EXPECT_EQ(edge->GetPreviewImage(), preview);

  CountingDrawingHelper helper;
  edge->CreateTextures(&helper);
  EXPECT_EQ(helper.created.size(), 4u);
  // A length between the stored ones takes the nearest: 90 goes to 100, whose prototype 0 is
  // texture 1. 280 goes to 300, and prototype 1 there is index 1 * 2 + 1 = 3, the fourth texture.
  EXPECT_EQ(edge->GetTexture(90, 0), 1u);
  EXPECT_EQ(edge->GetTexture(280, 1), 4u);
  EXPECT_EQ(edge->GetTexture(280, 3), 4u);  // modulo the prototype count
  edge->ReleaseTextures(&helper);
  EXPECT_EQ(helper.deleted, (std::vector<uint32_t>{1, 2, 3, 4}));
  // Releasing also forgets the numbers, so a deleted texture is not handed out again.
  EXPECT_EQ(edge->GetTexture(90, 0), 0u);
}

TEST_F(NPREdgeTest, XmlFormAndItsChecks) {
  std::unique_ptr<NPREdge> edge = StrokeSettingsWith({10, 20}, 3);
  RecordingBinaryWriter writer;
  const std::string text =
      XmlText(kestor::xmlns::kNpr, &writer, [&](kestor::IXMLOutput& out) { EXPECT_TRUE(edge->Write(out)); });
  // The names carry the prototype first and the length second, while the order of writing runs
  // through the prototypes of one length before the next length.
  EXPECT_EQ(writer.hints, (std::vector<std::string>{"Stroke_0_10.png", "Stroke_1_10.png", "Stroke_2_10.png",
                                                     "Stroke_0_20.png", "Stroke_1_20.png", "Stroke_2_20.png"}));
  EXPECT_EQ(StrokeAlphaAt(edge->GetImage(0), 1), 0);  // back to alpha after writing

  HeldPicture picture(Picture());
  FixedBinaryReader reader(picture.picture);
  NPREdge back;
  ReadXml(text, &reader, [&](kestor::IXMLInput& in) { EXPECT_TRUE(back.Read(in)); });
  EXPECT_TRUE(back.IsEqual(*edge));
  // Counted separately, because IsEqual says nothing about pictures.
  EXPECT_EQ(back.GetImageCount(), 6);

  const std::string ns = kestor::xmlns::kNpr;
  struct Case {
    const char* name;
    std::string attributes;
    std::string children;
    bool result;
    double dropout;
  };
  // The old attribute is in pixels on the same scale as archive form 1: 44 / 2200 = 0.02. Width
  // and at least one length are required; without either, Read answers false and the dropout
  // length stays at its default.
  const Case cases[] = {
      {"old pixel lengths", "minLength=\"44\" width=\"3\" numProtos=\"1\"", "<n:lengths><n:length>5</n:length></n:lengths>",
       true, 0.02},
      {"no width", "numProtos=\"1\"", "<n:lengths><n:length>5</n:length></n:lengths>", false, 0.01},
      {"no length", "width=\"3\" numProtos=\"1\"", "", false, 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = "<root xmlns:n=\"" + ns + "\" " + c.attributes + ">" + c.children + "</root>";
    NPREdge read;
    ReadXml(doc, nullptr, [&](kestor::IXMLInput& in) { EXPECT_EQ(read.Read(in), c.result); });
    EXPECT_NEAR(read.GetDropoutLength(), c.dropout, 1e-12);
  }
}

}  // namespace
