// Section planes and polylines in a model document: the name and symbol change as undo steps of
// operation 45, merged while they follow one another, and a refused symbol opens no step; a free
// polyline that the caller's open operation knows is released without leaving the operation a
// freed entity.
#include <memory>

#include "ApiTestSupport.h"
#include "Component.h"
#include "PlandrixModel.h"
#include "Polyline3d.h"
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

TEST_F(SectionPlaneStepTest, APolylineMadeOrChangedInTheCallersOperationIsReleasedWithoutATraceLeftBehind) {
  CUndoManager& undo = *model->GetUndoManager();
  const PDPoint3D points[] = {{0, 0, 0}, {1, 1, 1}};
  PDPolyline3dRef before{nullptr};
  {
    OperationScope outside = OperationScope::SuspendUndoOnly();
    ASSERT_EQ(PDPolyline3dCreate(&before), PD_ERROR_NONE);
  }
  PDPolyline3dRef made{nullptr};
  {
    OperationScope caller(&undo, 7);
    ASSERT_EQ(PDPolyline3dCreate(&made), PD_ERROR_NONE);
    ASSERT_EQ(PDPolyline3dAddPoints(made, 2, points), PD_ERROR_NONE);
    ASSERT_EQ(PDPolyline3dAddPoints(before, 2, points), PD_ERROR_NONE);
    EXPECT_EQ(PDPolyline3dRelease(&made), PD_ERROR_NONE);
    EXPECT_EQ(PDPolyline3dRelease(&before), PD_ERROR_NONE);
    EXPECT_EQ(made.ptr, nullptr);
    EXPECT_EQ(before.ptr, nullptr);
  }
  // Undone and redone, the operation touches only what still lives.
  undo.Undo(true);
  undo.Redo();
}

}  // namespace section_plane_step_test
