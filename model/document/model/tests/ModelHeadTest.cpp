// Reading the head of a model file without loading it: every reader over files this library
// writes at 3000 and 19000, over patched and cut copies, and the properties texts.
#include "ModelFileTestSupport.h"

#include "Attribute.h"
#include "Dib.h"
#include "ImageRep.h"
#include "ModelHead.h"
#include "OptionsManager.h"
#include "VersionMap.h"

#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace model_head_test {

using namespace model_file_support;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;


// Most tests save a model to bytes, write them whole, patched or cut into a temporary folder, and
// hand the path to ReadAll. ReadAll runs the four head readers in turn and gathers their codes,
// texts and images in a Results, which owns the images and the metadata. After each reader it
// checks that no current version map is left set, so a leftover is caught before the next reader
// starts. The last test needs no file: it reads the properties straight from a model's attribute
// container.
Bytes Concat(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Each pixel takes four bytes, all set to the shade, so a 4 by 2 picture needs 32 bytes.
CDib* Picture(uint8_t shade, int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4), shade);
  auto* image = new CDib;
  EXPECT_TRUE(image->SetPixels(width, height, 32, pixels.data(), 1.0));
  return image;
}

class ModelHeadTest : public model_test::ModelTest {
 protected:
  // A model with both images, its texts and millimetres.
  CPlandrixModel* DescribedModel();
};

CPlandrixModel* ModelHeadTest::DescribedModel() {
  CPlandrixModel* model = NewModel();
  // This path differs from the temporary file the tests write, so finding it in the metadata shows
  // that it came from the file's contents and not from the argument.
  model->SetPath(u"/stored/house.plm");
  model->SetName(u"House");
  model->SetDescription(u"Two floors");
  // This is the literal word, not a missing value; the readers give it back as an empty string.
  model->SetTags(u"null");
  // The widths 4 and 3 let the tests tell the thumbnail from the secondary image when they are
  // read back.
  model->SetThumbnail(Picture(90, 4, 2));
  model->SetSecondaryImage(Picture(200, 3, 3));
  EXPECT_TRUE(model->GetOptionsManager()->SetOption(u"UnitsOptions", u"LengthUnit", CTypedValue(int32_t{2})));
  FillContent(*model);
  return model;
}

// What each reader gave for one file.
struct Results {
  int32_t headOnly = -1;
  kestor::utils::GUID guid{};
  std::unique_ptr<ModelMetadata> metadata;
  int32_t headInfo = -1;
  std::unique_ptr<CDib> secondary;
  kestor_ustring name, description, tags, lengthUnit;
  int32_t thumbnail = -1;
  std::unique_ptr<CDib> thumbnailImage;
  kestor_ustring thumbnailDescription;
};

Results ReadAll(const kestor_ustring& path) {
  Results r;
  r.headOnly = CPlandrixModel::ReadHeadOnly(path, r.guid);
  EXPECT_EQ(kestor::mfc::GetCurrentVersionMap(), nullptr);
  r.metadata.reset(ReadModelMetadataFile(path));
  EXPECT_EQ(kestor::mfc::GetCurrentVersionMap(), nullptr);
  // A non-null marker that is no real image: the reader has to overwrite it even when it fails,
  // because the result goes straight into a unique_ptr that will delete it. On a nonzero code the
  // pointer must be null.
  CDib* image = reinterpret_cast<CDib*>(0x1);
  r.headInfo = ReadModelHeadInfoFile(path, image, r.name, r.description, r.tags, r.lengthUnit);
  r.secondary.reset(image);
  EXPECT_EQ(kestor::mfc::GetCurrentVersionMap(), nullptr);
  if (r.headInfo != 0) {
    EXPECT_EQ(image, nullptr);
  }
  image = reinterpret_cast<CDib*>(0x1);
  r.thumbnail = ReadModelThumbnailFile(path, image, r.thumbnailDescription);
  r.thumbnailImage.reset(image);
  EXPECT_EQ(kestor::mfc::GetCurrentVersionMap(), nullptr);
  if (r.thumbnail != 0) {
    EXPECT_EQ(image, nullptr);
  }
  return r;
}

TEST_F(ModelHeadTest, EveryReaderGivesTheHeadOfA19000File) {
  TempFolder folder;
  CPlandrixModel* model = DescribedModel();
  const kestor_ustring path = folder.File("house.plm");
  WriteFileBytes(folder.Path() / "house.plm", SaveToBytes(*model, 19000));
  const Results r = ReadAll(path);
  EXPECT_EQ(r.headOnly, 0);
  EXPECT_TRUE(kestor::utils::GuidEquals(r.guid, model->GetGuid()));
  ASSERT_NE(r.metadata, nullptr);
  EXPECT_EQ(r.metadata->path, kestor_ustring(u"/stored/house.plm"));
  EXPECT_EQ(r.metadata->name, kestor_ustring(u"House"));
  EXPECT_EQ(r.metadata->description, kestor_ustring(u"Two floors"));
  EXPECT_EQ(r.metadata->tags, kestor_ustring()) << "a stored NULL reads as empty";
  EXPECT_EQ(r.metadata->lengthUnit, kestor_ustring(u"Millimeter"));
  ASSERT_NE(r.metadata->thumbnail, nullptr);
  EXPECT_EQ(r.metadata->thumbnail->GetWidth(), 4);
  ASSERT_NE(r.metadata->secondaryImage, nullptr);
  EXPECT_EQ(r.metadata->secondaryImage->GetWidth(), 3);
  EXPECT_EQ(r.headInfo, 0);
  ASSERT_NE(r.secondary, nullptr);
  EXPECT_EQ(r.secondary->GetWidth(), 3);
  EXPECT_EQ(r.name, kestor_ustring(u"House"));
  EXPECT_EQ(r.description, kestor_ustring(u"Two floors"));
  EXPECT_EQ(r.tags, kestor_ustring());
  EXPECT_EQ(r.lengthUnit, kestor_ustring(u"Millimeter"));
  EXPECT_EQ(r.thumbnail, 0);
  ASSERT_NE(r.thumbnailImage, nullptr);
  EXPECT_EQ(r.thumbnailImage->GetWidth(), 4);
}

TEST_F(ModelHeadTest, A3000FileHasAThumbnailButNoPropertiesForTheHeadInfo) {
  TempFolder folder;
  CPlandrixModel* model = DescribedModel();
  WriteFileBytes(folder.Path() / "old.plm", SaveToBytes(*model, 3000));
  const Results r = ReadAll(folder.File("old.plm"));
  EXPECT_EQ(r.headOnly, 0);
  EXPECT_TRUE(kestor::utils::GuidEquals(r.guid, model->GetGuid()));
  // The code concerns this reader alone. The same file still yields its GUID, its thumbnail and a
  // metadata object, in which the secondary image and the length unit are simply empty.
  EXPECT_EQ(r.headInfo, 2) << "class version 10 is below 21";
  EXPECT_EQ(r.thumbnail, 0);
  ASSERT_NE(r.thumbnailImage, nullptr);
  EXPECT_EQ(r.thumbnailImage->GetWidth(), 4);
  ASSERT_NE(r.metadata, nullptr);
  EXPECT_NE(r.metadata->thumbnail, nullptr);
  EXPECT_EQ(r.metadata->secondaryImage, nullptr);
  EXPECT_EQ(r.metadata->lengthUnit, kestor_ustring());
}

TEST_F(ModelHeadTest, PatchedCutAndMissingFilesGiveTheirCodes) {
  TempFolder folder;
  CPlandrixModel* model = DescribedModel();
  const Bytes file = SaveToBytes(*model, 19000);
  CPlandrixModel* bare = NewModel();
  const Bytes bareFile = SaveToBytes(*bare, 19000);
  // The class name is followed by its version as four bytes, lowest first. Searching for both
  // together keeps the patch from hitting the name somewhere else, and only the 29 becomes 30.
  const Bytes mapModel = Concat(StringBytes("CPlandrixModel"), {29, 0, 0, 0});
  const Bytes newerModel = Concat(StringBytes("CPlandrixModel"), {30, 0, 0, 0});
  // The first PNG signature belongs to the thumbnail, and 10 bytes further is inside its data. If
  // none were found, Find would give -1 and the sum would be 9, which the assertion below stops.
  const std::ptrdiff_t thumbnailAt = Find(file, Bytes{0x89, 'P', 'N', 'G'}) + 10;
  ASSERT_GT(thumbnailAt, 10);
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t headOnly;  // the three readers that return codes
    bool metadata;
    int32_t headInfo;
    int32_t thumbnail;
  };
  // The head text and the class version decide whether a file is accepted; the version text does
  // not, as {20.0.0} still reads. ReadHeadOnly gives 0 even for the newer class version and for
  // the cut thumbnail, which the other readers reject. A cut gives 3 from ReadHeadOnly and 4 from
  // the other two. Without images the head info still succeeds, but the thumbnail reader gives 2.
  const Case cases[] = {
      {"another head text", PatchedText(file, "Plandrix Model", "Plandrix Modem"), 2, false, 2, 2},
      {"the older head text", PatchedText(file, "Plandrix Model", "Tolvard page"), 0, true, 0, 0},
      {"a newer major version", PatchedText(file, "{19.2.222}", "{20.0.0}"), 0, true, 0, 0},
      {"a newer class version", Patched(file, mapModel, newerModel), 0, false, 2, 2},
      {"cut inside the head text", Bytes(file.begin(), file.begin() + 6), 3, false, 4, 4},
      {"cut inside the thumbnail", Bytes(file.begin(), file.begin() + thumbnailAt), 0, false, 4, 4},
      {"no images", bareFile, 0, true, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(folder.Path() / "case.plm", c.bytes);
    const Results r = ReadAll(folder.File("case.plm"));
    EXPECT_EQ(r.headOnly, c.headOnly);
    // Six bytes cannot hold the head text, whose 14 UTF-16 characters alone take 28, so no GUID
    // was reached and the result must be all zeros.
    if (c.headOnly == 3) {
      EXPECT_TRUE(kestor::utils::GuidEquals(r.guid, kestor::utils::GUID{}));
    }
    EXPECT_EQ(r.metadata != nullptr, c.metadata);
    EXPECT_EQ(r.headInfo, c.headInfo);
    EXPECT_EQ(r.thumbnail, c.thumbnail);
  }
  const Results missing = ReadAll(folder.File("missing.plm"));
  EXPECT_EQ(missing.headOnly, 1);
  EXPECT_EQ(missing.metadata, nullptr);
  EXPECT_EQ(missing.headInfo, 1);
  EXPECT_EQ(missing.thumbnail, 1);
}

// Under ASan: no leak, no crash, no map left behind for a head cut anywhere.
TEST_F(ModelHeadTest, AHeadCutAnywhereIsAFailedReadingAndNothingMore) {
  CPlandrixModel* model = DescribedModel();
  const Bytes file = SaveToBytes(*model, 19000);
  TempFolder folder;
  // Code 1 is left out because the file exists at each length, even when it is empty. Code 0 is
  // allowed since a cut may fall behind all that this reader needs.
  const std::set<int32_t> headInfoCodes = {0, 2, 4};
  // Steps of 7 up to 4000 bytes try at most 572 lengths, the last being 3997. The checks inside
  // ReadAll matter as much here as the code tested below.
  for (std::size_t length = 0; length < std::min<std::size_t>(file.size(), 4000); length += 7) {
    SCOPED_TRACE(length);
    WriteFileBytes(folder.Path() / "cut.plm", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
    const Results r = ReadAll(folder.File("cut.plm"));
    EXPECT_TRUE(headInfoCodes.contains(r.headInfo)) << r.headInfo;
  }
}

TEST_F(ModelHeadTest, PropertiesTextsJoinContributorsFromTheLast) {
  CPlandrixModel* model = NewModel();
  CAttributeNamed* properties = model->GetOrCreateModelProperties();
  properties->SetValue(u"Name", CTypedValue::FromString(u"NuLL"));
  properties->SetValue(u"Description", CTypedValue::FromString(u"A shed"));
  properties->SetValue(u"IsDynamic", CTypedValue(true));
  properties->SetValue(kModelContributorsKey,
                       CTypedValue::FromArray({CTypedValue::FromString(u"first"), CTypedValue::FromString(u"second")}));
  // The name starts as "x" so that an empty result proves it was overwritten: the stored "NuLL"
  // counts as null whatever its case.
  kestor_ustring name = u"x", description, tags, contributors;
  bool isDynamic = false;
  bool isClassified = true;
  ReadModelPropertiesTexts(model->GetAttributeContainer(), name, description, tags, contributors, isDynamic, isClassified);
  EXPECT_EQ(name, kestor_ustring());
  EXPECT_EQ(description, kestor_ustring(u"A shed"));
  // The array is walked from its end with " }, " between entries, so first and second come out in
  // reverse.
  EXPECT_EQ(contributors, kestor_ustring(u"second }, first"));
  EXPECT_TRUE(isDynamic);
  EXPECT_TRUE(isClassified) << "a missing flag is left as it was";
  EXPECT_EQ(LengthUnitWord(4), kestor_ustring(u"Meter"));
  EXPECT_EQ(LengthUnitWord(5), kestor_ustring());
}

}  // namespace model_head_test
