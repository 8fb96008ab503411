// The openings of faces as the components see them: each relationship a face drives whose driven
// entity is a cutting instance gives the opening faces of that instance's definition, placed by
// the instance, and those of the cutting instances nested on the same glue plane.
#include "FaceOpeningSource.h"

#include "ComponentBehavior.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Face.h"
#include "FaceOpenings.h"
#include "Relationship.h"

using kestor::geometry::CPlane3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

namespace {

// Nested cutting instances deeper than this come only from a definition that places itself.
constexpr int kMaxNesting = 64;

CFace* HostFace(const CRelationship& relationship) {
  return kestor::mfc::DynamicDowncast<CFace>(relationship.GetDriving());
}

CComponentInstance* GluedInstance(const CRelationship& relationship) {
  return kestor::mfc::DynamicDowncast<CComponentInstance>(relationship.GetDriven());
}

// A definition without a behavior cuts nothing, just like a null one.
bool CutsOpenings(const CComponentDefinition* definition) {
  return definition != nullptr && definition->GetBehavior() != nullptr && definition->GetBehavior()->CutsOpening();
}

class ComponentOpeningSource final : public IFaceOpeningSource {
 public:
  void GetOpenings(const CFace& face, const IDrawingContext* context, std::vector<FaceOpeningLoop>& out) const override {
    std::vector<CRelationship*> relationships;
    face.GetDrivenEntities(relationships);
    if (relationships.empty()) return;
    // Two loops per relationship is only a first guess at the space; a perimeter finder may give
    // more or none.
    out.reserve(out.size() + 2 * relationships.size());
    const CVector3d normal = face.GetNormal();
    for (CRelationship* relationship : relationships) {
      if (relationship == nullptr) continue;
      // The walk starts from the identity at depth 0, so the glued instance's own transformation
      // becomes the first placement.
      AddInstance(*relationship, GluedInstance(*relationship), CTransformation3d(), normal, context, out, 0);
    }
  }

  void GetRelationshipOpenings(CRelationship& relationship, const IDrawingContext* context,
                               std::vector<FaceOpeningLoop>& out) const override {
    const CFace* face = HostFace(relationship);
    if (face == nullptr) return;
    AddInstance(relationship, GluedInstance(relationship), CTransformation3d(), face->GetNormal(), context, out, 0);
  }

  bool IsCuttingRelationship(const CRelationship& relationship, const IDrawingContext* context) const override {
    const CComponentInstance* instance = GluedInstance(relationship);
    return HostFace(relationship) != nullptr && instance != nullptr && instance->IsVisibleInContext(context) &&
           CutsOpenings(instance->GetDefinition());
  }

 private:
  // Appends the loops of one instance, then calls itself for the instances its definition's finder
  // lists. The relationship is handed down unchanged, so loops from nested instances also name the
  // relationship of the glued one.
  static void AddInstance(CRelationship& relationship, const CComponentInstance* instance, const CTransformation3d& outer,
                          const CVector3d& hostNormal, const IDrawingContext* context, std::vector<FaceOpeningLoop>& out,
                          int depth) {
    // Depths 0 to 64 are handled and 65 returns, which ends the recursion for a definition that
    // places itself.
    if (instance == nullptr || depth > kMaxNesting || !instance->IsVisibleInContext(context)) return;
    // The hidden flag is tested here only when a context is given.
    if (context != nullptr && instance->IsHidden()) return;
    CComponentDefinition* definition = instance->GetDefinition();
    if (!CutsOpenings(definition)) return;
    // Accumulates from the outside in: for A glued to the face and B nested in A, the loops of B
    // get A * B.
    const CTransformation3d placement = outer * instance->GetTransform();
    IPerimeterFinder* finder = definition->GetPerimeterFinder();
    if (finder == nullptr) return;
    // Asked of the accumulated placement, not of the instance alone, so a mirroring outer instance
    // also counts for what is nested in it.
    const bool mirrored = placement.IsMirrored();
    for (int32_t i = 0; i < finder->GetNumOpenings(); ++i) {
      const CFace* opening = finder->GetOpeningFace(i);
      if (opening == nullptr) continue;
      CPlane3d plane = opening->GetPlane();
      // The face's plane is in its definition's space while the host normal is not, so the plane
      // is placed before the two are compared.
      placement.TransformPlane(plane);
      FaceOpeningLoop loop;
      loop.loop = opening->GetOuterLoop();
      loop.placement = placement;
      // Mirroring flips the answer. With a dot product of 1 the loop is reversed when not mirrored
      // and kept when mirrored; with -1 it is the other way round. A product of 0 counts as not
      // facing the host normal's way.
      loop.reversed = (plane.Normal().Dot(hostNormal) > 0) == !mirrored;
      loop.relationship = &relationship;
      out.push_back(loop);
    }
    // Nested loops follow the instance's own in the output.
    for (int32_t i = 0; i < finder->GetNumInstances(); ++i) {
      AddInstance(relationship, finder->GetInstance(i), placement, hostNormal, context, out, depth + 1);
    }
  }
};

}  // namespace

const IFaceOpeningSource& GetComponentOpeningSource() {
  // Built on the first call, so the static initializer at the end that installs it gets a finished
  // object.
  static const ComponentOpeningSource source;
  return source;
}

// Goes by the opening's relationship, so for a loop found in a nested instance this is the glued
// instance, not the nested one.
CComponentInstance* GetOpeningInstance(const COpening& opening) {
  return opening.GetRelationship() != nullptr ? GluedInstance(*opening.GetRelationship()) : nullptr;
}

CComponentDefinition* GetOpeningDefinition(const COpening& opening) {
  const CComponentInstance* instance = GetOpeningInstance(opening);
  return instance != nullptr ? instance->GetDefinition() : nullptr;
}

IPerimeterFinder* GetOpeningPerimeterFinder(const COpening& opening) {
  CComponentDefinition* definition = GetOpeningDefinition(opening);
  return definition != nullptr ? definition->GetPerimeterFinder() : nullptr;
}

// Gives the glued instance's transformation alone; the placement accumulated through nested
// instances is only in the loop.
CTransformation3d GetOpeningPlacement(const COpening& opening) {
  const CComponentInstance* instance = GetOpeningInstance(opening);
  return instance != nullptr ? instance->GetTransform() : CTransformation3d();
}

namespace {
// Faces get their openings from the glued instances wherever this layer is linked.
[[maybe_unused]] const bool g_openingSourceInstalled = (SetFaceOpeningSource(&GetComponentOpeningSource()), true);
}  // namespace
