/*
 * Keeps the look of a drawable entity (a flag word, a material and a layer) and works out from it
 * whether and in what colour the element shows in a drawing context. SetMaterial, SetMaterialColor
 * and the loading helpers give back the old material's use and add one for the new, while the copy
 * constructor and CopyFrom move bare pointers and leave the counts alone. A null layer field
 * stands for the default layer, and the constructor and SetLayer both keep to that form. Drawing
 * takes its colour from GetDisplayColor, which tries selection, then GetDisplayMaterial, then the
 * default colour. Serialize reads several record versions, and its loading side stores fields
 * directly instead of through the setters that mark a change.
 */
#include "DrawingElement.h"

#include "Archive.h"
#include "EntityRecord.h"
#include "ComponentBase.h"
#include "Exception.h"
#include "FileFormatVersion.h"
#include "LayerBase.h"
#include "MaterialBase.h"
#include "ModelContext.h"
#include "Relationship.h"
#include "VersionMap.h"
#include "ViewInterfaces.h"

#include <algorithm>
#include <array>
#include <cstring>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CTransformation3d;
using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

// Schema 9 belongs to the longest record Serialize knows, the one with six flag bytes. A further
// stored field needs a higher number here and its own version test in the loading half of
// Serialize.
PD_IMPLEMENT_PERSISTENT_CLASS(CDrawingElement, CEntity, kestor::mfc::VersionableSchema(9))

namespace {
// One switch for the whole process. GetDisplayColor asks it only about a selected instance on the
// path; an element that is itself selected is highlighted whatever the switch says.
bool g_selectionColorOn = true;

// Bits that construction, copies and undo's exchange clear (the selected bit and the unused
// rest); loading keeps bit 13.
constexpr uint32_t kTransientFlags = 0x3FFu << 6;
// 0x7F << 6 is 0x1FC0, bits 6 to 12, while the mask above is 0xFFC0, bits 6 to 15. Bit 16 is in
// neither mask.
constexpr uint32_t kClearedOnLoad = 0x7Fu << 6;

// The active model stands in only when the entity has no model. A model without a layer manager
// answers null and is not replaced by the active one, so callers test the result.
CLayerManagerBase* ModelLayerManager(const CEntity& entity) {
  if (const CModelContext* model = entity.GetModel()) return model->GetLayerManager();
  return GetActiveLayerManager();
}

// A null record means that no class is registered and answers false, so CheckOwnFields then
// reports the object as being of the wrong class. The entity itself must not be null.
bool IsOfClass(const CEntity* entity, const kestor::mfc::CRuntimeClass* record) {
  return record != nullptr && entity->IsKindOf(record);
}
}  // namespace

bool IsSelectionColorOn() noexcept { return g_selectionColorOn; }
void SetSelectionColorOn(bool on) noexcept { g_selectionColorOn = on; }

// --- construction --------------------------------------------------------------------------------

CDrawingElement::CDrawingElement() {
  // The default layer is left as null and not stored, because IsOnDefaultLayer tests nothing but
  // the pointer.
  if (CLayerManagerBase* layers = GetActiveLayerManager()) {
    CLayerBase* current = layers->GetCurrentLayer();
    if (current != nullptr && !current->IsDefaultLayer()) m_layer = current;
  }
}

// The second word starts at 0 in the copy. The copy holds the material pointer without a counted
// use, whereas Erase and SetMaterial give back one use for whatever pointer they find.
CDrawingElement::CDrawingElement(const CDrawingElement& other)
    : CEntity(other), m_flags(other.m_flags & kStoredFlags), m_material(other.m_material), m_layer(other.m_layer) {}

CEntity* CDrawingElement::Clone() const { return new CDrawingElement(*this); }

bool CDrawingElement::SupportsPersistentId() const { return true; }
bool CDrawingElement::IsDrawingElement() const { return true; }
int32_t CDrawingElement::GetClassId() const { return kClassDrawingElement; }

bool CDrawingElement::Erase() {
  // The field is not cleared here, so each call gives back one use.
  if (m_material != nullptr) m_material->ReleaseUse(true);
  return CEntity::Erase();
}

void CDrawingElement::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  // The base part has already been exchanged at this point; when the other entity is no drawing
  // element, the exchange ends there.
  auto* element = kestor::mfc::DynamicDowncast<CDrawingElement>(&other);
  if (element == nullptr) return;
  // With 0x47 here (selected, both shadows, hidden) and 0x06 in the other, this element ends at
  // 0x06 and the other at 0x07. The selected bit is lost on this side only: the other element
  // keeps its own bits above 5.
  const uint32_t mine = m_flags & kStoredFlags;
  m_flags = (m_flags & ~(kStoredFlags | kTransientFlags)) | (element->m_flags & kStoredFlags);
  element->m_flags = (element->m_flags & ~kStoredFlags) | mine;
  std::swap(m_material, element->m_material);
  std::swap(m_layer, element->m_layer);
}

// --- flags ---------------------------------------------------------------------------------------

void CDrawingElement::SetFlag(uint32_t bit, bool on) {
  // Setting a bit to the value it has must not mark the element changed. SetChanged runs while the
  // old bits are still in place, so whatever it records of the element is the state before the
  // change; SetMaterial and SetLayer keep the same order.
  if (((m_flags & bit) != 0) == on) return;
  SetChanged();
  m_flags = on ? m_flags | bit : m_flags & ~bit;
}

void CDrawingElement::SetSmooth(bool smooth) { SetFlag(kSmooth, smooth); }

bool CDrawingElement::GetSmooth(const IRenderingSettings* options) const {
  return IsSmooth() && (options == nullptr || options->GetHonourSmoothEdges());
}

// --- material ------------------------------------------------------------------------------------

bool CDrawingElement::CanHaveMaterial() const { return true; }
CMaterialBase* CDrawingElement::GetMaterial() const { return m_material; }

void CDrawingElement::SetMaterial(CMaterialBase* material) {
  if (material == m_material) return;
  SetChanged();
  // The field is already null while the release runs, so code called from ReleaseUse does not find
  // the old material on this element.
  if (CMaterialBase* old = std::exchange(m_material, nullptr)) old->ReleaseUse(true);
  // An element that cannot have a material still loses its old one here and ends with none.
  if (material != nullptr && CanHaveMaterial()) {
    m_material = material;
    material->AddUse(true);
  }
}

void CDrawingElement::SetMaterialColor(CColor color, bool markChanged) {
  if (color.GetPacked() == 0 || !CanHaveMaterial()) return;
  // Only a plain-colour material counts as already right. Any other kind is replaced, even when
  // its colour is the same.
  if (m_material != nullptr && m_material->IsPlainColor() && m_material->GetColor() == color) return;
  if (markChanged) SetChanged();
  // The old material goes before the new one is looked up, so without an active manager, or when
  // the manager returns null, the element ends with no material. TakeLoadedColor looks up first
  // and keeps the old one in that case.
  if (CMaterialBase* old = std::exchange(m_material, nullptr)) old->ReleaseUse(true);
  CMaterialManagerBase* manager = GetActiveMaterialManager();
  if (manager == nullptr) return;
  if (CMaterialBase* material = manager->GetMaterialForColor(color)) {
    m_material = material;
    material->AddUse(true);
  }
}

CColor CDrawingElement::GetMaterialColor() const {
  if (m_material == nullptr) return CColor();
  return m_material->IsPlainColor() ? m_material->GetColor() : m_material->GetDisplayColor();
}

CMaterialBase* CDrawingElement::GetDisplayMaterial(const IDrawingContext* context) const {
  // Colouring by layer ignores the element's own material. An element on a layer of its own takes
  // that layer's material, and one on the default layer takes the context's override layer if
  // there is one. A null material from the layer is returned as it is, without trying the
  // context's default material, and GetDisplayColor then falls back to the default colour.
  if (context != nullptr && context->GetRenderingOptions().GetDisplayColorByLayer()) {
    CLayerBase* layer = GetLayer();
    if (layer == nullptr || layer->IsDefaultLayer()) {
      if (CLayerBase* override = context->GetOverrideLayer()) layer = override;
    }
    return layer != nullptr ? layer->GetMaterial() : nullptr;
  }
  if (m_material != nullptr) return m_material;
  return context != nullptr ? context->GetDefaultMaterial() : nullptr;
}

// --- layer ---------------------------------------------------------------------------------------

bool CDrawingElement::IsOnDefaultLayer() const { return m_layer == nullptr; }

// Null when there is no layer manager, so GetLayer can answer null too.
CLayerBase* CDrawingElement::FindDefaultLayer() const {
  CLayerManagerBase* manager = ModelLayerManager(*this);
  return manager != nullptr ? manager->GetDefaultLayer() : nullptr;
}

CLayerBase* CDrawingElement::GetLayer() const { return m_layer != nullptr ? m_layer : FindDefaultLayer(); }

void CDrawingElement::SetLayer(CLayerBase* layer) {
  // The default layer becomes null before the comparison, so that putting an element on the
  // default layer when it is already there is no change.
  if (layer != nullptr && layer->IsDefaultLayer()) layer = nullptr;
  if (layer == m_layer) return;
  SetChanged();
  m_layer = layer;
}

// --- properties ----------------------------------------------------------------------------------

void CDrawingElement::CopyDrawingPropertiesFrom(CDrawingElement& other) {
  // A differing bit is flipped, which makes it equal to the source's. The locked and selected bits
  // are not in the list and stay as they are.
  for (uint32_t bit : {kHidden, kCastsShadows, kReceivesShadows, kSoft}) {
    if ((m_flags & bit) != (other.m_flags & bit)) {
      SetChanged();
      m_flags ^= bit;
    }
  }
  // Smooth, material and layer go through the virtual setters, so overrides in derived classes
  // take part and the material's use is counted. The second flag and the carried flags that follow
  // are plain stores and mark nothing.
  SetSmooth(other.IsSmooth());
  SetMaterial(other.GetMaterial());
  SetLayer(other.GetLayer());
  SetSecondFlag(other.GetSecondFlag());
  SetCarriedFlags(other.GetCarriedFlags());
  CopyAttributesFrom(other, false);
}

void CDrawingElement::RemoveRelationships() {
  // Only the direct parent is asked. With a parent that is no component, or a component without a
  // map, nothing happens.
  if (auto* component = dynamic_cast<CComponentBase*>(GetParent())) {
    if (CRelationshipMap* map = component->GetRelationshipMap()) map->RemoveAllFor(this);
  }
}

bool CDrawingElement::RemoveFromComponent(CComponentBase* component) {
  return component != nullptr && component->RemoveAndEraseEntity(this);
}

// --- display -------------------------------------------------------------------------------------

void CDrawingElement::ReleaseDrawingCache(kestor::gl::IDrawingHelper*) {}
void CDrawingElement::Draw(IDrawingContext&) {}

bool CDrawingElement::GetDistanceRange(const IEyeProvider&, double& nearest, double& farthest) {
  nearest = 0.0;
  farthest = 0.0;
  return false;
}

void CDrawingElement::AccumulateBoundsTransformed(const CTransformation3d&, CBoundingBox3d&) const {}

// A derived class that overrides only AccumulateBoundsTransformed also gets working bounds here
// and in GetBoundingBox.
void CDrawingElement::AccumulateBounds(CBoundingBox3d& box) const { AccumulateBoundsTransformed(CTransformation3d(), box); }

bool CDrawingElement::MeetsRegion(const IRegion*) { return true; }

CBoundingBox3d CDrawingElement::GetBoundingBox() const {
  CBoundingBox3d box;
  AccumulateBounds(box);
  return box;
}

bool CDrawingElement::IsVisibleInContext(const IDrawingContext* context) const {
  // The order decides: an element the context skips stays out even when selected, while a selected
  // one shows although it, or its layer, is hidden.
  if (context != nullptr && context->SkipsElement(this)) return false;
  if (IsSelected()) return true;
  return !IsHiddenInContext(context);
}

bool CDrawingElement::IsHiddenInContext(const IDrawingContext* context) const {
  if (!IsHidden()) return IsLayerHidden(context);
  // Drawing hidden elements lifts only the element's own flag; a hidden layer still hides it.
  if (context != nullptr && context->GetRenderingOptions().GetDrawHidden()) return IsLayerHidden(context);
  return true;
}

bool CDrawingElement::IsLayerHidden(const IDrawingContext* context) const {
  CLayerBase* layer = m_layer;
  // For an element without a layer of its own the context's override layer comes before the
  // default layer, so it hides together with that layer. GetLayer knows no context and goes
  // straight to the default.
  if (layer == nullptr && context != nullptr) layer = context->GetOverrideLayer();
  if (layer == nullptr) layer = FindDefaultLayer();
  return layer != nullptr && layer->IsHidden();
}

int32_t CDrawingElement::Pick(IPicker&) { return 0; }

bool CDrawingElement::IntersectRay(const kestor::geometry::CBoundedLine3d&, double, kestor::geometry::CPoint3d&, CInstancePath&,
                                   bool) {
  return false;
}

namespace {
// An instance on the context's path carries the flag.
bool PathHasFlag(const IDrawingContext* context, uint32_t flag) {
  if (context == nullptr) return false;
  // The walk runs from the last instance back to the first and stops at the first hit; null
  // entries are passed over, and an empty path answers false.
  for (int32_t i = context->GetInstancePathLength() - 1; i >= 0; --i) {
    const CDrawingElement* instance = context->GetInstancePathAt(i);
    if (instance != nullptr && (instance->GetFlags() & flag) != 0) return true;
  }
  return false;
}
}  // namespace

bool CDrawingElement::IsInSelectedPath(const IDrawingContext* context) const { return PathHasFlag(context, kSelected); }
bool CDrawingElement::IsInLockedPath(const IDrawingContext* context) const { return PathHasFlag(context, kLocked); }
bool CDrawingElement::IsInHiddenPath(const IDrawingContext* context) const { return PathHasFlag(context, kHidden); }

void CDrawingElement::Explode(IDrawingContext*) {}
bool CDrawingElement::CanExplode() const { return false; }
void CDrawingElement::OnAttachmentsChanged() { ReleaseDrawingCache(nullptr); }
void CDrawingElement::NotifyAttachmentHosts() {}
void CDrawingElement::OnTransformed() {}

void CDrawingElement::ApplyColor(IDrawingContext& context, CColor color) {
  if (color.GetPacked() != 0) context.SetColor(color);
}

void CDrawingElement::ApplyDisplayColor(IDrawingContext& context) { ApplyColor(context, GetDisplayColor(context)); }

CColor CDrawingElement::GetDefaultColor(const IRenderingSettings& options) const { return options.GetForegroundColor(); }

bool CDrawingElement::UsesHighlightColors() const { return true; }

CColor CDrawingElement::GetDisplayColor(const IDrawingContext& context) const {
  const IRenderingSettings& options = context.GetRenderingOptions();
  CColor color;
  // UsesHighlightColors limits only the element's own selection. A derived class that answers
  // false there still takes the highlight when an instance above it is selected. In both cases a
  // lock on the element or on its path picks the locked colour.
  if ((UsesHighlightColors() && IsSelected()) || (IsSelectionColorOn() && IsInSelectedPath(&context))) {
    color = IsLocked() || IsInLockedPath(&context) ? options.GetLockedColor() : options.GetHighlightColor();
  } else if (const CMaterialBase* material = GetDisplayMaterial(&context)) {
    color = material->GetDisplayColor();
  }
  // A packed value of 0 means no colour. It comes from a missing material, but equally from a
  // material or an option whose colour is 0, and all of these end at the default colour.
  if (color.GetPacked() == 0) color = GetDefaultColor(options);
  return color;
}

void CDrawingElement::FadeTowardBackground(const IDrawingContext& context, CColor& color) const {
  const IRenderingSettings& options = context.GetRenderingOptions();
  const int32_t mode = context.GetFadeMode();
  // Mode 2 fades by the instance amount and mode 3 by the inactive amount; in other modes the
  // colour stays untouched.
  if (mode != 2 && mode != 3) return;
  const double fade = mode == 3 ? options.GetInactiveFade() : options.GetInstanceFade();
  color = CColor::Blend(options.GetBackgroundColor(), color, fade);
}

bool CDrawingElement::IsContextFading(const IDrawingContext& context) { return context.GetFadeMode() > 1; }

// --- archive -------------------------------------------------------------------------------------

void CDrawingElement::TakeLoadedMaterial(CMaterialBase* material) {
  // Reading the same material again must not add a second use. SetChanged is not called on this
  // path, unlike in SetMaterial.
  if (material == m_material) return;
  if (CMaterialBase* old = std::exchange(m_material, nullptr)) old->ReleaseUse(true);
  m_material = material;
  // Loading posts no material notifications.
  if (material != nullptr) material->AddUse(false);
}

void CDrawingElement::TakeLoadedColor(CColor color) {
  if (color.GetPacked() == 0 || !CanHaveMaterial()) return;
  CMaterialManagerBase* manager = GetActiveMaterialManager();
  CMaterialBase* material = manager != nullptr ? manager->GetMaterialForColor(color) : nullptr;
  // The lookup comes before anything is released, so a colour that yields no material leaves the
  // present one in place.
  if (material == nullptr) return;
  TakeLoadedMaterial(material);
}

namespace {
[[noreturn, gnu::cold, gnu::noinline]] void ThrowBadClass(const CArchive& archive) {
  kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kBadClass, archive.GetFilePath().c_str());
}

// Inline in the element's record: nearly every element names neither a material nor a layer.
template <class Base>
[[gnu::always_inline]] inline Base* ReadReference(CArchive& archive, const kestor::mfc::CRuntimeClass* record) {
  // The registered class is the one asked for, with the base class's own record as the fallback. A
  // null reference is a normal answer, while an object that is not a Base ends the load with an
  // exception.
  kestor::mfc::CObject* object = archive.ReadObject(record != nullptr ? record : &Base::s_runtimeClass);
  if (object == nullptr) return nullptr;
  auto* base = dynamic_cast<Base*>(object);
  if (base == nullptr) ThrowBadClass(archive);
  return base;
}

CMaterialBase* ReadMaterial(CArchive& archive) { return ReadReference<CMaterialBase>(archive, MaterialRuntimeClass()); }

// Bit i set where byte i of the word is not zero, for the low 8 bytes.
constexpr uint32_t StoredFlagBits(uint64_t word) noexcept {
  // Adding 0x7F to a byte's low seven bits sets its top bit unless they are 0: 0x02 gives 0x81 and
  // 0 gives 0x7F. The sum is at most 0xFE, so nothing carries into the next byte, and the OR with
  // the word covers 0x80, whose low bits are 0. In the product, byte i's bit at 8i meets the
  // multiplier's bit 56 - 7i and lands at 56 + i.
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  // The top bit of each byte: set where the byte is not zero.
  const uint64_t nonZero = (((word & kLow7) + kLow7) | word) & ~kLow7;
  // Each byte's bit moved to bit 0 of the byte, then all eight gathered into the top byte.
  return static_cast<uint32_t>(((nonZero >> 7) * 0x0102040810204080ull) >> 56);
}
// From the lowest byte up, the third case holds 01, 00, 80, 02, 7F, FF, 00, 80 and sets bits 0, 2,
// 3, 4, 5 and 7: every nonzero byte counts as on, not just 1.
static_assert(StoredFlagBits(0) == 0 && StoredFlagBits(0x0000010000000001ull) == 0b100001 &&
              StoredFlagBits(0x8000FF7F02800001ull) == 0b10111101 && StoredFlagBits(0x0000000000FF0000ull) == 0b100);

// A null reference to an object of this class reads as null (a class that cannot be read is
// refused even then).
bool ReadsNullReference(const kestor::mfc::CRuntimeClass* registered, const kestor::mfc::CRuntimeClass* fallback) {
  return (registered != nullptr ? registered : fallback)->m_wSchema != kestor::mfc::kSchemaNotSerializable;
}

bool ReadFlag(CArchive& archive) {
  bool on = false;
  archive.ReadBool(on);
  return on;
}
}  // namespace

void CDrawingElement::Serialize(CArchive& archive) {
  // The entity's fields come first, then material, flags and layer. Both halves must keep this
  // order, since the record carries no field names.
  SerializeEntityFields(archive);
  if (archive.IsStoring()) {
    archive.WriteObject(m_material);
    // Hidden, casts shadows, receives shadows, soft, smooth and (from 5000) locked: the stored
    // flags' bits in order, a byte each.
    static_assert(kHidden == 1 && kCastsShadows == 2 && kReceivesShadows == 4 && kSoft == 8 && kSmooth == 16 &&
                  kLocked == 32);
    // Bit i of the six goes to the lowest bit of byte i: the shifted copies of six bits never
    // overlap, so the product carries nothing into the bits kept.
    const uint64_t spread = (uint64_t{m_flags & 63u} * 0x0002040810204081ull) & 0x0101010101010101ull;
    // Flags 0x16 (both shadows and smooth) spread to the bytes 0, 1, 1, 0, 1, 0. The copy puts the
    // word's lowest byte first only on a little-endian machine, and the loading half relies on the
    // same layout.
    std::array<uint8_t, 8> bytes;
    std::memcpy(bytes.data(), &spread, sizeof spread);
    // Every element written asks: the answer is kept for the target it was worked out for.
    static int32_t s_target = 0;
    static bool s_locked = false;
    // The statics start as target 0 with no locked byte, so a target of 0 is written in the
    // five-byte form without asking. They are shared by all elements and have no lock, so elements
    // must be written by one thread at a time.
    if (const int32_t target = kestor::mfc::GetFileFormatVersion(); target != s_target) {
      s_locked = kestor::mfc::IsFileFormatAtLeast5000(target);
      s_target = target;
    }
    if (s_locked) {
      archive.WriteBytes<6>({bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]});
    } else {
      archive.WriteBytes<5>({bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]});
    }
    archive.WriteObject(m_layer);
    return;
  }

  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  // From version 6: hidden, casts shadows, receives shadows, then soft (7), smooth (8) and
  // locked (9), the stored flags' bits in order, a byte each, taken at once as one word (byte i
  // at bits 8i, the rest zero). `take` reads N bytes to the word, false when it took nothing.
  const unsigned count = version >= 9 ? 6u : static_cast<unsigned>(version) - 3u;
  uint64_t word = 0;
  // Turns the count into a template argument: version 6 takes 3 bytes, 7 takes 4, 8 takes 5 and 9
  // or later takes 6. Below version 6 the count means nothing (it even wraps round for version 0),
  // so both callers test the version first.
  const auto takeFlagBytes = [count](auto&& take) {
    switch (count) {
      case 3: return take.template operator()<3>();
      case 4: return take.template operator()<4>();
      case 5: return take.template operator()<5>();
      default: return take.template operator()<6>();
    }
  };
  // The flags gather in a local and are stored once.
  uint32_t flags = m_flags;
  // Only the bits the record holds are replaced. Before version 8 there is no smooth byte, and
  // smooth follows soft: version 7 bytes 1, 0, 0, 1 on flags 0x06 give 0x09, and smooth makes that
  // 0x19. Locked keeps its earlier value here.
  const auto takeStoredFlags = [&] {
    flags = (flags & ~((1u << count) - 1u)) | StoredFlagBits(word);
    if (version < 8) flags = (flags & kSoft) != 0 ? flags | kSmooth : flags & ~kSmooth;
  };
  // Nearly every element has neither a material nor a layer of its own: its null references and
  // flags are taken in one step.
  if (version >= 6 && m_material == nullptr && ReadsNullReference(MaterialRuntimeClass(), &CMaterialBase::s_runtimeClass) &&
      ReadsNullReference(LayerRuntimeClass(), &CLayerBase::s_runtimeClass) &&
      takeFlagBytes([&]<std::size_t N>() {
        // A refusal must leave the archive where it was, because the long form below then reads
        // the same material reference, flags and layer from the start. The step is tried only
        // while the material field is null, as it releases no use.
        std::array<uint8_t, N> read;
        if (!archive.TakeBytesBetweenNullReferences(read)) return false;
        std::memcpy(&word, read.data(), N);
        return true;
      })) {
    takeStoredFlags();
    m_flags = flags & ~kClearedOnLoad;
    m_layer = nullptr;
    return;
  }
  // Version 2 fits neither branch: its optional material stands behind the hidden flag and is read
  // further down.
  if (version == 0 || version == 1 || version == 3 || version == 4) {
    CColor color;
    archive.ReadColor(color);
    TakeLoadedColor(color);
  } else if (version >= 5) {
    TakeLoadedMaterial(ReadReference<CMaterialBase>(archive, MaterialRuntimeClass()));
  }
  if (version >= 6) {
    takeFlagBytes([&]<std::size_t N>() {
      const std::array<uint8_t, N> read = archive.ReadBytes<N>();
      std::memcpy(&word, read.data(), N);
      return true;
    });
    takeStoredFlags();
  } else {
    // Versions 1 to 5 store a single flag, hidden, and version 0 none. Soft is not in these
    // records, so smooth follows the value soft already has.
    if (version >= 1) flags = ReadFlag(archive) ? flags | kHidden : flags & ~kHidden;
    if (version < 8) flags = (flags & kSoft) != 0 ? flags | kSmooth : flags & ~kSmooth;
  }
  m_flags = flags;
  if (version == 2 && ReadFlag(archive)) {
    // An optional material that this version read and never used. One first read here is freed
    // when the load ends, unless a later record (a material manager, an element) took it.
    const uint64_t before = archive.GetMapCount();
    // The map count tells a material first read here from a reference to one read earlier: only in
    // the first case has it grown, and only then may this element arrange for its deletion.
    CMaterialBase* unused = ReadMaterial(archive);
    if (unused != nullptr && archive.GetMapCount() > before) {
      archive.AtLoadEnd([unused] {
        if (unused->GetParent() == nullptr && unused->GetUseCount() <= 0) delete unused;
      });
    }
  }
  // Older records name no layer, and the field keeps the value it had. Layers have no use count
  // here, so a plain store is enough.
  if (version >= 4) m_layer = ReadReference<CLayerBase>(archive, LayerRuntimeClass());
  m_flags &= ~kClearedOnLoad;
}

// --- validity ------------------------------------------------------------------------------------

int32_t CDrawingElement::CheckValidity(int32_t mode, ValidityCache* cache) {
  // This check and CheckDrawingElementTests both end in CheckOwnFields, so a new test of the
  // element's fields belongs there to reach either route.
  return RunValidityCheck(
      this, &s_runtimeClass, "CDrawingElement", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] { return CheckOwnFields(mode, cache); });
}

int32_t CDrawingElement::CheckDrawingElementTests(int32_t mode, ValidityCache* cache) {
  return RunBaseValidityTests(
      this, cache, [&] { return CheckEntityTests(mode, cache); }, [&] { return CheckOwnFields(mode, cache); });
}

int32_t CDrawingElement::CheckOwnFields(int32_t mode, ValidityCache* cache) {
  // Built only for a problem line: most entities have none.
  const auto name = [this] { return GetDisplayName(); };
  // The verdict is stored in the cache for the culprit, not for this element; this element's part
  // is the returned value, which ends the check at once.
  const auto broken = [&](const char* line, const CEntity* culprit) {
    AppendValidityProblem(line, name().c_str());
    SetValidityResult(culprit, kSeverelyBroken, cache);
    return kSeverelyBroken;
  };
  if (CEntity* parent = GetParent(); parent != nullptr && !parent->IsKindOf(&CEntity::s_runtimeClass)) {
    return broken("The parent of %s is not a CEntity\n", parent);
  }
  if (m_material != nullptr && !IsOfClass(m_material, MaterialRuntimeClass())) {
    return broken("The material for %s is not a CMaterial\n", m_material);
  }
  if (m_layer != nullptr && !IsOfClass(m_layer, LayerRuntimeClass())) {
    return broken("The layer for %s is not a CLayer\n", m_layer);
  }
  // The tests above look at classes and end at the first failure; the ones below look at
  // membership in the managers and can be repaired. They need a cache: without one, model stays
  // null and they are skipped.
  int32_t result = kValid;
  // Only a material or a layer asks the model.
  const CModelContext* model =
      cache != nullptr && (m_material != nullptr || m_layer != nullptr) ? GetModel() : nullptr;
  // The material and the layer each belong to their manager in the model; false when the
  // manager itself is broken.
  const auto heldByManager = [&](auto*& field, auto* manager, const kestor::mfc::CRuntimeClass* managerClass,
                                 const char* notManager, const char* notHeld) {
    if (manager == nullptr || !IsOfClass(manager, managerClass)) {
      AppendValidityProblem(notManager, name().c_str());
      if (manager != nullptr) SetValidityResult(manager, kSeverelyBroken, cache);
      return false;
    }
    // True is still returned when the manager does not hold the object, because it speaks for the
    // manager only. A repair clears the field and leaves the result as it was; without one the
    // result becomes repairable and the layer is still tested.
    if (!manager->Contains(field)) {
      AppendValidityProblem(notHeld, name().c_str());
      if (ReportValidityFixOrEndLine(this, mode)) {
        SetChanged();
        field = nullptr;
      } else {
        result = kRepairable;
      }
    }
    return true;
  };
  // A broken manager outranks a repairable finding: even if the material was only repairable, a
  // broken layer manager below makes the answer severely broken.
  if (model != nullptr && m_material != nullptr &&
      !heldByManager(m_material, model->GetMaterialManager(), MaterialManagerRuntimeClass(),
                     "The model's material manager (accessed from %s) is not a CMaterialManager\n",
                     "The material for %s not valid")) {
    return kSeverelyBroken;
  }
  if (model != nullptr && m_layer != nullptr &&
      !heldByManager(m_layer, model->GetLayerManager(), LayerManagerRuntimeClass(),
                     "The model's layer manager (accessed from %s) is not a CLayerManager\n",
                     "The layer for %s not valid")) {
    return kSeverelyBroken;
  }
  return result;
}
