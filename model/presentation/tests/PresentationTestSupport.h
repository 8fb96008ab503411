#pragma once
// Shared pieces of the presentation tests: the entity fixture, a builder of little-endian record
// bytes, a recorder of named notifications and a stand-in for an owning model pointer.

#include "../../entities/tests/EntityTestSupport.h"
#include "Camera.h"
#include "Color.h"
#include "NotificationCenter.h"
#include "PresentationModel.h"
#include "RenderingOptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace presentation_test {

// Entities a test made, erased at its end with undo recording off, the last made first.
class ErasedAtEnd {
 public:
  ErasedAtEnd() = default;
  ErasedAtEnd(const ErasedAtEnd&) = delete;
  ErasedAtEnd& operator=(const ErasedAtEnd&) = delete;
  ~ErasedAtEnd() {
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) entity_test::EraseNow(*it);
  }
  template <class T>
  T* operator()(T* entity) {
    m_entities.push_back(entity);
    return entity;
  }

 private:
  std::vector<CEntity*> m_entities;
};

using archive_test::Bytes;
using entity_test::EntityTest;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

// Appends values as the archive writes them.
class RecordBuilder {
 public:
  RecordBuilder& I32(int32_t v) { return Raw(&v, 4); }
  RecordBuilder& U32(uint32_t v) { return Raw(&v, 4); }
  RecordBuilder& I16(int16_t v) { return Raw(&v, 2); }
  RecordBuilder& B(bool v) {
    m_bytes.push_back(v ? 1 : 0);
    return *this;
  }
  RecordBuilder& Byte(uint8_t v) {
    m_bytes.push_back(v);
    return *this;
  }
  RecordBuilder& Col(CColor c) { return U32(c.GetPacked()); }
  RecordBuilder& Col(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Col(CColor::FromRGBA(r, g, b, a)); }
  RecordBuilder& F64(double v) { return Raw(&v, 8); }
  RecordBuilder& P3(double x, double y, double z) { return F64(x).F64(y).F64(z); }
  RecordBuilder& Str(const char* ascii) { return Add(archive_test::StringBytes(ascii)); }
  RecordBuilder& Add(const Bytes& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const Bytes& Get() const noexcept { return m_bytes; }
  operator const Bytes&() const noexcept { return m_bytes; }  // NOLINT: builder reads as bytes

 private:
  RecordBuilder& Raw(const void* p, std::size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), bytes, bytes + n);
    return *this;
  }
  Bytes m_bytes;
};

// The entity part of a record without attributes or persistent id, for a target version.
inline Bytes EntityPartBytes(int32_t target) {
  if (target < 4000) return {};
  if (target < 17000) return {0, 0};
  return {0, 0, 0};
}

// Collects the change codes of one named notification whose data starts with an i32 code.
class CodeRecorder final : public kestor::IObserver {
 public:
  explicit CodeRecorder(const char* name) { CNotificationCenter::Instance().AddObserver(name, this); }
  CodeRecorder(const CodeRecorder&) = delete;
  CodeRecorder& operator=(const CodeRecorder&) = delete;
  ~CodeRecorder() override { CNotificationCenter::Instance().RemoveObserver(this); }

  void OnNotification(const char*, void* data) override {
    int32_t code = 0;
    std::memcpy(&code, data, sizeof code);
    codes.push_back(code);
    void* subject = nullptr;
    std::memcpy(&subject, static_cast<const char*>(data) + sizeof(void*), sizeof subject);
    subjects.push_back(subject);
  }

  std::vector<int32_t> codes;
  std::vector<void*> subjects;
};

// A model with a presentation side whose managers the test chooses; it records what the
// presentation classes hand it.
class PresentationTestModel : public entity_test::TestModel, public IPresentationModel {
 public:
  CLineStyleManager* GetLineStyleManager() const override { return lineStyles; }
  void SetMipmapping(uint8_t value) override { mipmapping = value; }
  void RemoveSelectedEntitiesOnLayer(CLayer* layer) override { deselectedLayers.push_back(layer); }
  COptionsManager* GetOptionsManager() const override { return optionsManager; }
  CUnitsOptions* GetUnitsOptions() const override { return unitsOptions; }
  CShadowInfo* GetShadowInfo() const override { return shadowInfo; }
  CRenderingOptions* GetModelRenderingOptions() const override { return renderingOptions; }
  CWatermarkManager* GetWatermarkManager() const override { return watermarks; }
  CPageList* GetSceneList() const override { return sceneList; }
  // Listeners register only while the test gives the model an undo manager.
  bool AddModelChangeListener(IModelChangeListener* listener) override {
    if (!hasUndoManager) return false;
    changeListeners.push_back(listener);
    return true;
  }
  void RemoveModelChangeListener(IModelChangeListener* listener) override {
    std::erase(changeListeners, listener);
  }
  void GetActiveSectionPlanes(std::vector<CDrawingElement*>& planes) const override { planes = sectionPlanes; }
  void SetActiveSectionPlanes(const std::vector<CDrawingElement*>& planes) override { sectionPlanes = planes; }
  CPlmStyleManager* GetStyleManager() const override { return styleManager; }
  CCamera* GetCamera() const override { return camera; }
  CSketchCS* GetAxes() const override { return axes; }
  CBackgroundImage* GetBackgroundImage() const override { return background; }
  // The setters record what they were handed; the test's parts take it where it gives them.
  void SetCamera(const CCamera& value) override {
    calls.push_back("SetCamera");
    if (camera != nullptr) *camera = value;
  }
  void SetAxes(const CSketchCS& value) override {
    calls.push_back("SetAxes");
    axesSetFrom = &value;
  }
  void SetBackground(CBackgroundImage* image) override {
    calls.push_back("SetBackground");
    background = image;
  }
  void SetRenderingOptions(const CRenderingOptions& options) override;
  void SetShadowInfo(const CShadowInfo& settings) override {
    calls.push_back("SetShadowInfo");
    shadowSetFrom = &settings;
  }
  void RequestViewRefresh() override { ++refreshRequests; }
  // What the undo manager tells its listeners.
  void TellErased(CEntity* entity) {
    const std::vector<IModelChangeListener*> listeners = changeListeners;
    for (IModelChangeListener* listener : listeners) listener->OnErased(entity);
  }
  void TellReset() {
    const std::vector<IModelChangeListener*> listeners = changeListeners;
    for (IModelChangeListener* listener : listeners) listener->OnModelReset();
  }

  CLineStyleManager* lineStyles = nullptr;
  int mipmapping = -1;
  std::vector<CLayer*> deselectedLayers;
  COptionsManager* optionsManager = nullptr;
  CUnitsOptions* unitsOptions = nullptr;
  CShadowInfo* shadowInfo = nullptr;
  CRenderingOptions* renderingOptions = nullptr;
  CWatermarkManager* watermarks = nullptr;
  CPageList* sceneList = nullptr;
  bool hasUndoManager = true;
  std::vector<IModelChangeListener*> changeListeners;
  std::vector<CDrawingElement*> sectionPlanes;
  CPlmStyleManager* styleManager = nullptr;
  CCamera* camera = nullptr;
  CSketchCS* axes = nullptr;
  CBackgroundImage* background = nullptr;
  std::vector<std::string> calls;
  const CSketchCS* axesSetFrom = nullptr;
  const CShadowInfo* shadowSetFrom = nullptr;
  int refreshRequests = 0;
};

// Assigns into the test's rendering options, as the model does into its own.
inline void PresentationTestModel::SetRenderingOptions(const CRenderingOptions& options) {
  calls.push_back("SetRenderingOptions");
  if (renderingOptions != nullptr) renderingOptions->Assign(options);
}

// The same model, active for the lifetime of the object.
class ActivePresentationModel final : public PresentationTestModel {
 public:
  ActivePresentationModel() { SetActiveModel(this); }
  ~ActivePresentationModel() override { SetActiveModel(nullptr); }
};

// A model for objects that only compare it with null.
inline CModelContext* FakeModel() {
  static PresentationTestModel model;
  return &model;
}

inline std::string Problems() { return GetValidityProblems().ToUtf8(); }

}  // namespace presentation_test
