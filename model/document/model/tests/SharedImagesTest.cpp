// Images shared through the model: loading an image file with sharing, the equal image of the
// model, equal images sharing one CDib after a load, image scenes and the reload of linked scene
// images.
#include "ModelTestSupport.h"

#include "BackgroundImage.h"
#include "Camera.h"
#include "Component.h"
#include "Dib.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PageList.h"
#include "RenderingOptions.h"
#include "Texture.h"
#include "ViewPage.h"
#include "Watermark.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace shared_images_test {

using kestor::geometry::CPoint3d;
using kestor::utils::kestor_ustring;

// A folder of its own under the temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    // An empty TMPDIR is treated like an unset one, otherwise the folder would be created directly
    // under the root.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pd_images_XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the writable buffer. If it fails,
    // m_path stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing from the
    // destructor.
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  // A copy would remove the same folder a second time, and while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  kestor_ustring File(const std::string& name) const { return kestor_ustring::FromUtf8((m_path + "/" + name).c_str()); }

 private:
  std::string m_path;
};

// A new image of w x h pixels of one shade (PNG: equal shades give equal bytes).
CDib* Picture(uint8_t shade, int32_t width = 4, int32_t height = 2) {
  // Four bytes per pixel to match the depth of 32 below; the default 4 x 2 picture has 32 bytes,
  // each equal to the shade.
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4), shade);
  auto* image = new CDib;
  EXPECT_TRUE(image->SetPixels(width, height, 32, pixels.data(), 1.0));
  return image;
}

void WritePicture(const kestor_ustring& path, uint8_t shade, int32_t width = 4, int32_t height = 2) {
  CDib* image = Picture(shade, width, height);
  EXPECT_TRUE(image->WriteToFile(path));
  // Nobody has taken a reference to this image, so it is deleted directly rather than released.
  delete image;
}

void SetFileSeconds(const kestor_ustring& path, int64_t seconds) {
  // Access and modification time get the same whole second, so a test can compare file times
  // exactly.
  const timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  EXPECT_EQ(utimes(path.ToUtf8().c_str(), times), 0);
}

// The helpers hand each image to an owner inside the model, with undo recording suspended while
// the owner is built and added.
class SharedImagesTest : public model_test::ModelTest {
 protected:
  CMaterial* AddTextured(CPlandrixModel* model, const char16_t* name, CDib* image) {
    UndoRecordingSuspendScope quiet;
    auto* material = new CMaterial;
    material->SetName(name);
    material->SetTexture(new CTexture(u"t.png", image, 1.0, 1.0));
    model->GetRoot()->GetMaterialManager()->AddMaterial(material);
    return material;
  }
  CWatermark* AddWatermark(CPlandrixModel* model, CDib* image) {
    UndoRecordingSuspendScope quiet;
    auto* watermark = new CWatermark;
    watermark->SetDib(image);
    model->GetWatermarkManager()->AddWatermark(watermark);
    return watermark;
  }
  CBackgroundImage* AddSceneImage(CPlandrixModel* model, const kestor_ustring& path, CDib* image, int32_t mode) {
    UndoRecordingSuspendScope quiet;
    auto* scene = new CViewPage(u"Scene", u"", CViewPage::kUseCamera);
    auto* background = new CBackgroundImage;
    background->SetImage(path, image, mode);
    scene->SetBackgroundImage(background);
    model->GetSceneList()->AddPage(scene, -1);
    return background;
  }
  static CDib* TextureImage(const CMaterial* material) { return material->GetTexture()->GetDib(); }

  // Each test runs on a fresh fixture and so gets a folder of its own; file names may repeat
  // between tests.
  TempFolder m_folder;
};

TEST_F(SharedImagesTest, EqualImagesOfMaterialsScenesAndScreenImagesShareTheFirst) {
  CPlandrixModel* model = NewModel();
  CMaterial* first = AddTextured(model, u"First", Picture(10));
  CMaterial* other = AddTextured(model, u"Other", Picture(99));
  CMaterial* copy = AddTextured(model, u"Copy", Picture(10));
  CWatermark* watermark = AddWatermark(model, Picture(10));
  CBackgroundImage* scene = AddSceneImage(model, m_folder.File("x.png"), Picture(99), kBackgroundSourceFull);
  CDib* firstImage = TextureImage(first);
  CDib* otherImage = TextureImage(other);
  // The premise of the test: two separate objects with equal content. If they were one object
  // already, the checks below would pass without any sharing.
  ASSERT_NE(TextureImage(copy), firstImage);
  ASSERT_TRUE(TextureImage(copy)->IsSameImage(firstImage));

  model->ShareDuplicateImages();
  EXPECT_EQ(TextureImage(copy), firstImage);
  EXPECT_EQ(watermark->GetDib(), firstImage);
  EXPECT_EQ(TextureImage(other), otherImage);
  EXPECT_EQ(scene->GetDib(), otherImage) << "a scene image shares the first material's equal image";
  // Three references are those of First, Copy and the watermark. The image of shade 99 has two,
  // from Other and the scene.
  EXPECT_EQ(firstImage->GetRefCount(), 3) << "the replaced images went";
  EXPECT_EQ(otherImage->GetRefCount(), 2);

  // Nothing left to share: a second pass changes nothing.
  model->ShareDuplicateImages();
  EXPECT_EQ(firstImage->GetRefCount(), 3);
}

TEST_F(SharedImagesTest, ImagesWithoutDataAreDroppedBeforeSharing) {
  CPlandrixModel* model = NewModel();
  // A CDib that never got pixels. The two empty images are not merged into one; both owners end up
  // with none.
  CMaterial* material = AddTextured(model, u"Empty", new CDib);
  CWatermark* watermark = AddWatermark(model, new CDib);
  model->ShareDuplicateImages();
  EXPECT_EQ(TextureImage(material), nullptr);
  EXPECT_EQ(watermark->GetDib(), nullptr);
}

TEST_F(SharedImagesTest, LoadingAnImageFileSharesAnEqualImageOfTheModel) {
  CPlandrixModel* model = NewModel();
  const kestor_ustring path = m_folder.File("wood.png");
  WritePicture(path, 40);

  CDib* loaded = model->LoadImageFile(path, true);
  ASSERT_NE(loaded, nullptr);
  // LoadImageFile does not register the image with the model; it can be found once an owner such
  // as a material holds it.
  EXPECT_EQ(model->FindEqualImage(*loaded), nullptr) << "not held by the model yet";
  AddTextured(model, u"Wood", loaded);
  EXPECT_EQ(model->FindEqualImage(*loaded), loaded);
  EXPECT_EQ(model->LoadImageFile(path, true), loaded);
  // Without sharing, the same file gives a separate object even though the model holds an equal
  // one, and the test has to delete it.
  CDib* unshared = model->LoadImageFile(path, false);
  ASSERT_NE(unshared, nullptr);
  EXPECT_NE(unshared, loaded);
  delete unshared;

  // The search order: a material's image before a screen image's.
  CWatermark* watermark = AddWatermark(model, Picture(40));
  // Two equal images are now held, and asking with the watermark's own image still answers the
  // material's.
  EXPECT_EQ(model->FindEqualImage(*watermark->GetDib()), loaded);

  // Paths reach the image layer as UTF-8.
  const kestor_ustring accented = m_folder.File("bo\xc3\xaets \xe2\x82\xac.png");
  WritePicture(accented, 41);
  CDib* fromAccented = model->LoadImageFile(accented, false);
  ASSERT_NE(fromAccented, nullptr);
  EXPECT_EQ(fromAccented->GetWidth(), 4);
  delete fromAccented;

  const kestor_ustring junk = m_folder.File("junk.png");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // load below.
  std::ofstream(junk.ToUtf8()) << "not an image";
  // An empty path, a missing file, a file that is no picture and a Windows path all give null
  // instead of an image.
  for (const kestor_ustring& bad : {kestor_ustring(), m_folder.File("missing.png"), junk,
                                    kestor_ustring(u"C:\\tex\\wood.jpg")}) {
    EXPECT_EQ(model->LoadImageFile(bad, true), nullptr) << bad.ToUtf8();
  }
}

// A lookup pass answers every question as the walk over the owners does: the first owner's image
// in search order, also after a scene took another image during the pass.
TEST_F(SharedImagesTest, ALookupPassAnswersAsTheWalk) {
  CPlandrixModel* model = NewModel();
  // Several shades are held twice, 10 by A and C, 20 by B and a scene, 40 by a scene and a
  // watermark, so the order of the owners decides which object is the right answer.
  AddTextured(model, u"A", Picture(10));
  AddTextured(model, u"B", Picture(20));
  AddTextured(model, u"C", Picture(10));
  CMaterial* empty = AddTextured(model, u"Empty", new CDib);
  CBackgroundImage* shared = nullptr;
  {
    UndoRecordingSuspendScope quiet;
    shared = new CBackgroundImage;
    shared->SetDib(Picture(30));
    model->SetBackground(shared);
  }
  CBackgroundImage* scene = AddSceneImage(model, m_folder.File("s.png"), Picture(40), kBackgroundSourceFull);
  AddSceneImage(model, m_folder.File("t.png"), Picture(20), kBackgroundSourceFull);
  AddWatermark(model, Picture(40));
  AddWatermark(model, Picture(50));

  // Held images, equal copies, an image the model does not hold, images without data.
  std::vector<CDib*> owned;
  const auto fresh = [&](CDib* image) {
    // These images are never given to the model, so the test keeps them here and deletes them at
    // the end.
    owned.push_back(image);
    return image;
  };
  CDib* sceneImage = scene->GetDib();
  sceneImage->AddRef();  // still asked about once the scene gave it up
  // The order matters to the indices below: four probes come first, then the shades 10 to 60, so
  // shade 30 is at index 6 and shade 60, which nobody holds, at index 9.
  std::vector<const CDib*> probes = {TextureImage(empty), shared->GetDib(), sceneImage, fresh(new CDib)};
  for (const uint8_t shade : {10, 20, 30, 40, 50, 60}) probes.push_back(fresh(Picture(shade)));
  const auto answers = [&] {
    std::vector<CDib*> found;
    // The found pointers are kept, not the contents, so comparing two answer lists tells equal
    // copies apart.
    for (const CDib* probe : probes) found.push_back(model->FindEqualImage(*probe));
    return found;
  };

  // Taken before the pass exists, as the reference for the indexed answers.
  const std::vector<CDib*> walked = answers();
  EXPECT_EQ(walked[0], TextureImage(empty)) << "an image without data finds itself";
  EXPECT_EQ(walked[3], nullptr);
  EXPECT_EQ(walked[9], nullptr);
  std::vector<CDib*> indexed;
  std::vector<CDib*> afterChange;
  CDib* retaken = nullptr;
  {
    // The pass lasts until the end of this block; the lookups after it walk the owners again.
    CPlandrixModel::ImageLookupPass pass(*model);
    indexed = answers();
    // The scene gives up its image for one equal to the model's background, then takes one equal
    // to no other: the index follows.
    scene->SetDib(Picture(30));
    // The note follows SetDib, so the pass learns which image the scene holds now. Shade 40 is
    // then left with the watermark alone, and the answers for it must be that image.
    pass.NoteImageHeld(scene);
    afterChange = answers();
    // Shade 70 is held by no other owner and is not among the probes, so finding it shows that the
    // pass learned of an image added after it began.
    retaken = Picture(70);
    scene->SetDib(retaken);
    pass.NoteImageHeld(scene);
    EXPECT_EQ(model->FindEqualImage(*retaken), retaken);
  }
  EXPECT_EQ(indexed, walked);
  // Brings the model back to the state in which afterChange was taken. The new object does not
  // disturb the comparison, since the background's image answers for shade 30.
  scene->SetDib(Picture(30));
  EXPECT_EQ(afterChange, answers());
  EXPECT_EQ(afterChange[6], shared->GetDib()) << "the background comes before the scene";
  for (CDib* image : owned) delete image;
  // Balances the AddRef above, which kept the image valid as a probe after the scene dropped it.
  sceneImage->Release();
}

TEST_F(SharedImagesTest, ImageScenesAreNamedAfterTheFileSelectedAndSetUp) {
  CPlandrixModel* model = NewModel();
  const kestor_ustring path = m_folder.File("photo.png");
  // Twice as wide as high, which gives the aspect ratio of 2.0 checked on the scene's camera.
  WritePicture(path, 70, 8, 4);
  SetFileSeconds(path, 1700000000);
  // Ground and fog are switched on beforehand, so finding them off later proves that adding the
  // scene changed them.
  model->GetModelRenderingOptions()->SetDrawGround(true);
  model->GetModelRenderingOptions()->SetDisplayFog(true);
  CCamera camera;
  camera.Set(CPoint3d(1, 2, 3), CPoint3d(0, 0, 0), kestor::geometry::CVector3d(0, 0, 1), 1.0, 100.0, false, 45.0,
             10.0);

  CViewPage* first = model->AddImageScene(path, &camera, u"");
  ASSERT_NE(first, nullptr);
  // The same file and an empty name again: the name from the file is taken, so the second scene
  // becomes photo#2, and its image is the one the first scene holds.
  CViewPage* second = model->AddImageScene(path, &camera, u"");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->GetName().ToUtf8(), "photo");
  EXPECT_EQ(second->GetName().ToUtf8(), "photo#2");
  EXPECT_EQ(model->GetSceneList()->GetSelectedPage(), second);
  EXPECT_EQ(second->GetUseFlags(), CViewPage::kUseCamera | CViewPage::kUseHiddenLayers);

  const CRenderingOptions* options = model->GetModelRenderingOptions();
  EXPECT_TRUE(options->GetDisplaySketchAxes());
  EXPECT_FALSE(options->GetDrawGround());
  EXPECT_FALSE(options->GetDrawHorizon());
  EXPECT_FALSE(options->GetDisplayFog());

  CBackgroundImage* image = second->GetBackgroundImage();
  ASSERT_NE(image, nullptr);
  EXPECT_FALSE(second->IsBackgroundImageShown());
  EXPECT_EQ(image->GetDib(), first->GetBackgroundImage()->GetDib()) << "the second scene shares the image";
  EXPECT_NE(image->GetPersistentId(), 0u);
  EXPECT_EQ(image->GetFileTime(), 1700000000);
  EXPECT_EQ(image->GetLoadedFileTime(), 1700000000);
  EXPECT_EQ(image->GetKind(), 1);
  EXPECT_EQ(image->GetOpacity(), 1.0);

  const CCamera& view = second->GetCamera();
  EXPECT_EQ(view.GetEye().x, 1.0);
  EXPECT_EQ(view.GetFieldOfView(), 45.0);
  EXPECT_TRUE(view.IsPerspective());
  EXPECT_TRUE(view.Is2D());
  EXPECT_EQ(view.GetAspectRatio(), 2.0);

  // A file that cannot be loaded must leave no half-made scene behind: the count and the selected
  // page stay as they were.
  const int32_t count = model->GetSceneList()->GetCount();
  EXPECT_EQ(model->AddImageScene(m_folder.File("none.png"), &camera, u"x"), nullptr);
  EXPECT_EQ(model->GetSceneList()->GetCount(), count);
  EXPECT_EQ(model->GetSceneList()->GetSelectedPage(), second);
}

TEST_F(SharedImagesTest, PhotoParametersAndTheModelsResolutionMode) {
  CPlandrixModel* model = NewModel();
  const kestor_ustring path = m_folder.File("match.png");
  WritePicture(path, 20, 8, 4);
  // Set before the scene is created, because the new background image takes its mode from the
  // model.
  model->SetImageResolutionMode(kBackgroundSourceReduced);
  // Units mode 0: pixel values over the height (4).
  CViewPage* scene = CreateImageScene(*model, path, nullptr, u"Match", -1, 2.0, 0.0, 4.0, 0, 0.5, 0);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->GetName().ToUtf8(), "Match");
  EXPECT_EQ(scene->GetUseFlags(), CViewPage::kUseCamera | CViewPage::kUseAxes);
  CBackgroundImage* image = scene->GetBackgroundImage();
  EXPECT_EQ(image->GetMode(), kBackgroundSourceReduced);
  EXPECT_NE(image->GetReducedDib(), nullptr);
  // The passed 2.0 is divided by the picture height: 2.0 / 4 = 0.5; the 0.0 for y stays 0.
  EXPECT_EQ(image->GetOffset().x, 0.5);
  EXPECT_EQ(image->GetOffset().y, 0.0);
  EXPECT_EQ(image->GetScale(), 0.5);
  // The passed 4.0 over the height 4 gives the 1.0 here, and 0.5 is half of a height of one. Twice
  // the arc tangent of 0.5, turned into degrees, is about 53.13.
  EXPECT_EQ(scene->GetCamera().GetFieldOfView(), std::atan2(0.5, 1.0) * 57.29577951308232 * 2.0);
}

TEST_F(SharedImagesTest, LinkedSceneImagesReloadByModeAndFileTime) {
  const kestor_ustring path = m_folder.File("linked.png");
  WritePicture(path, 200);
  // The table is built around this time: a loadedAt of 10 makes the file newer than the picture,
  // 5000 makes it older.
  SetFileSeconds(path, 1000);
  struct Case {
    const char* name;
    kestor_ustring path;
    int32_t mode;
    bool holdsImage;
    int64_t loadedAt;
    // The file time expected after the call. It is updated even when the picture is kept, as in
    // the first row, where 10 becomes 1000; a path that names no file gives 0.
    int64_t recorded;
    bool reloaded;
  };
  const Case cases[] = {
      {"full pictures are never reloaded", path, kBackgroundSourceFull, true, 10, 1000, false},
      {"reduced and newer on disk", path, kBackgroundSourceReduced, true, 10, 1000, true},
      {"reduced without a picture", path, kBackgroundSourceReduced, false, 5000, 1000, true},
      {"reduced and older on disk", path, kBackgroundSourceReduced, true, 5000, 1000, false},
      {"a Windows path names nothing", kestor_ustring(u"C:\\tex\\linked.png"), kBackgroundSourceReduced, false, 10, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPlandrixModel* model = NewModel();
    // Shade 1 differs from the 200 in the file, so the held picture and the one on disk are not
    // equal images.
    CDib* held = c.holdsImage ? Picture(1) : nullptr;
    // It also keeps the address in use, so a reloaded image cannot land on it and look like the
    // old one.
    if (held != nullptr) held->AddRef();  // kept alive to compare with
    CBackgroundImage* image = AddSceneImage(model, c.path, held, c.mode);
    image->SetFileTime(c.loadedAt);
    model->ReloadLinkedPageImages();
    EXPECT_EQ(image->GetFileTime(), c.recorded);
    if (c.reloaded) {
      ASSERT_NE(image->GetDib(), nullptr);
      EXPECT_NE(image->GetDib(), held);
      EXPECT_EQ(image->GetWidth(), 4);
    } else {
      // Covers the Windows path too: held is null there, and the scene must still have no picture.
      EXPECT_EQ(image->GetDib(), held);
    }
    if (held != nullptr) held->Release();
  }
}

}  // namespace shared_images_test
