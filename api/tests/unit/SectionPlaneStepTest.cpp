// The name and symbol of a section plane in a model document change as undo steps of
// operation 45, merged while they follow one another; a refused symbol opens no step.
#include <memory>

#include "ApiTestSupport.h"
#include "Component.h"
#include "PlandrixModel.h"
#include "SectionPlane.h"

namespace section_plane_step_test {

class SectionPlaneStepTest : public api_test::ApiTest {
 protected:
  SectionPlaneStepTest() {
    model = std::make_unique<CPlandrixModel>();
    plane = new CSectionPlane;
    model->GetRoot()->AddEntity(plane);
  }

  PDSectionPlaneRef Ref() const { return PDSectionPlaneRef{static_cast<CEntity*>(plane)}; }

  std::unique_ptr<CPlandrixModel> model;
  CSectionPlane* plane = nullptr;
};

TEST_F(SectionPlaneStepTest, NameAndSymbolCallsInARowAreOneStepAndARefusedSymbolNone) {
  CUndoManager& undo = *model->GetUndoManager();
  const int32_t steps = undo.GetUndoCount();
  EXPECT_EQ(PDSectionPlaneSetSymbol(Ref(), "WXYZ"), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(undo.GetUndoCount(), steps) << "a refusal opens no step";
  EXPECT_EQ(plane->GetSymbol(), u"");

  ASSERT_EQ(PDSectionPlaneSetName(Ref(), "North"), PD_ERROR_NONE);
  ASSERT_EQ(PDSectionPlaneSetSymbol(Ref(), "N"), PD_ERROR_NONE);
  ASSERT_EQ(PDSectionPlaneSetName(Ref(), "North wing"), PD_ERROR_NONE);
  EXPECT_EQ(undo.GetLastOperationId(), 45);
  EXPECT_EQ(undo.GetUndoCount(), steps + 1) << "calls in a row merge";
  EXPECT_EQ(plane->GetName(), u"North wing");
  EXPECT_EQ(plane->GetSymbol(), u"N");

  EXPECT_EQ(PDSectionPlaneSetSymbol(Ref(), "NNNN"), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(plane->GetSymbol(), u"N");
  EXPECT_EQ(undo.GetUndoCount(), steps + 1);
}

}  // namespace section_plane_step_test
