/*
 * Checks how TextureWriter gives out entry ids, picks file names and writes image files. Entities
 * and faces are registered first with LoadEntity or LoadFace, which return an id from 1 up, or 0
 * for a refusal. Later calls take that id to look up a texture, its box or its file name, or to
 * write it. Files go to a temporary folder that the fixture makes on request, and the last test
 * adds symbolic links there.
 */
#include "FaceTextureCoords.h"
#include "FileSystem.h"
#include "ImageRep.h"
#include "LayerBase.h"
#include "MeshTestSupport.h"
#include "Path.h"
#include "TextureWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace texture_writer_test {

using kestor::geometry::CMatrix3x3;
using kestor::geometry::CPoint2d;
using kestor::utils::kestor_ustring;
using namespace material_test;

kestor_ustring U(const char* text) { return kestor_ustring::FromUtf8(text); }

// Instances, groups and images as the writer sees them: a class id and a material.
class Placement final : public CDrawingElement {
 public:
  explicit Placement(int32_t id) : m_id(id) {}
  int32_t GetClassId() const override { return m_id; }
  bool CanHaveMaterial() const override { return true; }

 private:
  int32_t m_id;
};

// Gives out its material through the GetMaterial override, so a test sets the public pointer
// directly instead of calling SetMaterial; the pointer is not owned.
class Layer final : public CLayerBase {
 public:
  bool IsHidden() const override { return false; }
  bool IsDefaultLayer() const override { return false; }
  CMaterialBase* GetMaterial() const override { return material; }
  CCustomLineStyle* GetLineStyle() const override { return nullptr; }
  void SetLineStyle(CCustomLineStyle*) override {}
  int32_t GetClassId() const override { return kClassLayer; }
  CMaterialBase* material = nullptr;
};

class TextureWriterTest : public FaceFixture {
 protected:
  // This body runs before the members and the FaceFixture base are destroyed, so each placement
  // lets go of its material while the base still stands.
  ~TextureWriterTest() override {
    for (auto& placement : m_placements) placement->SetMaterial(nullptr);
    if (!m_folder.IsEmpty()) kestor::utils::RemoveFolderTree(m_folder, true);
  }
  Placement* Place(int32_t id, CMaterial* material) {
    m_placements.push_back(std::make_unique<Placement>(id));
    m_placements.back()->SetMaterial(material);
    return m_placements.back().get();
  }
  // A face painted with the material, placed projectively unless `shift` is 0 (then affinely).
  CFace* Painted(CMaterial* material, double x0, double shift) {
    CFace* face = Face(Rectangle(x0, 0, x0 + 10, 10));
    face->SetMaterial(material);
    // The pins pair a 24 by 12 rectangle with a figure whose bottom edge is 20 + shift long and
    // whose top edge is 12 long. A shift of 3 gives 23 against 12, which no affine map makes from
    // a rectangle. Equal shifts give equal matrices wherever the face lies.
    const TexturePin pins[4] = {{CPoint2d(0, 0), CPoint2d(0, 0)},
                                {CPoint2d(24, 0), CPoint2d(20 + shift, 0)},
                                {CPoint2d(0, 12), CPoint2d(4, 10)},
                                {CPoint2d(24, 12), CPoint2d(16, 10)}};
    CMatrix3x3 matrix;
    if (shift != 0) EXPECT_TRUE(SolvePinMatrix(pins, 4, 1e-10, matrix));
    else matrix = CMatrix3x3::Translation(1, 2);
    TextureProjection placement;
    placement.SetMatrix(matrix);
    SetFaceTextureCoordsSide(face, true, placement);
    return face;
  }
  // Returns a reference to m_folder itself, so a second call changes what an earlier result names.
  // Leftovers of an earlier run are removed, since they would alter the names chosen without
  // overwrite.
  const kestor_ustring& Folder(const char* name) {
    m_folder = U(image_test::TempPath(name).c_str());
    kestor::utils::RemoveFolderTree(m_folder, true);
    EXPECT_TRUE(kestor::utils::CreateFolder(m_folder));
    return m_folder;
  }

  std::vector<std::unique_ptr<Placement>> m_placements;
  kestor_ustring m_folder;
};

TEST_F(TextureWriterTest, AffineUsesShareAnEntryProjectiveOnesGetTheirOwn) {
  CMaterial* wood = Textured("wood.png");
  TextureWriter writer;
  Placement* instance = Place(kClassComponentInstance, wood);
  EXPECT_EQ(writer.LoadEntity(instance), 1);
  EXPECT_EQ(writer.LoadEntity(instance), 1) << "registered twice";
  EXPECT_EQ(writer.LoadEntity(Place(kClassGroup, wood)), 1);
  EXPECT_EQ(writer.LoadEntity(Place(kClassEdge, wood)), 0) << "not an entity kind the writer takes";
  EXPECT_EQ(writer.LoadEntity(Place(kClassGroup, nullptr)), 0);
  EXPECT_EQ(writer.GetTextureIdForEntity(instance), 1);

  // A face placed affinely shares the instance's entry; projectively, it gets its own.
  EXPECT_EQ(writer.LoadFace(Painted(wood, 0, 0), true), 1);
  // a and b lie apart but have the same shift and so the same matrix; c lies where a does with
  // another shift. The matrix, not the position, decides who shares an entry.
  CFace* a = Painted(wood, 0, 3);
  CFace* b = Painted(wood, 20, 3);
  CFace* c = Painted(wood, 0, 5);
  EXPECT_EQ(writer.LoadFace(a, true), 2);
  EXPECT_EQ(writer.LoadFace(b, true), 2) << "the same matrix";
  EXPECT_EQ(writer.LoadFace(c, true), 3) << "another matrix";
  EXPECT_EQ(writer.LoadFace(a, false), 0) << "no back material";
  EXPECT_EQ(writer.GetNumTextures(), 3);
  EXPECT_EQ(writer.GetTextureIdForFace(b, true), 2);
  EXPECT_TRUE(writer.IsTextureAffine(1));
  EXPECT_FALSE(writer.IsTextureAffine(2));
  EXPECT_FALSE(writer.IsTextureAffine(4));
  EXPECT_EQ(writer.GetTexture(0), nullptr);
  EXPECT_EQ(writer.GetTexture(2), wood->GetTexture());
  // The shared box covers both faces in plane coordinates.
  const auto box = writer.GetEntryBox(2);
  // Face a spans x from 0 to 10 and face b from 20 to 30, so the box is 30 wide, gap included.
  EXPECT_NEAR(box.xmax - box.xmin, 30, 1e-9);
  EXPECT_NEAR(box.ymax - box.ymin, 10, 1e-9);

  Layer layer;
  layer.material = Textured("stone.png");
  EXPECT_EQ(writer.LoadEntity(&layer), 4);
  EXPECT_EQ(TextureWriter().GetTextureIdForEntity(&layer), 0) << "lookups register nothing";
}

TEST_F(TextureWriterTest, FileNames) {
  struct Case {
    const char* name;
    const char* shortName;
    const char* numbered3;
    const char* numbered3Short;
  };
  // A short name keeps at most 8 characters of the stem and 4 of the extension, and jpeg becomes
  // jpg. A numbered short name cuts the stem further so that the digits fit within the 8:
  // BrickWallLarge with 3 becomes BrickWa3. Numbering keeps the extension, and an empty stem
  // yields the number alone.
  const Case cases[] = {
      {"BrickWallLarge.jpeg", "BrickWal.jpg", "BrickWallLarge3.jpeg", "BrickWa3.jpeg"},
      {"a.tiff", "a.tiff", "a3.tiff", "a3.tiff"},
      {"x.abcdef", "x.abcd", "x3.abcdef", "x3.abcdef"},
      {".png", ".png", "3.png", "3.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortTextureFileName(U(c.name)), U(c.shortName)) << c.name;
    EXPECT_EQ(NumberedTextureFileName(U(c.name), false, 3), U(c.numbered3)) << c.name;
    EXPECT_EQ(NumberedTextureFileName(U(c.name), true, 3), U(c.numbered3Short)) << c.name;
  }
  EXPECT_EQ(NumberedTextureFileName(U("Abcdefghij.png"), true, 123), U("Abcde123.png"));
}

TEST_F(TextureWriterTest, WritingEveryTextureNamesEachUniquely) {
  TextureWriter writer;
  const char* names[] = {"wood.png", "wood.png", ".png", "C:\\maps\\stone.bmp"};
  for (const char* name : names) ASSERT_GT(writer.LoadEntity(Place(kClassGroup, Textured(name))), 0);
  const kestor_ustring& folder = Folder("all");
  EXPECT_TRUE(writer.WriteAllTextures(folder, false, true));
  // The second wood.png is numbered from 1, the empty stem from 0, and the stone texture loses its
  // folders and has its bmp extension turned into png.
  const char* expected[] = {"wood.png", "wood1.png", "0.png", "stone.png"};
  for (int32_t id = 1; id <= 4; ++id) {
    EXPECT_EQ(writer.GetTextureFilePath(id), U(expected[id - 1])) << id;
    EXPECT_TRUE(kestor::utils::IsRegularFile(kestor::utils::AppendPath(folder, U(expected[id - 1])))) << id;
  }

  // Without overwrite the files already there are avoided too.
  TextureWriter again;
  ASSERT_EQ(again.LoadEntity(Place(kClassGroup, Textured("wood.png"))), 1);
  ASSERT_EQ(again.LoadEntity(Place(kClassGroup, Textured("wood.png"))), 2);
  EXPECT_TRUE(again.WriteAllTextures(folder, false, false));
  EXPECT_EQ(again.GetTextureFilePath(1), U("wood2.png")) << "wood.png and wood1.png are on disk";
  // The first entry took wood2.png in this same call, so the second moves on to 3.
  EXPECT_EQ(again.GetTextureFilePath(2), U("wood3.png"));

  // Names clash without regard to case.
  TextureWriter cased;
  ASSERT_EQ(cased.LoadEntity(Place(kClassGroup, Textured("Leaf.png"))), 1);
  ASSERT_EQ(cased.LoadEntity(Place(kClassGroup, Textured("leaf.PNG"))), 2);
  // Overwrite is on, so files left in the folder do not count and the clash is between the two
  // entries alone.
  EXPECT_TRUE(cased.WriteAllTextures(folder, false, true));
  EXPECT_EQ(cased.GetTextureFilePath(1), U("Leaf.png"));
  EXPECT_EQ(cased.GetTextureFilePath(2), U("leaf1.PNG"));

  // Short names.
  TextureWriter brick;
  CMaterial* large = Textured("BrickWallLarge.jpeg");
  ASSERT_EQ(brick.LoadEntity(Place(kClassGroup, large)), 1);
  ASSERT_EQ(brick.LoadEntity(Place(kClassGroup, Textured("BrickWallLarge.jpeg"))), 2);
  ASSERT_EQ(brick.LoadFace(Painted(large, 0, 3), true), 3);
  brick.WriteAllTextures(Folder("short"), true, true);
  EXPECT_EQ(brick.GetTextureFilePath(1), U("BrickWal.jpg"));
  EXPECT_EQ(brick.GetTextureFilePath(2), U("BrickWa1.jpg"));
  EXPECT_EQ(brick.GetTextureFilePath(3), U("BrickWa2.jpg")) << "its first name, BrickWa1, is taken";
}

TEST_F(TextureWriterTest, WritingOneEntry) {
  TextureWriter writer;
  ASSERT_EQ(writer.LoadEntity(Place(kClassGroup, Textured("wood.png"))), 1);
  // A projective entry without any face vertex: a face without loops.
  CFace* empty = new CFace;
  m_faces.push_back(empty);
  CMaterial* other = Textured("other.png");
  empty->SetMaterial(other);
  TextureProjection placement;
  // These pins turn a unit square into a trapezoid, 2 wide at the bottom and 1 at the top, so the
  // face gets a projective entry although it has no vertices to give that entry a box.
  const TexturePin pins[4] = {{CPoint2d(0, 0), CPoint2d(0, 0)},
                              {CPoint2d(1, 0), CPoint2d(2, 0)},
                              {CPoint2d(0, 1), CPoint2d(0.5, 1)},
                              {CPoint2d(1, 1), CPoint2d(1.5, 1)}};
  CMatrix3x3 matrix;
  ASSERT_TRUE(SolvePinMatrix(pins, 4, 1e-10, matrix));
  placement.SetMatrix(matrix);
  SetFaceTextureCoordsSide(empty, true, placement);
  ASSERT_EQ(writer.LoadFace(empty, true), 2);
  ASSERT_EQ(writer.LoadFace(Painted(other, 0, 3), true), 3);

  const kestor_ustring& folder = Folder("one");
  const kestor_ustring path = kestor::utils::AppendPath(folder, U("t.png"));
  struct Case {
    int32_t id;
    kestor_ustring path;
    EWriteToFileStatus status;
  };
  // The failing cases run first: no entry 0, nothing past entry 3, no path, and no area to render.
  // The last two share one path, so entry 3 is written over the file that entry 1 just made.
  const Case cases[] = {{0, path, kWriteToFileFailed},
                        {4, path, kWriteToFileFailed},
                        {1, kestor_ustring(), kWriteToFileFailed},
                        {2, path, kWriteToFileFailed},  // empty box
                        {1, path, kWriteToFileDone},
                        {3, path, kWriteToFileDone}};
  for (const Case& c : cases) EXPECT_EQ(writer.WriteTexture(c.id, c.path, true, false), c.status) << c.id;
  kestor::imageutils::ImageRep image;
  EXPECT_EQ(writer.GetImageRep(3, image), kWriteToFileDone);
  EXPECT_GT(image.GetWidth(), 0);
  EXPECT_EQ(writer.GetImageRep(2, image), kWriteToFileFailed);
}

// A folder others can write to: a link planted at a texture's name must not lead the writer to a
// file outside it, nor lend the new file its target's mode.
TEST_F(TextureWriterTest, PlantedLinksAreReplacedNeverFollowed) {
  namespace fs = std::filesystem;
  // Cleared first because a run that stopped at a failed assertion never reaches the removal at
  // the end of the test.
  const std::string outside = image_test::TempPath("outside");
  fs::remove_all(outside);
  fs::create_directories(outside);
  const std::string victim = outside + "/victim";
  std::ofstream(victim) << "keep";
  // Mode 0444 differs from what a new file gets under a usual mask, so a copied mode would show.
  fs::permissions(victim, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const kestor_ustring& folder = Folder("planted");
  const std::string shared = folder.ToUtf8();
  // remove takes away the file or link that holds the name, without touching a link's target;
  // create_symlink would fail on an existing name.
  const auto plant = [&](const char* name, const std::string& target) {
    fs::remove(shared + "/" + name);
    fs::create_symlink(target, shared + "/" + name);
  };
  // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 a new file has mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const auto newFileMode = static_cast<fs::perms>(0666 & ~mask);
  // The files written stand in place of the links; the victim and the dangling links' targets
  // are untouched.
  const auto expectReplaced = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) {
      SCOPED_TRACE(name);
      // symlink_status reports on the name itself; status would follow a remaining link and could
      // call it a regular file.
      const fs::file_status status = fs::symlink_status(shared + "/" + name);
      EXPECT_TRUE(fs::is_regular_file(status));
      EXPECT_EQ(status.permissions(), newFileMode);
    }
    std::ifstream in(victim);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(fs::exists(outside + "/made"));
  };

  TextureWriter writer;
  CMaterial* other = Textured("other.png");
  ASSERT_EQ(writer.LoadEntity(Place(kClassGroup, Textured("wood.png"))), 1);  // written as it is stored
  ASSERT_EQ(writer.LoadFace(Painted(other, 0, 3), true), 2);                   // rendered and encoded
  plant("wood.png", victim);
  // A projective entry is numbered from 1, so other1.png is the first name the writer tries for
  // entry 2.
  plant("other1.png", outside + "/made");  // dangling
  // Without overwrite both names count as taken, the dangling link too.
  EXPECT_TRUE(writer.WriteAllTextures(folder, false, false));
  EXPECT_EQ(writer.GetTextureFilePath(1), U("wood1.png"));
  EXPECT_EQ(writer.GetTextureFilePath(2), U("other2.png"));
  EXPECT_TRUE(fs::is_symlink(shared + "/wood.png"));
  // With overwrite the links give way to the files.
  EXPECT_TRUE(writer.WriteAllTextures(folder, false, true));
  EXPECT_EQ(writer.GetTextureFilePath(2), U("other1.png"));
  expectReplaced({"wood.png", "other1.png"});

  // One entry to a named path, over a link to the victim and over a dangling one.
  plant("one.png", victim);
  plant("two.png", outside + "/made");
  EXPECT_EQ(writer.WriteTexture(1, kestor::utils::AppendPath(folder, U("one.png")), true, false), kWriteToFileDone);
  EXPECT_EQ(writer.WriteTexture(2, kestor::utils::AppendPath(folder, U("two.png")), true, false), kWriteToFileDone);
  expectReplaced({"one.png", "two.png"});
  // The fixture removes just the folder held in m_folder, so this one is removed here.
  fs::remove_all(outside);
}

}  // namespace texture_writer_test
