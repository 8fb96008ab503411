/*
 * Checks materials and their textures: class registration, stored records for several target
 * versions, undo, assignment, equivalence, picture files, the XML form and validity repair. Record
 * cases build the expected bytes piece by piece from EntityPart, DibRecord and PlainTail, compare
 * them with what Serialize writes, and read them back under a matching version map. A material is
 * the parent of its texture, while textures may share one reference-counted picture. Undo cases
 * suspend recording during setup, so that the operation holds just the step under test.
 */
#include "../../../xml/tests/XmlDocumentSupport.h"
#include "Archive.h"
#include "FileSystem.h"
#include "MaterialManager.h"
#include "MaterialTestSupport.h"
#include "RuntimeClassTable.h"
#include "XmlClassInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace iu = kestor::imageutils;

namespace material_test {

using namespace material_test;
using entity_test::LoadWith;
using entity_test::StoreFor;
using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

// The qualified call writes only the base part, which comes first in each material record. Taking
// it from the code itself lets the expected bytes follow the target's entity layout.
Bytes EntityPart(CEntity& entity, int32_t target) {
  return StoreFor(target, [&](CArchive& ar) { entity.CEntity::Serialize(ar); });
}

// Calls Serialize directly, so the result is the bare picture without the object header that
// WriteObject puts in front.
Bytes DibRecord(CDib& dib, int32_t target) {
  return StoreFor(target, [&](CArchive& ar) { dib.Serialize(ar); });
}

// The fields after the texture, in stored order. The string is fixed as empty, so this fits only
// materials that store an empty one there.
Bytes PlainTail(const CMaterial& m) {
  return Concat({BoolBytes(m.IsEntityOwned()), ColorBytes(m.GetColor()), StringBytes(""), Int32Bytes(m.GetType()),
                 Int32Bytes(m.GetColorizeType()), DoubleBytes(m.GetTransparency()), BoolBytes(m.GetUseTransparency())});
}

TEST(Materials, ClassesAreRegistered) {
  struct Case {
    const char* name;
    uint32_t version;
  };
  for (const Case& c : {Case{"CMaterial", 12}, {"CTexture", 6}, {"CMaterialManager", 4}, {"CFaceTextureCoords", 4}}) {
    const kestor::mfc::CRuntimeClass* record = kestor::mfc::FindRuntimeClass(c.name);
    ASSERT_NE(record, nullptr) << c.name;
    EXPECT_EQ(record->m_wSchema, kestor::mfc::VersionableSchema(c.version));
    // The record makes an object with new, and the caller owns it.
    std::unique_ptr<kestor::mfc::CObject> made(record->CreateObject());
    EXPECT_NE(made, nullptr);
  }
  EXPECT_TRUE(kestor::mfc::CheckRuntimeClassRegistry(false).empty());
  const std::string ns = kestor::xmlns::kMaterial;
  const kestor::XmlClassInfo* material = kestor::FindXmlClass((ns + ":material").c_str());
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->className, "CMaterial");
  const kestor::XmlClassInfo* texture = kestor::FindXmlClass((ns + ":texture").c_str());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->className, "CTexture");
  // Creating through the table and then casting shows that the entry makes a real CTexture, not
  // just that the class name matches.
  std::unique_ptr<kestor::IXMLSerializableObject> made(texture->CreateObject());
  EXPECT_NE(dynamic_cast<CTexture*>(made.get()), nullptr);
}

TEST(Materials, PlainRecordIsTheSameForEveryTarget) {
  CMaterial m;
  m.SetName("Brick");
  m.SetColor(CColor::FromRGBA(200, 10, 20, 255));
  for (int32_t target : {3000, 19000}) {
    // The false flag says that no texture follows. Only the entity part may differ between
    // targets, which is why it is made anew for each.
    const Bytes expected = Concat({EntityPart(m, target), StringBytes("Brick"), BoolBytes(false), PlainTail(m)});
    EXPECT_EQ(StoreFor(target, [&](CArchive& ar) { m.Serialize(ar); }), expected) << target;
  }
}

// Below 6000 the texture has no entity part and holds its picture inline; from 6000 on it has
// both and refers to the picture as an object.
TEST(Materials, TexturedRecordsPerTarget) {
  CMaterial m;
  m.SetName("Wood");
  CTexture* texture = PictureTexture("wood.png", 24.0, 12.0);
  m.SetTexture(texture);
  m.SetType(kMaterialTextured);
  CDib& dib = *texture->GetDib();
  // Both layouts end the texture the same way: two sizes, the file name and the average colour.
  const Bytes textureTail = Concat({DoubleBytes(24.0), DoubleBytes(12.0), StringBytes("wood.png"),
                                    ColorBytes(texture->GetAverageColor())});
  // The first true says that a texture follows, the second that its picture does. Then comes the
  // picture itself, not an object reference.
  const Bytes old = Concat({EntityPart(m, 5000), StringBytes("Wood"), BoolBytes(true), BoolBytes(true),
                            DibRecord(dib, 5000), textureTail, PlainTail(m)});
  const Bytes stored5000 = StoreFor(5000, [&](CArchive& ar) { m.Serialize(ar); });
  EXPECT_EQ(stored5000, old);
  const Bytes dibObject = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(&dib); });
  // There is just one flag here, since the object reference to the picture takes the place of the
  // second.
  const Bytes current = Concat({EntityPart(m, 19000), StringBytes("Wood"), BoolBytes(true), EntityPart(*texture, 19000),
                                dibObject, textureTail, PlainTail(m)});
  const Bytes stored19000 = StoreFor(19000, [&](CArchive& ar) { m.Serialize(ar); });
  EXPECT_EQ(stored19000, current);

  // Both read back; the old texture gets new entity data.
  for (const auto& [bytes, target] : {std::pair{stored5000, 5000}, std::pair{stored19000, 19000}}) {
    CMaterial back;
    // The map has to belong to the same target as the bytes, because the reader picks the layout
    // from the class versions in it.
    LoadWith(entity_test::RegisteredMapCopy(target), bytes, [&](CArchive& ar) { back.Serialize(ar); });
    ASSERT_NE(back.GetTexture(), nullptr);
    // Loading has to set the parent link again.
    EXPECT_EQ(back.GetTexture()->GetParent(), &back);
    EXPECT_EQ(back.GetType(), kMaterialTextured);
    EXPECT_EQ(back.GetTexture()->GetXSize(), 24.0);
    EXPECT_EQ(back.GetTexture()->GetFileName(), u"wood.png");
    ASSERT_NE(back.GetTexture()->GetDib(), nullptr);
    EXPECT_TRUE(back.GetTexture()->GetDib()->IsSameImage(&dib));
    EXPECT_EQ(back.GetColor(), texture->GetAverageColor());  // a textured material shows its average
  }
}

TEST(Materials, OldClassVersionsLoad) {
  CMaterial probe;
  const Bytes entity = EntityPart(probe, 19000);
  // A stored tail for one class version, with the transparency flag and use count that loading
  // should give. The tail starts after the entity part and the name, which are the same for all
  // cases.
  struct Case {
    int32_t version;
    Bytes tail;
    bool useTransparency;
    int32_t useCount;
  };
  // Version 11 ends with the transparency value and has no flag after it, so loading derives the
  // flag from the value: 0.0005 counts as no transparency and 0.3 switches it on.
  const Case cases[] = {
      // v2: a skipped flag with its four bytes and a use count; no colour: the default colour.
      {2, Concat({BoolBytes(true), Int32Bytes(9), BoolBytes(false), Int32Bytes(7)}), false, 7},
      // v8: type 1 is assumed, but without a texture the material is plain.
      {8, Concat({BoolBytes(false), BoolBytes(false), ColorBytes(CColor()), StringBytes("x")}), false, 0},
      {11, Concat({BoolBytes(false), BoolBytes(false), ColorBytes(CColor::FromRGBA(1, 2, 3, 0)), StringBytes(""),
                   Int32Bytes(0), Int32Bytes(0), DoubleBytes(0.0005)}), false, 0},
      {11, Concat({BoolBytes(false), BoolBytes(false), ColorBytes(CColor::FromRGBA(1, 2, 3, 0)), StringBytes(""),
                   Int32Bytes(0), Int32Bytes(0), DoubleBytes(0.3)}), true, 0},
  };
  for (const Case& c : cases) {
    CMaterial m;
    LoadWith(MapWith({{"CMaterial", c.version}}), Concat({entity, StringBytes("Old"), c.tail}), [&](CArchive& ar) {
      m.Serialize(ar);
      // Each tail must be used up exactly. Bytes left over would mean that a field of that version
      // was skipped, and the next record in a real file would start at the wrong place.
      EXPECT_EQ(ar.GetBytesLeft(), 0u) << c.version;
    });
    EXPECT_EQ(m.GetName(), u"Old");
    EXPECT_EQ(m.GetType(), kMaterialPlain) << c.version;
    EXPECT_EQ(m.GetUseTransparency(), c.useTransparency) << c.version;
    EXPECT_EQ(m.GetUseCount(), c.useCount);
    // The version 11 records store alpha 0, yet a loaded material colour is opaque.
    EXPECT_EQ(m.GetColor().GetAlpha(), 255);
    // Below version 11 the result is the default colour, whether the record has no colour (version
    // 2) or a default-built one (version 8).
    if (c.version < 11) {
      EXPECT_EQ(m.GetColor(), kDefaultMaterialColor);
    }
  }
}

// Old records refer to textures as objects: a second material naming the same texture gets its
// own, and erasing one material leaves the other's texture alone.
TEST(Materials, SharedOldTextureIsNotTakenByTheSecondRecord) {
  CMaterial first, second;
  first.SetTexture(PictureTexture());
  first.SetType(kMaterialTextured);
  CMaterial probe;
  const Bytes bytes = StoreFor(5000, [&](CArchive& ar) {
    // Two records written by hand in the old layout: entity part, name, texture flag, texture
    // object and use count. Both name the same texture object, so on reading the second would get
    // the pointer that the first already has.
    for (int i = 0; i < 2; ++i) {
      probe.CEntity::Serialize(ar);
      ar.WriteString(u"M");
      ar.WriteBool(true);
      ar.WriteObject(first.GetTexture());
      ar.WriteInt32(0);  // the use count of versions 2 to 4
    }
  });
  auto* a = new CMaterial;
  auto* b = new CMaterial;
  kestor::mfc::CVersionMap* map = entity_test::RegisteredMapCopy(5000);
  // The rest of the map stays as for target 5000; only the material is read as version 3, which
  // expects the texture as an object.
  map->SetVersion("CMaterial", 3);
  LoadWith(map, bytes, [&](CArchive& ar) {
    a->Serialize(ar);
    b->Serialize(ar);
  });
  ASSERT_NE(a->GetTexture(), nullptr);
  ASSERT_NE(b->GetTexture(), nullptr);
  EXPECT_NE(a->GetTexture(), b->GetTexture());
  // The second texture is a new object, but it refers to the same picture instead of copying the
  // pixels.
  EXPECT_EQ(a->GetTexture()->GetDib(), b->GetTexture()->GetDib());
  entity_test::EraseNow(a);
  EXPECT_EQ(b->GetTexture()->GetParent(), b);
  // Erasing the first material must give up only its own reference to the shared picture, or the
  // second would be left without data.
  EXPECT_TRUE(b->GetTexture()->GetDib()->HasData());
  entity_test::EraseNow(b);
}

TEST(Materials, SettersCompareAndNotify) {
  CMaterial m;
  MaterialNotices notices;
  // The value is 0.5 already, and a difference of 0.0004 counts as equal: nothing is stored and
  // nobody is told.
  m.SetTransparency(0.5004);
  EXPECT_TRUE(notices.codes.empty());
  EXPECT_EQ(m.GetTransparency(), 0.5);
  m.SetColor(CColor::FromRGBA(1, 2, 3, 255));
  m.SetEntityOwned(true);
  m.SetSecondText("a");
  // The comparison ignores case, so the earlier text stays.
  m.SetSecondText("A");
  EXPECT_EQ(m.GetSecondText(), u"a");
  m.AddUse(true);
  m.ReleaseUse(false);
  // One use was added and two are released; the count stops at 0 instead of going negative.
  // Passing false also keeps both releases silent, so only the added use sends a notice.
  m.ReleaseUse(false);
  EXPECT_EQ(m.GetUseCount(), 0);
  EXPECT_EQ(notices.codes, (std::vector<int32_t>{kMaterialPropertyChanged, kMaterialUseCountChanged}));
}

TEST(Materials, TypeZeroDisposesOfTheTextureAndUndoBringsItBack) {
  UndoableManager undo;
  auto* m = new CMaterial;
  CTexture* texture = PictureTexture();
  {
    // Setup is not recorded, so that Undo below takes back the type change and not the arrival of
    // the texture.
    UndoRecordingSuspendScope suspend;
    m->SetTexture(texture);
    m->SetType(kMaterialTextured);
  }
  m->SetType(kMaterialPlain);
  EXPECT_EQ(m->GetTexture(), nullptr);
  // The texture must outlive its removal, because undo hands back this same object and not a copy.
  EXPECT_TRUE(undo.operation->WasErased(texture));  // erased through undo, not deleted
  m->SetType(kMaterialTextured);                    // no texture: only the type changes
  EXPECT_EQ(m->GetTexture(), nullptr);
  // Undo returns the texture, the type and the parent link together; a texture without its parent
  // would be only half restored.
  undo.operation->Undo();
  EXPECT_EQ(m->GetTexture(), texture);
  EXPECT_EQ(m->GetType(), kMaterialTextured);
  EXPECT_FALSE(texture->IsDestroyed());
  EXPECT_EQ(texture->GetParent(), m);
  // Dropped before the material is erased, so that no recorded step still refers to it.
  undo.operation.reset();
  entity_test::EraseNow(m);
}

TEST(Materials, AssignmentCopiesTheTextureAndErasesTheOldOne) {
  UndoableManager undo;
  CMaterial source;
  {
    UndoRecordingSuspendScope suspend;
    source.SetTexture(PictureTexture("a.png"));
    source.SetType(kMaterialColorized);
    source.SetColor(CColor::FromRGBA(255, 0, 0, 255));
  }
  auto* target = new CMaterial;
  CTexture* old = PictureTexture("old.png");
  {
    UndoRecordingSuspendScope suspend;
    target->SetTexture(old);
  }
  // Announces the change while the target still has its old texture and values.
  target->SetChanged();
  *target = source;
  EXPECT_TRUE(undo.operation->WasErased(old));
  ASSERT_NE(target->GetTexture(), nullptr);
  // Each material needs a texture of its own, since the texture has a single parent. Only the
  // picture behind it is shared, and the count of 2 below stands for the two textures.
  EXPECT_NE(target->GetTexture(), source.GetTexture());
  EXPECT_EQ(target->GetTexture()->GetParent(), target);
  EXPECT_EQ(target->GetTexture()->GetFileName(), u"a.png");
  // Without an active model the copy shares the source's picture.
  EXPECT_EQ(target->GetTexture()->GetDib(), source.GetTexture()->GetDib());
  EXPECT_EQ(source.GetTexture()->GetDib()->GetRefCount(), 2);
  // The source is colorized in red, and the copied texture has to carry that colour as well as the
  // picture.
  EXPECT_EQ(target->GetTexture()->GetColorizeColor(), CColor::FromRGBA(255, 0, 0, 255));
  undo.operation.reset();
  entity_test::EraseNow(target);
}

TEST(Materials, EquivalenceAndDisplay) {
  CMaterial a, b;
  a.SetName("Brick1");
  b.SetName("brick7");
  // Names are compared without case and without trailing digits, so both count as brick. Differing
  // numbers come from making names unique and do not make two materials different; a differing
  // colour does.
  EXPECT_TRUE(a.IsEquivalent(b));
  b.SetColor(CColor::FromRGBA(1, 1, 1, 1));
  EXPECT_FALSE(a.IsEquivalent(b));
  CMaterial c, d;
  c.SetName("*3");
  d.SetName("*9");
  // The numbered automatic names follow the same rule: *3 and *9 share the base *.
  EXPECT_TRUE(c.IsEquivalent(d));
  EXPECT_EQ(c.GetDisplayName(), u"*3");
  d.SetName("Other");
  EXPECT_FALSE(c.IsEquivalent(d));
  EXPECT_TRUE(a.IsPlainColor());
  // The transparency value starts at 0.5, but it has no effect until the flag is switched on.
  EXPECT_FALSE(a.IsTransparent());
  a.SetUseTransparency(true);
  a.SetTransparency(0.2);
  EXPECT_TRUE(a.IsTransparent());
}

TEST(Textures, ColorizeAndNames) {
  CTexture texture("pic.png", PictureDib(), 1.0, 1.0);
  const CColor average = texture.GetAverageColor();
  // While a colour is set, it stands in for the average of the picture.
  texture.SetColorize(CColor::FromRGBA(0, 0, 255, 255), false, 0.0);
  EXPECT_EQ(texture.GetAverageColor(), CColor::FromRGBA(0, 0, 255, 255));
  // A default colour ends the colorizing, and the picture's own average returns, so it must have
  // been kept. The alpha is 255 * (1 - 0.25) = 191.25, cut to 191.
  texture.SetColorize(CColor(), true, 0.25);
  EXPECT_EQ(texture.GetAlpha(), 191);
  EXPECT_EQ(texture.GetAverageColor(), average);

  struct Case {
    const char* name;
    const char* normal;
  };
  // Accepted endings stay as written, letter case included; other endings are replaced by .png and
  // missing ones are added. Only a dot after the last slash starts an ending, so dir.old/wood gets
  // one added.
  for (const Case& c : {Case{"wood.jpeg", "wood.jpeg"}, {"wood.TIF", "wood.TIF"}, {"wood.bmp", "wood.png"},
                        {"wood", "wood.png"}, {"dir.old/wood", "dir.old/wood.png"}, {"a.gif", "a.png"}}) {
    EXPECT_EQ(NormalizeTextureFileName(c.name), kestor_ustring(c.normal)) << c.name;
  }

  // Undo's saved state has no picture; a swap exchanges sizes, name and average colour.
  std::unique_ptr<CEntity> saved(texture.Clone());
  auto* copy = static_cast<CTexture*>(saved.get());
  EXPECT_EQ(copy->GetDib(), nullptr);
  texture.SetXSize(5.0);
  texture.SetFileName("other.png");
  // The argument is changed too: CopyFrom swaps, so the saved copy now has 5.0 and other.png,
  // which is what a redo needs. The picture takes no part and stays with the texture.
  texture.CopyFrom(*copy);
  EXPECT_EQ(texture.GetXSize(), 1.0);
  EXPECT_EQ(texture.GetFileName(), u"pic.png");
  EXPECT_NE(texture.GetDib(), nullptr);
}

TEST(Textures, WritingKeepsTheStoredBytes) {
  CTexture texture("pic.png", PictureDib(), 1.0, 1.0);
  const std::string path = image_test::TempPath("texture.png");
  // With the last argument false, the encoded bytes kept with the picture go to disk as they are.
  // Encoding again could change them, which the byte comparison below would show.
  EXPECT_EQ(texture.WriteImageFile(kestor_ustring(path.c_str()), nullptr, nullptr, false), kWriteToFileDone);
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> written(kestor::utils::ReadFileBytes(kestor_ustring(path.c_str()), &size));
  ASSERT_NE(written, nullptr);
  const iu::ImageFileData* data = texture.GetDib()->GetFileData();
  // Stops the case on a size mismatch, so that memcmp does not read past the shorter buffer.
  ASSERT_EQ(size, data->length);
  EXPECT_EQ(std::memcmp(written.get(), data->bytes, size), 0);
  // With true the bytes are not compared; the file only has to load again with the same width.
  EXPECT_EQ(texture.WriteImageFile(kestor_ustring(path.c_str()), nullptr, nullptr, true), kWriteToFileDone);
  CDib back;
  ASSERT_TRUE(back.LoadFromFile(kestor_ustring(path.c_str())));
  EXPECT_EQ(back.GetWidth(), 4);
  CTexture empty;
  // A texture without a picture fails, while an ending that cannot be written gets an answer of
  // its own, so callers can tell the two apart.
  EXPECT_EQ(empty.WriteImageFile(kestor_ustring(path.c_str()), nullptr, nullptr, false), kWriteToFileFailed);
  EXPECT_EQ(texture.WriteImageFile(kestor_ustring(image_test::TempPath("t.gif").c_str()), nullptr, nullptr, false),
            kWriteToFileFormatRefused);
  std::remove(path.c_str());
}

TEST(Materials, XmlFormReadsBack) {
  CMaterial m;
  m.SetName("Glass");
  m.SetColor(CColor::FromRGBA(10, 20, 30, 40));
  m.SetType(kMaterialPlain);
  m.SetColorizeType(1);
  m.SetUseTransparency(true);
  m.SetTransparency(0.25);
  const std::string document = WrittenDocument([&](kestor::IXMLOutput& out) { EXPECT_TRUE(out.WriteObject(&m)); });
  // The colour's alpha of 40 is left out of the document, so reading cannot restore it and gives
  // 255. Transparency travels separately, as a value and a flag.
  EXPECT_EQ(document.find("colorAlpha"), std::string::npos);
  EXPECT_NE(document.find("name=\"Glass\""), std::string::npos);
  XmlInputPtr in = ReaderOnRoot(document);
  kestor::IXMLSerializableObject* read = nullptr;
  ASSERT_TRUE(in->ReadObject(&read));
  // The reader hands over a new object, and the caller has to delete it.
  std::unique_ptr<CMaterial> back(dynamic_cast<CMaterial*>(read));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetName(), u"Glass");
  EXPECT_EQ(back->GetColor(), CColor::FromRGBA(10, 20, 30, 255));  // alpha never travels
  EXPECT_EQ(back->GetColorizeType(), 1);
  EXPECT_TRUE(back->GetUseTransparency());
  EXPECT_EQ(back->GetTransparency(), 0.25);
  EXPECT_EQ(back->GetTexture(), nullptr);
}

TEST(Materials, ValidityTexts) {
  CMaterial m;
  // The skip flag and the collected problem text are global. The flag is set back at the end, and
  // the text is cleared before each part so that messages of an earlier check cannot satisfy a
  // later one.
  SetValiditySkipped(false);
  ClearValidityProblems();
  m.SetName("");
  // An empty name cannot be repaired, hence invalid; a transparency out of range can, hence
  // repairable.
  EXPECT_EQ(m.CheckValidity(kValidityReport, nullptr), kInvalid);
  EXPECT_NE(GetValidityProblems().find(u"The name for"), kestor_ustring::npos);
  m.SetName("ok");
  ClearValidityProblems();
  m.SetUseTransparency(true);
  m.SetTransparency(2.0);
  EXPECT_EQ(m.CheckValidity(kValidityReport, nullptr), kRepairable);
  // Reporting leaves the 2.0 in place, so the repair call still finds it. It resets the value to
  // 0.0, adds the fixed note and returns valid.
  EXPECT_EQ(m.CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(m.GetTransparency(), 0.0);
  EXPECT_NE(GetValidityProblems().find(u" - fixed\n"), kestor_ustring::npos);
  ClearValidityProblems();
  // The checks above are all EXPECT, which do not leave the function, so the global flag is
  // restored even when one of them fails.
  SetValiditySkipped(true);
}

}  // namespace material_test
