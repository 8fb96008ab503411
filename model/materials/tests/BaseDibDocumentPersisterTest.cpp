/*
 * Round-trips materials and their pictures through a package file, then probes the store of binary
 * parts that holds the pictures. A small persister subclass fills in the two content hooks: saving
 * walks a list of borrowed materials, and loading gathers the materials it reads into a second
 * list that the subclass cleans up. The first test goes through SaveToFile and LoadFromFile with
 * two separate persisters, while the second calls WriteBinary and ReadBinary directly on one
 * persister and its working folder.
 */
#include "BaseDibDocumentPersister.h"
#include "Dib.h"
#include "FileSystem.h"
#include "MaterialTestSupport.h"
#include "XmlNamespaces.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace base_dib_document_persister_test {

using namespace material_test;
using kestor::utils::kestor_ustring;

// A package whose main part holds materials; their pictures become binary parts.
class MaterialPackage final : public CBaseDibDocumentPersister {
 public:
  MaterialPackage()
      : CBaseDibDocumentPersister(kestor::DocumentPartInfo(u"materials", u"materials.xml", u"mat",
                                                           kestor::xmlns::kMaterial)) {}
  // Materials that were read belong to this object and are erased here with undo recording
  // suspended, so a pointer taken from read must not be used once the package is gone. Those in
  // written stay with the caller.
  ~MaterialPackage() override {
    UndoRecordingSuspendScope suspend;
    for (CMaterial* m : read) m->Erase();
  }
  // A copy would hold the same pointers in read, and both destructors would erase them.
  MaterialPackage(const MaterialPackage&) = delete;
  MaterialPackage& operator=(const MaterialPackage&) = delete;

  // Borrowed pointers; fill the list before SaveToFile and keep the materials alive until it
  // returns.
  std::vector<CMaterial*> written;
  std::vector<CMaterial*> read;

 protected:
  void WriteDibContent(kestor::IXMLOutput& output) override {
    for (CMaterial* m : written) output.WriteObject(m);
  }
  // Takes one object per call and passes on the reader's result. The cast yields null for a null
  // object or another type, so neither gets into read.
  bool ReadDibContent(kestor::IXMLInput& input) override {
    kestor::IXMLSerializableObject* object = nullptr;
    const bool ok = input.ReadObject(&object);
    if (auto* m = dynamic_cast<CMaterial*>(object)) read.push_back(m);
    return ok;
  }
};

TEST(BaseDibDocumentPersister, PicturesTravelAsBinaryParts) {
  UndoRecordingSuspendScope suspend;
  CMaterial wood;
  wood.SetName("Wood");
  wood.SetTexture(PictureTexture("C:\\textures\\oak.bmp", 10.0, 20.0));
  wood.SetType(kMaterialTextured);
  const std::string package = image_test::TempPath("materials.pkg");
  {
    // The writer is destroyed before loading starts, so what the second persister returns has to
    // come from the package file.
    MaterialPackage out;
    out.written = {&wood};
    ASSERT_TRUE(out.SaveToFile(kestor_ustring(package.c_str())));
  }
  MaterialPackage in;
  ASSERT_TRUE(in.LoadFromFile(kestor_ustring(package.c_str()), false));
  ASSERT_EQ(in.read.size(), 1u);
  CMaterial* back = in.read[0];
  EXPECT_EQ(back->GetName(), u"Wood");
  ASSERT_NE(back->GetTexture(), nullptr);
  EXPECT_EQ(back->GetTexture()->GetXSize(), 10.0);
  EXPECT_EQ(back->GetTexture()->GetFileName(), u"C:\\textures\\oak.bmp");
  ASSERT_NE(back->GetTexture()->GetDib(), nullptr);
  // The part is named after the texture file, so the picture comes back as a BMP of its pixels.
  CDib* picture = back->GetTexture()->GetDib();
  EXPECT_EQ(picture->GetImageType(), kestor::imageutils::kImageTypeBmp);
  EXPECT_TRUE(picture->GetImageRep()->HasSamePixels(wood.GetTexture()->GetDib()->GetImageRep()));
  std::remove(package.c_str());
}

TEST(BaseDibDocumentPersister, ImagesAreStoredOnceAndReadInsideTheRefFolder) {
  MaterialPackage persister;
  ASSERT_FALSE(persister.GetPackageFolder().empty());
  std::unique_ptr<CDib> image(PictureDib());
  int id = -1;
  kestor_ustring path = u"x";
  // A null image fails and also resets both outputs: id goes from -1 to 0 and path from "x" to
  // empty.
  EXPECT_FALSE(persister.WriteBinary(u"a.png", nullptr, &id, &path));
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(path.empty());
  ASSERT_TRUE(persister.WriteBinary(u"a.png", image.get(), &id, &path));
  const int first = id;
  const kestor_ustring firstPath = path;
  // The second name is ignored because this image is already stored, so the first number and path
  // come back.
  ASSERT_TRUE(persister.WriteBinary(u"other.png", image.get(), &id, &path));
  EXPECT_EQ(id, first);
  EXPECT_EQ(path, firstPath);

  // A path that names anything but a file of the "ref" folder reads as missing.
  EXPECT_EQ(persister.ReadBinary(first + 100, u"../../" + firstPath), nullptr);
  // The number first + 100 has no image yet, which forces the lookup to go by the path.
  EXPECT_EQ(persister.ReadBinary(first + 100, u"ref/" + firstPath), nullptr);
  EXPECT_EQ(persister.ReadBinary(first + 100, persister.GetRefFolder() + u"/" + firstPath), nullptr);
  EXPECT_EQ(persister.ReadBinary(first + 100, u".."), nullptr);
  // A link inside the folder that leads out of it is no file of the package.
  const std::string outside = image_test::TempPath("outside.png");
  ASSERT_TRUE(image->WriteToFile(kestor_ustring(outside.c_str())));
  const std::string link = (persister.GetRefFolder() + u"/link.png").ToUtf8();
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
  EXPECT_EQ(persister.ReadBinary(first + 300, u"link.png"), nullptr);
  std::remove(outside.c_str());
  // This number was refused four times above and now succeeds, so a failed read leaves nothing
  // remembered under it.
  CDib* read = persister.ReadBinary(first + 100, firstPath);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->IsSameImage(image.get()));
  EXPECT_EQ(persister.ReadBinary(first + 100, u"whatever"), read);  // remembered by its number
  EXPECT_EQ(persister.ReadBinary(first + 200, u"missing.png"), nullptr);
}

}  // namespace base_dib_document_persister_test
