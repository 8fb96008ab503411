/*
 * Checks the thumbnail entity, which pairs a camera with a picture it owns. Record stores a
 * thumbnail for a target file version, and the tests compare those bytes with a sequence written
 * by hand, then load them back with the version map of the same target. Other tests follow the
 * picture through setting, detaching, cloning and copying while ClearedRecorder listens for the
 * notification that it was cleared. The last ones cover the validity check and the aspect ratio
 * and projection matrix used for pictures.
 */
#include "BackgroundImage.h"
#include "Camera.h"
#include "Dib.h"
#include "PresentationTestSupport.h"
#include "RuntimeClassTable.h"
#include "Thumbnail.h"

#include "../../materials/tests/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace iu = kestor::imageutils;

namespace thumbnail_test {

using archive_test::Concat;
using entity_test::Bytes;
using kestor::mfc::CArchive;
using presentation_test::EntityPartBytes;

class ThumbnailTest : public entity_test::EntityTest {};

// The caller owns the returned picture until it hands it to a thumbnail. Width and height differ,
// so exchanged dimensions would show.
CDib* Picture() {
  auto* dib = new CDib;
  const Bytes bytes = image_test::EncodedGradient(6, 4, iu::kPixelRGB, iu::kImageTypePng);
  EXPECT_TRUE(dib->SetBytes(static_cast<uint32_t>(bytes.size()), bytes.data(), false));
  return dib;
}

CCamera SomeCamera() {
  CCamera camera(CCamera::CPoint3d(5, 6, 7), CCamera::CPoint3d(1, 2, 3), CCamera::CVector3d(0, 0, 1));
  // 45 differs from the default of 30, so a test can tell a copied camera from a fresh one.
  camera.SetFieldOfView(45.0);
  return camera;
}

// The thumbnail is not const because one Serialize method serves both storing and loading.
Bytes Record(CThumbnail& thumbnail, int32_t target) {
  return entity_test::StoreFor(target, [&](CArchive& ar) { thumbnail.Serialize(ar); });
}

// Keeps the data pointer of each post. The notification center knows the recorder by its address,
// so it cannot be copied and must sign off before it is destroyed.
class ClearedRecorder final : public kestor::IObserver {
 public:
  ClearedRecorder() { CNotificationCenter::Instance().AddObserver(kThumbnailClearedNotification, this); }
  ClearedRecorder(const ClearedRecorder&) = delete;
  ClearedRecorder& operator=(const ClearedRecorder&) = delete;
  ~ClearedRecorder() override { CNotificationCenter::Instance().RemoveObserver(this); }
  void OnNotification(const char*, void* data) override { posts.push_back(data); }
  std::vector<void*> posts;
};

TEST_F(ThumbnailTest, RegisteredWithItsClassVersions) {
  const kestor::mfc::CRuntimeClass* record = kestor::mfc::FindRuntimeClass("CThumbnail");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->m_wSchema, kestor::mfc::VersionableSchema(1));
  std::unique_ptr<kestor::mfc::CObject> made(record->CreateObject());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<CThumbnail*>(made.get())->GetClassId(), 38);
  // Version 0 belongs to target 3000 and version 1 to 4000 and 19000. This step separates the two
  // record layouts tested below.
  EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(3000)->GetVersion("CThumbnail"), 0);
  EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(4000)->GetVersion("CThumbnail"), 1);
  EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(19000)->GetVersion("CThumbnail"), 1);
}

TEST_F(ThumbnailTest, DefaultCameraLooksAlongZ) {
  CThumbnail thumbnail;
  const CCamera& camera = thumbnail.GetCamera();
  EXPECT_EQ(camera.GetEye().z, 1.0);
  EXPECT_DOUBLE_EQ(camera.GetTarget().z, 2.0);  // along (0, 0, 1), the distance of 1 kept
  EXPECT_EQ(camera.GetUp().y, 1.0);
  EXPECT_TRUE(camera.IsPerspective());
  EXPECT_EQ(camera.GetFieldOfView(), 30.0);
  EXPECT_EQ(camera.GetNearClip(), 0.0);
  EXPECT_FALSE(thumbnail.HasClippingRange());
  // A new thumbnail has no picture, so users of GetImage must expect null.
  EXPECT_EQ(thumbnail.GetImage(), nullptr);
}

TEST_F(ThumbnailTest, RecordsPerTarget) {
  CThumbnail thumbnail(SomeCamera(), Picture());
  // Borrowed from the thumbnail, which goes on owning it.
  CDib* image = thumbnail.GetImage();
  for (const int32_t target : {4000, 19000}) {
    // The newer layout is the entity part, then the camera and the picture, each written as an
    // object of its own.
    EXPECT_EQ(Record(thumbnail, target), Concat({EntityPartBytes(target), entity_test::StoreFor(target, [&](CArchive& ar) {
                                                   ar.WriteObject(&thumbnail.GetCamera());
                                                   ar.WriteObject(image);
                                                 })}))
        << target;
  }
  // 3000: the camera inline.
  CCamera inlineCamera;
  // A separate exact copy is serialized directly, so the expected bytes hold neither an entity
  // part nor an object record for the camera. Only the picture is written as an object.
  inlineCamera.CopyExact(thumbnail.GetCamera());
  EXPECT_EQ(Record(thumbnail, 3000), entity_test::StoreFor(3000, [&](CArchive& ar) {
              inlineCamera.Serialize(ar);
              ar.WriteObject(image);
            }));

  // One target for each layout is enough for the way back.
  for (const int32_t target : {3000, 19000}) {
    CThumbnail back;
    // The version map tells the loader which layout to expect, so it must belong to the same
    // target as the bytes.
    entity_test::LoadWith(entity_test::RegisteredMapCopy(target), Record(thumbnail, target), [&](CArchive& ar) {
      back.Serialize(ar);
      // Nothing may be left over: a reader that stops early would misplace whatever follows the
      // thumbnail in a file.
      EXPECT_EQ(ar.GetBytesLeft(), 0u);
    });
    EXPECT_TRUE(back.GetCamera().GetEye().IsEqual(thumbnail.GetCamera().GetEye(), 1e-12)) << target;
    EXPECT_TRUE(back.GetCamera().GetDirection().IsParallel(thumbnail.GetCamera().GetDirection())) << target;
    EXPECT_EQ(back.GetCamera().GetFieldOfView(), 45.0) << target;
    ASSERT_NE(back.GetImage(), nullptr) << target;
    EXPECT_EQ(back.GetImage()->GetWidth(), 6) << target;
  }
}

TEST_F(ThumbnailTest, PicturesWithoutDataAreNotKept) {
  CThumbnail thumbnail(SomeCamera(), new CDib);
  CCamera camera = thumbnail.GetCamera();
  EXPECT_EQ(Record(thumbnail, 4000), Concat({EntityPartBytes(4000), entity_test::StoreFor(4000, [&](CArchive& ar) {
                                               ar.WriteObject(&camera);
                                               // A picture object without data is stored as null in
                                               // the newer layout.
                                               ar.WriteObject(nullptr);
                                             })}));
  const Bytes old = Record(thumbnail, 3000);  // the empty picture object is written
  // Looks for the class record of the picture with schema 3, either plain or with the high bit
  // 0x8000 set; both forms are accepted.
  EXPECT_TRUE(entity_test::Holds(old, archive_test::ClassRecordBytes(3, "CDib")) ||
              entity_test::Holds(old, archive_test::ClassRecordBytes(0x8003, "CDib")));
  CThumbnail back;
  // The target starts with a real picture, so the null found after loading proves that the load
  // replaced it and dropped the empty one.
  back.SetImage(Picture());
  entity_test::LoadWith(entity_test::RegisteredMapCopy(3000), old, [&](CArchive& ar) { back.Serialize(ar); });
  EXPECT_EQ(back.GetImage(), nullptr);
}

TEST_F(ThumbnailTest, CopiesAndUndoDropThePicture) {
  // Set up before the thumbnails, so that no post is missed.
  ClearedRecorder cleared;
  CThumbnail thumbnail(SomeCamera(), Picture());
  std::unique_ptr<CEntity> clone(thumbnail.Clone());
  auto& copy = static_cast<CThumbnail&>(*clone);
  // A clone takes the camera but not the picture, so two thumbnails never share one owned picture.
  EXPECT_EQ(copy.GetImage(), nullptr);
  EXPECT_EQ(copy.GetCamera().GetFieldOfView(), 45.0);

  thumbnail.SetImage(Picture());
  // Replacing one picture with another is not a clearing and posts nothing.
  EXPECT_TRUE(cleared.posts.empty());
  // Detaching passes ownership to the caller, who must delete the picture. It posts nothing
  // either, as the single entry checked below shows.
  CDib* detached = thumbnail.DetachImage();
  ASSERT_NE(detached, nullptr);
  delete detached;
  thumbnail.SetImage(Picture());
  thumbnail.SetImage(thumbnail.GetImage());  // kept, not freed
  EXPECT_EQ(thumbnail.GetImage()->GetWidth(), 6);
  thumbnail.SetImage(nullptr);
  // One post after all these steps, from setting null. Its data is the thumbnail itself, so a
  // listener can tell which one lost its picture.
  EXPECT_EQ(cleared.posts, (std::vector<void*>{&thumbnail}));

  CThumbnail other;
  thumbnail.SetImage(Picture());
  // CopyFrom exchanges the cameras instead of only reading the other one: 30 degrees comes in and
  // 45 goes out. It also drops the picture, which is the second post.
  thumbnail.CopyFrom(other);
  EXPECT_EQ(thumbnail.GetImage(), nullptr);
  EXPECT_EQ(thumbnail.GetCamera().GetFieldOfView(), 30.0);
  EXPECT_EQ(other.GetCamera().GetFieldOfView(), 45.0);
  EXPECT_EQ(cleared.posts.size(), 2u);
  thumbnail.SetImage(nullptr);  // posted also when there was none
  EXPECT_EQ(cleared.posts.size(), 3u);
}

TEST_F(ThumbnailTest, CameraIsCheckedUnlessSaving) {
  CThumbnail thumbnail;
  EXPECT_EQ(thumbnail.CheckValidity(kValidityReport, nullptr), kValid);
  CCamera broken = thumbnail.GetCamera();
  // The setter takes NaN without complaint, so a broken camera is found by the validity check and
  // not on entry.
  broken.SetFieldOfView(std::numeric_limits<double>::quiet_NaN());
  // Must exist before SetCamera runs, since it records the change that the setter announces.
  entity_test::FakeUndoManager undo;
  thumbnail.SetCamera(broken);
  EXPECT_EQ(undo.Operation().ChangesOf(&thumbnail), 1);
  // Empties the shared problem text, so the comparison at the end sees messages from the next two
  // checks alone.
  ClearValidityProblems();
  // A check for saving passes the broken camera and adds no message, so this fault does not stop a
  // save.
  EXPECT_EQ(thumbnail.CheckValidity(kValidityReportForSave, nullptr), kValid);
  EXPECT_EQ(thumbnail.CheckValidity(kValidityReport, nullptr), kInvalid);
  EXPECT_EQ(presentation_test::Problems(),
            "The camera for " + thumbnail.GetDisplayName().ToUtf8() + " is not valid\n");
}

TEST_F(ThumbnailTest, BackgroundImageGivesTheCameraItsAspect) {
  CBackgroundImage image;
  auto* picture = Picture();  // 6 x 4
  image.SetImage(u"", picture, kBackgroundSourceFull);
  image.SetOffset(0.5, 0.0);
  CCamera camera;
  camera.Set2D(false, 2.0, 0.1, 0.2);
  image.StoreAspectRatio(camera);
  // The picture alone gives 6 / 4 = 1.5, and the horizontal offset of 0.5 widens the ratio to 2.5.
  // The 2D state and scale set before must survive.
  EXPECT_DOUBLE_EQ(camera.GetAspectRatio(), 2.5);
  EXPECT_TRUE(camera.Is2D());
  EXPECT_EQ(camera.GetScale2D(), 2.0);

  // A point ahead of the eye on the view axis projects to the centre of the picture frame.
  const CCamera ahead(CCamera::CPoint3d(0, 0, 10), CCamera::CPoint3d(0, 0, 0), CCamera::CVector3d(0, 1, 0));
  const kestor::geometry::CPoint3d centre = ProjectThroughMatrix(BuildCameraPictureMatrix(ahead), {0, 0, 0});
  EXPECT_NEAR(centre.x, 0.0, 1e-12);
  EXPECT_NEAR(centre.y, 0.0, 1e-12);
  const kestor::geometry::CPoint3d side = ProjectThroughMatrix(BuildCameraPictureMatrix(ahead), {1, 0, 0});
  // The default field of view is 30 degrees, so half of it is 15. A point 1 aside at distance 10
  // lands at 1 / tan(15) / 10, about 0.373.
  EXPECT_NEAR(side.x, 1.0 / std::tan(15.0 * CCamera::kDegreesToRadians) / 10.0, 1e-12);
}

}  // namespace thumbnail_test
