/*
 * Saves styles as package files, unzips them to look at the parts, and loads them back to compare
 * content, shared pictures and thumbnails. The fixture gives each test its own temporary folder;
 * Entries unpacks a package into it and Unpacked then reads single parts, so Entries has to run
 * first. StyleImageModel makes itself the active model, which lets a load use the model's equal
 * image in place of the one in the package. The test of crafted paths edits the unpacked files and
 * zips them again.
 */
#include "ImageRep.h"
#include "ModelImages.h"
#include "NPREdge.h"
#include "ScopedEnvironment.h"
#include "Style.h"
#include "StyleTestSupport.h"
#include "ZipPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace presentation_test;
using namespace style_test;
using kestor::NPREdge;
using kestor::Style;
using kestor::XmlVariant;

// An active model whose images the persister asks about.
class StyleImageModel final : public PresentationTestModel, public IModelImages {
 public:
  StyleImageModel() { SetActiveModel(this); }
  // Leaves no active model rather than bringing back an earlier one, so the lifetimes of two such
  // models must not overlap.
  ~StyleImageModel() override { SetActiveModel(nullptr); }
  // The question is counted even when there is nothing to offer. A match returns the model's own
  // object, not a copy, which is what lets a test compare addresses.
  CDib* FindEqualImage(const CDib& image) override {
    ++asked;
    return equal != nullptr && equal->IsSameImage(&image) ? equal : nullptr;
  }
  void NoteDroppedCurrentMaterial() override {}
  int asked = 0;
  // Borrowed: the test that sets it keeps the image alive for as long as the model may be asked.
  CDib* equal = nullptr;
};

class StyleDocumentTest : public EntityTest {
 protected:
  StyleDocumentTest() {
    DisableUndoRecording();
    // The process id and the test's name keep runs at the same time out of each other's folders.
    m_folder = fs::temp_directory_path() / ("pd_style_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run with the same process id would otherwise add its files to
    // the results.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  ~StyleDocumentTest() override { fs::remove_all(m_folder); }

  kestor_ustring Path(const std::string& name) const { return kestor_ustring((m_folder / name).string().c_str()); }

  // The files of the package, extracted.
  std::vector<std::string> Entries(const kestor_ustring& package, const char* folder) {
    const fs::path out = m_folder / "unpacked";
    // Emptied for each package, so files of the one before cannot show up in the list. What is
    // unpacked stays there for Unpacked.
    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_GT(kestor::zip::UnzipAll(package, kestor_ustring(out.string().c_str())), 0);
    std::vector<std::string> names;
    // A package without the folder gives an empty list, not an error from the iterator.
    if (fs::exists(out / folder)) {
      for (const auto& entry : fs::directory_iterator(out / folder)) names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order, so the names are sorted to make them comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A missing part gives an empty string, so callers notice it only when a search in the text
  // fails.
  std::string Unpacked(const char* name) const {
    std::ifstream in(m_folder / "unpacked" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Five pictures: two lengths of two stroke prototypes, and one screen image.
  void FillWithPictures(Style& style) {
    auto* edge = new NPREdge;
    edge->SetLengths({10, 20});
    edge->SetPrototypeCount(2);
    // The widths 2 to 5 make all four pictures different, so none of them can share a file with
    // another.
    edge->SetImages({Picture(2, 2, kestor::imageutils::kPixelRGBA), Picture(3, 2, kestor::imageutils::kPixelRGBA),
                     Picture(4, 2, kestor::imageutils::kPixelRGBA), Picture(5, 2, kestor::imageutils::kPixelRGBA)});
    style.SetProperty(kestor::kStyleNPREdge, XmlVariant(edge));
    m_watermark = new CWatermark;
    m_watermark->SetName(u"Logo");
    m_watermark->SetInfo(u"C:\\pictures\\logo.png", true, 100);
    m_watermark->SetDib(Picture(6, 6));
    // Slot 0 of the list is empty, which is why the watermark is read back at index 1.
    style.SetProperty(kestor::kStyleWatermarkList,
                      XmlVariant(new CWatermarkList(std::vector<CWatermark*>{nullptr, m_watermark})));
  }

  static kestor::imageutils::ImageRep* SmallImage() {
    auto* image = new kestor::imageutils::ImageRep;
    image_test::MakeGradient(*image, 2, 2, kestor::imageutils::kPixelRGB);
    return image;
  }

  fs::path m_folder;
  // Held by the style's list, which erases it with its last use.
  CWatermark* m_watermark = nullptr;
};

TEST_F(StyleDocumentTest, PicturesAreNumberedInTheOrderTheXmlRefersToThem) {
  Style style;
  style.SetName(u"Pencil");
  FillWithPictures(style);
  const kestor_ustring package = Path("pencil.style");
  ASSERT_TRUE(Style::SaveToFile(style, package, false));
  // A stroke file is named by prototype, length and picture number. Numbers run through the
  // prototypes of one length before the next length: 0 and 1 at length 10 get 1 and 2, then at
  // length 20 they get 3 and 4. The watermark follows as 5, named after its file without the
  // folder. The list is in name order, not number order.
  EXPECT_EQ(Entries(package, "ref"), (std::vector<std::string>{"Stroke_0_10_1.png", "Stroke_0_20_3.png",
                                                                "Stroke_1_10_2.png", "Stroke_1_20_4.png",
                                                                "logo_5.png"}));
  const std::string document = Unpacked("document.xml");
  std::size_t at = 0;
  for (const char* id : {"id=\"1\"", "id=\"2\"", "id=\"3\"", "id=\"4\"", "id=\"5\""}) {
    // Each search starts where the last id was found, so an id that comes too early in the
    // document is missed and the test fails.
    at = document.find(id, at);
    ASSERT_NE(at, std::string::npos) << id;
  }
  const std::string properties = Unpacked("documentProperties.xml");
  EXPECT_NE(properties.find("fastModeling>"), std::string::npos);
  EXPECT_NE(properties.find("<dp:title>Pencil</dp:title>"), std::string::npos);
  EXPECT_NE(properties.find("name=\"Style\""), std::string::npos);

  // Loaded back: the same content, the file as its path, no thumbnail.
  Style back;
  ASSERT_TRUE(Style::LoadFromFile(back, package, false));
  EXPECT_EQ(back.GetPath(), package);
  EXPECT_EQ(back.GetThumbnail(false), nullptr);
  EXPECT_TRUE(back.IsEqual(style));
  ASSERT_NE(back.GetNPREdge(), nullptr);
  EXPECT_EQ(back.GetNPREdge()->GetImageCount(), 4);
  ASSERT_NE(back.GetWatermarkList(), nullptr);
  CWatermark* read = back.GetWatermarkList()->GetWatermark(1);
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->GetDib(), nullptr);
  // The watermark belongs to the list in style, so style has to be alive for this comparison.
  EXPECT_TRUE(read->GetDib()->IsSameImage(m_watermark->GetDib()));
  // The whole original path survives, though the picture in the package is named only logo.
  EXPECT_EQ(read->GetInfoFileName().ToUtf8(), "C:\\pictures\\logo.png");
}

TEST_F(StyleDocumentTest, APictureUsedTwiceIsStoredOnce) {
  Style style;
  HeldPicture picture(Picture(3, 3, kestor::imageutils::kPixelRGBA));
  auto* edge = new NPREdge;
  edge->SetLengths({10});
  edge->SetPrototypeCount(2);
  // The same picture serves both prototypes of length 10, so one file is expected, named after its
  // first use.
  edge->SetImages({picture.picture, picture.picture});
  style.SetProperty(kestor::kStyleNPREdge, XmlVariant(edge));
  // Saving changes the picture, so the model's copy must go through the same conversion or it
  // would not be found equal after the load.
  CDib* grey = new CDib(*picture.picture);
  grey->AlphaToGrey();  // as the package stores it
  HeldPicture modelImage(grey);
  const kestor_ustring package = Path("twice.style");
  ASSERT_TRUE(Style::SaveToFile(style, package, false));
  EXPECT_EQ(Entries(package, "ref"), std::vector<std::string>{"Stroke_0_10_1.png"});
  const std::string document = Unpacked("document.xml");
  const std::size_t first = document.find("id=\"1\"");
  ASSERT_NE(first, std::string::npos);
  // Searching from one character past the first match proves that there is a second reference to
  // number 1.
  EXPECT_NE(document.find("id=\"1\"", first + 1), std::string::npos);
  EXPECT_EQ(document.find("id=\"2\""), std::string::npos);

  // Read back as one object held twice, and the model's equal image is used in its place.
  StyleImageModel model;
  model.equal = grey;
  Style back;
  ASSERT_TRUE(Style::LoadFromFile(back, package, false));
  ASSERT_NE(back.GetNPREdge(), nullptr);
  ASSERT_EQ(back.GetNPREdge()->GetImageCount(), 2);
  EXPECT_EQ(back.GetNPREdge()->GetImage(0), back.GetNPREdge()->GetImage(1));
  EXPECT_EQ(back.GetNPREdge()->GetImage(0), grey);
  // Two references cost one question: the second one gets the object already settled for the
  // first.
  EXPECT_EQ(model.asked, 1);
}

TEST_F(StyleDocumentTest, ThumbnailFlag) {
  Style style;
  const kestor_ustring without = Path("without.style");
  EXPECT_FALSE(Style::SaveToFile(style, without, true));  // asked for and none to write
  // The refused save leaves no file behind.
  EXPECT_FALSE(fs::exists(without.ToUtf8()));
  ASSERT_TRUE(Style::SaveToFile(style, without, false));
  EXPECT_EQ(kestor::ReadStyleFileThumbnail(without), nullptr);

  style.SetThumbnail(SmallImage());
  const kestor_ustring with = Path("with.style");
  ASSERT_TRUE(Style::SaveToFile(style, with, true));
  // The caller owns the image that is returned.
  std::unique_ptr<kestor::imageutils::ImageRep> thumbnail(kestor::ReadStyleFileThumbnail(with));
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->GetWidth(), 2);
  // A missing file gives null, the same answer as a file without a thumbnail.
  EXPECT_EQ(kestor::ReadStyleFileThumbnail(Path("missing.style")), nullptr);
}

TEST_F(StyleDocumentTest, CraftedPicturePathsNeverLeaveThePackage) {
  // Packages are extracted below this folder, so "../../x.png" from their "ref" folder names
  // a picture that really exists outside them.
  const fs::path temp = m_folder / "temp" / "deeper";
  fs::create_directories(temp);
  // The fixture worked out m_folder in its constructor, so this change moves only folders asked
  // for from here on.
  kestor::testing::ScopedVariable tmpdir("TMPDIR", temp.string().c_str());
  // A real, readable picture. With a broken or absent file the test would pass even if the load
  // did follow the path.
  HeldPicture outside(Picture(7, 7));
  ASSERT_TRUE(outside.picture->WriteToFile(kestor_ustring((temp / "x.png").string().c_str())));
  ASSERT_TRUE(outside.picture->WriteToFile(Path("abs.png")));

  Style style;
  m_watermark = new CWatermark;
  m_watermark->SetName(u"Logo");
  m_watermark->SetInfo(u"logo.png", true, 1);
  m_watermark->SetDib(Picture(6, 6));
  style.SetProperty(kestor::kStyleWatermarkList,
                    XmlVariant(new CWatermarkList(std::vector<CWatermark*>{nullptr, m_watermark})));
  const kestor_ustring package = Path("good.style");
  ASSERT_TRUE(Style::SaveToFile(style, package, false));
  ASSERT_EQ(Entries(package, "ref"), std::vector<std::string>{"logo_1.png"});
  const std::string document = Unpacked("document.xml");
  ASSERT_NE(document.find("path=\"logo_1.png\""), std::string::npos);

  // One path climbs out of the package by relative steps, the other is absolute.
  for (const std::string& crafted : {std::string("../../x.png"), Path("abs.png").ToUtf8()}) {
    SCOPED_TRACE(crafted);
    std::string changed = document;
    // Each round edits a new copy of the original text, so the search always finds the path. The
    // assertion above guards it: replace throws when the position is npos.
    changed.replace(changed.find("path=\"logo_1.png\""), std::string("path=\"logo_1.png\"").size(),
                    "path=\"" + crafted + "\"");
    // The package again, with the changed main part.
    const fs::path unpacked = m_folder / "unpacked";
    { std::ofstream(unpacked / "document.xml", std::ios::binary | std::ios::trunc) << changed; }
    // Files of those names inside "ref" too: a reader that kept only the name would find them.
    fs::copy_file(temp / "x.png", unpacked / "ref" / "x.png", fs::copy_options::overwrite_existing);
    fs::copy_file(m_folder / "abs.png", unpacked / "ref" / "abs.png", fs::copy_options::overwrite_existing);
    const kestor_ustring craftedPackage = Path("crafted.style");
    {
      kestor::zip::Zipper zipper(craftedPackage, kestor_ustring(unpacked.string().c_str()), false);
      ASSERT_TRUE(zipper.AddFolder(kestor_ustring(unpacked.string().c_str()), true));
      ASSERT_TRUE(zipper.Close());
    }
    StyleImageModel model;
    Style back;
    // The result is left unchecked: refusing the file and loading it without the picture are both
    // accepted, as are a missing list and one with empty slots below.
    Style::LoadFromFile(back, craftedPackage, false);
    EXPECT_EQ(model.asked, 0);  // no picture was read
    const CWatermarkList* list = back.GetWatermarkList();
    if (list != nullptr) {
      for (CWatermark* w : list->GetEntries()) EXPECT_EQ(w, nullptr);
    }
  }
}

}  // namespace
