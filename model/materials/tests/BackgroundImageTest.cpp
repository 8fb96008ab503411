/*
 * Checks how CBackgroundImage is stored, loaded, drawn and edited, along with the free functions
 * that place a picture in a viewport. The storage tests compare bytes: Record serializes an image
 * for a target, Expected writes the same parts by hand, and Read feeds hand-built bytes back under
 * a chosen class version. The model base path and the consent to follow outside paths are static
 * state, which the fixture resets after each of its tests.
 */
#include "../../entities/tests/EntityTestSupport.h"
#include "BackgroundImage.h"
#include "Dib.h"
#include "GLTestSupport.h"
#include "ImageTestSupport.h"
#include "ModelFileBasePath.h"
#include "RuntimeClassTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace iu = kestor::imageutils;

namespace background_image_test {

using archive_test::Concat;
using archive_test::Int32Bytes;
using archive_test::StringBytes;
using entity_test::Bytes;
using entity_test::FakeUndoManager;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

class BackgroundImageTest : public entity_test::EntityTest {
 protected:
  // The destructor runs even when an ASSERT ends a test early, so a changed base path or consent
  // does not reach the next test.
  ~BackgroundImageTest() override {
    SetModelFileBasePath(kestor_ustring());
    CBackgroundImage::SetFollowPathsOutsideModelFolder(false);
  }
};

// A new picture of encoded bytes (reference count 0: the first holder takes it).
CDib* Picture(int32_t width, int32_t height, int32_t format = iu::kPixelRGB, int32_t type = iu::kImageTypePng) {
  auto* dib = new CDib;
  const Bytes bytes = image_test::EncodedGradient(width, height, format, type);
  // This has to be EXPECT, because googletest's ASSERT macros need a function that returns void.
  EXPECT_TRUE(dib->SetBytes(static_cast<uint32_t>(bytes.size()), bytes.data(), false));
  return dib;
}

Bytes DoubleBytes(double v) {
  uint64_t bits = 0;
  // Copying the bits avoids reading a double through an integer pointer. The low half is written
  // first: 1.0 gives the word 0 and then 0x3FF00000.
  std::memcpy(&bits, &v, sizeof bits);
  return Concat({Int32Bytes(static_cast<uint32_t>(bits)), Int32Bytes(static_cast<uint32_t>(bits >> 32))});
}

Bytes PointBytes(double x, double y, double z) { return Concat({DoubleBytes(x), DoubleBytes(y), DoubleBytes(z)}); }

Bytes Record(CBackgroundImage& image, int32_t target) {
  return entity_test::StoreFor(target, [&](CArchive& ar) { image.Serialize(ar); });
}

// The bytes the steps write for the target, in one archive (so that object references match).
Bytes Expected(int32_t target, const std::function<void(CArchive&)>& steps) {
  return entity_test::StoreFor(target, steps);
}

void Read(CBackgroundImage& image, int32_t version, const Bytes& record) {
  // CEntity is held at version 0, at which it reads no bytes, so the hand-built records can begin
  // directly with the path.
  entity_test::LoadWith(entity_test::VersionMapOf({{"CBackgroundImage", version}, {"CEntity", 0}}), record,
                        [&](CArchive& ar) {
                          image.Serialize(ar);
                          // Leftover bytes would mean that the reader took a different layout from
                          // the one the version has.
                          EXPECT_EQ(ar.GetBytesLeft(), 0u) << version;
                        });
}

TEST_F(BackgroundImageTest, RegisteredWithItsClassVersions) {
  const kestor::mfc::CRuntimeClass* record = kestor::mfc::FindRuntimeClass("CBackgroundImage");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->m_wSchema, kestor::mfc::VersionableSchema(10));
  std::unique_ptr<kestor::mfc::CObject> made(record->CreateObject());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<CBackgroundImage*>(made.get())->GetClassId(), 52);
  EXPECT_TRUE(static_cast<CBackgroundImage*>(made.get())->SupportsPersistentId());
  // These targets have no entry for the class at all, which differs from having an entry with
  // version 0.
  for (const int32_t target : {3000, 4000, 5000}) {
    EXPECT_FALSE(kestor::mfc::GetRegisteredVersionMap(target)->Contains("CBackgroundImage")) << target;
  }
  // The record tests below depend on these steps: target 6000 writes class version 1, 7000 writes
  // 9, and 8000 and 19000 write 10.
  EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(6000)->GetVersion("CBackgroundImage"), 1);
  EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(7000)->GetVersion("CBackgroundImage"), 9);
  EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(8000)->GetVersion("CBackgroundImage"), 10);
  EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(19000)->GetVersion("CBackgroundImage"), 10);
}

TEST_F(BackgroundImageTest, RecordsPerTarget) {
  CBackgroundImage image;
  CDib* picture = Picture(8, 4);
  image.SetImage(u"/pics/tree.png", picture, kBackgroundSourceFull);
  image.SetFileTime(0x12345678);
  // Flag, opacity, offset and kind are moved away from a new image's true, 1, (0, 0) and 0, so a
  // field that was left out or written as its default shows up in the bytes.
  image.SetFlag(false);
  image.SetOpacity(0.5);
  image.AddPoint(CPoint3d(1, 2, 3));
  image.SetOffset(0.25, -0.5);
  image.SetScale(2.0);
  image.SetKind(3);
  const Bytes points = Concat({Int32Bytes(1), PointBytes(1, 2, 3)});
  const auto entityPart = [&](CArchive& ar) { image.CEntity::Serialize(ar); };
  // The source block as targets from 7000 on store it: path, mode 1 for a full picture, the
  // picture, then width, height, the extra value and the file time.
  const auto source = [&](CArchive& ar) {
    ar.WriteString(u"/pics/tree.png");
    ar.WriteInt32(1);
    ar.WriteObject(picture);
    ar.WriteInt32(8).WriteInt32(4).WriteInt32(0).WriteInt32(0x12345678);
  };
  // Flag, opacity and points lie next to each other in both layouts, so one byte string serves for
  // all the targets.
  const Bytes tail = Concat({Bytes{0}, DoubleBytes(0.5), points});

  // The old layout has no mode, size, file time, offset, scale or kind, and its picture comes last
  // instead of following the path.
  EXPECT_EQ(Record(image, 6000), Expected(6000, [&](CArchive& ar) {
              entityPart(ar);
              ar.WriteString(u"/pics/tree.png");
              ar.Write(tail.data(), static_cast<uint32_t>(tail.size()));
              ar.WriteObject(picture);
            }));
  for (const int32_t target : {7000, 8000, 19000}) {
    EXPECT_EQ(Record(image, target), Expected(target, [&](CArchive& ar) {
                entityPart(ar);
                source(ar);
                ar.Write(tail.data(), static_cast<uint32_t>(tail.size()));
                // The offset has two components but is stored as a vector of three, with z written
                // as 0.
                ar.WriteVector3d(CVector3d(0.25, -0.5, 0)).WriteDouble(2.0);
                if (target >= 8000) ar.WriteInt32(3);
              }))
        << target;
  }
  // The 19000 record starts with the entity part: attributes (none) and the persistent id.
  const Bytes record = Record(image, 19000);
  ASSERT_GT(record.size(), 4u);
  // Both targets write class version 10, so whatever length separates the two records must come
  // from the entity part alone.
  EXPECT_EQ(record.size() - Record(image, 8000).size(), Expected(19000, entityPart).size() - Expected(8000, entityPart).size());
}

TEST_F(BackgroundImageTest, ReadsEveryClassVersion) {
  const Bytes path = StringBytes("a.png");
  // Versions 0 and 1 put flag, opacity and points straight after the path and end with the
  // picture. Later versions put the picture before them, which is why tail repeats the same values
  // without the path.
  const Bytes head = Concat({path, Bytes{1}, DoubleBytes(0.75), Int32Bytes(1), PointBytes(4, 5, 6)});
  // Two zero bytes are the archive's tag for a null object, so these records can be read without
  // any picture data.
  const Bytes nullObject = {0, 0};
  // Width, height and the extra value. With no picture present, the sizes an image reports can
  // only have come from these fields.
  const Bytes sizes = Concat({Int32Bytes(30), Int32Bytes(20), Int32Bytes(9)});
  const Bytes offset = PointBytes(0.5, 0.25, 0);
  const Bytes scale = DoubleBytes(3.0);
  const Bytes tail = Concat({Bytes{1}, DoubleBytes(0.75), Int32Bytes(1), PointBytes(4, 5, 6)});
  // One row per class version: the bytes to read, then the values expected afterwards. Fields that
  // a version does not store are expected to be 0.
  struct Case {
    int32_t version;
    Bytes record;
    int32_t mode, width, height, extra;
    int64_t time;
    double offsetX, scale;
    int32_t kind;
  };
  // In versions 2 to 4 the mode is a single byte, where 1 means mode 1 and 0 means mode 2; from
  // version 5 on it is stored as an integer. A stored scale of 3.0 and one of -3.0 both come back
  // as -3.0. Version 8 ends with 56 further bytes (two integers and two points) that must be
  // consumed without touching the kind or the point list.
  const Case cases[] = {
      {0, Concat({head, Bytes{0}}), 0, 0, 0, 0, 0, 0, 0, 0},
      {1, Concat({head, nullObject}), 0, 0, 0, 0, 0, 0, 0, 0},
      {2, Concat({path, Bytes{1}, nullObject, tail}), 1, 0, 0, 0, 0, 0, 0, 0},
      {3, Concat({path, Bytes{0}, nullObject, sizes, tail}), 2, 30, 20, 9, 0, 0, 0, 0},
      {4, Concat({path, Bytes{1}, nullObject, sizes, Int32Bytes(77), tail}), 1, 30, 20, 9, 77, 0, 0, 0},
      {5, Concat({path, Int32Bytes(0), nullObject, sizes, Int32Bytes(77), tail}), 0, 30, 20, 9, 77, 0, 0, 0},
      {6, Concat({path, Int32Bytes(1), nullObject, sizes, Int32Bytes(77), tail, offset}), 1, 30, 20, 9, 77, 0.5, 0, 0},
      {7, Concat({path, Int32Bytes(1), nullObject, sizes, Int32Bytes(77), tail, offset, scale}), 1, 30, 20, 9, 77, 0.5,
       -3.0, 0},
      {8,
       Concat({path, Int32Bytes(1), nullObject, sizes, Int32Bytes(77), tail, offset, scale, Int32Bytes(5), Int32Bytes(1),
               PointBytes(1, 1, 1), PointBytes(2, 2, 2)}),
       1, 30, 20, 9, 77, 0.5, -3.0, 0},
      {9, Concat({path, Int32Bytes(1), nullObject, sizes, Int32Bytes(77), tail, offset, DoubleBytes(-3.0)}), 1, 30, 20,
       9, 77, 0.5, -3.0, 0},
      {10, Concat({path, Int32Bytes(1), nullObject, sizes, Int32Bytes(77), tail, offset, scale, Int32Bytes(4)}), 1, 30,
       20, 9, 77, 0.5, -3.0, 4},
  };
  for (const Case& c : cases) {
    CBackgroundImage image;
    // A kind set beforehand shows that loading a version without one resets it to 0 instead of
    // leaving the old value.
    image.SetKind(8);
    Read(image, c.version, c.record);
    EXPECT_EQ(image.GetPath(), kestor_ustring(u"a.png")) << c.version;
    EXPECT_TRUE(image.GetFlag()) << c.version;
    EXPECT_EQ(image.GetOpacity(), 0.75) << c.version;
    // This is an ASSERT because the next line indexes the first point.
    ASSERT_EQ(image.GetPoints().size(), 1u) << c.version;
    EXPECT_EQ(image.GetPoints()[0].z, 6.0) << c.version;
    EXPECT_EQ(image.GetMode(), c.mode) << c.version;
    EXPECT_EQ(image.GetWidth(), c.width) << c.version;
    EXPECT_EQ(image.GetHeight(), c.height) << c.version;
    EXPECT_EQ(image.GetImageSource().extra, c.extra) << c.version;
    EXPECT_EQ(image.GetImageSource().fileTime, c.time) << c.version;
    EXPECT_EQ(image.GetOffset().x, c.offsetX) << c.version;
    EXPECT_EQ(image.GetScale(), c.scale) << c.version;
    EXPECT_EQ(image.GetKind(), c.kind) << c.version;
  }
}

TEST_F(BackgroundImageTest, OldRecordsReadTheirPicture) {
  CDib* picture = Picture(6, 3);
  CDib inPlace;
  // The in-place picture takes over only the encoded data, so both records describe the same 6 by
  // 3 image.
  inPlace.SetFileData(picture->GetFileData());
  const Bytes head = Concat({StringBytes("p.png"), Bytes{1}, DoubleBytes(1.0), Int32Bytes(0)});
  // Version 0 has a presence byte and then the picture's own bytes, with no object tag in front of
  // them.
  const Bytes v0 = Concat({head, Bytes{1}, entity_test::StoreFor(19000, [&](CArchive& ar) { inPlace.Serialize(ar); })});
  // Version 1 stores the picture as an archive object instead, so a class tag comes before its
  // data.
  const Bytes v1 = Concat({head, entity_test::StoreFor(6000, [&](CArchive& ar) { ar.WriteObject(picture); })});
  for (const auto& [version, record] : {std::pair{0, v0}, std::pair{1, v1}}) {
    CBackgroundImage image;
    entity_test::LoadWith(entity_test::VersionMapOf({{"CBackgroundImage", version}, {"CDib", 3}}), record,
                          [&](CArchive& ar) { image.Serialize(ar); });
    ASSERT_NE(image.GetDib(), nullptr) << version;
    // The loaded image must be the only holder; a count of 2 would leak the picture when the image
    // goes away.
    EXPECT_EQ(image.GetDib()->GetRefCount(), 1) << version;
    // Neither version stores a size, so width and height have to be taken from the picture itself.
    EXPECT_EQ(image.GetWidth(), 6) << version;
    EXPECT_EQ(image.GetHeight(), 3) << version;
  }
  // No image ever held this picture and its count is still 0, so it is deleted directly rather
  // than released.
  delete picture;
}

TEST_F(BackgroundImageTest, ReducedSourceKeepsOnlyTheSmallCopy) {
  CBackgroundImage image;
  iu::ImageRep grey;  // a bright picture: reduced by a large factor it must stay bright
  image_test::MakeImage(grey, 1000, 500, iu::kPixelRGB, [](int32_t, int32_t) { return std::vector<uint8_t>{200, 200, 200}; });
  auto* picture = new CDib;
  picture->SetImageRep(grey, iu::kImageTypePng, 4);
  image.SetImage(u"big.png", picture, kBackgroundSourceReduced);
  ASSERT_NE(image.GetReducedDib(), nullptr);
  // The longer side is brought down to 128 and the other follows: 500 * 128 / 1000 = 64.
  EXPECT_EQ(image.GetReducedDib()->GetWidth(), 128);
  EXPECT_EQ(image.GetReducedDib()->GetHeight(), 64);
  // The source is 200 throughout, so a correct average stays close to that. The margin leaves room
  // for rounding, but not for samples that are lost while summing up large blocks.
  EXPECT_GT(image.GetReducedDib()->GetAverageColor().GetRed(), 190);
  EXPECT_FALSE(image.HasFullImage());

  const Bytes record = Record(image, 19000);
  CBackgroundImage back;
  entity_test::LoadWith(entity_test::RegisteredMapCopy(19000), record, [&](CArchive& ar) { back.Serialize(ar); });
  // The record carries only the small copy, so there is no full picture after loading and the
  // display picture falls back to the reduced one.
  EXPECT_EQ(back.GetDib(), nullptr);
  ASSERT_NE(back.GetDisplayDib(), nullptr);
  EXPECT_EQ(back.GetDisplayDib(), back.GetReducedDib());
  EXPECT_EQ(back.GetDisplayDib()->GetWidth(), 128);
  EXPECT_EQ(back.GetWidth(), 1000);  // the full picture's size stays in the record

  // A full picture without encoded bytes is dropped on reading.
  CBackgroundImage empty;
  // The picture object exists but holds no encoded data, which is a different case from storing a
  // null picture.
  empty.SetImage(u"none.png", new CDib, kBackgroundSourceFull);
  CBackgroundImage dropped;
  entity_test::LoadWith(entity_test::RegisteredMapCopy(19000), Record(empty, 19000),
                        [&](CArchive& ar) { dropped.Serialize(ar); });
  EXPECT_EQ(dropped.GetDib(), nullptr);
  EXPECT_EQ(MakeReducedImage(nullptr, 128), nullptr);
}

TEST_F(BackgroundImageTest, PathsBesideTheModelAreRelative) {
  CBackgroundImage image;
  image.SetImage(u"/models/a/pics/tree.png", nullptr, kBackgroundSourceFull);
  Bytes record;
  {
    // The scope sets the base path only for this block; the check after it confirms that the
    // earlier, empty path is back.
    ModelFileBasePathScope base(u"/models/a/house.plm");
    record = Record(image, 19000);
  }
  EXPECT_TRUE(entity_test::Holds(record, StringBytes(".\\pics\\tree.png")));
  EXPECT_EQ(GetModelFileBasePath(), kestor_ustring());

  CBackgroundImage moved;
  {
    // With a different base the same record must lead to the picture beside the copied model, with
    // forward slashes again.
    ModelFileBasePathScope base(u"/copies/b/house.plm");
    entity_test::LoadWith(entity_test::RegisteredMapCopy(19000), record, [&](CArchive& ar) { moved.Serialize(ar); });
  }
  EXPECT_EQ(moved.GetPath(), kestor_ustring(u"/copies/b/pics/tree.png"));

  // Without a base the path stays as stored; another folder (or another case) is not relative.
  CBackgroundImage asStored;
  entity_test::LoadWith(entity_test::RegisteredMapCopy(19000), record, [&](CArchive& ar) { asStored.Serialize(ar); });
  EXPECT_EQ(asStored.GetPath(), kestor_ustring(u".\\pics\\tree.png"));
  // Only the capital M sets this base apart from the first one, so finding the full path in the
  // record shows that the comparison heeds case.
  ModelFileBasePathScope base(u"/Models/a/house.plm");
  EXPECT_TRUE(entity_test::Holds(Record(image, 19000), StringBytes("/models/a/pics/tree.png")));
}

TEST_F(BackgroundImageTest, PathsClimbingOutOfTheModelFolderNeedConsent) {
  CBackgroundImage image;
  // From /models/a the two upward steps reach the root, so following this path would lead to
  // /etc/secret.png.
  image.SetPath(u".\\..\\..\\etc\\secret.png");
  // Stored before any base is set, so the record holds the path exactly as given.
  const Bytes record = Record(image, 19000);
  ModelFileBasePathScope base(u"/models/a/house.plm");
  CBackgroundImage read;
  entity_test::LoadWith(entity_test::RegisteredMapCopy(19000), record, [&](CArchive& ar) { read.Serialize(ar); });
  EXPECT_EQ(read.GetPath(), kestor_ustring(u".\\..\\..\\etc\\secret.png"));
  // A path that was not followed must survive loading and saving, or opening and saving a model
  // would lose the reference.
  EXPECT_EQ(Record(read, 19000), Record(image, 19000));  // written back unchanged

  // The setting is static and applies to later loads too; the fixture's destructor turns it off
  // again.
  CBackgroundImage::SetFollowPathsOutsideModelFolder(true);
  CBackgroundImage followed;
  entity_test::LoadWith(entity_test::RegisteredMapCopy(19000), record, [&](CArchive& ar) { followed.Serialize(ar); });
  EXPECT_NE(followed.GetPath(), read.GetPath());
  EXPECT_EQ(followed.GetPath().front(), u'/');
}

TEST_F(BackgroundImageTest, DamagedCountsAreRefused) {
  // The record breaks off after a point count of 0x10000000. At 24 bytes a point that promises
  // about 6.4 GB, and in 32-bit arithmetic the size would wrap to 0x80000000. The load has to end
  // with kEndOfFile and leave the point list empty.
  const Bytes record = Concat({StringBytes("a.png"), Int32Bytes(1), Bytes{0, 0}, Int32Bytes(0), Int32Bytes(0),
                               Int32Bytes(0), Int32Bytes(0), Bytes{1}, DoubleBytes(1.0), Int32Bytes(0x10000000)});
  CBackgroundImage image;
  const int32_t cause = archive_test::ArchiveCause([&] {
    entity_test::LoadWith(entity_test::VersionMapOf({{"CBackgroundImage", 10}}), record,
                          [&](CArchive& ar) { image.Serialize(ar); });
  });
  EXPECT_EQ(cause, kestor::mfc::CArchiveException::kEndOfFile);
  EXPECT_TRUE(image.GetPoints().empty());
}

TEST_F(BackgroundImageTest, UsesEraseTheImageWhenNoneIsLeft) {
  FakeUndoManager undo;
  auto* once = new CBackgroundImage;
  EXPECT_EQ(once->AddUse(), 1);
  EXPECT_EQ(once->AddUse(), 2);
  // RemoveUse returns the uses that remain, and the image is erased through the undo operation
  // only when that number is 0.
  EXPECT_EQ(once->RemoveUse(), 1);
  EXPECT_FALSE(undo.Operation().WasErased(once));
  EXPECT_EQ(once->RemoveUse(), 0);
  EXPECT_TRUE(undo.Operation().WasErased(once));
  auto* unused = new CBackgroundImage;
  // Removing a use that was never added must leave the count at 0 rather than -1, and it still
  // erases the image.
  EXPECT_EQ(unused->RemoveUse(), 0);
  EXPECT_TRUE(undo.Operation().WasErased(unused));
}

TEST_F(BackgroundImageTest, SettingsMarkChangedOnlyWhenTheyChange) {
  FakeUndoManager undo;
  CBackgroundImage image;
  const auto changes = [&] { return undo.Operation().ChangesOf(&image); };
  // None of the calls up to the check may record a change. They repeat values the image already
  // has, offer an opacity that is out of range or not a number, or name a point in an empty list.
  image.SetOpacity(1.0);
  image.SetOpacity(1.5);
  image.SetOpacity(std::numeric_limits<double>::quiet_NaN());
  image.SetFlag(true);
  image.SetOffset(0.0, 0.0);
  image.SetKind(0);
  image.ClearPoints();
  image.SetPoint(0, CPoint3d());
  image.SetPath(kestor_ustring());
  image.SetSourceMode(0);
  image.SetStoreFullImage(true);
  EXPECT_EQ(changes(), 0);
  EXPECT_FALSE(image.IsGLStale());
  image.SetOpacity(0.25);
  image.SetScale(-1.0);
  EXPECT_TRUE(image.IsGLStale());
  image.SetOffsetFromPoint(1.5, 0.5);  // pixel aspect 1: offset (1, 0)
  // The middle of the picture is taken off the point: 1.5 - 1 / 2 = 1 across and 0.5 - 1 / 2 = 0
  // upwards.
  EXPECT_EQ(image.GetOffset().x, 1.0);
  image.AddPoint(CPoint3d(1, 1, 1));
  image.SetPoint(0, CPoint3d(2, 2, 2));
  image.SetStoreFullImage(false);
  EXPECT_EQ(image.GetMode(), kBackgroundSourceReduced);
  // One change for each of the six calls since the last count: opacity, scale, offset, added
  // point, moved point and storage mode.
  EXPECT_EQ(changes(), 6);
  EXPECT_EQ(image.GetPoints()[0].x, 2.0);
}

TEST_F(BackgroundImageTest, AspectAndPlacement) {
  CBackgroundImage image;
  image.SetImage(u"", Picture(400, 200), kBackgroundSourceFull);
  EXPECT_EQ(image.GetPixelAspect(), 2.0);
  EXPECT_EQ(image.GetAspectRatio(), 2.0);
  image.SetOffset(0.5, 0.0);
  // Shifting the picture by 0.5 widens the area that has to stay visible on both sides: 2 + 2 *
  // 0.5 = 3.
  EXPECT_EQ(image.GetAspectRatio(), 3.0);
  double scale = 0, cx = 0, cy = 0;
  // The viewport is 4 wide and the widened picture 3, so it fits at full height and the scale
  // stays 1. A shift of 0.5 is 1/8 of the viewport, which is 0.25 on an axis from -1 to 1.
  image.ComputePlacement(4.0, scale, cx, cy);
  EXPECT_DOUBLE_EQ(scale, 1.0);
  EXPECT_DOUBLE_EQ(cx, -0.25);
  EXPECT_DOUBLE_EQ(cy, 0.0);
  // Now the width is the limit: 3 units must fit, so the picture's own 2 take up 2/3. The shift of
  // 0.5 is 1/6 of the viewport, or 1/3 on an axis from -1 to 1.
  image.ComputePlacement(1.0, scale, cx, cy);
  EXPECT_DOUBLE_EQ(scale, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(cx, -1.0 / 3.0);
  EXPECT_DOUBLE_EQ(cy, 0.0);

  const kestor::geometry::CMatrix4x4 m = BuildPlacementMatrix(2.0, -0.5, -1.0);  // s = 1/3
  EXPECT_DOUBLE_EQ(m.m[0], 1.0 / 3.0);
  // Elements 12 and 13 hold the translation, here -1/6 and 1/6. They are compared with a tolerance
  // because thirds have no exact binary form.
  EXPECT_DOUBLE_EQ(m.m[12], 1.0 / 3.0 - 3.0 / 6.0);
  EXPECT_DOUBLE_EQ(m.m[13], 2.0 / 3.0 - 0.5);
  EXPECT_EQ(m.m[15], 1.0);
  EXPECT_EQ(m.m[1], 0.0);
  // Half the picture's width plus the shift: 2 / 2 + 0.5 = 1.5.
  EXPECT_DOUBLE_EQ(image.GetOffsetCenter().x, 1.5);
}

TEST_F(BackgroundImageTest, CopiesLeaveThePicturesBehind) {
  CBackgroundImage image;
  image.SetImage(u"x.png", Picture(40, 20), kBackgroundSourceReduced);
  image.SetOpacity(0.5);
  image.SetKind(2);
  image.AddUse();
  std::unique_ptr<CEntity> copy(image.Clone());
  auto& clone = static_cast<CBackgroundImage&>(*copy);
  // A clone keeps the path, mode, opacity, kind and use count, but neither picture, so it has
  // nothing to display until one is set.
  EXPECT_EQ(clone.GetDib(), nullptr);
  EXPECT_EQ(clone.GetReducedDib(), nullptr);
  EXPECT_EQ(clone.GetMode(), kBackgroundSourceReduced);
  EXPECT_EQ(clone.GetOpacity(), 0.5);
  EXPECT_EQ(clone.GetKind(), 2);
  EXPECT_EQ(clone.GetUseCount(), 1);
  EXPECT_EQ(clone.GetPath(), kestor_ustring(u"x.png"));

  CBackgroundImage other;
  other.SetOpacity(0.1);
  // CopyFrom works as an exchange: the argument is changed too and ends up with the opacity, mode
  // and use count this image had before. The kind takes no part and stays 2 here.
  image.CopyFrom(other);
  EXPECT_EQ(image.GetOpacity(), 0.1);
  EXPECT_EQ(other.GetOpacity(), 0.5);
  EXPECT_EQ(image.GetMode(), 0);
  EXPECT_EQ(image.GetReducedDib(), nullptr);  // mode 0 drops the copy
  EXPECT_NE(image.GetDib(), nullptr);         // the full picture stays
  EXPECT_EQ(other.GetMode(), kBackgroundSourceReduced);
  EXPECT_EQ(other.GetUseCount(), 1);
  EXPECT_EQ(image.GetKind(), 2);
  // Both images have new settings after the exchange, so both need their GL data rebuilt.
  EXPECT_TRUE(image.IsGLStale());
  EXPECT_TRUE(other.IsGLStale());
}

TEST_F(BackgroundImageTest, SharedPicturesAreCounted) {
  CDib* picture = Picture(4, 4);
  // This extra reference keeps the picture alive after both images are gone, so its count can
  // still be read then.
  picture->AddRef();  // the test's own reference
  {
    CBackgroundImage a, b;
    a.SetDib(picture);
    b.SetImage(u"p.png", picture, kBackgroundSourceFull);
    // One reference each for the test, a and b.
    EXPECT_EQ(picture->GetRefCount(), 3);
    EXPECT_TRUE(a.IsGLStale());
    // Setting the picture already held must leave the count as it is; an extra reference here
    // would never be given back.
    a.SetDib(picture);
    EXPECT_EQ(picture->GetRefCount(), 3);
    ASSERT_TRUE(a.Lock());
    ASSERT_TRUE(a.Lock());  // recursive
    a.Unlock();
    a.Unlock();
  }
  EXPECT_EQ(picture->GetRefCount(), 1);
  picture->Release();
}

TEST_F(BackgroundImageTest, OpacityIsCheckedAndRepaired) {
  CBackgroundImage image;
  image.SetImage(u"", Picture(4, 4), kBackgroundSourceFull);
  EXPECT_EQ(image.CheckValidity(kValidityReport, nullptr), kValid);
  // A stored opacity outside 0 ... 1 comes from a file.
  const Bytes record = Concat({StringBytes(""), Int32Bytes(0), Bytes{0, 0}, Int32Bytes(0), Int32Bytes(0),
                               Int32Bytes(0), Int32Bytes(0), Bytes{1}, DoubleBytes(1.5), Int32Bytes(0),
                               PointBytes(0, 0, 0), DoubleBytes(0), Int32Bytes(0)});
  // SetOpacity does not let 1.5 through, so the bad value has to come in from a record.
  Read(image, 10, record);
  ClearValidityProblems();
  // The check made for saving lets the value pass, while the plain report below calls it
  // repairable.
  EXPECT_EQ(image.CheckValidity(kValidityReportForSave, nullptr), kValid);
  EXPECT_EQ(image.CheckValidity(kValidityReport, nullptr), kRepairable);
  const std::string name = entity_test::Utf8(image.GetDisplayName());
  EXPECT_EQ(entity_test::Problems(), "The opacity value for " + name + " is not valid\n");
  ClearValidityProblems();
  // Repairing brings 1.5 back to 1.0 and adds "fixed" to the message, and the result then counts
  // as valid.
  EXPECT_EQ(image.CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(entity_test::Problems(), "The opacity value for " + name + " is not valid - fixed\n");
  EXPECT_EQ(image.GetOpacity(), 1.0);
}

TEST_F(BackgroundImageTest, RefreshBuildsTilesOnce) {
  gl_test::RecordingDrawingHelper drawing;
  CBackgroundImage image;
  // Without a picture there is nothing to upload, so the refresh reports that it did no work.
  EXPECT_FALSE(image.RefreshGL(&drawing));
  image.SetImage(u"", Picture(40, 20), kBackgroundSourceFull);
  EXPECT_TRUE(image.RefreshGL(&drawing));
  EXPECT_FALSE(image.IsGLStale());
  ASSERT_EQ(drawing.uploads.size(), 1u);
  EXPECT_EQ(drawing.uploads[0].format, iu::kPixelRGBA);
  // The 40 pixel wide picture is uploaded in a texture 64 wide, the next power of two.
  EXPECT_EQ(drawing.uploads[0].width, 64);
  // Column 41 of row 19 lies just right of the 40 picture columns but still within the 20 rows.
  // Its byte index is (19 * 64 + 41) * 4 = 5028.
  EXPECT_EQ(drawing.uploads[0].pixels[(19 * 64 + 41) * 4], 255);  // the overhang is opaque white
  EXPECT_EQ(drawing.uploads[0].pixels[(19 * 64 + 41) * 4 + 3], 255);
  // Nothing has changed since the last upload, so the tiles are kept and no second upload is made.
  EXPECT_FALSE(image.RefreshGL(&drawing));
  image.SetFlag(false);
  EXPECT_TRUE(image.RefreshGL(&drawing));
  // The rebuild has to delete the old texture exactly once, or each change of a setting would
  // leave one behind.
  EXPECT_EQ(drawing.Named("DeleteTexture").size(), 1u);
  EXPECT_EQ(drawing.uploads.size(), 2u);
  image.ReleaseGL(&drawing);
  EXPECT_FALSE(image.GetGLImage().IsLoaded());
}

TEST(BackgroundPlacement, ProjectionAndViewportFit) {
  kestor::geometry::CMatrix4x4 m;  // w = z: a point at depth 2 halves
  m.m[15] = 0.0;
  // With element 11 set to 1 and element 15 to 0, w equals the point's z, so (4, 2, 2) is divided
  // by 2 and becomes (2, 1).
  m.m[11] = 1.0;
  const CPoint3d p = ProjectThroughMatrix(m, CPoint3d(4, 2, 2));
  EXPECT_EQ(p.x, 2.0);
  EXPECT_EQ(p.y, 1.0);
  const CPoint3d flat = ProjectThroughMatrix(m, CPoint3d(4, 2, 0));  // |w| too small: no divide
  EXPECT_EQ(flat.x, 4.0);

  // The picture is twice as wide as high, so the width fills 400, the height is 400 / 2 = 200, and
  // the remaining 200 is split evenly into a top margin of 100.
  const PictureRect wide = FitPictureToViewport(2.0, 400, 400);
  EXPECT_EQ(wide.width, 400);
  EXPECT_EQ(wide.height, 200);
  EXPECT_EQ(wide.top, 100);
  // Here the height is the limit: the width is 400 * 0.5 = 200, which leaves 100 on the left.
  const PictureRect tall = FitPictureToViewport(0.5, 400, 400);
  EXPECT_EQ(tall.left, 100);
  EXPECT_EQ(tall.height, 400);
  // An aspect of 0, as a picture without a size might give, must yield an empty rectangle rather
  // than a division by zero.
  EXPECT_EQ(FitPictureToViewport(0.0, 400, 400).width, 0.0);
}

}  // namespace background_image_test
