// The font-manager record that a component record of class version 10 carries, read into the
// font manager of the active model.
#include "AnnotationTestSupport.h"

#include "Archive.h"
#include "Component.h"
#include "Edge.h"
#include "Exception.h"
#include "ModelContext.h"
#include "Vertex.h"

#include <gtest/gtest.h>

namespace annotation_test {
namespace {

using archive_test::ArchiveCause;
using kestor::geometry::CPoint3d;
using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;

class ComponentFontRecordTest : public EntityTest {
 protected:
  ComponentFontRecordTest() { DisableUndoRecording(); }

  // Class version 10 is the order of 11 followed by the font-manager record.
  Bytes Version10Record() {
    Owned<CComponent> source(new CComponent);
    source->Add(new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 2, 3)), false));
    CFontManager fonts;
    fonts.FindOrCreateFont(u"Tahoma", false, false, 12, 0, false, 1.0);
    fonts.FindOrCreateFont(u"Arial", true, false, 10, 0, false, 1.0);
    // The component is stored first and the font manager straight after it in one archive, so the
    // font record trails the component as a reader at class version 10 expects.
    Bytes bytes = StoreFor(19000, [&](CArchive& ar) {
      source->Serialize(ar);
      fonts.Serialize(ar);
    });
    fonts.RemoveAll();
    return bytes;
  }

  // Starts from the map registered for 19000 and lowers CComponent alone, so the edge and vertices
  // inside the record are still read at the versions they were written with.
  static kestor::mfc::CVersionMap* Version10Map() {
    kestor::mfc::CVersionMap* map = RegisteredMapCopy(19000);
    map->SetVersion("CComponent", 10);
    return map;
  }
};

TEST_F(ComponentFontRecordTest, FontsGoToTheActiveModelsManager) {
  const Bytes bytes = Version10Record();
  FontModelDouble model;
  // Reading reaches the font manager through the active model, so the model must be set before
  // LoadWith. It is cleared afterwards because it lives on this test's stack.
  SetActiveModel(&model);
  Owned<CComponent> read(new CComponent);
  LoadWith(Version10Map(), bytes, [&](CArchive& ar) { read->Serialize(ar); });
  SetActiveModel(nullptr);

  ASSERT_EQ(read->GetCount(), 1);
  EXPECT_NE(dynamic_cast<CEdge*>(read->GetAt(0)), nullptr);
  std::vector<std::string> faces;
  for (const CPdFont* font : model.manager->GetFonts()) {
    faces.push_back(Utf8(font->GetFaceName()));
    EXPECT_EQ(font->GetParent(), model.manager);
  }
  EXPECT_EQ(faces, (std::vector<std::string>{"Tahoma", "Arial"}));
  // Arial was created second with its first flag true, so order and italic both survive the round
  // trip.
  EXPECT_TRUE(model.manager->GetFonts()[1]->IsItalic());
}

TEST_F(ComponentFontRecordTest, WithoutAModelThatKeepsFontsTheRecordIsRefused) {
  const Bytes bytes = Version10Record();
  // The first pass has no active model at all, the second has one without a font manager. Both
  // must end in the same schema error.
  for (bool plainModel : {false, true}) {
    SCOPED_TRACE(plainModel);
    TestModel plain;
    SetActiveModel(plainModel ? &plain : nullptr);
    Owned<CComponent> read(new CComponent);
    EXPECT_EQ(ArchiveCause([&] { LoadWith(Version10Map(), bytes, [&](CArchive& ar) { read->Serialize(ar); }); }),
              CArchiveException::kBadSchema);
    SetActiveModel(nullptr);
  }
}

}  // namespace
}  // namespace annotation_test
