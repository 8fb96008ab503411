#pragma once
// CTransformSet: moves a selection by one transformation with everything that has to follow it:
// the geometry the selection is made of (vertices, edges, loops, whole curves), the placements
// glued to it, the attribute dictionaries of what moves, and the dimensions and texts attached
// to it. The set itself is the selection; what moves is collected once (explicitly or on the
// first application) and reused by later applications until the set is cleared or reset.

#include "EntitySet.h"
#include "Transformation3d.h"

#include <cstdint>
#include <map>
#include <vector>

class CComponentInstance;
class CEntity;
class CInstancePath;

class CTransformSet : public CEntitySet {
 public:
  CTransformSet();
  explicit CTransformSet(const std::vector<CEntity*>& entities);
  explicit CTransformSet(const CEntitySet& entities);
  explicit CTransformSet(CEntity* entity);
  ~CTransformSet() override;
  CTransformSet(const CTransformSet&) = delete;
  CTransformSet& operator=(const CTransformSet&) = delete;

  // Empties the selection, what was collected and both maps; switches and mode stay.
  void Clear();
  // Clear, then insert; null entities are skipped. Answer how many went in, or whether it did.
  int32_t SetEntities(const std::vector<CEntity*>& entities);
  int32_t SetEntities(const CEntitySet& entities);
  bool SetEntity(CEntity* entity);

  // Mode 0, glued placements off, path switch on, curve switch on.
  void ResetOptions();
  // Glued-placement handling is on exactly for modes 3 and 4; answers it.
  bool SetMode(int32_t mode);
  int32_t GetMode() const noexcept { return m_mode; }
  void SetGluedInstances(bool on) noexcept { m_gluedInstances = on; }
  bool GetGluedInstances() const noexcept { return m_gluedInstances; }
  void SetPathSwitch(bool on) noexcept { m_pathSwitch = on; }
  void SetCurveSwitch(bool on) noexcept { m_curveSwitch = on; }

  // Fills the moved set and the follow map and, with `withGlue`, the glued placements that move
  // only by following the ones they are glued to.
  void CollectMoved(bool withGlue);

  // Collects first when nothing was. `textTransformation` goes to texts without a leader; `path`
  // (may be null) is handed to the texts.
  void Apply(const kestor::geometry::CTransformation3d& transformation,
             const kestor::geometry::CTransformation3d& textTransformation, const CInstancePath* path);
  void Transform(const kestor::geometry::CTransformation3d& transformation);
  void TransformWithPath(const kestor::geometry::CTransformation3d& transformation, const CInstancePath* path);

  const CEntitySet& GetMovedSet() const noexcept { return m_moved; }
  const CEntitySet& GetExtraInstances() const noexcept { return m_extraInstances; }
  // Dimension or text to its follow mode: 1 gathered only, 2 selected only, 3 both.
  const std::map<CEntity*, int32_t>& GetFollowMap() const noexcept { return m_follow; }
  const std::map<CComponentInstance*, std::vector<CComponentInstance*>>& GetGlueChildren() const noexcept {
    return m_glueChildren;
  }

 private:
  void MoveInstance(CComponentInstance& instance, const kestor::geometry::CTransformation3d& transformation);

  CEntitySet m_moved;
  CEntitySet m_extraInstances;
  bool m_gluedInstances = false;
  bool m_pathSwitch = true;
  std::map<CComponentInstance*, std::vector<CComponentInstance*>> m_glueChildren;
  int32_t m_mode = 0;
  std::map<CEntity*, int32_t> m_follow;
  bool m_curveSwitch = true;
};
