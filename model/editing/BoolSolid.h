#pragma once
// Solid booleans: closed solids held by placements combine into one new placement whose
// definition holds the combined geometry. Operands are combined pairwise from the first: the
// faces of both are cut along their intersections, and each shell of the result stays or goes
// by the operation code. The outer-shell family keeps only the outermost skin of instances, of a
// selection or of one component. Each operand first gets a definition of its own, in the active
// axes frame, fused from its separate pieces; the temporary definitions are deleted at the end.
// Nothing in the system calls these operations.
//
// Codes of CBoolSolid::Run (bit 3, value 8, is set once the first operand is an earlier result):
//   1 common part: both operands stripped to faces and edges, the result placed at its box's corner
//   2 union: nothing stripped, placed as code 1
//   3 difference: later operands stripped, the first operand's placement kept
//   4 common part ignoring the second operand's lock, later operands stripped, placement kept

#include "BoolShell.h"
#include "Transformation3d.h"
#include "UString.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace kestor::geometry {
class CLine3d;
}

class CComponent;
class CComponentDefinition;
class CComponentInstance;
class CEntitySet;
class CFace;
class CPlandrixModel;
class IDrawingContext;
class IEntityIterator;

class CBoolean {
 public:
  virtual ~CBoolean() = default;
  // Stores the value and answers it; nothing reads it.
  virtual int32_t SetValue(int32_t value) { return m_value = value; }

 private:
  int32_t m_value = 0;
};

class CBoolSolid : public CBoolean {
 public:
  CBoolSolid() = default;
  ~CBoolSolid() override;
  CBoolSolid(const CBoolSolid&) = delete;
  CBoolSolid& operator=(const CBoolSolid&) = delete;

  // The result placement, or null: an operand that is not an editable solid, or a combination
  // that failed, leaves the model as it was. `progress` only goes to the explodes.
  CComponentInstance* Run(CPlandrixModel& model, const kestor::utils::kestor_ustring& name,
                          const std::vector<CComponentInstance*>& operands, int32_t code, IDrawingContext* progress);
  CComponentInstance* OuterShell(CPlandrixModel& model, const kestor::utils::kestor_ustring& name,
                                 const std::vector<CComponentInstance*>& operands, IDrawingContext* progress);
  // The selected entities (and the edges of the selected faces) moved into a new placement that
  // keeps their outer skin; null for an empty selection.
  CComponentInstance* OuterShellOfSelection(CPlandrixModel& model, const kestor::utils::kestor_ustring& name,
                                            CEntitySet& selection, IDrawingContext* progress);

  // A definition of its own, moved into the axes frame (the placement at the axes), outside
  // annotations detached, separate pieces fused.
  CComponentInstance* PrepareOperand(IDrawingContext* progress, CPlandrixModel& model,
                                     const kestor::geometry::CTransformation3d& axes, CComponentInstance* operand);
  // Null when the two operands have different parents.
  CComponentInstance* Combine(CComponentInstance* result, CComponentInstance* first, CComponentInstance* second,
                              int32_t code, IDrawingContext* progress);
  CComponentInstance* CombineOuterShell(CComponentInstance* result, CComponentInstance* first,
                                        CComponentInstance* second, bool firstCombination, IDrawingContext* progress);
  // Cuts the placement's definition against itself and keeps its outer shell.
  void OuterShellOfComponent(CComponentInstance* instance);
  void DeleteTemporaryDefinitions(CPlandrixModel& model);
  void ClearShellGroups();
  void MergeResultFaces();
  // Faces of the result component carrying the label go, with the edges they leave without faces.
  void EraseLabelledFaces(uint32_t label);
  // Groups of shells of the result component; answers their number.
  std::size_t BuildShellGroups();

  void SetResultComponent(CComponent* component) noexcept { m_result = component; }
  CComponent* GetResultComponent() const noexcept { return m_result; }
  const std::vector<std::unique_ptr<CBoolShellGroup>>& GetShellGroups() const noexcept { return m_groups; }

 private:
  // Removes what a failed run made: the result placement and its definition, and the temporaries.
  void Abandon(CPlandrixModel& model, CComponentInstance* result);
  void Remember(CComponentDefinition* definition);
  // The temporaries cleared, the operands checked (the one at `lockIgnored` with its lock
  // ignored; all of one parent) and the result placement made; null when refused.
  CComponentInstance* StartResult(CPlandrixModel& model, const kestor::utils::kestor_ustring& name,
                                  const std::vector<CComponentInstance*>& operands, std::size_t lockIgnored);
  // The result component set and the two definitions cut against each other; false when the
  // operands have different parents.
  bool CutOperands(CComponentInstance* result, CComponentInstance* first, CComponentInstance* second);

  CComponent* m_result = nullptr;
  std::vector<std::unique_ptr<CBoolShellGroup>> m_groups;
  // In the order they were made; the set keeps each once.
  std::vector<CComponentDefinition*> m_temporary;
  std::set<const CComponentDefinition*> m_temporarySet;
};

// The intersection edges of two components' faces; `second` null when `a` is `b` (then every
// edge goes to `first`).
void IntersectComponents(CComponent& a, CComponent& b, CEntitySet& first, CEntitySet* second);
// The segments where the line runs inside both faces, as new edges on new vertices (none for a
// face on whose boundary the segment lies); whether an edge was made.
bool IntersectFaceIntervals(const kestor::geometry::CLine3d& line, CFace& f, CFace& g, const std::vector<double>& fParameters,
                            const std::vector<double>& gParameters, CEntitySet& fEdges, CEntitySet* gEdges);
bool IsSegmentOnFaceBoundary(const kestor::geometry::CPoint3d& p, const kestor::geometry::CPoint3d& q, const CFace& face);

// The edges added to the component and merged with everything it holds; faces found join.
void MergeNewEdges(CComponent& component, CEntitySet& edges);
// Faces with a vertex farther than 0.0001 from their plane become triangles; whether one did.
bool TriangulateWarpedFaces(CComponent& component);
double ComputeSignedVolume(const CComponent& component);
// Every entity of the definition but edges and faces goes.
void StripToFacesAndEdges(CComponentInstance& instance);
// The entity count when every entity is an editable solid placement; else 0.
int32_t CountSolidInstances(const CComponent& component);

// A definition of the name (made unique) and a placement of the same name in the component.
CComponentInstance* CreateNamedInstance(CPlandrixModel& model, CComponent& component, const kestor::utils::kestor_ustring& name);
// Dimensions and texts outside the definition attached to its entities are detached now.
void DetachOutsideAnnotations(CPlandrixModel& model, CComponentDefinition& definition);
// The entities moved by the inverse of the transformation, unless it is the identity.
void MoveEntitiesByInverse(CPlandrixModel& model, const kestor::geometry::CTransformation3d& transformation,
                           const CEntitySet& entities);

// Selection checks (nothing calls them). A selection of placements only (else 0): with `single`,
// the solid count of the one placement's definition; otherwise how many are editable solids, the
// designated one with its lock ignored when `ignoreLock`.
int32_t CountSelectedSolids(const CEntitySet& selection, const CComponentInstance* designated, bool single, bool ignoreLock);
// Placements of the set that are editable solids; with `single` the first placement decides.
int32_t CountSolidsInSet(const CEntitySet& set, bool single);
// The placements by the distance of their box's minimum corner from the common box's, nearest
// first, ties in input order; false when the iterator yields anything else.
bool OrderInstancesByDistance(IEntityIterator& iterator, std::vector<CComponentInstance*>& out);
