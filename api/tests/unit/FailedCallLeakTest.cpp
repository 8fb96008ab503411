// Refused and failed calls give back what they took, in the library's default state (undo
// recording on, no operation open, before PDInitialize) and after PDInitialize; calls that take
// caller values read nothing they are not given. The leak checks need LeakSanitizer: outside the
// sanitized build they are skipped.
#include "ApiTestSupport.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "FontManager.h"
#include "LayerManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "Models.h"
#include "PdFont.h"
#include "PlandrixModel.h"
#include "Schema.h"
#include "Text.h"
#include "UndoManager.h"
#include "Vertex.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define FAILED_CALL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FAILED_CALL_LEAK_CHECK 1
#endif
#endif
#ifdef FAILED_CALL_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace failed_call_leak_test {

namespace fs = std::filesystem;
using kestor::geometry::CPoint3d;
using kestor::utils::kestor_ustring;
using plandrix::pdapi::ModelRef;

// True when nothing leaked since the process began (always true outside the sanitized build).
bool NothingLeaked() {
#ifdef FAILED_CALL_LEAK_CHECK
  return __lsan_do_recoverable_leak_check() == 0;
#else
  return true;
#endif
}

#ifdef FAILED_CALL_LEAK_CHECK
#define REQUIRE_LEAK_CHECK()
#else
#define REQUIRE_LEAK_CHECK() GTEST_SKIP() << "the leak check needs the sanitized build"
#endif

constexpr const char* kXsd =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:b=\"urn:b\" targetNamespace=\"urn:b\">"
    "<xs:complexType name=\"Wall\"><xs:sequence><xs:element name=\"label\" type=\"xs:string\"/>"
    "</xs:sequence></xs:complexType><xs:element name=\"Wall\" type=\"b:Wall\"/></xs:schema>";

// The parameter: whether PDInitialize ran (recording off) or the library is in its default state.
class FailedCallLeakTest : public api_test::ApiTest, public testing::WithParamInterface<bool> {
 protected:
  FailedCallLeakTest() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/pd-leak-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) folder = pattern;
    // The library's own temporary folders go below the test's, where they can be counted.
    if (const char* saved = std::getenv("TMPDIR")) savedTemp = saved;
    temp = folder + "/tmp";
    fs::create_directories(temp);
    ::setenv("TMPDIR", temp.c_str(), 1);
    if (GetParam()) PDInitialize();
  }
  ~FailedCallLeakTest() override {
    PDTerminate();
    if (savedTemp.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", savedTemp.c_str(), 1);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  std::string File(const std::string& name, const std::string& content) const {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::size_t TempEntries() const {
    std::size_t count = 0;
    std::error_code ignored;
    for (auto it = fs::directory_iterator(temp, ignored); it != fs::directory_iterator(); ++it) ++count;
    return count;
  }

  std::string folder, temp, savedTemp;
};

// The temporary folders are counted in every build; the leak check needs the sanitized one.
TEST_P(FailedCallLeakTest, RefusedAndRepeatedSchemaLoadsFreeWhatTheyMade) {
  const std::string xsd = File("walls.xsd", kXsd);
  const std::string noSchema = File("plain.xsd", "<root/>");
  const std::string noPackage = File("broken.plc", "not a package at all");
  const std::string missing = folder + "/missing.plc";
  const std::string package = folder + "/walls.plc";
  {
    PDModelRef model{nullptr};
    ASSERT_EQ(PDModelCreate(&model), PD_ERROR_NONE);
    PDClassificationsRef classifications{nullptr};
    ASSERT_EQ(PDModelGetClassifications(model, &classifications), PD_ERROR_NONE);
    ASSERT_EQ(PDClassificationsLoadSchema(classifications, xsd.c_str()), PD_ERROR_NONE);
    EXPECT_NE(PDClassificationsLoadSchema(classifications, xsd.c_str()), PD_ERROR_NONE) << "the name is held";
    EXPECT_NE(PDClassificationsLoadSchema(classifications, noSchema.c_str()), PD_ERROR_NONE);
    EXPECT_NE(PDClassificationsLoadSchema(classifications, noPackage.c_str()), PD_ERROR_NONE);
    EXPECT_NE(PDClassificationsLoadSchema(classifications, missing.c_str()), PD_ERROR_NONE);
    PDSchemaRef schema{nullptr};
    ASSERT_EQ(PDClassificationsGetSchema(classifications, "walls", &schema), PD_ERROR_NONE);
    ASSERT_TRUE(CSchema::SaveAsPackage(static_cast<CSchema*>(static_cast<CEntity*>(schema.ptr)),
                                       kestor_ustring::FromUtf8(package.c_str())));
    ASSERT_EQ(PDModelRelease(&model), PD_ERROR_NONE);
  }
  {
    // Each load of a package unpacks it; a load that is refused or released gives its folder back.
    PDModelRef model{nullptr};
    ASSERT_EQ(PDModelCreate(&model), PD_ERROR_NONE);
    PDClassificationsRef classifications{nullptr};
    ASSERT_EQ(PDModelGetClassifications(model, &classifications), PD_ERROR_NONE);
    ASSERT_EQ(PDClassificationsLoadSchema(classifications, package.c_str()), PD_ERROR_NONE);
    for (int i = 0; i < 3; ++i) EXPECT_NE(PDClassificationsLoadSchema(classifications, package.c_str()), PD_ERROR_NONE);
    ASSERT_EQ(PDModelRelease(&model), PD_ERROR_NONE);
  }
  EXPECT_TRUE(NothingLeaked());
  EXPECT_EQ(TempEntries(), 0u) << "every temporary folder went with its schema";
}

// An edge painted with a new material "Red" in the model's root.
CEdge* AddRedEdge(CPlandrixModel& model) {
  auto* edge = new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)), false);
  model.GetRoot()->AddEntity(edge);
  auto* red = new CMaterial;
  red->SetName(kestor_ustring(u"Red"));
  red->SetColor(kestor::utils::CColor::FromRGBA(255, 0, 0, 255));
  model.GetRoot()->GetMaterialManager()->AddMaterial(red);
  edge->SetMaterial(red);
  return edge;
}

TEST_P(FailedCallLeakTest, LoadingADefinitionFreesTheMaterialsOfTheFile) {
  REQUIRE_LEAK_CHECK();
  const std::string path = folder + "/painted.plm";
  {
    CPlandrixModel source;
    const UndoRecordingSuspendScope quiet;
    AddRedEdge(source);
    ASSERT_EQ(PDModelSaveToFileWithVersion(ModelRef(&source), path.c_str(), PDModelVersion_PD2019), PD_ERROR_NONE);
  }
  for (PDModelVersion version : {PDModelVersion_PD2019, PDModelVersion_PD6}) {
    const std::string file = folder + "/painted-" + std::to_string(static_cast<int>(version)) + ".plm";
    PDModelRef loaded{nullptr};
    ASSERT_EQ(PDModelCreateFromFile(&loaded, path.c_str()), PD_ERROR_NONE);
    ASSERT_EQ(PDModelSaveToFileWithVersion(loaded, file.c_str(), version), PD_ERROR_NONE);
    ASSERT_EQ(PDModelRelease(&loaded), PD_ERROR_NONE);

    PDModelRef target{nullptr};
    ASSERT_EQ(PDModelCreate(&target), PD_ERROR_NONE);
    PDComponentDefinitionRef definition{nullptr};
    ASSERT_EQ(PDModelLoadDefinition(target, file.c_str(), &definition), PD_ERROR_NONE) << version;
    EXPECT_NE(plandrix::pdapi::ModelOf(target)->GetRoot()->GetMaterialManager()->FindMaterialByName(kestor_ustring(u"Red")),
              nullptr)
        << "the material joined the target";
    ASSERT_EQ(PDModelRelease(&target), PD_ERROR_NONE);
    EXPECT_TRUE(NothingLeaked()) << version;
  }
}

// A loaded definition whose load is taken back (undone and then dropped with the model, undone
// and redone, or aborted in the caller's own operation) gives back all it brought: its content
// and the material, layer and nested definition that joined the target.
TEST_P(FailedCallLeakTest, ALoadedDefinitionTakenBackGoesWithItsModel) {
  REQUIRE_LEAK_CHECK();
  const std::string path = folder + "/furnished.plm";
  {
    CPlandrixModel source;
    const UndoRecordingSuspendScope quiet;
    CEdge* edge = AddRedEdge(source);
    edge->SetLayer(source.GetLayerManager()->FindOrAddLayerNamed(kestor_ustring(u"Walls")));
    CComponentDefinition* chair = source.CreateDefinitionNamed(u"Chair");
    chair->AddEntity(new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(0, 1, 0)), false));
    source.GetRoot()->AddEntity(chair->CreateInstance());
    ASSERT_EQ(PDModelSaveToFileWithVersion(ModelRef(&source), path.c_str(), PDModelVersion_PD2019), PD_ERROR_NONE);
  }
  enum Ending { kUndone, kUndoneAndRedone, kUndoneThenOtherwiseEdited, kAbortedWithTheCallersOperation };
  for (Ending ending : {kUndone, kUndoneAndRedone, kUndoneThenOtherwiseEdited, kAbortedWithTheCallersOperation}) {
    PDModelRef target{nullptr};
    ASSERT_EQ(PDModelCreate(&target), PD_ERROR_NONE);
    CPlandrixModel* core = plandrix::pdapi::ModelOf(target);
    uint64_t operation = 0;
    // With recording off (after PDInitialize) no operation opens and nothing can be taken back.
    const bool ownOperation = ending == kAbortedWithTheCallersOperation;
    if (ownOperation && PDModelStartOperation(target, "Furnish", &operation) != PD_ERROR_NONE) operation = 0;
    PDComponentDefinitionRef definition{nullptr};
    ASSERT_EQ(PDModelLoadDefinition(target, path.c_str(), &definition), PD_ERROR_NONE) << ending;
    ASSERT_EQ(core->GetRoot()->GetDefinitionList()->GetCount(), 2) << ending;
    CUndoManager* undo = core->GetUndoManager();
    if (ownOperation && operation != 0) {
      ASSERT_EQ(PDModelAbortOperation(target, operation), PD_ERROR_NONE);
      EXPECT_EQ(core->GetRoot()->GetDefinitionList()->GetCount(), 0) << "the abort took the load back";
    } else if (undo->HasUndo()) {
      undo->Undo(true);
      EXPECT_EQ(core->GetRoot()->GetDefinitionList()->GetCount(), 0) << ending;
      EXPECT_EQ(core->GetRoot()->GetMaterialManager()->FindMaterialByName(kestor_ustring(u"Red")), nullptr) << ending;
      if (ending == kUndoneAndRedone) {
        undo->Redo();
        EXPECT_EQ(core->GetRoot()->GetDefinitionList()->GetCount(), 2);
      } else if (ending == kUndoneThenOtherwiseEdited) {
        // A new step drops the undone one at once.
        ASSERT_NE(undo->Start(1, kestor_ustring(u"Draw"), false, false), nullptr);
        core->GetRoot()->AddEntity(new CEdge(new CVertex(CPoint3d(0, 0, 1)), new CVertex(CPoint3d(1, 0, 1)), false));
        undo->Commit(0, false);
        EXPECT_FALSE(undo->HasRedo());
      }
    }
    ASSERT_EQ(PDModelRelease(&target), PD_ERROR_NONE);
    EXPECT_TRUE(NothingLeaked()) << ending;
  }
}

TEST_P(FailedCallLeakTest, CallerValuesAreReadOnlyAsFarAsTheyGo) {
  PDModelRef model{nullptr};
  ASSERT_EQ(PDModelCreate(&model), PD_ERROR_NONE);
  PDEntitiesRef entities{nullptr};
  ASSERT_EQ(PDModelGetEntities(model, &entities), PD_ERROR_NONE);
  PDEntityListRef list{nullptr};
  ASSERT_EQ(PDEntityListCreate(&list), PD_ERROR_NONE);
  // Values a C caller may pass that are no enumerator: no entity kind, an empty list.
  for (uint32_t number : {0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    PDRefType type{};
    std::memcpy(&type, &number, sizeof type);
    EXPECT_EQ(PDEntitiesEntityListFill(entities, type, list), PD_ERROR_NONE) << number;
    size_t count = 1;
    ASSERT_EQ(PDEntityListSize(list, &count), PD_ERROR_NONE);
    EXPECT_EQ(count, 0u) << number;
  }
  EXPECT_EQ(PDEntityListRelease(&list), PD_ERROR_NONE);
  EXPECT_EQ(PDModelRelease(&model), PD_ERROR_NONE);

  // No edge is read when the count says there are none: the array ends where its end is.
  auto edges = std::make_unique<PDEdgeRef[]>(1);
  edges[0] = PDEdgeRef{nullptr};
  PDCurveRef curve{nullptr};
  EXPECT_EQ(PDCurveCreateWithEdges(&curve, edges.get() + 1, 0), PD_ERROR_OUT_OF_RANGE);
  EXPECT_EQ(curve.ptr, nullptr);
}

// Purging with recording on and no operation open: what goes is freed, not left allocated.
TEST_P(FailedCallLeakTest, PurgeFreesWhatItTakesOut) {
  REQUIRE_LEAK_CHECK();
  {
    PDModelRef model{nullptr};
    ASSERT_EQ(PDModelCreate(&model), PD_ERROR_NONE);
    CPlandrixModel* core = plandrix::pdapi::ModelOf(model);
    {
      const UndoRecordingSuspendScope quiet;
      auto* unused = new CMaterial;
      unused->SetName(kestor_ustring(u"Unused"));
      core->GetRoot()->GetMaterialManager()->AddMaterial(unused);
      core->CreateDefinitionNamed(u"Unplaced");
      core->GetLayerManager()->FindOrAddLayerNamed(kestor_ustring(u"Empty"));
    }
    core->Purge(false);
    EXPECT_EQ(core->GetRoot()->GetMaterialManager()->FindMaterialByName(kestor_ustring(u"Unused")), nullptr);
    EXPECT_EQ(core->GetRoot()->GetDefinitionList()->GetCount(), 0);
    ASSERT_EQ(PDModelRelease(&model), PD_ERROR_NONE);
  }
  EXPECT_TRUE(NothingLeaked());
}

// A definition that places itself, or two that place each other, go with their model.
TEST_P(FailedCallLeakTest, DefinitionsPlacedOnlyByEachOtherGoWithTheirModel) {
  REQUIRE_LEAK_CHECK();
  {
    PDModelRef model{nullptr};
    ASSERT_EQ(PDModelCreate(&model), PD_ERROR_NONE);
    CPlandrixModel* core = plandrix::pdapi::ModelOf(model);
    {
      const UndoRecordingSuspendScope quiet;
      CComponentDefinition* self = core->CreateDefinitionNamed(u"Self");
      self->AddEntity(self->CreateInstance());
      CComponentDefinition* first = core->CreateDefinitionNamed(u"First");
      CComponentDefinition* second = core->CreateDefinitionNamed(u"Second");
      first->AddEntity(second->CreateInstance());
      second->AddEntity(first->CreateInstance());
      // One placed from the model stays until its placement goes.
      CComponentDefinition* placed = core->CreateDefinitionNamed(u"Placed");
      core->GetRoot()->AddEntity(placed->CreateInstance());
    }
    ASSERT_EQ(PDModelRelease(&model), PD_ERROR_NONE);
  }
  EXPECT_TRUE(NothingLeaked());
}

// A 2 x 2 picture, 24 bits a pixel.
std::string SmallBitmap() {
  std::string b = {'B', 'M'};
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto u16 = [&](uint16_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
  };
  u32(70), u32(0), u32(54);
  u32(40), u32(2), u32(2), u16(1), u16(24), u32(0), u32(16), u32(2835), u32(2835), u32(0), u32(0);
  for (int row = 0; row < 2; ++row) b += std::string("\x10\x20\x30\x40\x50\x60\0\0", 8);
  return b;
}

// A definition of no model, released in the default state, goes whole: its edges, an image and
// the image's picture material.
TEST_P(FailedCallLeakTest, ReleasingAFreeDefinitionFreesItAndWhatItHolds) {
  REQUIRE_LEAK_CHECK();
  const std::string picture = File("small.bmp", SmallBitmap());
  {
    PDComponentDefinitionRef definition{nullptr};
    ASSERT_EQ(PDComponentDefinitionCreate(&definition), PD_ERROR_NONE);
    PDEntitiesRef entities{nullptr};
    ASSERT_EQ(PDComponentDefinitionGetEntities(definition, &entities), PD_ERROR_NONE);
    const PDPoint3D start{0, 0, 0}, end{1, 0, 0};
    PDEdgeRef edge{nullptr};
    ASSERT_EQ(PDEdgeCreate(&edge, &start, &end), PD_ERROR_NONE);
    ASSERT_EQ(PDEntitiesAddEdges(entities, 1, &edge), PD_ERROR_NONE);
    PDImageRef image{nullptr};
    ASSERT_EQ(PDImageCreateFromFile(&image, picture.c_str()), PD_ERROR_NONE);
    ASSERT_EQ(PDEntitiesAddImage(entities, image), PD_ERROR_NONE);
    ASSERT_EQ(PDComponentDefinitionRelease(&definition), PD_ERROR_NONE);
  }
  EXPECT_TRUE(NothingLeaked());
}

// A font is its model's: a text of another model takes its own model's equal font, so that
// releasing the first model leaves the text nothing freed.
TEST_P(FailedCallLeakTest, ATextTakesTheEqualFontOfItsOwnModel) {
  PDModelRef first{nullptr}, second{nullptr};
  ASSERT_EQ(PDModelCreate(&first), PD_ERROR_NONE);
  ASSERT_EQ(PDModelCreate(&second), PD_ERROR_NONE);
  CFontManager* firstFonts = plandrix::pdapi::ModelOf(first)->GetFonts();
  CFontManager* secondFonts = plandrix::pdapi::ModelOf(second)->GetFonts();
  CPdFont* foreign = firstFonts->FindOrCreateFont(kestor_ustring(u"Courier New"), true, false, 17, 0, false, 0.0);
  ASSERT_NE(foreign, nullptr);
  PDTextRef text{nullptr};
  ASSERT_EQ(PDTextCreate(&text), PD_ERROR_NONE);
  ASSERT_EQ(PDTextSetString(text, "label"), PD_ERROR_NONE);
  PDEntitiesRef entities{nullptr};
  ASSERT_EQ(PDModelGetEntities(second, &entities), PD_ERROR_NONE);
  ASSERT_EQ(PDEntitiesAddTexts(entities, 1, &text), PD_ERROR_NONE);
  ASSERT_EQ(PDTextSetFont(text, PDFontRef{static_cast<CEntity*>(foreign)}), PD_ERROR_NONE);
  const CPdFont* taken = static_cast<CText*>(static_cast<CEntity*>(text.ptr))->GetFont();
  ASSERT_NE(taken, nullptr);
  EXPECT_NE(taken, foreign);
  EXPECT_EQ(taken->GetParent(), secondFonts);
  EXPECT_EQ(taken->GetFaceName().ToUtf8(), "Courier New");
  ASSERT_EQ(PDModelRelease(&first), PD_ERROR_NONE);
  // Drawn and measured after the other model went: nothing of it is read.
  EXPECT_EQ(static_cast<CText*>(static_cast<CEntity*>(text.ptr))->GetFont(), taken);
  ASSERT_EQ(PDModelRelease(&second), PD_ERROR_NONE);
}

INSTANTIATE_TEST_SUITE_P(LibraryStates, FailedCallLeakTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("AfterInitialize") : std::string("DefaultState");
                         });

}  // namespace failed_call_leak_test
