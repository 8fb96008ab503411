// Model files brought into a model as one definition through PDModelLoadDefinition, the files
// written by PDModelSaveToFileWithVersion: refusals leave the target as it was, a second load
// reuses the first definition, names follow the file, and the load is one undo step.
#include "ApiTestSupport.h"
#include "Attribute.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "LayerManager.h"
#include "Models.h"
#include "PlandrixModel.h"
#include "PlmStyleManager.h"
#include "Text.h"
#include "UndoManager.h"
#include "Vertex.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace load_definition_test {

using kestor::geometry::CPoint3d;
using kestor::utils::kestor_ustring;
using plandrix::pdapi::ModelRef;

// Each test gets its own temporary folder for the files and an empty target model to load them
// into.
class LoadDefinitionTest : public api_test::ApiTest {
 protected:
  LoadDefinitionTest() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X characters in place,
    // so the pattern then holds the real folder name.
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/pd-load-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) folder = pattern;
    target = std::make_unique<CPlandrixModel>();
  }
  ~LoadDefinitionTest() override {
    // The model goes before its files. The error code overload below keeps a failed removal from
    // throwing out of the destructor.
    target.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // A model with `edges` loose edges (and the name, when given) saved at the path.
  std::string Save(const std::string& name, int edges, const char* modelName, const char* layer = nullptr) {
    const std::string path = folder + "/" + name;
    // The name may contain a subfolder, as in "one/b.plm", which has to exist before the save.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    CPlandrixModel source;
    {
      // Building the source is not recorded for undo; the scope ends before the save.
      const UndoRecordingSuspendScope quiet;
      for (int i = 0; i < edges; ++i) {
        // Edge i runs from (i, 0, 0) to (i, 1, 0) with two new vertices, so the edges never touch
        // and the count given is the count in the file.
        auto* edge = new CEdge(new CVertex(CPoint3d(i, 0, 0)), new CVertex(CPoint3d(i, 1, 0)), false);
        // The first edge creates the layer and the later ones find it again.
        if (layer != nullptr) edge->SetLayer(source.GetLayerManager()->FindOrAddLayerNamed(kestor_ustring(layer)));
        source.GetRoot()->AddEntity(edge);
      }
      if (modelName != nullptr) source.SetName(kestor_ustring(modelName));
    }
    EXPECT_EQ(PDModelSaveToFileWithVersion(ModelRef(&source), path.c_str(), PDModelVersion_PD2019), PD_ERROR_NONE);
    return path;
  }

  PDResult Load(const std::string& path, PDComponentDefinitionRef& out) {
    // Cleared first, because PDModelLoadDefinition refuses an output that already holds a
    // reference.
    out = PDComponentDefinitionRef{nullptr};
    return PDModelLoadDefinition(ModelRef(target.get()), path.c_str(), &out);
  }
  // The static casts check nothing, so this is only for a reference that a successful load has
  // filled.
  static CComponentDefinition* DefinitionOf(PDComponentDefinitionRef reference) {
    return static_cast<CComponentDefinition*>(static_cast<CEntity*>(reference.ptr));
  }

  int32_t Definitions() const { return target->GetRoot()->GetDefinitionList()->GetCount(); }
  int32_t UndoSteps() const { return target->GetUndoManager()->GetUndoCount(); }

  std::string folder;
  std::unique_ptr<CPlandrixModel> target;
};

// The first load has to add exactly one definition and one undo step; the second has to return the
// same pointer and change neither count.
TEST_F(LoadDefinitionTest, AFileBecomesOneDefinitionAsOneUndoStepAndASecondLoadReusesIt) {
  const std::string path = Save("part.plm", 3, "Part", "Trim");
  PDComponentDefinitionRef first{nullptr};
  ASSERT_EQ(Load(path, first), PD_ERROR_NONE);
  CComponentDefinition* definition = DefinitionOf(first);
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(definition->GetName().ToUtf8(), "Part");
  EXPECT_EQ(definition->GetPath().ToUtf8(), path);
  // The three loose edges and nothing else; the layer they use is not counted as content.
  EXPECT_EQ(definition->GetCount(), 3);
  EXPECT_TRUE(target->GetRoot()->GetDefinitionList()->Contains(definition));
  EXPECT_NE(dynamic_cast<CLayerManager*>(target->GetLayerManager())->FindLayerByName(kestor_ustring(u"Trim")), nullptr)
      << "the layer joined";
  // The file's location and shadow settings, each key with its kind.
  const auto* shadows = dynamic_cast<const CAttributeNamed*>(
      definition->FindAttribute(kClassAttributeNamed, kestor_ustring(u"TempShadowInfo")));
  ASSERT_NE(shadows, nullptr);
  // Joins the dictionary into one string of "key:type " parts, trailing space included, so a
  // single comparison covers the keys, their kinds and their order.
  std::string kinds;
  for (const auto& [key, value] : shadows->GetDictionary()) kinds += key.ToUtf8() + ":" + std::to_string(value.GetType()) + " ";
  EXPECT_EQ(kinds,
            "City:10 Country:10 Dark:4 DaylightSavings:7 DisplayNorth:7 DisplayOnAllFaces:7 DisplayOnGroundPlane:7 "
            "DisplayShadows:7 EdgesCastShadows:7 Latitude:6 Light:4 Longitude:6 NorthAngle:6 TZOffset:6 "
            "UseSunForAllShading:7 ");
  EXPECT_EQ(UndoSteps(), 1);
  // The load's own operation id, in contrast to the caller's 77 when it joins an open operation.
  EXPECT_EQ(target->GetUndoManager()->GetLastOperationId(), 30);

  PDComponentDefinitionRef second{nullptr};
  ASSERT_EQ(Load(path, second), PD_ERROR_NONE);
  EXPECT_EQ(second.ptr, first.ptr) << "the same GUID: the definition of the first load";
  EXPECT_EQ(Definitions(), 1);
  EXPECT_EQ(UndoSteps(), 1) << "nothing read, nothing recorded";
}

// Each file fails for a different reason, yet the error code and the state left behind must be the
// same.
TEST_F(LoadDefinitionTest, RefusedFilesGiveSerializationAndLeaveTheModelAsItWas) {
  // The target's own file.
  const std::string own = folder + "/own.plm";
  // Saved from the target itself, so the load would put the model into itself.
  ASSERT_EQ(PDModelSaveToFileWithVersion(ModelRef(target.get()), own.c_str(), PDModelVersion_PD2019), PD_ERROR_NONE);
  // Only screen texts.
  const std::string texts = folder + "/texts.plm";
  {
    CPlandrixModel source;
    {
      const UndoRecordingSuspendScope quiet;
      source.GetRoot()->AddEntity(new CText(kestor_ustring(u"note"), 10.0, 20.0));
    }
    ASSERT_EQ(PDModelSaveToFileWithVersion(ModelRef(&source), texts.c_str(), PDModelVersion_PD2019), PD_ERROR_NONE);
  }
  // Nothing at all, and a newer version: the major "19" of the version text patched to "99".
  const std::string empty = Save("empty.plm", 0, "Empty");
  const std::string newer = folder + "/newer.plm";
  {
    std::ifstream in(Save("current.plm", 2, "Current"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "19.2.222" as UTF-16, two bytes a character, hence the length 16: without it the string
    // would end at the first zero byte. The split literals keep a digit after \0 from being read
    // as part of the octal escape.
    const std::string version("1\0" "9\0" ".\0" "2\0" ".\0" "2\0" "2\0" "2\0", 16);
    const std::size_t at = bytes.find(version);
    ASSERT_NE(at, std::string::npos) << "the version text is in the file";
    // Changes only the low byte of the first digit, so "19" becomes "99" and the rest of the file
    // keeps its position.
    bytes[at] = '9';
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is loaded.
    std::ofstream(newer, std::ios::binary) << bytes;
  }
  const std::string garbage = folder + "/garbage.plm";
  std::ofstream(garbage, std::ios::binary) << "Plandrix Model, or so it says";
  const std::string truncated = folder + "/truncated.plm";
  {
    std::ifstream in(Save("whole.plm", 50, "Whole"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first half is unchanged, so the file starts as a proper one and breaks off during
    // reading.
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }

  // The same target takes all seven paths in turn, so anything left by one refusal would also show
  // in the checks of the next.
  for (const std::string& path : {own, texts, empty, newer, garbage, truncated, folder + "/missing.plm"}) {
    SCOPED_TRACE(path);
    PDComponentDefinitionRef out{nullptr};
    EXPECT_EQ(Load(path, out), PD_ERROR_SERIALIZATION);
    EXPECT_EQ(out.ptr, nullptr);
    EXPECT_EQ(Definitions(), 0);
    EXPECT_EQ(UndoSteps(), 0) << "the operation was aborted";
    EXPECT_EQ(target->GetRoot()->GetCount(), 0);
    // The one layer the target starts with; none from a refused file may stay.
    EXPECT_EQ(target->GetLayerManager()->GetCount(), 1);
    EXPECT_EQ(GetActiveModel(), nullptr) << "the active model is put back";
    EXPECT_FALSE(CPlmStyleManager::AreNotificationsSuppressed());
  }
}

// Both files are called b.plm in different folders and come from separate models. The name is the
// file name without folder and extension, and the second gets "#1" because "b" is taken.
TEST_F(LoadDefinitionTest, ANamelessModelIsNamedAfterItsFileMadeUnique) {
  PDComponentDefinitionRef first{nullptr};
  ASSERT_EQ(Load(Save("one/b.plm", 1, nullptr), first), PD_ERROR_NONE);
  PDComponentDefinitionRef second{nullptr};
  ASSERT_EQ(Load(Save("two/b.plm", 1, nullptr), second), PD_ERROR_NONE);
  ASSERT_NE(first.ptr, second.ptr);
  EXPECT_EQ(DefinitionOf(first)->GetName().ToUtf8(), "b");
  EXPECT_EQ(DefinitionOf(second)->GetName().ToUtf8(), "b#1");
}

// The caller's operation is open during the load, so the step count stays 0 until the commit and
// the single step carries the caller's id 77.
TEST_F(LoadDefinitionTest, InsideAnOpenOperationTheLoadJoinsIt) {
  CUndoManager& undo = *target->GetUndoManager();
  ASSERT_NE(undo.Start(77, kestor_ustring(u"Caller"), false, false), nullptr);
  PDComponentDefinitionRef out{nullptr};
  ASSERT_EQ(Load(Save("joined.plm", 2, "Joined"), out), PD_ERROR_NONE);
  EXPECT_EQ(UndoSteps(), 0) << "no operation of its own";
  undo.Commit(0, false);
  EXPECT_EQ(UndoSteps(), 1);
  EXPECT_EQ(undo.GetLastOperationId(), 77);
}

// Each call puts one more argument right and leaves the later ones wrong, so the error code shows
// which check came first: model, path, output address, then the value held there.
TEST_F(LoadDefinitionTest, ChecksComeInOrder) {
  const PDModelRef model = ModelRef(target.get());
  EXPECT_EQ(PDModelLoadDefinition(PDModelRef{nullptr}, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDModelLoadDefinition(model, nullptr, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDModelLoadDefinition(model, "x.plm", nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  // Any reference that is not null will do. The answer is about the output, not the file, so the
  // arguments are checked before the path is read.
  PDComponentDefinitionRef held{target->GetRoot()};
  EXPECT_EQ(PDModelLoadDefinition(model, "x.plm", &held), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(held.ptr, target->GetRoot());
}

}  // namespace load_definition_test
