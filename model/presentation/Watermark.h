#pragma once
// Screen images: pictures drawn over or behind the model view, independent of the camera.
// CWatermark holds a shared model image and its placement; CWatermarkList is the list a style
// carries (XML "wmlist"); CWatermarkManager is the model's list with the scene-transition fades.
// Lists hold a use of each screen image they hold; the last use released erases it. A null entry
// is the separator: entries before it are background images, entries after it overlays.

#include "DBListener.h"
#include "Entity.h"
#include "EntityInterfaces.h"
#include "UString.h"
#include "XMLSerializableObject.h"
#include "XmlClassInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDib;
class CModelContext;

namespace kestor::gl {
class IDrawingHelper;
}
namespace kestor::imageutils {
class ImageRep;
}

// Named notification about screen images; the data points to a WatermarkNotice.
inline constexpr const char* kWatermarkNotification = "Watermark Notification";

enum WatermarkNoticeCode : int32_t {
  kWatermarkErased = 1,
  kWatermarkListChanged = 2,
  kWatermarkNameChanged = 3,
  kWatermarkImageChanged = 4,
  kWatermarkBackgroundChanged = 5,
  kWatermarkReplayed = 6,
  kWatermarkListCleared = 7,
};

class CWatermark;

struct WatermarkNotice {
  int32_t code;
  CWatermark* watermark;  // may be null
};

class CWatermark : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CWatermark)

 public:
  static constexpr int32_t kMaxPosition = 8;

  CWatermark();
  // Settings, info and name copied; no image, no drawing caches, no uses, blend 1.
  CWatermark(const CWatermark& other);
  CWatermark& operator=(const CWatermark&) = delete;
  // Lets go of the image and the prepared image.
  ~CWatermark() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  // Drops the prepared image and marks the texture stale first.
  bool Erase() override;
  CEntity* Clone() const override;
  // Exchanges settings, info and name (undo); image, uses and blend stay.
  void CopyFrom(CEntity& other) override;
  bool SupportsPersistentId() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // The new count.
  virtual int32_t AddUse();
  // The count after; the release that leaves 0 erases the screen image.
  virtual int32_t ReleaseUse();
  virtual int32_t GetUseCount() const;
  // Gives up a use without erasing at 0: an undo replay that takes the screen image out of a list
  // leaves its erasure to the undo step, which holds it.
  void DropUseQuietly() noexcept {
    if (m_useCount > 0) --m_useCount;
  }

  // --- settings ------------------------------------------------------------------------------
  const kestor::utils::kestor_ustring& GetName() const noexcept { return m_name; }
  // Marks, stores and posts when the name differs without regard to case.
  void SetName(const kestor::utils::kestor_ustring& name);
  CDib* GetDib() const noexcept { return m_image; }
  // Another image object: marks, swaps the reference, drops the caches and posts.
  void SetDib(CDib* image);
  int32_t GetPosition() const noexcept { return m_position; }
  // Stored without marking.
  void SetPosition(int32_t position) noexcept { m_position = position; }
  bool IsTiled() const noexcept { return m_tiled == 1; }
  bool IsStretched() const noexcept { return m_stretched == 1; }
  bool UsesPosition() const noexcept { return !IsTiled() && !IsStretched(); }
  void SetTiled(bool on);
  void SetStretched(bool on);
  void SetUsesPosition(bool on);
  bool GetKeepAspect() const noexcept { return m_keepAspect; }
  void SetKeepAspect(bool on);
  bool IsBackground() const noexcept { return m_background; }
  void SetBackground(bool on);
  double GetScale() const noexcept { return m_scale; }
  void SetScale(double scale);
  bool GetAlphaFromIntensity() const noexcept { return m_alphaFromIntensity; }
  void SetAlphaFromIntensity(bool on);
  double GetAlphaScale() const noexcept { return m_alphaScale; }
  void SetAlphaScale(double scale);
  double GetBlend() const noexcept { return m_blend; }
  void SetBlend(double blend) noexcept { m_blend = blend; }

  // The file the picture came from.
  void GetInfo(kestor::utils::kestor_ustring& fileName, bool& found, int64_t& time) const;
  const kestor::utils::kestor_ustring& GetInfoFileName() const noexcept { return m_infoFileName; }
  bool GetInfoFound() const noexcept { return m_infoFound; }
  int64_t GetInfoTime() const noexcept { return m_infoTime; }
  // Stored without marking.
  void SetInfo(const kestor::utils::kestor_ustring& fileName, bool found, int64_t time);
  void SetInfoFileName(const kestor::utils::kestor_ustring& fileName);

  // --- comparisons ---------------------------------------------------------------------------
  // Equal pictures (same object or equal encoded data) and settings; the background flag is not
  // compared.
  bool IsEqual(const CWatermark& other) const;
  // The same picture object and every setting (transitions).
  bool HasSameSettings(const CWatermark& other) const;

  // --- drawing caches ------------------------------------------------------------------------
  // Makes the texture through the helper when needed; false without a helper, picture or texture.
  bool PrepareTexture(kestor::gl::IDrawingHelper* helper);
  // Deletes the texture through the helper; without one it is only marked stale.
  void ReleaseTexture(kestor::gl::IDrawingHelper* helper);
  void DropPreparedImage();
  // A picture without encoded data is let go.
  void ReleaseEmptyImage();
  uint32_t GetTexture() const noexcept { return m_texture; }
  bool IsTextureStale() const noexcept { return m_textureStale; }
  const kestor::imageutils::ImageRep* GetPreparedImage() const noexcept { return m_prepared.get(); }

 private:
  void MarkTextureStale() noexcept {
    if (m_texture != 0) m_textureStale = true;
  }
  void Post(int32_t code);

  kestor::utils::kestor_ustring m_infoFileName;
  bool m_infoFound = false;
  int64_t m_infoTime = 0;
  kestor::utils::kestor_ustring m_name;
  int32_t m_position = 4;
  CDib* m_image = nullptr;
  // Bytes as stored: the tests ask for exactly 1.
  uint8_t m_tiled = 0;
  uint8_t m_stretched = 1;
  bool m_keepAspect = true;
  bool m_background = false;
  double m_scale = 0.5;
  bool m_alphaFromIntensity = false;
  double m_alphaScale = 1.0;
  std::unique_ptr<kestor::imageutils::ImageRep> m_prepared;
  uint32_t m_texture = 0;
  bool m_textureStale = false;
  int32_t m_useCount = 0;
  double m_blend = 1.0;
};

// The screen images of a style, persisted as "wmlist".
class CWatermarkList : public kestor::XMLSerializableObjectBase {
  KESTOR_DECLARE_XML_CLASS()

 public:
  CWatermarkList() = default;
  // The same entries in order, each screen image gaining a use.
  explicit CWatermarkList(const std::vector<CWatermark*>& entries);
  CWatermarkList(const CWatermarkList& other);
  CWatermarkList& operator=(const CWatermarkList&) = delete;
  // Releases a use of every screen image.
  ~CWatermarkList() override;

  bool Write(kestor::IXMLOutput& output) override;
  bool Read(kestor::IXMLInput& input) override;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(m_entries.size()); }
  // Null out of range (and for the separator).
  CWatermark* GetWatermark(int32_t index) const noexcept;
  bool Contains(const CWatermark* watermark) const noexcept;
  const std::vector<CWatermark*>& GetEntries() const noexcept { return m_entries; }
  // Nothing when an equal one is held; a name taken (ignoring case) is made unique through the
  // active model's manager. Background images go before the separator, overlays after it.
  void AddWatermark(CWatermark* watermark, bool background);
  // Every screen image of the other list, on the side of the separator it has there.
  void AddFrom(const CWatermarkList& other);
  bool Remove(CWatermark* watermark);
  void Clear();
  bool IsEqual(const CWatermarkList& other) const;

 private:
  std::vector<CWatermark*> m_entries;
};

class CWatermarkManager;

// The fades of one scene change; ending it frees the manager's transition state.
class CWatermarkTransition {
 public:
  explicit CWatermarkTransition(CWatermarkManager* manager) noexcept : m_manager(manager) {}
  virtual ~CWatermarkTransition() = default;
  CWatermarkTransition(const CWatermarkTransition&) = delete;
  CWatermarkTransition& operator=(const CWatermarkTransition&) = delete;

  void End();
  CWatermarkManager* GetManager() const noexcept { return m_manager; }

 private:
  CWatermarkManager* m_manager;
};

// Screen images that fade out, fade in or stay during a scene change. Each listed screen image
// holds a use, given up (with its texture) when the state is freed.
struct WatermarkTransitionState {
  WatermarkTransitionState() = default;
  WatermarkTransitionState(const WatermarkTransitionState&) = delete;
  WatermarkTransitionState& operator=(const WatermarkTransitionState&) = delete;
  ~WatermarkTransitionState();

  // Takes a use.
  static void Hold(std::vector<CWatermark*>& list, CWatermark* watermark);

  std::vector<CWatermark*> backgroundOut;
  std::vector<CWatermark*> backgroundIn;
  std::vector<CWatermark*> backgroundKept;
  std::vector<CWatermark*> overlayOut;
  std::vector<CWatermark*> overlayKept;
  std::vector<CWatermark*> overlayIn;
};

// Changes to the list inside an undo operation are recorded as additions to and removals from the
// manager, so undo and redo give each screen image back to the list or take it out again.
class CWatermarkManager : public CEntity, public CDBListener, public IEntityContainer {
  PD_DECLARE_PERSISTENT_CLASS(CWatermarkManager)

 public:
  CWatermarkManager() = default;
  explicit CWatermarkManager(CModelContext* model) noexcept : m_model(model) {}
  CWatermarkManager(const CWatermarkManager&) = delete;
  CWatermarkManager& operator=(const CWatermarkManager&) = delete;
  // Releases the uses it holds, the transition state's too.
  ~CWatermarkManager() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  CModelContext* GetModel() const override { return m_model; }
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // --- CDBListener ---------------------------------------------------------------------------
  void OnBeginOperation(int32_t kind, int32_t operationId) override;
  void OnEndOperation(int32_t kind, int32_t operationId, uint32_t flags) override;
  void OnChanged(CEntity* entity) override;
  void OnErased(CEntity* entity) override;

  // --- IEntityContainer: the undo replay's side, recording nothing ---------------------------
  // Separators included.
  int32_t GetCount() const noexcept override { return static_cast<int32_t>(m_entries.size()); }
  bool IsEmpty() const noexcept override { return m_entries.empty(); }
  bool Contains(const CEntity* entity) const override;
  // Inserted by its side and given a use, as AddWatermark does; posts code 6.
  void Add(CEntity* entity) override;
  // Taken out; its use goes without erasing it; posts code 6.
  bool Remove(CEntity* entity) override;
  // Every use goes without erasing.
  void RemoveAll() override;
  // Null for the separator.
  CEntity* GetAt(uint32_t index) const override;
  // Passes over the separator.
  IEntityIterator* NewIterator() override;

  // --- the list ------------------------------------------------------------------------------
  CWatermark* GetWatermark(int32_t index) const noexcept;
  bool Contains(const CWatermark* watermark) const noexcept;
  const std::vector<CWatermark*>& GetEntries() const noexcept { return m_entries; }
  void AddWatermark(CWatermark* watermark);
  void RemoveWatermark(CWatermark* watermark);
  // Posts nothing. Inside an undo operation each screen image that leaves or joins is recorded.
  void SetWatermarks(const std::vector<CWatermark*>& entries);
  void Clear();
  // Exact name.
  CWatermark* FindByName(const kestor::utils::kestor_ustring& name) const;
  bool IsNameUnused(const kestor::utils::kestor_ustring& name) const;
  CWatermark* FindEqual(const CWatermark* watermark) const;
  // The name without its trailing digits, numbered from 1 until no entry has it (ignoring case).
  kestor::utils::kestor_ustring MakeUniqueName(const kestor::utils::kestor_ustring& name) const;
  template <class PidManager>
  void AssignPersistentIds(PidManager& pids) {
    for (CWatermark* watermark : m_entries) {
      if (watermark != nullptr) pids.AssignPid(watermark);
    }
  }
  void ReleaseTextures(kestor::gl::IDrawingHelper* helper);
  // Every screen image makes its texture when it has none or a stale one.
  void PrepareForDrawing(kestor::gl::IDrawingHelper* helper);

  // --- transitions ---------------------------------------------------------------------------
  // Null when both lists are empty. The caller owns the answer.
  CWatermarkTransition* BuildTransition(const std::vector<CWatermark*>& from, const std::vector<CWatermark*>& to);
  void SetTransitionProgress(double t);
  // The old state's textures are released and its uses given up.
  void SetTransitionState(std::unique_ptr<WatermarkTransitionState> state);
  const WatermarkTransitionState* GetTransitionState() const noexcept { return m_transition.get(); }
  bool IsReplayingUndo() const noexcept { return m_replayingUndo; }

 private:
  // Releases every use and empties the list; posts nothing.
  void ReleaseEntries() noexcept;
  // Inserts by side, takes a use and posts the notice.
  void Insert(CWatermark* watermark, int32_t notice);
  // Takes the entry out and posts the notice.
  void TakeOut(std::vector<CWatermark*>::iterator entry, int32_t notice);

  std::vector<CWatermark*> m_entries;
  CModelContext* m_model = nullptr;
  bool m_replayingUndo = false;
  std::unique_ptr<WatermarkTransitionState> m_transition;
};

// The active model's manager; null without one.
CWatermarkManager* GetActiveWatermarkManager() noexcept;
