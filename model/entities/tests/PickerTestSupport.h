#pragma once
// The bookkeeping of a pick that test pickers do not watch: nothing is pushed, entered, hit or
// reported. `Interface` is IPicker or an interface derived from it; a test overrides what it
// watches.

#include "Transformation3d.h"
#include "ViewInterfaces.h"

namespace entity_test {

template <class Interface = IPicker>
class QuietPicker : public Interface {
 public:
  const IRegion* GetRegion() const override { return nullptr; }
  void PushClippingSectionPlane(CEntity*) override {}
  void PopClippingSectionPlane() override {}
  bool IsInDefinitionContext() const override { return false; }
  void AddHit(CDrawingElement*, bool, bool) override {}
  void ReportPickedEntity(CEntity*) override {}
  bool LooksInsidePlacements() const override { return false; }
  void EnterPlacement(CDrawingElement*) override {}
  void LeavePlacement() override {}
  void PushTransformation(const kestor::geometry::CTransformation3d&) override {}
  void PopTransformation() override {}
};

}  // namespace entity_test
