#pragma once
// CComponentBehavior: how the placements of a definition behave: gluing to faces with a snap
// type, cutting an opening, facing the camera (and then whether shadows face the sun), and the
// scale directions not offered. Every definition owns one; the model owns one for itself.

#include "Entity.h"

#include <cstdint>

class CComponentBehavior : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CComponentBehavior)

 public:
  // The class record's create function: every member 0, no model.
  CComponentBehavior() = default;
  explicit CComponentBehavior(CModelContext* model) noexcept : m_model(model) {}
  // The entity part and every member, the model included.
  CComponentBehavior(const CComponentBehavior& other);

  void Serialize(kestor::mfc::CArchive& archive) override;
  CEntity* Clone() const override;
  // Undo: the entity part, then every member is exchanged with the other behaviour.
  void CopyFrom(CEntity& other) override;
  // The own model, else the entity's.
  CModelContext* GetModel() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  bool GetSnapsTo() const noexcept { return m_snapsTo; }
  uint32_t GetSnapToType() const noexcept { return m_snapType; }
  bool CutsOpening() const noexcept { return m_cutsOpening; }
  int32_t GetNoScaleMask() const noexcept { return m_noScaleMask; }
  bool GetAlwaysFaceCamera() const noexcept { return m_alwaysFacesCamera; }
  bool GetShadowsFaceSun() const noexcept { return m_shadowsFaceSun; }

  // Each marks the behaviour changed when the value differs.
  void SetSnapsTo(bool snapsTo);
  void SetSnapToType(uint32_t type);
  void SetCutsOpening(bool cuts);
  void SetAlwaysFaceCamera(bool faces);
  void SetShadowsFaceSun(bool faces);
  // Without a change mark.
  void SetNoScaleMask(int32_t mask) noexcept { m_noScaleMask = mask; }
  void SetModel(CModelContext* model) noexcept { m_model = model; }

  // Marks changed; every member but the model becomes 0.
  void Reset();
  // The five flags with change marks where they differ, the no-scale mask without.
  void CopyFrom(const CComponentBehavior& other);

 private:
  bool m_snapsTo = false;
  uint32_t m_snapType = 0;  // 0 to 3
  bool m_cutsOpening = false;
  int32_t m_noScaleMask = 0;
  bool m_alwaysFacesCamera = false;
  bool m_shadowsFaceSun = false;  // meaningful with m_alwaysFacesCamera
  CModelContext* m_model = nullptr;
};
