// A model built through the interface, as a caller builds one (geometry filled into the model and
// into a definition made apart, placed; an arc; a text), saved in each of the thirteen versions and
// loaded again through the interface: the model and every file of it pass the library's check.
#include "ApiTestSupport.h"
#include "FontManager.h"
#include "Models.h"
#include "PlandrixModel.h"
#include "Validity.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace model_conversion_api_test {

using plandrix::pdapi::ModelOf;

constexpr PDResult kOk = PD_ERROR_NONE;

// A unit square at x = at with its own edges.
void FillSquare(PDEntitiesRef entities, double at) {
  PDGeometryInputRef input{nullptr};
  ASSERT_EQ(PDGeometryInputCreate(&input), kOk);
  for (const PDPoint3D& corner : {PDPoint3D{at, 0, 0}, PDPoint3D{at + 1, 0, 0}, PDPoint3D{at + 1, 1, 0}, PDPoint3D{at, 1, 0}}) {
    ASSERT_EQ(PDGeometryInputAddVertex(input, &corner), kOk);
  }
  PDLoopInputRef loop{nullptr};
  ASSERT_EQ(PDLoopInputCreate(&loop), kOk);
  for (size_t i = 0; i < 4; ++i) ASSERT_EQ(PDLoopInputAddVertexIndex(loop, i), kOk);
  size_t face = 0;
  ASSERT_EQ(PDGeometryInputAddFace(input, &loop, &face), kOk);
  // A half circle over the square, of four arc edges.
  const PDPoint3D start{at, 0, 2};
  const PDPoint3D end{at + 2, 0, 2};
  ASSERT_EQ(PDGeometryInputAddVertex(input, &start), kOk);
  ASSERT_EQ(PDGeometryInputAddVertex(input, &end), kOk);
  const PDPoint3D centre{at + 1, 0, 2};
  const PDVector3D normal{0, 1, 0};
  size_t arc = 0;
  size_t first = 0;
  ASSERT_EQ(PDGeometryInputAddArcCurve(input, 4, 5, &centre, &normal, 4, &arc, &first), kOk);
  ASSERT_EQ(PDEntitiesFill(entities, input, true), kOk);
  ASSERT_EQ(PDGeometryInputRelease(&input), kOk);
}

std::string Checked(CPlandrixModel& model) {
  ClearValidityProblems();
  const int32_t result = model.CheckModelValidity(kValidityReport, true);
  std::string text = std::to_string(result) + " " + GetValidityProblems().ToUtf8();
  ClearValidityProblems();
  return text;
}

class ModelConversionApiTest : public api_test::ApiTest {};

TEST_F(ModelConversionApiTest, AModelBuiltThroughTheInterfacePassesItsCheckInEveryVersion) {
  PDModelRef model{nullptr};
  ASSERT_EQ(PDModelCreate(&model), kOk);
  PDEntitiesRef entities{nullptr};
  ASSERT_EQ(PDModelGetEntities(model, &entities), kOk);
  FillSquare(entities, 0);

  // A definition filled before it joins the model, then placed.
  PDComponentDefinitionRef definition{nullptr};
  ASSERT_EQ(PDComponentDefinitionCreate(&definition), kOk);
  ASSERT_EQ(PDComponentDefinitionSetName(definition, "Box"), kOk);
  PDEntitiesRef inside{nullptr};
  ASSERT_EQ(PDComponentDefinitionGetEntities(definition, &inside), kOk);
  FillSquare(inside, 5);
  ASSERT_EQ(PDModelAddComponentDefinitions(model, 1, &definition), kOk);
  PDComponentInstanceRef instance{nullptr};
  ASSERT_EQ(PDComponentDefinitionCreateInstance(definition, &instance), kOk);
  ASSERT_EQ(PDEntitiesAddInstance(entities, instance, nullptr), kOk);

  PDTextRef text{nullptr};
  ASSERT_EQ(PDTextCreate(&text), kOk);
  ASSERT_EQ(PDTextSetString(text, "note"), kOk);
  ASSERT_EQ(PDEntitiesAddTexts(entities, 1, &text), kOk);

  EXPECT_EQ(Checked(*ModelOf(model)), "0 ");
  const std::string path = ::testing::TempDir() + "interface-model-" + std::to_string(::getpid()) + ".plm";
  for (int version = PDModelVersion_PD3; version <= PDModelVersion_PD2019; ++version) {
    SCOPED_TRACE(version);
    ASSERT_EQ(PDModelSaveToFileWithVersion(model, path.c_str(), static_cast<PDModelVersion>(version)), kOk);
    PDModelRef loaded{nullptr};
    ASSERT_EQ(PDModelCreateFromFile(&loaded, path.c_str()), kOk);
    EXPECT_EQ(Checked(*ModelOf(loaded)), "0 ");
    // Saved again from the load, the file passes as well.
    ASSERT_EQ(PDModelSaveToFileWithVersion(loaded, path.c_str(), static_cast<PDModelVersion>(version)), kOk);
    PDModelRef again{nullptr};
    ASSERT_EQ(PDModelCreateFromFile(&again, path.c_str()), kOk);
    EXPECT_EQ(Checked(*ModelOf(again)), "0 ");
    EXPECT_EQ(ModelOf(again)->GetFonts()->GetFonts().size(), ModelOf(model)->GetFonts()->GetFonts().size())
        << "no conversion adds a font";
    EXPECT_EQ(PDModelRelease(&again), kOk);
    EXPECT_EQ(PDModelRelease(&loaded), kOk);
  }
  std::remove(path.c_str());
  EXPECT_EQ(PDModelRelease(&model), kOk);
}

}  // namespace model_conversion_api_test
