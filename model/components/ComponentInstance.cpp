/*
 * Keeps one placement of a component definition: which definition, where it stands, its name and
 * its GUID, with a group as the same thing under another class. Transform changes run through one
 * sequence: mark the change, store, orthonormalize, tell the entities it is glued to, then
 * invalidate the container's bounds. The definition holds a list of its placements in return, so
 * loading and repair link through AddInstance and Erase unlinks through RemoveInstance. Bounds,
 * region tests, solidity and volume are asked of the definition and mapped through the
 * transformation.
 */
#include "ComponentInstance.h"

#include "Archive.h"
#include "Attribute.h"
#include "ComponentBehavior.h"
#include "DefinitionList.h"
#include "EntityInterfaces.h"
#include "Face.h"
#include "FileFormatVersion.h"
#include "FixedKeyDictionaryRegistry.h"
#include "GuidArchive.h"
#include "GuidText.h"
#include "MaterialBase.h"
#include "ModelContext.h"
#include "Relationship.h"
#include "TopologyInterfaces.h"
#include "Validity.h"
#include "VersionMap.h"
#include "ViewInterfaces.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

// Serialize branches on this schema number when it reads. The last entry of the table below
// carries the same 6, so a new stored field needs both raised together with a new read branch.
PD_IMPLEMENT_PERSISTENT_CLASS(CComponentInstance, CDrawingElement, kestor::mfc::VersionableSchema(6))
PD_IMPLEMENT_PERSISTENT_CLASS(CGroup, CComponentInstance, kestor::mfc::VersionableSchema(1))

namespace {
const kestor::mfc::ClassVersionRegistrar s_instanceVersions{&CComponentInstance::s_runtimeClass,
                                                            {3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6}};
const kestor::mfc::ClassVersionRegistrar s_groupVersions{&CGroup::s_runtimeClass,
                                                         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

using kestor::geometry::LengthTolerance;
// Writing is decided by the target file version, reading by the class version (4 for names, 5 for
// GUIDs). The two must agree, or a record is read with fields it does not have.
constexpr int32_t kFirstVersionWithNames = 5000;
constexpr int32_t kFirstVersionWithGuids = 14000;

// Tests one UTF-16 unit at a time; iswspace follows the current C locale.
bool IsSpace(char16_t unit) { return std::iswspace(static_cast<wint_t>(unit)) != 0; }

// For " ab " begin stops at 1 and end at 3, so Mid(1, 2) gives "ab". Text of spaces alone runs
// begin up to end and gives an empty string.
kestor_ustring Trimmed(const kestor_ustring& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.Mid(static_cast<int32_t>(begin), static_cast<int32_t>(end - begin));
}

// The entity passed as self must be one of the two ends; for another entity the driving end comes
// back.
CEntity* OtherEnd(const CRelationship* relationship, const CEntity* self) {
  return relationship->GetDriving() == self ? relationship->GetDriven() : relationship->GetDriving();
}

// The transformation with the given axes and origin, the scale factors applied again.
CTransformation3d Rebuilt(const CVector3d& x, const CVector3d& y, const CVector3d& z, const CPoint3d& origin,
                          const CVector3d& scales) {
  // The axes are normalized first, so callers may pass cross products of any nonzero length. The
  // scaling stands on the right and therefore acts along the placement's own axes.
  return CTransformation3d::FromAxes(CUnitVector3d(x), CUnitVector3d(y), CUnitVector3d(z), origin) *
         CTransformation3d::Scaling(scales.x, scales.y, scales.z);
}
}  // namespace

// --- construction --------------------------------------------------------------------------------

CComponentInstance::CComponentInstance() { kestor::utils::CreateGuid(m_guid); }

// The copy points to the same definition and keeps the GUID, but it is not entered in the
// definition's placement list here. Until that happens the definition does not count it.
CComponentInstance::CComponentInstance(const CComponentInstance& other)
    : CComponentPlacementBase(other),
      m_definition(other.m_definition),
      m_transform(other.m_transform),
      m_name(other.m_name),
      m_guid(other.m_guid) {}

CEntity* CComponentInstance::Clone() const { return new CComponentInstance(*this); }
int32_t CComponentInstance::GetClassId() const { return kClassComponentInstance; }

CEntity* CGroup::Clone() const { return new CGroup(*this); }
int32_t CGroup::GetClassId() const { return kClassGroup; }

// --- accessors -----------------------------------------------------------------------------------

void CComponentInstance::SetDefinition(CComponentDefinition* definition) {
  // SetChanged comes before the write, here and in the other setters, so whatever it records still
  // sees the old value. The definitions' placement lists are not adjusted here.
  SetChanged();
  m_definition = definition;
}

// The matrix is orthonormalized before the hosts are told and the bounds dropped, so both work
// from the final transformation.
void CComponentInstance::SetTransform(const CTransformation3d& transformation) {
  SetChanged();
  m_transform = transformation;
  OrthonormalizeTransform();
  NotifyAttachmentHosts();
  InvalidateContainerBounds(this);
}

void CComponentInstance::SetName(const kestor_ustring& name) {
  // Trimming comes before the comparison, so a name that differs just in outer spaces does not
  // mark the placement as changed.
  const kestor_ustring trimmed = Trimmed(name);
  if (trimmed == m_name) return;
  SetChanged();
  m_name = trimmed;
}

void CComponentInstance::SetGuid(const kestor::utils::GUID& guid) {
  SetChanged();
  CopyGuid(m_guid, guid);
}

// The common end of the scale, axis and glue operations, with the same steps as SetTransform.
// Callers compute the new matrix completely from the old one before they enter.
void CComponentInstance::StoreRebuilt(const CTransformation3d& transformation) {
  SetChanged();
  m_transform = transformation;
  OrthonormalizeTransform();
  NotifyAttachmentHosts();
  InvalidateContainerBounds(this);
}

// The factors are absolute: the current scales are divided out first. With a current x scale of 2
// and sx = 3 the matrix is multiplied by 1/2 and then by 3, which leaves a scale of 3, not 6. The
// current scales must not be zero.
void CComponentInstance::SetScale(double sx, double sy, double sz) {
  const CVector3d current = m_transform.Scales();
  StoreRebuilt(m_transform * CTransformation3d::Scaling(1.0 / current.x, 1.0 / current.y, 1.0 / current.z) *
               CTransformation3d::Scaling(sx, sy, sz));
}

// Also absolute, so calling it twice with 2 still leaves a scale of 2.
void CComponentInstance::SetUniformScale(double factor) { SetScale(factor, factor, factor); }

// Keeps the x direction and the plane of x and y, and turns y within that plane. For x = (1, 0, 0)
// and y = (1, 1, 0), z becomes (0, 0, 1) and y becomes (0, 1, 0). A mirrored placement takes both
// products in reverse order and so stays mirrored. The scales are measured before the change and
// applied again.
void CComponentInstance::OrthogonalizeAxes() {
  const bool mirrored = m_transform.IsMirrored();
  const CVector3d x = m_transform.Column(0);
  const CVector3d y = m_transform.Column(1);
  const CVector3d z = mirrored ? y.CrossProduct(x) : x.CrossProduct(y);
  const CVector3d newY = mirrored ? x.CrossProduct(z) : z.CrossProduct(x);
  StoreRebuilt(Rebuilt(x, newY, z, m_transform.Origin(), m_transform.Scales()));
}

// Turning one axis round changes the handedness. The y and z axes and the origin stay, so a glued
// placement keeps its plane.
void CComponentInstance::RemoveMirroring() {
  if (!m_transform.IsMirrored()) return;
  const CVector3d x = m_transform.Column(0);
  StoreRebuilt(Rebuilt(CVector3d(-x.x, -x.y, -x.z), m_transform.Column(1), m_transform.Column(2), m_transform.Origin(),
                       m_transform.Scales()));
}

// Slides the placement along the direction from the old glue plane to the new one and tilts it to
// match. Nothing changes when the direction lies in the old plane or when the line through the
// origin does not meet the new plane.
void CComponentInstance::FollowGluePlane(const CVector3d& direction, const CPlane3d& oldPlane, const CPlane3d& newPlane) {
  if (direction.IsPerpendicular(oldPlane.Normal())) return;
  CPoint3d origin;
  if (!newPlane.IntersectPointDirection(m_transform.Origin(), direction, origin)) return;
  const CVector3d oldX(m_transform.XAxis());
  const CVector3d oldY(m_transform.YAxis());
  const CVector3d oldZ(m_transform.ZAxis());
  CPoint3d xEnd;
  CPoint3d yEnd;
  // The tips of the x and y axes are carried along the same direction, which shows how the axes
  // lie in the new plane. A tip that finds no intersection keeps its old offset from the new
  // origin.
  if (!newPlane.IntersectPointDirection(origin + oldX, direction, xEnd)) xEnd = origin + oldX;
  if (!newPlane.IntersectPointDirection(origin + oldY, direction, yEnd)) yEnd = origin + oldY;
  CVector3d x(CUnitVector3d(xEnd - origin));
  CVector3d y(CUnitVector3d(yEnd - origin));
  CVector3d z(CUnitVector3d(newPlane.Normal()));
  // A placement that faced against the old normal faces against the new one as well.
  if (oldZ.Dot(oldPlane.Normal()) < 0) z = CVector3d(-z.x, -z.y, -z.z);
  // The carried axes need not be perpendicular any more, so the one that turned less is kept and
  // the other rebuilt. With the direction along z and a plane tilted by 30 degrees about x, x
  // gives 1 and y about 0.87, so x stays and y is recomputed.
  if (x.Dot(oldX) >= y.Dot(oldY)) {
    y = z.CrossProduct(x);
  } else {
    x = y.CrossProduct(z);
  }
  StoreRebuilt(Rebuilt(x, y, z, origin, m_transform.Scales()));
}

void CComponentInstance::OrthonormalizeTransform() { m_transform.OrthonormalizeIfRigid(); }

// --- gluing --------------------------------------------------------------------------------------

std::vector<CRelationship*> CComponentInstance::AttachingRelationships() const {
  // A new list on each call. Its order matters: GetGluePlane uses the first entry, and
  // CheckValidity treats the later ones as redundant.
  std::vector<CRelationship*> relationships;
  GetDrivingEntities(relationships);
  return relationships;
}

bool CComponentInstance::IsGlued() const { return !AttachingRelationships().empty(); }

// The plane comes from the placement's own origin and z axis, not from the target, so the two can
// differ; CheckValidity looks for that. Without an attachment the plane is z = 0, the target is
// null and the answer is false.
bool CComponentInstance::GetGluePlane(CPlane3d& plane, CEntity*& target) const {
  const std::vector<CRelationship*> relationships = AttachingRelationships();
  if (relationships.empty() || relationships.front() == nullptr) {
    plane = CPlane3d(0, 0, 1, 0);
    target = nullptr;
    return false;
  }
  target = OtherEnd(relationships.front(), this);
  plane.SetPointNormal(m_transform.Origin(), CVector3d(m_transform.ZAxis()));
  return true;
}

// Tells the hosts that an attached placement moved, so they can update what depends on it. Ends
// that are null or not drawing elements are passed over.
void CComponentInstance::NotifyAttachmentHosts() {
  for (CRelationship* relationship : AttachingRelationships()) {
    if (relationship == nullptr) continue;
    CEntity* target = OtherEnd(relationship, this);
    if (target != nullptr && target->IsDrawingElement()) static_cast<CDrawingElement*>(target)->OnAttachmentsChanged();
  }
}

// --- slots ---------------------------------------------------------------------------------------

bool CComponentInstance::Erase() {
  // The definition drops its pointer while the placement is still whole, before the base class
  // erases it.
  if (m_definition != nullptr) m_definition->RemoveInstance(this);
  return CDrawingElement::Erase();
}

void CComponentInstance::Transform(const CTransformation3d& transformation) {
  SetChanged();
  // The new transformation goes on the left and so acts in the container's space: moving a
  // placement of scale 2 by 10 shifts its origin by 10, not by 20.
  m_transform = transformation * m_transform;
  OrthonormalizeTransform();
  NotifyAttachmentHosts();
  InvalidateContainerBounds(this);
}

// The contents are swapped, not copied, so the other entity ends up with this one's former state
// and a second call brings it back. If the other is no placement, only the base class part takes
// effect. The definitions' placement lists are left as they are.
void CComponentInstance::CopyFrom(CEntity& other) {
  CDrawingElement::CopyFrom(other);
  auto* placement = dynamic_cast<CComponentInstance*>(&other);
  if (placement == nullptr) return;
  std::swap(m_definition, placement->m_definition);
  std::swap(m_transform, placement->m_transform);
  std::swap(m_name, placement->m_name);
  std::swap(m_guid, placement->m_guid);
  InvalidateContainerBounds(this);
}

// Gives no range: both outputs are set to 0 and false tells the caller not to use them.
bool CComponentInstance::GetDistanceRange(const IEyeProvider&, double& nearest, double& farthest) {
  nearest = 0;
  farthest = 0;
  return false;
}

void CComponentInstance::AccumulateBoundsTransformed(const CTransformation3d& transformation,
                                                     CBoundingBox3d& box) const {
  if (m_definition == nullptr) return;
  // A definition that places itself (a damaged file) is walked once. A set, since the walk
  // through placements nested n deep asks it n times.
  thread_local std::unordered_set<const CComponentDefinition*> walking;
  // A refused insert returns before Pop exists, so the inner visit cannot remove the entry of the
  // outer one. The outer Pop removes it on leaving, also by an exception, so a second placement of
  // the same definition is still walked.
  if (!walking.insert(m_definition).second) return;
  struct Pop {
    const CComponentDefinition* definition;
    ~Pop() { walking.erase(definition); }
  } pop{m_definition};
  m_definition->AccumulateBoundsTransformed(transformation * m_transform, box);
}

namespace {
// The box swept by a definition that turns about its z axis to face the camera.
void WidenToFacingCylinder(CBoundingBox3d& box) {
  // The radius reaches the farthest corner from the z axis. With x from -1 to 3 and y from -4 to
  // 2, a is 3, b is 4 and r is 5, so x and y both grow to -5 to 5 while z keeps its range.
  const double a = std::max(std::fabs(box.xmin), box.xmax);
  const double b = std::max(std::fabs(box.ymin), box.ymax);
  const double r = std::sqrt(a * a + b * b);
  box.Add(CPoint3d(-r, -r, box.zmin));
  box.Add(CPoint3d(r, r, box.zmax));
}

bool FacesCamera(const CComponentDefinition* definition) {
  return definition->GetBehavior() != nullptr && definition->GetBehavior()->GetAlwaysFaceCamera();
}
}  // namespace

// Transforms the definition's finished box instead of walking its content as
// AccumulateBoundsTransformed does, so a rotated placement can get a looser box.
void CComponentInstance::AccumulateBounds(CBoundingBox3d& box) const {
  if (m_definition == nullptr) return;
  CBoundingBox3d own = m_definition->GetBounds();
  // An empty definition stops here, because widening or transforming an invalid box would turn it
  // into a real extent.
  if (!own.IsValid()) return;
  // Widening comes before the transformation, since the turn is about the definition's own z axis.
  if (FacesCamera(m_definition)) WidenToFacingCylinder(own);
  box.AddBox(m_transform.TransformedBox(own));
}

// Whatever cannot be judged by a box counts as meeting the region: no region, no definition or
// view-dependent content.
bool CComponentInstance::MeetsRegion(const IRegion* region) {
  if (region == nullptr || m_definition == nullptr) return true;
  if (m_definition->HasViewDependentContent()) return true;
  CBoundingBox3d own = m_definition->GetBounds();
  // With section planes the box gets a margin of a tenth of its diagonal: content of 3 by 4 by 12
  // has a diagonal of 13 and is expanded by 1.3.
  if (m_definition->HasSectionPlanes()) {
    const CVector3d diagonal(own.xmax - own.xmin, own.ymax - own.ymin, own.zmax - own.zmin);
    own.Expand(diagonal.Length() / 10);
  }
  if (FacesCamera(m_definition)) WidenToFacingCylinder(own);
  return region->MeetsBox(m_transform.TransformedBox(own));
}

// A placement without a definition may be exploded; one of a flex component may not.
bool CComponentInstance::CanExplode() const { return m_definition == nullptr || !m_definition->IsFlexComponent(); }

bool CComponentInstance::IsEditableSolid(bool ignoreLock) const {
  if (IsLocked() && !ignoreLock) return false;
  return m_definition != nullptr && m_definition->IsSolid();
}

// Relies on the definition's placement list, so a placement that is not yet linked is not counted.
bool CComponentInstance::IsDefinitionUnique() const {
  return m_definition != nullptr && m_definition->GetInstanceCount() == 1;
}

// --- record --------------------------------------------------------------------------------------

namespace placement_material_detail {

// The materials that old placement records brought in first, of one load. A later record (a
// material manager) may still take one, so only the end of the load decides: one that nothing
// took is let go by its placement and freed, unless another element still shows it.
struct Pending {
  std::vector<std::pair<CComponentInstance*, CMaterialBase*>> entries;

  void Finish() {
    std::unordered_set<CMaterialBase*> loose;
    std::unordered_set<CComponent*> tops;
    for (auto& [placement, material] : entries) {
      // A material with a parent has been taken by then, so it stays and its placement keeps
      // showing it.
      if (material->GetParent() != nullptr) continue;
      // The placement lets go before the walk below; otherwise its own reference would count as a
      // use and keep the material.
      if (placement->GetMaterial() == material) placement->SetMaterial(nullptr);
      loose.insert(material);
      // Climbs to the outermost parent, so the walk covers the whole model even when the placement
      // sits inside a nested definition.
      CEntity* top = placement;
      while (top->GetParent() != nullptr) top = top->GetParent();
      if (auto* component = dynamic_cast<CComponent*>(top)) tops.insert(component);
    }
    if (loose.empty()) return;
    // One walk over the models that hold the placements, definitions included.
    std::unordered_set<const CComponent*> seen;
    std::vector<const CComponent*> work(tops.begin(), tops.end());
    // The seen set ends the walk where definitions are reached more than once or contain each
    // other. It also stops as soon as every loose material has been found in use.
    while (!work.empty() && !loose.empty()) {
      const CComponent* component = work.back();
      work.pop_back();
      if (!seen.insert(component).second) continue;
      for (CDrawingElement* element : EntitySlots(component->GetEntities())) {
        if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
        // A material that an element still shows is no longer loose and stays alive. A face can
        // show a second one on its back.
        loose.erase(element->GetMaterial());
        if (const auto* face = dynamic_cast<const CFace*>(element)) loose.erase(face->GetBackMaterial());
      }
      for (CComponentDefinitionBase* definition : component->GetListedDefinitions()) {
        if (const auto* held = dynamic_cast<const CComponent*>(definition)) work.push_back(held);
      }
    }
    // What is left has no parent and was not met on any element walked, so nothing else there
    // refers to it.
    for (CMaterialBase* material : loose) delete material;
  }
};

// The pending list of the archive, made with its load-end step on first use. The step owns it:
// a failed load drops the step and the list with it.
void Enter(kestor::mfc::CArchive& archive, CComponentInstance* placement, CMaterialBase* material) {
  // The map holds weak pointers, so it does not keep a list alive after its load. If a later
  // archive gets the same address, the old entry has expired, lock gives null and a new list is
  // made.
  static std::unordered_map<const kestor::mfc::CArchive*, std::weak_ptr<Pending>> lists;
  std::shared_ptr<Pending> list = lists[&archive].lock();
  if (list == nullptr) {
    list = std::make_shared<Pending>();
    lists[&archive] = list;
    // The captured pointer is what keeps the list alive once this function returns.
    archive.AtLoadEnd([list] { list->Finish(); });
    // Clears out the entries of finished loads; the new one survives because the local pointer
    // still holds it.
    std::erase_if(lists, [](const auto& entry) { return entry.second.expired(); });
  }
  list->entries.emplace_back(placement, material);
}

}  // namespace placement_material_detail

void CComponentInstance::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    FixedDictionarySaveScope fixed(this, kInstanceSetName);
    CDrawingElement::Serialize(archive);
    // The order of these writes is the record format, and the reading branch must take the fields
    // in the same order. An older target gets the record without the name or the GUID, as the
    // limits above decide.
    archive.WriteObject(m_definition);
    archive.WriteTransform(m_transform);
    const int32_t target = kestor::mfc::GetFileFormatVersion();
    if (target >= kFirstVersionWithNames) archive.WriteString(m_name);
    if (target >= kFirstVersionWithGuids) kestor::mfc::GuidArchive(m_guid, archive);
    return;
  }

  // Groups and images read by the placement's class version.
  const int32_t v = kestor::mfc::GetFileClassVersion(&CComponentInstance::s_runtimeClass);
  CDrawingElement::Serialize(archive);
  // Held in a local until the rest of the record is read, so the definition gets a complete
  // placement in AddInstance.
  auto* definition =
      static_cast<CComponentDefinition*>(archive.ReadObject(&CComponentDefinition::s_runtimeClass));
  archive.ReadTransform(m_transform);
  // The value has no use any more but must be read, or the fields after it would be read from the
  // wrong place.
  if (v < 2) {
    uint32_t ignored = 0;
    archive.ReadInt32(ignored);
  }
  if (v == 1 || v == 2) {
    int32_t hasMaterial = 0;
    archive.ReadInt32(hasMaterial);
    if (hasMaterial != 0) {
      const kestor::mfc::CRuntimeClass* materials = MaterialRuntimeClass();
      // The archive's object count shows whether the material was first read here or refers to one
      // loaded earlier. Just the first kind is entered as pending, since an earlier one came in
      // through another record.
      const uint64_t before = archive.GetMapCount();
      kestor::mfc::CObject* object = archive.ReadObject(materials != nullptr ? materials : &CMaterialBase::s_runtimeClass);
      auto* material = dynamic_cast<CMaterialBase*>(object);
      // A null object is allowed, but an object of another class means a damaged record and ends
      // the load with an archive error.
      if (object != nullptr && material == nullptr) {
        kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kBadClass, archive.GetFilePath().c_str());
      }
      TakeLoadedMaterial(material);
      if (material != nullptr && archive.GetMapCount() > before) placement_material_detail::Enter(archive, this, material);
    }
  }
  if (v >= 4) {
    kestor_ustring name;
    archive.ReadString(name);
    // Trimmed as in SetName, so a name from a file and a name set later compare alike.
    m_name = Trimmed(name);
  }
  // Older records have no GUID, so the one made by the constructor stays.
  if (v >= 5) kestor::mfc::GuidArchive(m_guid, archive);
  // Cleared first so that AddInstance starts from an unlinked placement, as the repair in
  // CheckValidity does too. A null definition leaves the placement without one.
  m_definition = nullptr;
  if (definition != nullptr) definition->AddInstance(this);
  if (v < 6) AddDefaultInstanceDictionaries(this, archive);
}

CArchive& operator>>(CArchive& archive, CComponentInstance*& placement) {
  placement = static_cast<CComponentInstance*>(archive.ReadObject(&CComponentInstance::s_runtimeClass));
  return archive;
}

CArchive& operator>>(CArchive& archive, CGroup*& group) {
  group = static_cast<CGroup*>(archive.ReadObject(&CGroup::s_runtimeClass));
  return archive;
}

// --- validity ------------------------------------------------------------------------------------

int32_t CComponentInstance::CheckValidity(int32_t mode, ValidityCache* cache) {
  // The first function checks the base class part, the second the placement itself. A bad
  // definition or transformation returns at once, because later steps use them; the other problems
  // are mended or combined into the result.
  return RunValidityCheck(
      this, &CComponentInstance::s_runtimeClass, "CComponentInstance", cache, false,
      [&] { return CDrawingElement::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        if (m_definition == nullptr || !m_definition->IsKindOf(&CComponentDefinition::s_runtimeClass)) {
          AppendValidityProblem("The definition for %s is not valid\n", GetDisplayName().c_str());
          SetValidityResult(m_definition, kSeverelyBroken, cache);
          return kSeverelyBroken;
        }
        // For a save the check of the definition is enough, and the remaining checks are skipped.
        if (mode == kValidityReportForSave) return kValid;
        int32_t result = kValid;
        if (!m_definition->HasInstance(this)) {
          AppendValidityProblem("The entity %s was not found in %s", GetDisplayName().c_str(),
                                m_definition->GetDisplayName().c_str());
          if (ReportValidityFixOrEndLine(this, mode)) {
            // The definition is kept in a local because the member is cleared before linking
            // again; AddInstance then enters the placement in the list it was missing from.
            CComponentDefinition* definition = m_definition;
            m_definition = nullptr;
            definition->AddInstance(this);
          } else {
            result = CombineValidityResults(result, kRepairable);
          }
        }
        CDefinitionList* list = GetRootDefinitionList(this);
        if (list != nullptr && !list->Contains(m_definition)) {
          AppendValidityProblem("The definition for %s is not in the definition list\n", GetDisplayName().c_str());
          result = CombineValidityResults(result, kRepairable);
          if (mode == kValidityRepair) {
            const kestor_ustring name = m_definition->GetName();
            // An empty or taken name is replaced before the definition enters the list, so that
            // the list does not get two of the same name.
            if (name.empty() || !list->IsNameUnique(name, m_definition)) {
              m_definition->SetName(list->MakeUniqueName(name, false, m_definition));
            }
            list->AddDefinition(m_definition, false);
            result = m_definition->CheckValidity(mode, cache);
          }
        }
        // Has to come before the glue check, which computes with the axes and the origin.
        if (!m_transform.IsValid()) {
          AppendValidityProblem("The transformation for %s is not valid\n", GetDisplayName().c_str());
          return kInvalid;
        }
        CPlane3d plane;
        CEntity* target = nullptr;
        if (GetGluePlane(plane, target)) {
          auto* face = dynamic_cast<CFaceBase*>(target);
          if (face != nullptr) {
            const CPlane3d& facePlane = face->GetPlane();
            const CUnitVector3d faceNormal(facePlane.Normal());
            const CUnitVector3d z(m_transform.ZAxis());
            const CPoint3d origin = m_transform.Origin();
            // A placement glued to a face must have its z axis parallel to the face normal and its
            // origin within the length tolerance of the face's plane.
            if (!faceNormal.IsParallel(z) || facePlane.Distance(origin) > LengthTolerance) {
              AppendValidityProblem("Glued %s not on or parallel to glue plane.", GetDisplayName().c_str());
              if (ReportValidityFixOrEndLine(this, mode)) {
                const CVector3d oldX(m_transform.XAxis());
                const CVector3d oldY(m_transform.YAxis());
                CVector3d newZ(faceNormal);
                // The face normal is turned to the side the placement already faces, so the repair
                // does not flip it over.
                if (newZ.Dot(z) <= 0) newZ = CVector3d(-newZ.x, -newZ.y, -newZ.z);
                // The two products drop the part of x that leaves the face. For a normal of (0, 0,
                // 1) and x = (0.8, 0, 0.6), y becomes (0, 0.8, 0) and x becomes (0.8, 0, 0);
                // Rebuilt then normalizes them. If x runs along the normal the first product
                // vanishes, and the old y axis is used in its place.
                CVector3d newY = newZ.CrossProduct(oldX);
                CVector3d newX;
                if (newY.Length() < 1e-12) {
                  newX = oldY.CrossProduct(newZ);
                  newY = newZ.CrossProduct(newX);
                } else {
                  newX = newY.CrossProduct(newZ);
                }
                // The origin drops onto the face plane. SetTransform also tells the hosts and
                // invalidates the bounds.
                SetTransform(Rebuilt(newX, newY, newZ, facePlane.Project(origin), m_transform.Scales()));
              } else {
                result = CombineValidityResults(result, kRepairable);
              }
            }
          }
        }
        const std::vector<CRelationship*> relationships = AttachingRelationships();
        // The first attachment defines the glue plane and is kept, so the loop starts at 1. It
        // walks a local list, which stays intact while relationships leave the map.
        for (size_t i = 1; i < relationships.size(); ++i) {
          CRelationship* redundant = relationships[i];
          AppendValidityProblem("Detected redundant %s on %s", redundant->GetDisplayName().c_str(),
                                GetDisplayName().c_str());
          if (ReportValidityFixOrEndLine(this, mode)) {
            auto* parent = dynamic_cast<CComponentBase*>(GetParent());
            CRelationshipMap* map = parent != nullptr ? parent->GetRelationshipMap() : nullptr;
            // Erased only after the map has given it up, so the map keeps no pointer to an erased
            // relationship.
            if (map != nullptr && map->RemoveRelationship(redundant)) redundant->Erase();
          } else {
            result = CombineValidityResults(result, kRepairable);
          }
        }
        return result;
      });
}

int32_t CGroup::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &CGroup::s_runtimeClass, "CGroup", cache, false, [&] { return CComponentInstance::CheckValidity(mode, cache); },
      [] { return static_cast<int32_t>(kValid); });
}

// --- volume --------------------------------------------------------------------------------------

bool CComponentInstance::ComputeVolume(double& volume, const CTransformation3d* extra) const {
  // volume stays untouched when the answer is false.
  if (m_definition == nullptr || !m_definition->IsSolid()) return false;
  std::vector<CFace*> faces;
  {
    std::unique_ptr<IEntityIterator> entities(m_definition->NewIterator());
    // Collects the faces that lie directly in the definition; nested placements are not entered.
    for (CEntity* entity = nullptr; entities != nullptr && entities->Next(entity);) {
      if (entity != nullptr && entity->GetClassId() == kClassFace) faces.push_back(static_cast<CFace*>(entity));
    }
  }
  std::unordered_set<CFace*> oriented;
  for (CFace* face : faces) {
    // One call handles a face together with those connected to it and records them in the set, so
    // each connected group is oriented once. This must be complete before the sum, which reads
    // IsReversed.
    if (!oriented.contains(face)) face->OrientConnected(oriented);
  }
  // The extra transformation acts after the placement's own, for example that of an outer
  // placement.
  const CTransformation3d placement = extra != nullptr ? *extra * m_transform : m_transform;
  double sum = 0.0;
  for (const CFace* face : faces) {
    // A copy, so the face in the shared definition keeps its plane.
    CPlane3d plane = face->GetPlane();
    placement.TransformPlane(plane);
    // The plane's distance from the origin along its normal: each face adds a cone to the origin.
    const double offset = face->IsReversed() ? plane.d : -plane.d;
    // The area is measured under the same transformation as the plane, so scaling enters both. For
    // a cube from 0 to 2 the three faces through the origin add 0 and the other three 2 * 4 = 8
    // each; the sum of 24 divided by 3 gives 8.
    sum += offset * face->GetArea(&placement);
  }
  volume = sum / 3.0;
  return true;
}
