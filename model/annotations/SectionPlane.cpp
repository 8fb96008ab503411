/*
 * Holds one cutting plane with its name and symbol, and builds the slice through its component on
 * demand. The slice is cached: SetPlane, Transform and CopyFrom drop it, and GetSlice builds it
 * again. The owner records which plane is active; a parent that is a component is asked first,
 * another kind of host second. UpdateFrameRect derives the frame rectangle from the owner's bounds
 * and has to run again after these or the plane change. Archives without a name set a pending
 * flag, which AssignPendingName resolves later.
 */
#include "SectionPlane.h"

#include "Archive.h"
#include "Component.h"
#include "RenderingOptions.h"
#include "SectionPlaneSlice.h"
#include "ComponentBase.h"
#include "FileFormatVersion.h"
#include "Localization.h"
#include "ModelContext.h"
#include "Tolerance.h"
#include "VersionMap.h"

#include <utility>

using kestor::geometry::CBoundingBox2d;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

// Serialize expects a name and symbol in archives from class version 3 on.
PD_IMPLEMENT_PERSISTENT_CLASS(CSectionPlane, CDrawingElement, kestor::mfc::VersionableSchema(3))

CSectionPlane::CSectionPlane() = default;

CSectionPlane::CSectionPlane(const CSectionPlane& other)
    : CSectionPlaneBase(other), m_plane(other.m_plane), m_name(other.m_name), m_symbol(other.m_symbol) {}

CSectionPlane::~CSectionPlane() = default;

ISectionPlaneHost* CSectionPlane::GetHost() const { return dynamic_cast<ISectionPlaneHost*>(GetParent()); }

// Null when there is no parent or it is not a component; callers that can work with another host
// then turn to GetHost.
CComponent* CSectionPlane::GetOwningComponent() const { return dynamic_cast<CComponent*>(GetParent()); }

namespace {
const CRenderingOptions* ModelRenderingOptions(const CEntity& entity) {
  CModelContext* model = entity.GetModel();
  // An entity that belongs to no model falls back on the active one.
  if (model == nullptr) model = GetActiveModel();
  return model != nullptr ? dynamic_cast<const CRenderingOptions*>(model->GetRenderingOptions()) : nullptr;
}
}  // namespace

// --- plane, name, symbol ---------------------------------------------------------------------------

void CSectionPlane::SetPlane(const CPlane3d& plane) {
  // The comparison is with the stored plane, so a move within the tolerance is dropped entirely:
  // nothing is marked changed and the slice stays.
  if (plane.IsEqual(m_plane, true, kestor::geometry::LengthTolerance)) return;
  SetChanged();
  m_plane = plane;
  ClearSliceCache();
}

CPlane3d CSectionPlane::GetShiftedPlane() const {
  CPlane3d shifted = m_plane;
  // A lower d reduces the value at every point by kShift, which moves the plane along its normal
  // towards the kept side.
  shifted.d -= kShift;
  return shifted;
}

void CSectionPlane::SetName(const kestor_ustring& name) {
  if (name == m_name) return;
  SetChanged();
  m_name = name;
}

// m_symbol keeps the full text; a symbol of five characters is cut to its first three here.
kestor_ustring CSectionPlane::GetSymbol() const { return kestor_ustring(m_symbol.substr(0, 3)); }

bool CSectionPlane::SetSymbol(const kestor_ustring& symbol) {
  if (symbol != m_symbol) {
    SetChanged();
    m_symbol = symbol;
  }
  // The text has been stored by now whether valid or not; the result only tells the caller which.
  return IsValidSymbol(symbol);
}

int32_t CSectionPlane::AssignPendingName(int32_t counter) {
  // Only a pending plane uses up the number. With counter 4 and the word "Section" it becomes
  // "Section 4" with symbol "4" and returns 5; a plane already named returns 4.
  if (!m_namePending) return counter;
  const kestor_ustring word = kestor::utils::GetLocalizedString("Section");
  m_name.FormatMessage(u"%s %d", word.c_str(), counter);
  m_symbol.FormatMessage(u"%d", counter);
  m_namePending = false;
  return counter + 1;
}

// --- activation --------------------------------------------------------------------------------------

bool CSectionPlane::IsActive() const {
  if (const CComponent* component = GetOwningComponent()) return component->GetActiveSectionPlane() == this;
  const ISectionPlaneHost* host = GetHost();
  return host != nullptr && host->GetActiveSectionPlane() == this;
}

void CSectionPlane::Activate() {
  // The component drops the slices of the old and the new active plane.
  if (CComponent* component = GetOwningComponent()) {
    component->SetActiveSectionPlane(this);
  } else if (ISectionPlaneHost* host = GetHost()) {
    host->SetActiveSectionPlane(this);
  }
}

void CSectionPlane::Deactivate() {
  // Without this test the call would switch off another plane that the owner has active.
  if (!IsActive()) return;
  if (CComponent* component = GetOwningComponent()) {
    component->SetActiveSectionPlane(nullptr);
  } else if (ISectionPlaneHost* host = GetHost()) {
    host->SetActiveSectionPlane(nullptr);
  }
}

void CSectionPlane::ToggleActive() {
  if (IsActive()) {
    Deactivate();
  } else {
    Activate();
  }
}

// --- frame and bounds ----------------------------------------------------------------------------------

CTransformation3d CSectionPlane::GetFrame() const {
  // The origin lies on the plane and z is its normal, so points of the plane have z = 0 in this
  // frame.
  return CTransformation3d::FromOriginZAxis(m_plane.PointClosestToOrigin(), m_plane.Normal());
}

void CSectionPlane::UpdateFrameRect() {
  CBoundingBox3d box;
  if (CComponent* component = GetOwningComponent()) {
    box = component->GetBounds();
  } else if (ISectionPlaneHost* host = GetHost()) {
    box = host->GetBounds();
  }
  // Empty bounds have xmin above xmax and no meaningful corners, so a box of one point at the
  // origin replaces them.
  if (box.xmin > box.xmax) box = CBoundingBox3d(0, 0, 0, 0, 0, 0);
  const CTransformation3d toPlane = GetFrame().Inverse();
  CBoundingBox2d rect;
  for (int corner = 0; corner < 8; ++corner) {
    // Projecting the corners, rather than cutting the box, gives a rectangle even when the plane
    // misses the box. The mapped z is 0 and is dropped.
    const CPoint3d p = toPlane.TransformedPoint(m_plane.Project(box.Corner(corner)));
    rect.Add({p.x, p.y});
  }
  m_frameRect = rect;
}

void CSectionPlane::EnsureSlice() {
  if (m_slice != nullptr) return;
  CComponent* component = GetOwningComponent();
  // With no owning component m_slice stays null, and GetSlice returns null.
  if (component == nullptr) return;
  auto slice = std::make_shared<CSectionPlaneSlice>(component);
  slice->Build(*this);
  // Stored only after Build returns, so if it throws, m_slice stays null and the next call starts
  // afresh.
  m_slice = std::move(slice);
}

CSectionPlaneSlice* CSectionPlane::GetSlice(bool rebuild) {
  if (rebuild) {
    ClearSliceCache();
  } else if (m_slice != nullptr && !m_slice->HasFills()) {
    const CRenderingOptions* options = ModelRenderingOptions(*this);
    // A slice without fills is dropped once the options ask for filled cuts; one with fills is
    // kept even when the option is off.
    if (options != nullptr && options->GetSectionCutFilled()) ClearSliceCache();
  }
  EnsureSlice();
  return m_slice.get();
}

namespace {
// The point of the plane nearest the centre of the box, or nearest the origin for an empty box.
void AddNearestPoint(const CPlane3d& plane, CBoundingBox3d& box) {
  // The plane is unbounded, so a single point stands for it, chosen from what the box holds so
  // far. A box from 0 to 10 on each axis and a plane at z = 20 add (5, 5, 20); a plane at z = 5
  // adds nothing new.
  const CPoint3d centre = box.xmin > box.xmax ? CPoint3d() : box.Center();
  box.Add(plane.Project(centre));
}
}  // namespace

void CSectionPlane::AccumulateBoundsTransformed(const CTransformation3d& transformation, CBoundingBox3d& box) const {
  CPlane3d plane = m_plane;
  // The plane is mapped first because the box is already in the target coordinates.
  transformation.TransformPlane(plane);
  AddNearestPoint(plane, box);
}

void CSectionPlane::AccumulateBounds(CBoundingBox3d& box) const { AddNearestPoint(m_plane, box); }

// --- entity operations ----------------------------------------------------------------------------------

bool CSectionPlane::Erase() { return CDrawingElement::Erase(); }

void CSectionPlane::Transform(const CTransformation3d& transformation) {
  // An identity leaves the entity unmarked and its cached slice in place.
  if (transformation.IsIdentity()) return;
  SetChanged();
  transformation.TransformPlane(m_plane);
  ClearSliceCache();
}

CEntity* CSectionPlane::Clone() const { return new CSectionPlane(*this); }

void CSectionPlane::CopyFrom(CEntity& other) {
  CDrawingElement::CopyFrom(other);
  if (auto* plane = kestor::mfc::DynamicDowncast<CSectionPlane>(&other)) {
    // The swaps hand this plane's old values to the other entity, so the source is altered too.
    std::swap(m_plane, plane->m_plane);
    std::swap(m_name, plane->m_name);
    std::swap(m_symbol, plane->m_symbol);
  }
  ClearSliceCache();
}

bool CSectionPlane::RemoveFromComponent(CComponentBase* component) {
  if (auto* model = dynamic_cast<IActiveSectionPlaneModel*>(GetActiveModel())) {
    // Done before the plane leaves its component, so the active model does not keep it as its
    // active plane.
    if (model->GetActiveSectionPlane() == this) model->SetActiveSectionPlane(nullptr);
  }
  return CDrawingElement::RemoveFromComponent(component);
}

// --- archive -----------------------------------------------------------------------------------------------

void CSectionPlane::Serialize(CArchive& archive) {
  CDrawingElement::Serialize(archive);
  if (archive.IsStoring()) {
    archive.WritePlane(m_plane);
    // Older formats get the plane alone, so the name and symbol are not saved in them.
    if (kestor::mfc::IsFileFormatAtLeast18000(kestor::mfc::GetFileFormatVersion())) {
      archive.WriteString(m_name).WriteString(m_symbol);
    }
  } else {
    archive.ReadPlane(m_plane);
    if (kestor::mfc::GetFileClassVersion(&s_runtimeClass) >= 3) {
      archive.ReadString(m_name).ReadString(m_symbol);
    } else {
      // There is no name to read, so AssignPendingName supplies one together with a symbol.
      m_namePending = true;
    }
    // Section planes carry no material.
    if (GetMaterial() != nullptr) SetMaterial(nullptr);
  }
}

// --- validity ----------------------------------------------------------------------------------------------

int32_t CSectionPlane::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CSectionPlane", cache, false,
      [&] { return CDrawingElement::CheckValidity(mode, cache); },
      [&] {
        if (!m_plane.IsValid()) {
          AppendValidityProblem("The plane for %s is not valid\n", GetDisplayName().c_str());
          return static_cast<int32_t>(kInvalid);
        }
        // The save report checks only the plane; the frame rectangle is not written by Serialize.
        if (mode == kValidityReportForSave) return static_cast<int32_t>(kValid);
        if (!m_frameRect.IsValid()) {
          AppendValidityProblem("The bounds rectangle for %s is not valid\n", GetDisplayName().c_str());
          return static_cast<int32_t>(kInvalid);
        }
        return static_cast<int32_t>(kValid);
      });
}
