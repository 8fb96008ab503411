/*
 * Holds the process-wide state through which content layers reach the active model, the version of
 * the file being read and the class records of later layers. The manager lookups go through the
 * active model pointer, which is set from outside and not owned, so they answer null until a model
 * is set. Class records are looked up by name on demand and then kept, which spares this layer a
 * link to the classes themselves.
 */
#include "ModelContext.h"

#include "BackReferenceTable.h"
#include "LayerBase.h"
#include "MaterialBase.h"
#include "Object.h"
#include "TopologyInterfaces.h"

#include <optional>

namespace {
CModelContext* g_activeModel = nullptr;
std::optional<kestor::mfc::CVersionInfo> g_readingFileVersion;
}  // namespace

CModelContext::CModelContext() noexcept = default;

// Clears the active pointer only when it names this model, so destroying a model in the background
// leaves another one active.
CModelContext::~CModelContext() {
  if (g_activeModel == this) g_activeModel = nullptr;
}

// The reference holds until ResetBackReferenceTable; a call after that makes a fresh, empty table.
CBackReferenceTable& CModelContext::GetBackReferenceTable() {
  if (!m_backReferences) m_backReferences = std::make_unique<CBackReferenceTable>();
  return *m_backReferences;
}

void CModelContext::ResetBackReferenceTable() noexcept { m_backReferences.reset(); }

CModelContext* GetActiveModel() noexcept { return g_activeModel; }
void SetActiveModel(CModelContext* model) noexcept { g_activeModel = model; }

const kestor::mfc::CVersionInfo* GetReadingFileVersion() noexcept {
  return g_readingFileVersion ? &*g_readingFileVersion : nullptr;
}

void SetReadingFileVersion(const kestor::mfc::CVersionInfo* version) noexcept {
  if (version != nullptr) {
    // Copies the record, so the caller's object need not outlive the call. The pointer
    // GetReadingFileVersion gives points into this copy and must not be used after the reset.
    g_readingFileVersion = *version;
  } else {
    g_readingFileVersion.reset();
  }
}

CMaterialManagerBase* GetActiveMaterialManager() noexcept {
  return g_activeModel != nullptr ? g_activeModel->GetMaterialManager() : nullptr;
}

CLayerBase* CLayerManagerBase::FindOrAddLayerNamed(const kestor::utils::kestor_ustring&) { return nullptr; }

CLayerManagerBase* GetActiveLayerManager() noexcept {
  return g_activeModel != nullptr ? g_activeModel->GetLayerManager() : nullptr;
}

namespace {
// The classes live in later layers; their records are found once they are registered.
const kestor::mfc::CRuntimeClass* FindOnce(const kestor::mfc::CRuntimeClass*& cached, const char* name) noexcept {
  // A failed lookup leaves the cache null, so the next call tries again; an early call before the
  // class is registered does no lasting harm.
  if (cached == nullptr) cached = kestor::mfc::FindRuntimeClass(name);
  return cached;
}
const kestor::mfc::CRuntimeClass* g_material = nullptr;
const kestor::mfc::CRuntimeClass* g_materialManager = nullptr;
const kestor::mfc::CRuntimeClass* g_layer = nullptr;
const kestor::mfc::CRuntimeClass* g_layerManager = nullptr;
const kestor::mfc::CRuntimeClass* g_curve = nullptr;
const kestor::mfc::CRuntimeClass* g_edgeUse = nullptr;
const kestor::mfc::CRuntimeClass* g_loop = nullptr;
const kestor::mfc::CRuntimeClass* g_face = nullptr;
}  // namespace

const kestor::mfc::CRuntimeClass* MaterialRuntimeClass() noexcept { return FindOnce(g_material, "CMaterial"); }
const kestor::mfc::CRuntimeClass* MaterialManagerRuntimeClass() noexcept {
  return FindOnce(g_materialManager, "CMaterialManager");
}
const kestor::mfc::CRuntimeClass* LayerRuntimeClass() noexcept { return FindOnce(g_layer, "CLayer"); }
const kestor::mfc::CRuntimeClass* LayerManagerRuntimeClass() noexcept {
  return FindOnce(g_layerManager, "CLayerManager");
}
const kestor::mfc::CRuntimeClass* CurveRuntimeClass() noexcept { return FindOnce(g_curve, "CCurve"); }
const kestor::mfc::CRuntimeClass* EdgeUseRuntimeClass() noexcept { return FindOnce(g_edgeUse, "CEdgeUse"); }
const kestor::mfc::CRuntimeClass* LoopRuntimeClass() noexcept { return FindOnce(g_loop, "CLoop"); }
const kestor::mfc::CRuntimeClass* FaceRuntimeClass() noexcept { return FindOnce(g_face, "CFace"); }

const IActiveEditPath* GetActiveEditPath(const CModelContext* model) noexcept {
  // A cast across to an interface CModelContext does not derive from: it succeeds only when the
  // model's actual class implements both, and a null model gives null.
  return dynamic_cast<const IActiveEditPath*>(model);
}
