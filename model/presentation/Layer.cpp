/*
 * Keeps a layer's name, visibility, colour material, scene behaviour and dash pattern in step with
 * the manager that is its parent. A change of the layer's own name goes through StoreName, which
 * tells the manager while the old name is still in place, because the manager indexes layers by
 * name. Hiding goes to the manager first and comes back to SetHiddenFlag. The dash pattern pointer
 * travels with a copy of the pattern's name, so CheckValidity can replace a pattern that was let
 * go without touching it. Once Erase has dropped the material, naming, colouring and storing do
 * nothing.
 */
#include "Layer.h"

#include "Archive.h"
#include "CustomLineStyle.h"
#include "FeatureSwitches.h"
#include "FileFormatVersion.h"
#include "LayerManager.h"
#include "LineStyleManager.h"
#include "Material.h"
#include "NotificationCenter.h"
#include "PresentationModel.h"
#include "PresentationValidity.h"
#include "VersionMap.h"

#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CLayer, CEntity, kestor::mfc::VersionableSchema(3))

namespace {

// The numbers describe what Serialize writes: version 1 has no behaviour bits, 2 adds them and 3
// adds the dash pattern reference. A new field needs a new number here and a matching test in both
// branches of Serialize.
const kestor::mfc::ClassVersionRegistrar s_layerVersions{&CLayer::s_runtimeClass, {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3}};

kestor_ustring g_defaultLayerName = "Layer0";

// Older files know two built-in layers by their former names.
struct NamePair {
  const char* current;
  const char* former;
};
constexpr NamePair kRenamedLayers[] = {{"Location Snapshot", "Globexa Snapshot"},
                                       {"Location Terrain", "Globexa Terrain"}};

kestor_ustring FormerName(const kestor_ustring& name) {
  for (const NamePair& pair : kRenamedLayers) {
    if (name.EqualsUtf8(pair.current)) return kestor_ustring(pair.former);
  }
  return name;
}

// Applied on every load, whatever the version, so the names survive a round trip: "Location
// Terrain" saved below format 16000 is written under its former name and comes back as "Location
// Terrain".
kestor_ustring CurrentName(const kestor_ustring& name) {
  for (const NamePair& pair : kRenamedLayers) {
    if (name.EqualsUtf8(pair.former)) return kestor_ustring(pair.current);
  }
  return name;
}

kestor_ustring MaterialNameFor(const kestor_ustring& layerName) { return kestor_ustring("Layer_") + layerName; }

}  // namespace

void PostLayerChange(int32_t code, CLayer* layer) {
  // A local record: its address is good only until PostNotification returns, so a listener that
  // needs the values later has to copy them.
  LayerChange change{code, layer};
  CNotificationCenter::Instance().PostNotification(kLayerChangedNotification, &change);
}

const kestor_ustring& DefaultLayerName() { return g_defaultLayerName; }

// IsDefaultLayer compares against this shared name, so a change here also changes which layers
// count as the default one. An empty name brings "Layer0" back.
void SetDefaultLayerDisplayName(const kestor_ustring& name) {
  g_defaultLayerName = name.empty() || name.EqualsUtf8("Layer0") ? kestor_ustring("Layer0") : name;
}

// --- construction --------------------------------------------------------------------------------------

CLayer::CLayer() : m_material(new CMaterial) {
  m_material->SetName(kestor_ustring("Layer"));
  m_material->SetEntityOwned(true);
  m_material->SetParent(this);
}

// Both layers then point at one material, whose parent is left as it was. The destructor does not
// touch the material, so a copy can be deleted without harming the original.
CLayer::CLayer(const CLayer& other)
    : CLayerBase(other),
      m_name(other.m_name),
      m_hidden(other.m_hidden),
      m_material(other.m_material),
      m_behavior(other.m_behavior),
      m_lineStyle(other.m_lineStyle),
      m_lineStyleName(other.m_lineStyleName) {}

CLayer::CLayer(const CLayer& other, OwnMaterial)
    : CLayerBase(other),
      m_name(other.m_name),
      m_hidden(other.m_hidden),
      m_material(new CMaterial),
      m_behavior(other.m_behavior),
      m_lineStyle(other.m_lineStyle),
      m_lineStyleName(other.m_lineStyleName) {
  if (other.m_material != nullptr) *m_material = *other.m_material;
  m_material->SetParent(this);
  // The entity part copied the other layer's attribute container pointer: a layer of another
  // model gets copies of its dictionaries in a container of its own, or both layers would free
  // the one container.
  SetAttributeContainer(nullptr);
  CopyAttributesFrom(other, false);
}

CLayer::~CLayer() = default;

CEntity* CLayer::Clone() const { return new CLayer(*this); }

int32_t CLayer::GetClassId() const { return kClassLayer; }

bool CLayer::SupportsPersistentId() const {
  return kestor::utils::IsFeatureSwitchOn(kestor::utils::feature_switch::kCLayerSupportsPid);
}

// Decided by name and not by position: the manager's first layer is not the default one while it
// bears another name.
bool CLayer::IsDefaultLayer() const { return m_name == DefaultLayerName(); }

CMaterialBase* CLayer::GetMaterial() const { return m_material; }

// Null when the parent is not a layer manager; the setters use this to tell a held layer from a
// free one.
CLayerManager* CLayer::GetLayerManager() const { return kestor::mfc::DynamicDowncast<CLayerManager>(GetParent()); }

bool CLayer::Erase() {
  SetChanged();
  // The pointer is cleared before the material is erased, so nothing reached from that erase finds
  // a half-erased material through this layer.
  if (CMaterial* material = std::exchange(m_material, nullptr)) material->Erase();
  m_lineStyle = nullptr;
  m_lineStyleName.clear();
  return CEntity::Erase();
}

void CLayer::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  auto* layer = kestor::mfc::DynamicDowncast<CLayer>(&other);
  if (layer == nullptr) return;
  // The order matters: the other layer takes this one's name while m_name is still intact, then
  // StoreName reports the change. With "Walls" here and "Doors" there, the manager drops "Walls"
  // and gains "Doors"; overwriting m_name first would make it drop the wrong name.
  kestor_ustring name = layer->m_name;
  layer->m_name = m_name;
  StoreName(name);
  std::swap(m_hidden, layer->m_hidden);
  std::swap(m_behavior, layer->m_behavior);
  std::swap(m_material, layer->m_material);
  std::swap(m_lineStyle, layer->m_lineStyle);
  std::swap(m_lineStyleName, layer->m_lineStyleName);
  PostLayerChange(kLayerColorChanged, this);
}

// --- properties ----------------------------------------------------------------------------------------

void CLayer::StoreName(const kestor_ustring& name) {
  // Must come before the assignment, since the manager removes the old name from its index by the
  // value passed here.
  if (CLayerManager* manager = GetLayerManager()) manager->OnLayerRenamed(this, m_name, name);
  m_name = name;
}

void CLayer::AssignName(const kestor_ustring& name) {
  if (m_material == nullptr || name == m_name) return;
  SetChanged();
  StoreName(name);
  // Only this path renames the material; CopyFrom and Serialize call StoreName directly and leave
  // the material's name alone.
  m_material->SetName(MaterialNameFor(name));
}

// If another layer of the manager has the name, a number is added, counting from 0: "Walls"
// becomes "Walls0". AssignName alone would store the duplicate.
void CLayer::SetName(const kestor_ustring& name) {
  CLayerManager* manager = GetLayerManager();
  AssignName(manager != nullptr ? manager->MakeUniqueName(name) : name);
}

void CLayer::SetHidden(bool hidden) {
  if (CLayerManager* manager = GetLayerManager()) {
    manager->SetLayerHidden(this, hidden);
  } else {
    SetHiddenFlag(hidden);
  }
}

// The last step of hiding: it posts nothing and does not ask whether this is the current layer, so
// callers that need either go through SetHidden.
void CLayer::SetHiddenFlag(bool hidden) {
  if (hidden == m_hidden) return;
  SetChanged();
  m_hidden = hidden;
}

void CLayer::SetColor(CColor color) {
  if (m_material == nullptr || color.GetPacked() == 0) return;
  SetChanged();
  m_material->SetColor(color);
  // A layer outside a manager is coloured silently, which lets a new layer be set up before it is
  // announced.
  if (GetLayerManager() != nullptr) PostLayerChange(kLayerColorChanged, this);
}

void CLayer::SetLineStyle(CCustomLineStyle* style) {
  // The name is read here, where the caller passes a live pattern; StoreLineStyle itself compares
  // and stores the pointer without following it.
  StoreLineStyle(style, style != nullptr ? style->Name() : kestor_ustring());
}

void CLayer::StoreLineStyle(CCustomLineStyle* style, const kestor_ustring& name) {
  // An unchanged pointer also leaves the stored name as it was; CheckValidity picks up a renamed
  // pattern.
  if (style == m_lineStyle) return;
  SetChanged();
  m_lineStyle = style;
  m_lineStyleName = name;
  PostLayerChange(kLayerLineStyleChanged, this);
}

void CLayer::SetBehavior(uint32_t bits) {
  // Marks the layer changed even for equal bits, which is why CopyPropertiesFrom compares before
  // calling.
  SetChanged();
  m_behavior = bits;
}

void CLayer::ResetToSceneDefault() { SetHiddenFlag((m_behavior & LAYER_HIDDEN_BY_DEFAULT_IN_SCENES) != 0); }

// For a new scene the two new-scene bits override the layer's flag, and the visible bit wins if
// both are set. Take behaviour 0x21 on a shown layer: for a new scene `hidden` becomes true, the
// default bit 0x01 asks for hidden, and the answer is true. Without forNewScene `hidden` stays
// false and the answer is false.
bool CLayer::HasDefaultSceneVisibility(bool forNewScene) const {
  bool hidden = m_hidden;
  if (forNewScene) {
    if ((m_behavior & LAYER_HIDDEN_IN_NEW_SCENES) != 0) hidden = true;
    if ((m_behavior & LAYER_VISIBLE_IN_NEW_SCENES) != 0) hidden = false;
  }
  return (m_behavior & LAYER_HIDDEN_BY_DEFAULT_IN_SCENES) != 0 ? hidden : !hidden;
}

void CLayer::CopyPropertiesFrom(const CLayer& other) {
  SetHiddenFlag(other.m_hidden);
  if (m_behavior != other.m_behavior) SetBehavior(other.m_behavior);
  // The other layer's pattern may be one its manager no longer holds: it is not read here.
  StoreLineStyle(other.m_lineStyle, other.m_lineStyleName);
  // Copies the properties into this layer's own material; taking the pointer would make two layers
  // share one colour.
  if (m_material != nullptr && other.m_material != nullptr) *m_material = *other.m_material;
}

CLayer* CLayer::ReadRef(CArchive& archive) {
  return static_cast<CLayer*>(archive.ReadObject(&s_runtimeClass));
}

// --- archive -------------------------------------------------------------------------------------------

void CLayer::Serialize(CArchive& ar) {
  if (m_material == nullptr) return;
  // The colour material the constructor made is read in place: the load frees it if it fails,
  // from the first byte of the record on.
  if (ar.IsLoading()) ar.EnterMadeObject(m_material);
  CEntity::Serialize(ar);
  if (ar.IsStoring()) {
    const int32_t f = kestor::mfc::GetFileFormatVersion();
    ar.WriteString(kestor::mfc::IsFileFormatAtLeast16000(f) ? m_name : FormerName(m_name));
    ar.WriteBool(m_hidden);
    m_material->Serialize(ar);
    if (kestor::mfc::IsFileFormatAtLeast4000(f)) ar.WriteInt32(m_behavior);
    if (kestor::mfc::IsFileFormat19000(f)) ar.WriteObject(m_lineStyle);
    return;
  }
  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  kestor_ustring name;
  ar.ReadString(name);
  // StoreName and not AssignName: loading does not mark the layer changed, but a manager that
  // already holds it still learns the new name.
  StoreName(CurrentName(name));
  ar.ReadBool(m_hidden);
  if (v == 0) {
    CColor color;
    ar.ReadColor(color);
    // Opaque, as every material read makes its colour: the material record written from it
    // would read back opaque.
    color.SetAlpha(255);
    m_material->SetColor(color);
    // A material object that the record carries and never uses: one first read here is kept
    // for later references and freed when the load ends, unless a later record took it.
    const uint64_t before = ar.GetMapCount();
    auto* unused = static_cast<CMaterial*>(ar.ReadObject(&CMaterial::s_runtimeClass));
    // A grown map count means the object was first read by this call; otherwise an earlier record
    // brought it in and it is not this layer's to free.
    if (unused != nullptr && ar.GetMapCount() > before) {
      ar.AtLoadEnd([unused] {
        if (unused->GetParent() == nullptr && unused->GetUseCount() <= 0) delete unused;
      });
    }
  } else {
    m_material->Serialize(ar);
  }
  if (v >= 2) {
    ar.ReadInt32(m_behavior);
  } else {
    // Cleared explicitly, so a layer that is loaded over does not keep bits the record never had.
    m_behavior = 0;
  }
  m_lineStyle = nullptr;
  m_lineStyleName.clear();
  if (v >= 3) m_lineStyle = static_cast<CCustomLineStyle*>(ar.ReadObject(&CCustomLineStyle::s_runtimeClass));
  if (m_lineStyle != nullptr) m_lineStyleName = m_lineStyle->Name();
}

// --- validity ------------------------------------------------------------------------------------------

int32_t CLayer::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CLayer", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        const kestor_ustring displayName = GetDisplayName();
        // A check made for saving lets an empty name pass, and likewise skips the behaviour test
        // at the end.
        if (mode != kValidityReportForSave && m_name.empty()) {
          AppendValidityProblem("The name for %s is not valid\n", displayName.c_str());
          return kInvalid;
        }
        int32_t result = kValid;
        if (m_material != nullptr) {
          if (!m_material->IsKindOf(&CMaterial::s_runtimeClass)) {
            AppendValidityProblem("The material for %s is not valid\n", displayName.c_str());
            SetValidityResult(m_material, kSeverelyBroken, cache);
            return kSeverelyBroken;
          }
          // The material is checked only when there is a cache to hold its result; a true answer
          // from the merge ends the layer's check early.
          if (cache != nullptr && MergeChildValidity(m_material->CheckValidity(mode, cache), result)) return result;
        }
        ValidityProblems problems(this, mode);
        if (m_lineStyle != nullptr) {
          IPresentationModel* model = AsPresentationModel(GetModel());
          CLineStyleManager* styles = model != nullptr ? model->GetLineStyleManager() : nullptr;
          // Without a model or a style manager there is nothing to compare with, and the reference
          // is left as it is.
          if (styles != nullptr && !styles->Contains(m_lineStyle)) {
            AppendValidityProblem("Layer '%s' has an invalid reference to dash pattern", m_name.c_str());
            if (problems.Finish()) {
              // The manager's style of the same name, when it still has one. The pattern itself
              // is not read: the manager let it go and it may be freed.
              m_lineStyle = styles->GetLineStyleByName(m_lineStyleName);
              if (m_lineStyle == nullptr) m_lineStyleName.clear();
            }
          } else if (styles != nullptr) {
            m_lineStyleName = m_lineStyle->Name();  // held, so alive: a rename is followed
          }
        }
        // One bit outside the mask costs all of them: 0x41 has 0x40 outside 0x31, so a repair sets
        // 0 and the valid 0x01 goes too.
        if (mode != kValidityReportForSave && (m_behavior & ~kLayerBehaviorMask) != 0 &&
            problems.Report("The behavior for %s is not valid")) {
          m_behavior = 0;
        }
        return CombineValidityResults(result, problems.Result());
      });
}
