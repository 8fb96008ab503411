/*
 * Keeps a text either at a screen position or at the end of a leader from an anchor point, with
 * the leader vector held in model or view coordinates. m_leaderType decides how the other state is
 * read: which vector conversion applies, which font and colour a style supplies, and whether the
 * anchor gets back references to the text. SetPoint therefore detaches the old anchor before it
 * stores and attaches the new one. A new string or font drops the drawing cache. Serialize
 * converts older file layouts into the current fields, and CheckValidity tests those fields and
 * repairs some of them.
 */
#include "Text.h"

#include "Archive.h"
#include "DrawingHelper.h"
#include "Edge.h"
#include "EntitySet.h"
#include "Face.h"
#include "FileFormatVersion.h"
#include "PdFont.h"
#include "TextStyle.h"
#include "Tolerance.h"
#include "Transformation3d.h"
#include "Validity.h"
#include "VersionMap.h"
#include "ViewInterfaces.h"

#include <cmath>
#include <utility>

using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

// The schema number is what the loading half of Serialize compares against. A further stored field
// needs a higher number and its own version test there, or older files would be read out of step.
PD_IMPLEMENT_PERSISTENT_CLASS(CText, CDrawingElement, kestor::mfc::VersionableSchema(9))

namespace text_detail {

// Screen positions are fractions of the view with a slack of 0.001 at both ends: -0.0005 passes,
// 1.002 does not.
constexpr double kScreenLow = -0.001;
constexpr double kScreenHigh = 1.001;

bool IsScreenFraction(double v) { return std::isfinite(v) && v >= kScreenLow && v <= kScreenHigh; }

bool IsFinite(const CVector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool IsUnit(const CVector3d& v) {
  return IsFinite(v) && std::fabs(v.x * v.x + v.y * v.y + v.z * v.z - 1.0) <= 1e-6;
}

// The face of the anchor's leaf, if it is one.
const CFace* AnchorFace(const AnchorPoint& anchor) {
  return kestor::mfc::DynamicDowncast<CFace>(anchor.GetLeaf1());
}

}  // namespace text_detail

namespace td = text_detail;

// --- construction --------------------------------------------------------------------------------

CText::CText() = default;

CText::CText(const kestor_ustring& text, double screenX, double screenY)
    : m_text(text), m_screenX(screenX), m_screenY(screenY) {}

CText::CText(const kestor_ustring& text, int32_t leaderType, const AnchorPoint& anchor, const CVector3d& leaderVector,
             bool frontSide)
    : m_text(text),
      m_screenX(0.0),
      m_screenY(0.0),
      m_anchor(anchor),
      m_leaderVector(leaderVector),
      m_frontSide(frontSide),
      m_leaderType(leaderType) {
  // The references are added through the text's own m_anchor, not the parameter, because that is
  // the copy that later removes them.
  if (m_leaderType != kScreenText) m_anchor.AddBackReferences(this);
}

CText::CText(const CText& other)
    : CDrawingElement(other),
      m_text(other.m_text),
      m_screenX(other.m_screenX),
      m_screenY(other.m_screenY),
      m_anchor(other.m_anchor),
      m_leaderVector(other.m_leaderVector),
      m_frontSide(other.m_frontSide),
      m_originalViewDirection(other.m_originalViewDirection),
      m_restoreAsScreenText(other.m_restoreAsScreenText),
      m_font(other.m_font),
      m_arrowType(other.m_arrowType),
      m_leaderLineWidth(other.m_leaderLineWidth),
      m_hideWhenEdgeOn(other.m_hideWhenEdgeOn),
      m_leaderVisible(other.m_leaderVisible),
      m_leaderType(other.m_leaderType),
      m_extensionDirection(other.m_extensionDirection) {}

CText::~CText() {
  if (m_cache) m_cache->Release(kestor::gl::GetDrawingHelper());
}

// --- fields --------------------------------------------------------------------------------------

void CText::SetString(const kestor_ustring& text) {
  if (text == m_text) return;
  SetChanged();
  m_text = text;
  DropTextCache();
}

void CText::SetScreenPosition(double x, double y) {
  SetChanged();
  m_screenX = x;
  m_screenY = y;
}

void CText::SetPoint(const AnchorPoint& anchor, bool frontSide) {
  SetChanged();
  // The old references have to go while m_anchor still names the old entities; after the
  // assignment they could no longer be found.
  DetachReferences();
  m_frontSide = frontSide;
  m_anchor = anchor;
  AttachReferences();
}

CPoint3d CText::GetPoint() const { return m_anchor.Evaluate(); }

void CText::SetLeaderVector(const CVector3d& vector) {
  SetChanged();
  m_leaderVector = vector;
}

void CText::SetOriginalViewDirection(const CUnitVector3d& direction) {
  if (direction == m_originalViewDirection) return;
  SetChanged();
  m_originalViewDirection = direction;
}

void CText::SetViewFlag(bool flag) {
  if (flag == m_restoreAsScreenText) return;
  SetChanged();
  m_restoreAsScreenText = flag;
}

void CText::SetArrowType(int32_t type) {
  if (type == m_arrowType) return;
  SetChanged();
  m_arrowType = type;
}

void CText::SetLeaderLineWidth(int32_t pixels) {
  if (pixels == m_leaderLineWidth) return;
  SetChanged();
  m_leaderLineWidth = pixels;
}

void CText::SetHideWhenEdgeOn(bool hide) {
  if (hide == m_hideWhenEdgeOn) return;
  SetChanged();
  m_hideWhenEdgeOn = hide;
}

void CText::SetLeaderType(int32_t type) {
  if (type == m_leaderType) return;
  SetChanged();
  m_leaderType = type;
}

void CText::SetLeaderVisible(bool visible, const IDrawingContext* context) {
  if (visible != m_leaderVisible) {
    SetChanged();
    m_leaderVisible = visible;
  }
  if (visible) {
    m_extensionDirection = kExtendByLeader;
    return;
  }
  // A direction chosen earlier is kept, so hiding an already hidden leader from another view does
  // not flip the text. Without a context, or for a screen text, the direction stays undecided.
  if (m_extensionDirection != kExtendByLeader || context == nullptr || m_leaderType == kScreenText) return;
  const CVector3d v = m_leaderType == kLeaderInModel ? GetLeaderVectorInView(*context) : m_leaderVector;
  // Only the horizontal sign in the view counts: (-3, 2, 0) extends left, (0, 2, 0) extends right.
  // A vector shorter than the tolerance has no usable direction and leaves kExtendByLeader in
  // place.
  if (v.Length() >= kestor::geometry::LengthTolerance) m_extensionDirection = v.x >= 0.0 ? kExtendRight : kExtendLeft;
}

void CText::ChangeLeaderType(int32_t type, const IDrawingContext* context) {
  // Switches only between the two leader forms. A screen text never becomes a leader text here,
  // nor the reverse, which ApplyTextStyle relies on.
  if (type == kScreenText || m_leaderType == kScreenText || type == m_leaderType) return;
  // Without a view the vector cannot be converted: nothing changes.
  if (context == nullptr) return;
  SetChanged();
  if (type == kLeaderInModel) {
    // Both conversions read m_leaderType to learn what the stored vector means, so the type may be
    // overwritten only after the vector has been converted.
    m_leaderVector = GetLeaderVectorInModel(*context);
  } else if (type == kLeaderInView) {
    m_leaderVector = GetLeaderVectorInView(*context);
  }
  m_leaderType = type;
  const CUnitVector3d view(context->GetViewDirection());
  if (view != m_originalViewDirection) {
    SetChanged();
    m_originalViewDirection = view;
  }
}

// --- fonts and style -----------------------------------------------------------------------------

void CText::ReplaceFont(CPdFont* font) {
  // The new font is referenced before the old one is released, so passing the font already held
  // cannot drop its last reference midway.
  if (font != nullptr) font->AddRef();
  CPdFont* old = std::exchange(m_font, font);
  if (old != nullptr) old->Release();
  DropTextCache();
}

void CText::SetFont(CPdFont* font, bool markChanged) {
  if (font == m_font) return;
  if (markChanged) SetChanged();
  ReplaceFont(font);
}

void CText::SetFont(CEntity* font, bool markChanged) {
  // An entity that is not a font becomes null, which removes the text's own font, and
  // GetEffectiveFont then falls back on the active style.
  SetFont(kestor::mfc::DynamicDowncast<CPdFont>(font), markChanged);
}

CEntity* CText::GetTransferFont() const { return m_font; }

CPdFont* CText::GetEffectiveFont() const {
  if (m_font != nullptr) return m_font;
  CTextStyle* style = GetActiveTextStyle();
  return style != nullptr ? style->GetFont() : nullptr;
}

void CText::ApplyTextStyle(CTextStyle* style, const IDrawingContext* context) {
  if (style == nullptr) return;
  SetArrowType(style->GetArrowType());
  SetLeaderLineWidth(style->GetLineWidth());
  SetHideWhenEdgeOn(style->GetHideWhenEdgeOn());
  // Screen and leader texts take different colours and fonts from the same style. The choice stays
  // right after the ChangeLeaderType call at the end, since that call cannot cross between the two
  // kinds.
  const bool leader = m_leaderType != kScreenText;
  const kestor::utils::CColor color = leader ? style->GetLeaderTextColor() : style->GetScreenTextColor();
  if (GetMaterialColor() != color) SetMaterialColor(color, true);
  CPdFont* font = leader ? style->GetFont() : style->GetSecondFont();
  SetFont(font, true);
  if (m_leaderVisible) ChangeLeaderType(style->GetLeaderType(), context);
}

void CText::DropTextCache() {
  if (!m_cache) return;
  m_cache->Release(kestor::gl::GetDrawingHelper());
  m_cache.reset();
}

void CText::ReleaseDrawingCache(kestor::gl::IDrawingHelper* helper) {
  // Releases what the cache holds but keeps the cache object, unlike DropTextCache, which also
  // resets the pointer.
  if (m_cache) m_cache->Release(helper != nullptr ? helper : kestor::gl::GetDrawingHelper());
}

// --- entity operations -----------------------------------------------------------------------------

bool CText::Erase() {
  SetChanged();
  DropTextCache();
  // The member is cleared before the release, so a second Erase finds no font and cannot release
  // it twice.
  if (m_font != nullptr) std::exchange(m_font, nullptr)->Release();
  return CDrawingElement::Erase();
}

bool CText::GatherRelated(CEntitySet& set) {
  // A text already in the set is not gathered again, and one whose anchor refers to entities
  // outside the set stays out.
  if (set.Contains(this) || !m_anchor.AreReferencesIn(set)) return false;
  return CDrawingElement::GatherRelated(set);
}

CEntity* CText::Clone() const { return new CText(*this); }

void CText::CopyFrom(CEntity& other) {
  CDrawingElement::CopyFrom(other);
  auto* text = kestor::mfc::DynamicDowncast<CText>(&other);
  if (text == nullptr) return;
  // The back references are removed before the swaps because m_anchor still names the entities
  // that hold them. The swaps then exchange values instead of copying them, so the other text is
  // modified too and ends up with this text's former values.
  m_anchor.RemoveBackReferences(this);
  std::swap(m_text, text->m_text);
  std::swap(m_frontSide, text->m_frontSide);
  std::swap(m_leaderType, text->m_leaderType);
  std::swap(m_font, text->m_font);
  std::swap(m_screenX, text->m_screenX);
  std::swap(m_screenY, text->m_screenY);
  std::swap(m_anchor, text->m_anchor);
  std::swap(m_leaderVector, text->m_leaderVector);
  std::swap(m_leaderLineWidth, text->m_leaderLineWidth);
  std::swap(m_hideWhenEdgeOn, text->m_hideWhenEdgeOn);
  std::swap(m_originalViewDirection, text->m_originalViewDirection);
  std::swap(m_arrowType, text->m_arrowType);
  std::swap(m_leaderVisible, text->m_leaderVisible);
  std::swap(m_extensionDirection, text->m_extensionDirection);
  m_anchor.AddBackReferences(this);
}

void CText::AttachReferences() {
  if (m_leaderType != kScreenText) m_anchor.AddBackReferences(this);
}

void CText::DetachReferences() {
  // Must see the same m_anchor and m_leaderType that AttachReferences saw, so call it before
  // either is changed.
  if (m_leaderType != kScreenText) m_anchor.RemoveBackReferences(this);
}

void CText::OnReferencedEntityChanged(int32_t code, CEntity* target, void* data) {
  const CFace* before = td::AnchorFace(m_anchor);
  // The normal is copied now because the anchor may move to another face in the next call. From
  // then on the old face serves only as a pointer to compare, and is not read again.
  const CVector3d normalBefore = before != nullptr ? before->GetNormal() : CVector3d();
  if (!m_anchor.OnReferencedEntityChanged(this, code, target, data)) return;
  if (code == 7) {
    m_frontSide = !m_frontSide;
    return;
  }
  const CFace* after = td::AnchorFace(m_anchor);
  // When the anchor has moved to a face that points the other way, the side flips so that the text
  // stays on the same side in space. Normals (0, 0, 1) and (0, 0, -1) give -1 and flip;
  // perpendicular ones give 0 and do not.
  if (before != nullptr && after != nullptr && after != before && after->GetNormal().Dot(normalBefore) < 0.0) {
    SetChanged();
    m_frontSide = !m_frontSide;
  }
}

void CText::ReplaceReferencedEntity(CEntity* old, CEntity* replacement) {
  m_anchor.ReplaceReferencedEntity(this, old, replacement);
}

void CText::OnEntitiesErased(const CEntitySet& set, bool markOnly) {
  // Nothing happens when all references of the anchor lie in the set. Otherwise markOnly just
  // flags the anchor as detached, while the other branch really detaches it from its entities.
  if (m_leaderType == kScreenText || m_anchor.AreReferencesIn(set)) return;
  if (markOnly) {
    m_anchor.SetDetached(true);
  } else {
    m_anchor.Detach(this);
  }
}

void CText::ReplaceReference(CEntity* instance, const EntityCopyMap* copies) {
  if (m_leaderType == kScreenText) return;
  m_anchor.OnInstanceExploded(this, instance, copies);
}

bool CText::RefersIntoPlacement(const CEntity* placement) const {
  return m_leaderType != kScreenText && m_anchor.ReferencesEntity(placement);
}

void CText::GatherReferencedEntities(CEntitySet& set, bool recursive) const {
  if (m_leaderType != kScreenText) m_anchor.CollectReferencedInstances(set, recursive);
}

void CText::TransformFollowing(const CTransformation3d& transformation, const CTransformation3d& textTransformation,
                               int32_t, int32_t followMode, const CInstancePath*) {
  // A screen text takes its own transformation because its position is a fraction of the view, not
  // a model point.
  Transform(m_leaderType == kScreenText ? textTransformation : transformation, followMode, nullptr);
}

// --- transformation and leader vectors ------------------------------------------------------------------

CVector3d CText::GetLeaderVectorInModel(const IDrawingContext& context) const {
  if (m_leaderType == kLeaderInModel) return m_leaderVector;
  if (m_leaderType != kLeaderInView) return {};
  // The view vector is spent along the camera axes and its z is ignored: (2, 3, 0) with axes (1,
  // 0, 0) and (0, 0, 1) gives (2, 0, 3) in the model.
  CVector3d v = context.GetCameraXAxis() * m_leaderVector.x + context.GetCameraYAxis() * m_leaderVector.y;
  // Texts inside instances: back into the definition's coordinates.
  const CTransformation3d path = context.GetInstancePathTransform();
  if (!path.isIdentity) path.Inverse().TransformVector(v);
  return v;
}

CVector3d CText::GetLeaderVectorInView(const IDrawingContext& context) const {
  if (m_leaderType == kLeaderInView) return m_leaderVector;
  if (m_leaderType != kLeaderInModel) return {};
  // Anchor and vector are in the coordinates of the definition, so both points go through the
  // instance path before they are compared with the camera.
  const CTransformation3d path = context.GetInstancePathTransform();
  const CPoint3d anchored = path.TransformedPoint(m_anchor.Evaluate());
  const CPoint3d textPoint = path.TransformedPoint(m_anchor.GetCachedPosition() + m_leaderVector);
  CVector3d view = context.GetViewDirection();
  view.Normalize();
  // The text point seen in the plane through the anchored point across the view: along the line
  // of sight from the eye, or along the view direction in a parallel projection.
  CPoint3d seen = textPoint;
  if (context.IsPerspective()) {
    const CPoint3d eye = context.GetEyePoint();
    const CVector3d sight = textPoint - eye;
    const double along = sight.Dot(view);
    const double depth = (anchored - eye).Dot(view);
    // Scales the line of sight until it reaches the anchor's depth. With the eye at the origin
    // looking along z, the anchor at depth 10 and the text point at (4, 0, 20), the factor is 0.5
    // and the point is seen at (2, 0, 10). When the text point lies almost level with the eye, the
    // division is skipped and the point is used as it is.
    if (std::fabs(along) > kestor::geometry::MinLength) seen = eye + sight * (depth / along);
  } else {
    seen = textPoint - view * (textPoint - anchored).Dot(view);
  }
  const CVector3d offset = seen - anchored;
  // Measured along the camera axes, the offset has no depth left, so z is 0 by construction.
  return {offset.Dot(context.GetCameraXAxis()), offset.Dot(context.GetCameraYAxis()), 0.0};
}

void CText::Transform(const CTransformation3d& transformation) { Transform(transformation, 2, nullptr); }

void CText::Transform(const CTransformation3d& transformation, int32_t mode, const IDrawingContext* context) {
  if (transformation.isIdentity) return;
  // Where the text stood: taken before a free anchor moves, so that the text point is moved once.
  const CPoint3d before = m_anchor.Evaluate();
  SetChanged();
  m_anchor.Transform(transformation);
  // In modes other than 2 the leader vector is handled apart from the anchor: a model vector is
  // turned and scaled but not shifted, and a view vector keeps its values, so the text holds its
  // place relative to the anchor on screen.
  if (mode != 2) {
    if (m_leaderType == kLeaderInModel) {
      transformation.TransformVector(m_leaderVector);
    } else if (m_leaderType == kScreenText) {
      const CPoint3d p = transformation.TransformedPoint(CPoint3d(m_screenX, m_screenY, 0.0));
      m_screenX = p.x;
      m_screenY = p.y;
    }
    return;
  }
  if (m_leaderType == kScreenText) return;
  const bool inView = m_leaderType == kLeaderInView;
  if (inView) ChangeLeaderType(kLeaderInModel, context);
  // In mode 2 the text point itself is moved and the vector is measured again from wherever the
  // anchor now is. With the anchor at the origin, vector (1, 0, 0) and a shift of (5, 0, 0), the
  // end is (6, 0, 0). An anchor that moved along gives (1, 0, 0) again, one that stayed gives (6,
  // 0, 0); the text lands at the same point either way.
  const CPoint3d end = transformation.TransformedPoint(before + m_leaderVector);
  m_leaderVector = end - m_anchor.Evaluate();
  if (inView) ChangeLeaderType(kLeaderInView, context);
}

// --- archive -------------------------------------------------------------------------------------------

void CText::Serialize(CArchive& archive) {
  CDrawingElement::Serialize(archive);
  if (archive.IsStoring()) {
    archive.WriteObject(m_font);
    archive.WriteDouble(m_screenX).WriteDouble(m_screenY);
    m_anchor.Write(archive);
    archive.WriteVector3d(m_leaderVector).WriteVector3d(m_originalViewDirection);
    archive.WriteInt32(static_cast<uint32_t>(m_leaderType)).WriteInt32(static_cast<uint32_t>(m_leaderLineWidth));
    archive.WriteBool(m_frontSide).WriteBool(m_hideWhenEdgeOn).WriteInt32(static_cast<uint32_t>(m_arrowType));
    archive.WriteBool(m_leaderVisible).WriteString(m_text).WriteBool(m_restoreAsScreenText);
    archive.WriteInt32(static_cast<uint32_t>(m_extensionDirection));
    return;
  }
  // The reads below must follow the order of the writes above, with each version test covering
  // exactly the fields that version stored.
  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  if (v > 0) {
    if (v >= 4) {
      CPdFont* font = nullptr;
      archive >> font;
      if (font == nullptr && GetActiveTextStyle() != nullptr) {
        // No font of its own: the text style's, with a reference. The model reads its styles and
        // fonts after its entities, so the style's font is taken once the whole file is in: one
        // made now would be one that the font manager read later does not hold.
        archive.AtLoadEnd([this] {
          // A font may have been set between reading this text and the end of the load; that one
          // wins over the style's.
          if (m_font != nullptr) return;
          if (CTextStyle* style = GetActiveTextStyle()) ReplaceFont(style->GetFont());
        });
      }
      if (font != m_font) ReplaceFont(font);
    }
    archive.ReadDouble(m_screenX).ReadDouble(m_screenY);
    CVector3d first;
    CVector3d second;
    CPoint3d point;
    if (v >= 5) {
      m_anchor.Read(archive);
    } else {
      // Before version 5 the anchor was stored as an element and a point. Elements other than
      // edges and faces, or none, give a default anchor, but the point is still read to keep the
      // archive in step.
      CDrawingElement* element = nullptr;
      archive >> element;
      archive.ReadPoint3d(point);
      if (auto* edge = kestor::mfc::DynamicDowncast<CEdge>(element)) {
        m_anchor = AnchorPoint(edge, point);
      } else if (auto* face = kestor::mfc::DynamicDowncast<CFace>(element)) {
        m_anchor = AnchorPoint(face, point);
      } else {
        m_anchor = AnchorPoint();
      }
    }
    if (v >= 6) {
      archive.ReadVector3d(m_leaderVector);
    } else {
      // Before version 6 there are two entries: the first is the view vector, the second belongs
      // to the model leader. Version 5 stores that second one as a vector, earlier versions as the
      // text point. The variable point can be reused here because the anchor has already taken its
      // value.
      archive.ReadVector3d(first);
      if (v == 5) {
        archive.ReadVector3d(second);
      } else {
        archive.ReadPoint3d(point);
      }
    }
    archive.ReadUnitVector3d(m_originalViewDirection);
    double scale = 0.0;
    // Versions 3 to 7 carry a scale that has to be read even where it is not used, or the leader
    // type would be read from the wrong place.
    if (v >= 3 && v <= 7) archive.ReadDouble(scale);
    archive.ReadInt32(m_leaderType);
    // Turns the old text point into a vector once the leader type is known: point (5, 2, 0) with
    // the anchor at (1, 2, 0) gives (4, 0, 0).
    if (v < 5 && m_leaderType != kScreenText) second = point - m_anchor.Evaluate();
    if (v < 6) {
      m_leaderVector = m_leaderType == kLeaderInView ? first : m_leaderType == kLeaderInModel ? second : CVector3d();
    }
    bool hide = false;
    archive.ReadInt32(m_leaderLineWidth).ReadBool(m_frontSide).ReadBool(hide).ReadInt32(m_arrowType);
    // The flag is not taken from files.
    m_hideWhenEdgeOn = false;
    if (v >= 2) archive.ReadBool(m_leaderVisible);
    archive.ReadString(m_text);
    // A backslash followed by the letter n in the stored text becomes a real line break on load,
    // whatever the file version.
    m_text.Replace(u"\\n", u"\n");
    // View vectors before version 7 have y in the opposite sense and in other units: in a version
    // 6 file (4, 2, 0) with scale 0.5 becomes (2, -1, 0).
    if (m_leaderType == kLeaderInView && v < 7) {
      m_leaderVector.y = -m_leaderVector.y;
      m_leaderVector *= scale;
    }
    if (v >= 8) archive.ReadBool(m_restoreAsScreenText);
    m_extensionDirection = kExtendByLeader;
    if (v >= 9) archive.ReadInt32(m_extensionDirection);
  }
  // Comes last because it needs both the anchor and the leader type as read; a screen text gets no
  // back references.
  AttachReferences();
}

// --- validity ---------------------------------------------------------------------------------------------

int32_t CText::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CText", cache, false, [&] { return CDrawingElement::CheckValidity(mode, cache); },
      [&] {
        int32_t result = kValid;
        const kestor_ustring name = GetDisplayName();
        // A problem repaired in fix mode, else reported with its line ended.
        const auto repairable = [&](const char* key, auto&& repair) {
          AppendValidityProblem(key, name.c_str());
          if (ReportValidityFixOrEndLine(this, mode)) {
            SetChanged();
            repair();
          } else {
            result = CombineValidityResults(result, kRepairable);
          }
        };
        // The field checks are skipped when reporting for a save; the anchor and the font are
        // checked in every mode.
        if (mode != kValidityReportForSave) {
          if (!td::IsScreenFraction(m_screenX)) {
            repairable("The X offset value for %s is not valid", [&] { m_screenX = 0.5; });
          }
          if (!td::IsScreenFraction(m_screenY)) {
            repairable("The Y offset valid for %s is not valid", [&] { m_screenY = 0.5; });
          }
          // A broken vector or view direction has no sensible default to put in its place, so
          // these checks end with kInvalid instead of offering a repair.
          if (!td::IsFinite(m_leaderVector)) {
            AppendValidityProblem("The leader direction for %s is not valid\n", name.c_str());
            return static_cast<int32_t>(kInvalid);
          }
          if (!td::IsUnit(m_originalViewDirection)) {
            AppendValidityProblem("The original view direction for %s is not valid\n", name.c_str());
            return static_cast<int32_t>(kInvalid);
          }
          if (m_arrowType > 4) repairable("The arrow type for %s is not valid", [&] { m_arrowType = 0; });
          if (m_leaderType > 2) repairable("The leader type for %s is not valid", [&] { m_leaderType = 0; });
          if (m_extensionDirection > 2) {
            repairable("The leader extension direction for %s is not valid", [&] { m_extensionDirection = 0; });
          }
          if (m_cache && !m_cache->IsValid()) {
            AppendValidityProblem("The image cache for %s is not valid\n", name.c_str());
            return static_cast<int32_t>(kInvalid);
          }
        }
        if (!m_anchor.CheckValidity(this, mode == kValidityRepair)) return static_cast<int32_t>(kInvalid);
        // No font of its own is sound: the text draws with the style's font.
        if (m_font == nullptr) return result;
        if (!m_font->IsKindOf(&CPdFont::s_runtimeClass)) {
          AppendValidityProblem("The font for %s is not valid\n", name.c_str());
          // The verdict is also recorded for the font itself, not just returned for the text.
          SetValidityResult(m_font, kSeverelyBroken, cache);
          return static_cast<int32_t>(kSeverelyBroken);
        }
        // Without a cache the font's own content is not examined; only its class has been tested
        // by then.
        if (cache != nullptr && MergeChildValidity(m_font->CheckValidity(mode, cache), result)) return result;
        return result;
      });
}
