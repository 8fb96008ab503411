// How a placement is drawn and picked: its state pushed on the view around its definition's
// content, the camera-facing transformation, and the display box.

#include "ComponentInstance.h"

#include "ComponentBehavior.h"
#include "InstancePath.h"
#include "Tolerance.h"
#include "ViewInterfaces.h"

#include <cmath>

using kestor::geometry::CBoundedLine3d;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::geometry::LengthTolerance;

namespace {

// Beyond this |z . direction| the camera looks along the turning axis.
constexpr double kAlongAxis = 0.9999;
// The margin of the display box, in screen pixels.
constexpr double kDisplayMarginPixels = 30.0;

bool AlwaysFacesCamera(const CComponentDefinition* definition) {
  return definition != nullptr && definition->GetBehavior() != nullptr && definition->GetBehavior()->GetAlwaysFaceCamera();
}

class AnnotationDrawer final : public CComponentInstance::Drawer {
 public:
  void DrawContent(CComponentInstance& placement, IDrawingContext& context) override {
    // A placement without a definition still has its state pushed and popped by DrawWith, but
    // nothing is drawn in between.
    if (CComponentDefinition* definition = placement.GetDefinition()) definition->DrawAnnotations(context);
  }
};

}  // namespace

void CComponentInstance::Draw(IDrawingContext& context) {
  AnnotationDrawer drawer;
  DrawWith(drawer, context, true);
}

void CComponentInstance::DrawWith(Drawer& drawer, IDrawingContext& context, bool concatenate) {
  if (!IsVisibleInContext(&context)) return;
  // Taken before the placement joins the path, which would always hold its own definition.
  const CTransformation3d display = GetDisplayTransform(&context);
  context.PushInstance(this);
  // Material and layer state are each read once into a local that decides both push and pop, so
  // the stacks stay balanced even if drawing the content changes the placement.
  CMaterialBase* material = GetMaterial();
  if (material != nullptr) context.PushMaterial(material);
  const bool layered = !IsOnDefaultLayer();
  if (layered) context.PushLayer(GetLayer());
  context.PushTransformation(display, concatenate);
  drawer.DrawContent(*this, context);
  context.PopTransformation();
  if (material != nullptr) context.PopMaterial();
  if (layered) context.PopLayer();
  context.PopInstance();
}

// Aims the placement's y axis along the view direction by a turn about its z axis; the origin and
// the z axis stay where they are.
CTransformation3d CComponentInstance::GetDisplayTransform(const IDrawingContext* view) const {
  if (view == nullptr || !AlwaysFacesCamera(m_definition)) return m_transform;
  const IDrawingContext& context = *view;
  for (int32_t i = 0, n = context.GetInstancePathLength(); i < n; ++i) {
    const auto* placement = dynamic_cast<const CComponentPlacementBase*>(context.GetInstancePathAt(i));
    if (placement != nullptr && placement->GetDefinition() == m_definition) return m_transform;
  }
  // The path must not yet include this placement, since its own transformation is multiplied in
  // next and would otherwise count twice.
  const CTransformation3d path = context.GetInstancePathTransform();
  const CTransformation3d full = path * m_transform;
  const CVector3d z(full.ZAxis());
  const CVector3d y(full.YAxis());
  CVector3d direction = context.GetViewDirection();
  if (!direction.Normalize()) return m_transform;
  // Within about 0.8 degrees of the z axis, the part of the view direction across that axis is
  // almost zero, so the angle would be unstable.
  if (std::fabs(z.Dot(direction)) > kAlongAxis) return m_transform;
  const CVector3d across = direction - z * z.Dot(direction);
  // Signed angle about z that carries y onto the view direction's part across z. With z = (0,0,1),
  // y = (0,1,0) and direction (1,0,0), the arguments are -1 and 0, giving -90 degrees, which turns
  // y onto (1,0,0).
  double angle = std::atan2(z.Dot(y.CrossProduct(across)), y.Dot(across));
  if (std::fabs(angle) < LengthTolerance) return m_transform;
  // The angle was measured after the path's transformation but is applied before it, and a
  // mirrored path reverses the sense of turning. The placement's own mirroring needs no
  // correction, because the rotation is applied after m_transform.
  if (path.IsMirrored()) angle = -angle;
  return CTransformation3d::Rotation(m_transform.Origin(), m_transform.ZAxis(), angle) * m_transform;
}

int32_t CComponentInstance::Pick(IPicker& picker) {
  IDrawingContext* context = picker.GetDrawingContext();
  if (context != nullptr && context->SkipsElement(this)) return 0;
  // Has to come before PushInstance, as in DrawWith; otherwise the path check would find this
  // placement and return the unturned transformation.
  const CTransformation3d display = GetDisplayTransform(context);
  const bool layered = context != nullptr && !IsOnDefaultLayer();
  if (context != nullptr) context->PushInstance(this);
  if (layered) context->PushLayer(GetLayer());
  picker.PushTransformation(display);
  // Stays 2 without a definition, with an empty box, or when the section cuts exclude all eight
  // corners.
  int32_t answer = 2;
  if (m_definition != nullptr && picker.LooksInsidePlacements() && picker.AcceptsElement(this)) {
    picker.EnterPlacement(this);
    answer = m_definition->Pick(picker);
    picker.LeavePlacement();
  } else if (m_definition != nullptr) {
    const CBoundingBox3d box = m_definition->GetBounds();
    const ISectionCuts* cuts = picker.GetSectionCutPlanes();
    if (box.xmin <= box.xmax) {
      for (int corner = 0; corner < 8; ++corner) {
        const CPoint3d point = box.Corner(corner);
        if (cuts != nullptr && !cuts->ContainsPoint(point)) continue;
        const int32_t offer = picker.TestPoint(point);
        answer = 1;
        // The first kept corner without the hit bit settles the answer, so 1 means that every kept
        // corner was hit. If corners 0 to 2 hit and corner 3 does not, corner 3's answer is
        // returned and 4 to 7 are not tested.
        if ((offer & kPickHit) == 0) {
          answer = offer;
          break;
        }
      }
    }
  }
  // Both branches above reach these pops; a return added between the pushes and here would leave
  // the stacks unbalanced.
  picker.PopTransformation();
  if (context != nullptr) context->PopInstance();
  if (layered) context->PopLayer();
  return answer;
}

void CComponentInstance::GetDisplayBounds(CBoundingBox3d& box, IDrawingContext& context) const {
  box = CBoundingBox3d();
  if (m_definition == nullptr) return;
  box = m_definition->GetAxesBounds();
  if (m_definition->GetDefinitionType() == CComponentDefinitionBase::kPlainComponent) {
    // The box is in the axes' coordinates, so the definition's origin is brought there by the
    // inverse before it is added.
    box.Add(m_definition->GetAxesTransform().Inverse().TransformedPoint(CPoint3d()));
  }
  // An empty box is left without a margin, and HitsDisplayBounds relies on its inverted bounds to
  // answer false.
  if (box.xmin > box.xmax) return;
  box.Expand(context.GetModelLengthOfPixels(box.Center(), kDisplayMarginPixels));
}

bool CComponentInstance::HitsDisplayBounds(IDrawingContext& context) const {
  if (m_definition == nullptr) return false;
  const CTransformation3d& axes = m_definition->GetAxesTransform();
  CBoundingBox3d box;
  context.PushTransformation(axes, true);
  GetDisplayBounds(box, context);
  context.PopTransformation();
  if (box.xmin > box.xmax) return false;
  CLine3d line = context.GetPickLine();
  (context.GetInstancePathTransform() * m_transform * axes).Inverse().TransformLine(line);
  // The pick line is now in the axes' coordinates, matching the box, and is given far bounds both
  // ways so that hits on either side of its base point count.
  return CBoundedLine3d(line, -kestor::geometry::FarBound, kestor::geometry::FarBound).IntersectsBox(box);
}

void CComponentInstance::PopMaterialFrom(IDrawingContext& context) const {
  // The condition is evaluated again here, so the placement's material must not be set or cleared
  // between the push and this pop.
  if (GetMaterial() != nullptr) context.PopMaterial();
}

void CComponentInstance::PushLayerOn(IDrawingContext& context) const {
  if (!IsOnDefaultLayer()) context.PushLayer(GetLayer());
}

void CComponentInstance::PopLayerFrom(IDrawingContext& context) const {
  // Matches PushLayerOn only while the placement has not moved to or from the default layer in
  // between.
  if (!IsOnDefaultLayer()) context.PopLayer();
}

bool CComponentInstance::IntersectRay(const CBoundedLine3d& ray, double aperture, CPoint3d& point, CInstancePath& path,
                                      bool skipHidden) {
  if (skipHidden && IsHiddenInContext(nullptr)) return false;
  if (m_definition == nullptr) return false;
  CBoundedLine3d local = ray;
  // The factor converts lengths along the ray into the definition's coordinates. For a placement
  // scaled by 2 it is 0.5, so a tmax of 10 becomes 5 and an aperture of 0.4 becomes 0.2.
  const double factor = m_transform.Inverse().TransformLine(local);
  if (ray.IsStartBounded()) local.tmin = ray.tmin * factor;
  if (ray.IsEndBounded()) local.tmax = ray.tmax * factor;
  CPoint3d hit;
  // Collected separately so that a miss leaves the caller's path and point untouched, and a hit
  // can put this placement ahead of the inner path.
  CInstancePath inner;
  if (!m_definition->IntersectRay(local, aperture * factor, hit, inner, skipHidden)) return false;
  point = m_transform.TransformedPoint(hit);
  path.Push(this);
  path.AppendPath(inner);
  return true;
}
