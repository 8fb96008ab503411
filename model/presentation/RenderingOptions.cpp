/*
 * Keeps a model's display settings in one Settings block and tells listeners when they change.
 * Most setters compare the new value with the stored one, store it and then call PostChange, which
 * stays silent until the object has a model of its own. Assign replays another object's settings
 * through that path, so listeners hear the single differences and then one closing code. Write
 * chooses fields by the file format being saved, while Read chooses them by the class version
 * found in the file, so both must keep the same field order. Keyed access fills one shared table
 * on first use and reaches the getters and setters through it.
 */
#include "RenderingOptions.h"

#include "Archive.h"
#include "DynamicLibrary.h"
#include "FileFormatVersion.h"
#include "NotificationCenter.h"
#include "PresentationModel.h"
#include "PresentationValidity.h"
#include "Tolerance.h"
#include "VersionMap.h"

#include <cmath>
#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::CTypedValue;

// The schema number equals the last entry of the version table below and the highest version that
// Read tests for. A newly stored field needs a higher number here and in the table, with a
// matching condition in both Write and Read.
PD_IMPLEMENT_PERSISTENT_CLASS(CRenderingOptions, CEntity, kestor::mfc::VersionableSchema(38))

namespace {

// The versions in this table do not fall from one entry to the next, and several entries share 36
// because the stored layout did not change between them. Read also handles versions that are not
// listed here, such as 13 and 33.
const kestor::mfc::ClassVersionRegistrar s_renderingOptionsVersions{
    &CRenderingOptions::s_runtimeClass, {22, 25, 28, 32, 35, 36, 36, 36, 36, 36, 36, 37, 38}};

// Reals closer together than this count as unchanged: with 0.5 stored, a request for 0.5005 is
// neither stored nor announced.
constexpr double kSettingTolerance = 0.001;

// The test is written as a negated "less than" so that a NaN on either side counts as a
// difference, because a comparison with NaN is false.
bool RealsDiffer(double a, double b) { return !(std::fabs(a - b) < kSettingTolerance); }

// Keeps the width within 1 to 20: 0 becomes 1, 25 becomes 20 and 4 stays 4.
int32_t ClampCutWidth(int32_t width) { return width < 1 ? 1 : (width > 20 ? 20 : width); }

// Keeps the opacity within 0.2 to 0.8, so 0.1 becomes 0.2 and 0.95 becomes 0.8. A NaN fails both
// comparisons and passes through unchanged.
double ClampOpacity(double opacity) { return opacity < 0.2 ? 0.2 : (opacity > 0.8 ? 0.8 : opacity); }

}  // namespace

// --- construction ----------------------------------------------------------------------------------

CRenderingOptions::CRenderingOptions() { SetDefaults(); }

// The defaults must be in place before Assign runs, because Assign compares each setting with the
// present value before it stores the new one.
CRenderingOptions::CRenderingOptions(const CRenderingOptions& other) : CEntity(other) {
  SetDefaults();
  // A copy starts from colours 0: the assignment below does not carry BandColor and UnkeyedColor.
  m_s.backgroundColor = m_s.foregroundColor = m_s.highlightColor = m_s.lockedColor = CColor();
  m_s.constructionColor = m_s.faceBackColor = m_s.faceFrontColor = m_s.fogColor = CColor();
  m_s.skyColor = m_s.horizonColor = m_s.groundColor = CColor();
  m_s.sectionActiveColor = m_s.sectionInactiveColor = m_s.sectionDefaultCutColor = CColor();
  m_s.sectionDefaultFillColor = m_s.bandColor = CColor();
  m_unkeyedColor = CColor();
  Assign(other);
  // A copy belongs to no model, so its setters change values without posting anything until a
  // model is set. Assign does not touch this member either.
  m_model = nullptr;
}

CRenderingOptions::~CRenderingOptions() = default;

// Writes the fields directly, without comparing or posting, since both constructors call it before
// the members hold meaningful values. It leaves m_model alone.
void CRenderingOptions::SetDefaults() {
  Settings& s = m_s;
  // CheckValidity falls back to this same mode when it repairs an unknown one. The starting values
  // of edgeDisplayMode, edgeColorMode, edgeType and transparencySort likewise match their repair
  // values, so change such a pair together.
  s.renderMode = 2;
  s.modelTransparency = false;
  s.materialTransparency = true;
  s.texture = true;
  s.edgeDisplayMode = 1;
  s.edgeType = 0;
  s.displaySketchAxes = true;
  s.displayText = true;
  s.displayDims = true;
  s.hideConstructionGeometry = false;
  s.displayColorByLayer = false;
  s.edgeColorMode = 1;
  s.displayShadows = false;
  s.displayInstanceAxes = false;
  s.drawHidden = false;
  s.jitterEdges = false;
  s.styleFlag1016 = true;
  s.extendLines = false;
  s.lineExtension = 8;
  s.drawSilhouettes = true;
  s.silhouetteWidth = 3;
  s.drawDepthQue = false;
  s.depthQueWidth = 4;
  s.drawLineEnds = false;
  s.lineEndWidth = 5;
  s.drawProfilesOnly = false;
  s.drawBackEdges = false;
  // The zero colour means "not chosen" for the background and the foreground: their getters then
  // answer with the system's window and window text colours.
  s.backgroundColor = CColor();
  s.foregroundColor = CColor();
  s.highlightColor = CColor::FromRGBA(255, 255, 0, 255);
  s.lockedColor = CColor::FromRGBA(255, 0, 0, 255);
  s.constructionColor = CColor::FromRGBA(128, 128, 128, 255);
  s.faceBackColor = CColor::FromRGBA(128, 128, 200, 255);
  s.faceFrontColor = CColor::FromRGBA(225, 225, 200, 255);
  s.displayWatermarks = true;
  s.displayFog = false;
  s.fogColor = CColor();
  s.fogUseBkColor = true;
  // Both distances start at -1.0, the pair that CheckValidity also restores when it finds either
  // of them not finite.
  s.fogStartDist = -1.0;
  s.fogEndDist = -1.0;
  s.unkeyedMode = 1;
  s.skyColor = CColor::FromFloats(0.55, 0.65, 1.0, 1.0);
  // A zero horizon colour makes GetEffectiveHorizonColor derive one from the sky colour.
  s.horizonColor = CColor();
  s.groundColor = CColor::FromFloats(0.25, 0.58, 0.25, 1.0);
  s.drawHorizon = false;
  s.drawGround = false;
  s.drawUnderground = true;
  s.groundTransparency = 50;
  s.inactiveFade = 0.75;
  s.instanceFade = 0.5;
  s.inactiveHidden = false;
  s.instanceHidden = false;
  s.sectionActiveColor = CColor::FromRGBA(102, 110, 141, 255);
  s.sectionInactiveColor = CColor::FromRGBA(192, 192, 192, 255);
  s.sectionDefaultCutColor = CColor::FromRGBA(255, 0, 0, 255);
  s.sectionDefaultFillColor = CColor::FromRGBA(0, 0, 0, 255);
  s.sectionCutWidth = 4;
  // 3 sets both display bits. Bit 1 is the one whose clearing posts kRoSectionPlanesHidden.
  s.sectionDisplayBits = 3;
  s.sectionCutFilled = false;
  s.sectionCutDrawEdges = true;
  s.transparencySort = 0;
  s.transparencyOpacity = 0.65;
  s.honourSoftEdges = true;
  // This is 20 degrees in radians: 20 * pi / 180 = 0.349066.
  s.softEdgeLimit = 0.34906585039886595;
  s.honourSmoothEdges = true;
  s.bandColor = CColor::FromFloats(0.0, 0.0, 0.0, 0.5);
  s.styleFlag8000 = true;
  s.styleReal8001 = 1.0;
  s.styleFlag8002 = true;
  s.styleReal8003 = 0.8;
  m_unkeyedColor = CColor::FromFloats(0.8, 0.8, 0.8, 0.2);
  m_showViewName = true;
  m_unsavedFlagA = true;
  m_unsavedFlagB = true;
  // Assign does not carry the two awaiting flags, so a copied object starts with both set again,
  // even when its source has already had its first texture.
  m_awaitingFirstTexture = true;
  m_awaitingFirstTranslucency = true;
  m_unsavedFlagC = false;
}

// --- entity operations -----------------------------------------------------------------------------

bool CRenderingOptions::Erase() { return CEntity::Erase(); }

// The caller receives a new object that it must own. As it comes from the copy constructor, it has
// no model and posts nothing.
CEntity* CRenderingOptions::Clone() const { return new CRenderingOptions(*this); }

// Exchanges the settings instead of copying them: the other object leaves with the values this one
// had, so a second call with the same object brings them back. No change is posted, and an object
// of another class gets only the base class step.
void CRenderingOptions::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  auto* options = kestor::mfc::DynamicDowncast<CRenderingOptions>(&other);
  if (options == nullptr) return;
  std::swap(m_s, options->m_s);
}

// A model set directly on this object wins over the one the base class finds. PostChange does not
// use this fallback but looks at m_model alone.
CModelContext* CRenderingOptions::GetModel() const { return m_model != nullptr ? m_model : CEntity::GetModel(); }

int32_t CRenderingOptions::GetClassId() const { return kClassRenderingOptions; }

// --- notifications ---------------------------------------------------------------------------------

void CRenderingOptions::PostChange(int32_t code) {
  // Without a model of its own the object is a detached set of values, such as a copy, whose
  // changes concern no listener.
  if (m_model == nullptr) return;
  // The change record lives on the stack, so a listener may use the pointer during the
  // notification but must not keep it. The record points back to this object, from which the new
  // value can be read.
  RenderingOptionsChange change{code, this};
  CNotificationCenter::Instance().PostNotification(kRenderingOptionsChangeNotification, &change);
}

void CRenderingOptions::PostSectionPlanesHidden(int32_t flag) {
  // Posts only when the caller's flag has bit 1 and the stored bits no longer have it, so the new
  // bits must be stored before this call.
  if ((flag & 1) != 0 && (m_s.sectionDisplayBits & 1) == 0) PostChange(kRoSectionPlanesHidden);
}


// --- setters ---------------------------------------------------------------------------------------

template <class T>
void CRenderingOptions::Change(T& field, T value, int32_t code) {
  // An equal value ends here, which spares listeners needless updates. Otherwise the field is
  // stored before the post, so a listener that reads the object back sees the new value.
  if (field == value) return;
  field = value;
  PostChange(code);
}

void CRenderingOptions::ChangeReal(double& field, double value, int32_t code) {
  // The comparison is with the stored value, not with the last request. With 0.5 stored, 0.5005 is
  // dropped, but a following 0.5015 is 0.0015 away and is taken.
  if (!RealsDiffer(field, value)) return;
  field = value;
  PostChange(code);
}

void CRenderingOptions::SetRenderMode(int32_t mode) {
  // The mode is held unsigned, so a negative argument turns into a very large number. It is
  // stored, does not count as below 2, and CheckValidity reports it as above 5.
  const auto value = static_cast<uint32_t>(mode);
  if (value == m_s.renderMode) return;
  m_s.renderMode = value;
  // Entering mode 0 or 1 brings the edge display back to 1. From render mode 2 with edge display
  // 0, a call with 1 stores both new values first, then posts the edge change and last the render
  // mode change, so listeners of either code see a matching pair.
  if (value < 2 && m_s.edgeDisplayMode != 1) {
    m_s.edgeDisplayMode = 1;
    PostChange(kRoEdgeDisplayMode);
  }
  PostChange(kRoRenderMode);
}

void CRenderingOptions::SetEdgeDisplayMode(int32_t mode) {
  // Edge display 0 is refused without notice while the render mode is 0, which keeps the pair that
  // SetRenderMode also avoids. Render mode 1 does accept 0, and DrawsEdges still treats its edges
  // as drawn.
  if (mode == m_s.edgeDisplayMode || (m_s.renderMode == 0 && mode == 0)) return;
  m_s.edgeDisplayMode = mode;
  PostChange(kRoEdgeDisplayMode);
}

// The integer setters built on Change take any number without a range check. For the edge colour
// mode, the edge type and the transparency sort, CheckValidity finds values out of range later.
void CRenderingOptions::SetEdgeColorMode(int32_t mode) { Change(m_s.edgeColorMode, mode, kRoEdgeColorMode); }
void CRenderingOptions::SetEdgeType(int32_t type) { Change(m_s.edgeType, type, kRoEdgeType); }
void CRenderingOptions::SetTransparencySort(int32_t sort) { Change(m_s.transparencySort, sort, kRoTransparencySort); }
void CRenderingOptions::SetDrawBackEdges(bool on) { Change(m_s.drawBackEdges, on, kRoDrawBackEdges); }
void CRenderingOptions::SetLineExtension(int32_t value) { Change(m_s.lineExtension, value, kRoLineExtension); }
void CRenderingOptions::SetSilhouetteWidth(int32_t value) { Change(m_s.silhouetteWidth, value, kRoSilhouetteWidth); }
void CRenderingOptions::SetDepthQueWidth(int32_t value) { Change(m_s.depthQueWidth, value, kRoDepthQueWidth); }
void CRenderingOptions::SetLineEndWidth(int32_t value) { Change(m_s.lineEndWidth, value, kRoLineEndWidth); }
// Both fog distances post the same code, so a listener cannot tell which one moved and has to read
// both.
void CRenderingOptions::SetFogStartDist(double value) { ChangeReal(m_s.fogStartDist, value, kRoFogDistance); }
void CRenderingOptions::SetFogEndDist(double value) { ChangeReal(m_s.fogEndDist, value, kRoFogDistance); }
void CRenderingOptions::SetGroundTransparency(int32_t value) {
  Change(m_s.groundTransparency, value, kRoGroundTransparency);
}

void CRenderingOptions::SetSectionCutWidth(int32_t value) {
  // Compared before clamping: an out-of-range value posts even when the clamp keeps the old one.
  if (value == m_s.sectionCutWidth) return;
  m_s.sectionCutWidth = ClampCutWidth(value);
  PostChange(kRoSectionCutWidth);
}

void CRenderingOptions::SetSectionCutFilled(bool on) { Change(m_s.sectionCutFilled, on, kRoSectionCutFilled); }
void CRenderingOptions::SetModelTransparency(bool on) { Change(m_s.modelTransparency, on, kRoModelTransparency); }
void CRenderingOptions::SetMaterialTransparency(bool on) {
  Change(m_s.materialTransparency, on, kRoMaterialTransparency);
}
void CRenderingOptions::SetTexture(bool on) { Change(m_s.texture, on, kRoTexture); }
void CRenderingOptions::SetJitterEdges(bool on) { Change(m_s.jitterEdges, on, kRoJitterEdges); }
void CRenderingOptions::SetDisplayInstanceAxes(bool on) {
  Change(m_s.displayInstanceAxes, on, kRoDisplayInstanceAxes);
}
void CRenderingOptions::SetDisplayColorByLayer(bool on) {
  Change(m_s.displayColorByLayer, on, kRoDisplayColorByLayer);
}
void CRenderingOptions::SetDrawHorizon(bool on) { Change(m_s.drawHorizon, on, kRoDrawHorizon); }
void CRenderingOptions::SetDrawGround(bool on) { Change(m_s.drawGround, on, kRoDrawGround); }
void CRenderingOptions::SetDrawUnderground(bool on) { Change(m_s.drawUnderground, on, kRoDrawUnderground); }
void CRenderingOptions::SetExtendLines(bool on) { Change(m_s.extendLines, on, kRoExtendLines); }
void CRenderingOptions::SetDrawSilhouettes(bool on) { Change(m_s.drawSilhouettes, on, kRoDrawSilhouettes); }
void CRenderingOptions::SetDrawDepthQue(bool on) { Change(m_s.drawDepthQue, on, kRoDrawDepthQue); }
void CRenderingOptions::SetDrawLineEnds(bool on) { Change(m_s.drawLineEnds, on, kRoDrawLineEnds); }
void CRenderingOptions::SetDrawProfilesOnly(bool on) { Change(m_s.drawProfilesOnly, on, kRoDrawProfilesOnly); }
void CRenderingOptions::SetDrawHidden(bool on) { Change(m_s.drawHidden, on, kRoDrawHidden); }
// The two hidden flags and the two fade amounts share kRoFade. Changing all four one after another
// can therefore post the same code four times.
void CRenderingOptions::SetInactiveHidden(bool on) { Change(m_s.inactiveHidden, on, kRoFade); }
void CRenderingOptions::SetInactiveFade(double value) { ChangeReal(m_s.inactiveFade, value, kRoFade); }
void CRenderingOptions::SetInstanceHidden(bool on) { Change(m_s.instanceHidden, on, kRoFade); }
void CRenderingOptions::SetInstanceFade(double value) { ChangeReal(m_s.instanceFade, value, kRoFade); }
void CRenderingOptions::SetDisplayWatermarks(bool on) { Change(m_s.displayWatermarks, on, kRoDisplayWatermarks); }
void CRenderingOptions::SetDisplayFog(bool on) { Change(m_s.displayFog, on, kRoDisplayFog); }
void CRenderingOptions::SetFogUseBkColor(bool on) { Change(m_s.fogUseBkColor, on, kRoFogUseBkColor); }
void CRenderingOptions::SetHideConstructionGeometry(bool on) {
  Change(m_s.hideConstructionGeometry, on, kRoHideConstructionGeometry);
}
void CRenderingOptions::SetDisplayDims(bool on) { Change(m_s.displayDims, on, kRoDisplayDims); }
void CRenderingOptions::SetDisplayText(bool on) { Change(m_s.displayText, on, kRoDisplayText); }
void CRenderingOptions::SetDisplaySketchAxes(bool on) { Change(m_s.displaySketchAxes, on, kRoDisplaySketchAxes); }

CColor CRenderingOptions::GetBackgroundColor() const {
  // The zero colour is a marker and not a colour to draw with. The stored field keeps the marker,
  // so the answer follows the system's window colour if that changes.
  return m_s.backgroundColor == CColor() ? OSUtils::GetWindowColor() : m_s.backgroundColor;
}
CColor CRenderingOptions::GetForegroundColor() const {
  return m_s.foregroundColor == CColor() ? OSUtils::GetWindowTextColor() : m_s.foregroundColor;
}
CColor CRenderingOptions::GetFogColor() const {
  // The fallback runs in two steps: a zero fog colour gives the background colour, and a zero
  // background gives the window colour in turn. The fogUseBkColor flag plays no part here, only in
  // GetEffectiveFogColor.
  return m_s.fogColor == CColor() ? GetBackgroundColor() : m_s.fogColor;
}

// Setting the zero colour CColor() returns the background to the window colour, and the same holds
// for the foreground and its text colour.
void CRenderingOptions::SetBackgroundColor(CColor color) { Change(m_s.backgroundColor, color, kRoBackgroundColor); }
void CRenderingOptions::SetForegroundColor(CColor color) { Change(m_s.foregroundColor, color, kRoForegroundColor); }
void CRenderingOptions::SetGroundColor(CColor color) { Change(m_s.groundColor, color, kRoGroundColor); }
void CRenderingOptions::SetSkyColor(CColor color) { Change(m_s.skyColor, color, kRoSkyColor); }
void CRenderingOptions::SetHighlightColor(CColor color) { Change(m_s.highlightColor, color, kRoHighlightColor); }
void CRenderingOptions::SetConstructionColor(CColor color) {
  Change(m_s.constructionColor, color, kRoConstructionColor);
}
// The front and back face colours share one code, so a listener must refresh both.
void CRenderingOptions::SetFaceFrontColor(CColor color) { Change(m_s.faceFrontColor, color, kRoFaceColor); }
void CRenderingOptions::SetFaceBackColor(CColor color) { Change(m_s.faceBackColor, color, kRoFaceColor); }
void CRenderingOptions::SetFogColor(CColor color) { Change(m_s.fogColor, color, kRoFogColor); }
void CRenderingOptions::SetSectionActiveColor(CColor color) {
  Change(m_s.sectionActiveColor, color, kRoSectionActiveColor);
}
void CRenderingOptions::SetSectionInactiveColor(CColor color) {
  Change(m_s.sectionInactiveColor, color, kRoSectionInactiveColor);
}
void CRenderingOptions::SetSectionDefaultCutColor(CColor color) {
  Change(m_s.sectionDefaultCutColor, color, kRoSectionDefaultCutColor);
}
void CRenderingOptions::SetSectionDefaultFillColor(CColor color) {
  Change(m_s.sectionDefaultFillColor, color, kRoSectionDefaultFillColor);
}
void CRenderingOptions::SetLockedColor(CColor color) { Change(m_s.lockedColor, color, kRoLockedColor); }

void CRenderingOptions::SetStyleProperty1016(bool on) { Change(m_s.styleFlag1016, on, kRoStyleFlag1016); }
void CRenderingOptions::SetUnkeyedMode25(int32_t mode) { Change(m_s.unkeyedMode, mode, kRoUnkeyedMode); }
void CRenderingOptions::SetStyleProperty2008(double opacity) {
  // The opacity is clamped before it is compared, so with 0.8 stored a request for 0.95 becomes
  // 0.8 and posts nothing. SetSectionCutWidth works in the other order.
  ChangeReal(m_s.transparencyOpacity, ClampOpacity(opacity), kRoTransparencyOpacity);
}
void CRenderingOptions::SetStyleProperty8000(bool on) { Change(m_s.styleFlag8000, on, kRoStyleFlag8000); }
void CRenderingOptions::SetStyleProperty8001(double value) { ChangeReal(m_s.styleReal8001, value, kRoStyleReal8001); }
void CRenderingOptions::SetStyleProperty8002(bool on) { Change(m_s.styleFlag8002, on, kRoStyleFlag8002); }
void CRenderingOptions::SetStyleProperty8003(double value) { ChangeReal(m_s.styleReal8003, value, kRoStyleReal8003); }

void CRenderingOptions::StoreSectionDisplayBits(int32_t bits) {
  // The old bits are kept because the last test needs to know whether bit 1 was set before the
  // store.
  const int32_t old = m_s.sectionDisplayBits;
  if (bits == old) return;
  m_s.sectionDisplayBits = bits;
  PostChange(kRoSectionDisplay);
  // Hiding the planes is announced on top of the general section change. Going from 3 to 2 posts
  // both codes, while 3 to 1 posts only the first because bit 1 stays set.
  if ((old & 1) != 0 && (bits & 1) == 0) PostChange(kRoSectionPlanesHidden);
}

void CRenderingOptions::SetSectionDisplayBits(int32_t mask, bool on) {
  // Only the two lowest bits can be reached through the mask. With 3 stored, mask 1 and "off" give
  // 3 & ~1 = 2, and the other bit keeps its state.
  const int32_t bits = mask & 3;
  StoreSectionDisplayBits(on ? (m_s.sectionDisplayBits | bits) : (m_s.sectionDisplayBits & ~bits));
}

// Replaces the whole value at once instead of switching single bits, and applies no mask. Assign
// uses it so that a copied setting still posts the extra code when the planes become hidden.
void CRenderingOptions::SetSectionDisplayBitsFromStyle(int32_t bits) { StoreSectionDisplayBits(bits); }

void CRenderingOptions::ToggleSectionDisplayBits(int32_t mask) {
  // Exclusive or flips just the bits named: 3 with mask 2 gives 1, and the same call again gives
  // 3. A mask with neither low bit changes nothing and posts nothing.
  StoreSectionDisplayBits(m_s.sectionDisplayBits ^ (mask & 3));
}

// --- first-use switches ---------------------------------------------------------------------------

void CRenderingOptions::ApplyFirstTexture() {
  // This function does not test m_awaitingFirstTexture itself, so a caller that wants the switch
  // to happen once has to look at the flag first. Calling it again would force mode 2 and textures
  // back on.
  if (m_s.renderMode != 2) {
    m_s.renderMode = 2;  // the edge display mode stays as it is
    PostChange(kRoRenderMode);
  }
  Change(m_s.texture, true, kRoTexture);
  // The flag is cleared even when the mode and the texture setting were already right and nothing
  // was posted.
  m_awaitingFirstTexture = false;
}

void CRenderingOptions::ApplyFirstTranslucency() {
  // Works like ApplyFirstTexture but leaves the render mode alone. The flag is cleared whether or
  // not the setting had to change.
  Change(m_s.materialTransparency, true, kRoMaterialTransparency);
  m_awaitingFirstTranslucency = false;
}

// --- effective colours and predicates --------------------------------------------------------------

CColor CRenderingOptions::GetEffectiveFogColor() const {
  // The condition groups as (flag or zero colour), so either one selects the background colour. A
  // fog colour that was set explicitly counts only while fogUseBkColor is off.
  return m_s.fogUseBkColor || m_s.fogColor == CColor() ? GetBackgroundColor() : m_s.fogColor;
}

CColor CRenderingOptions::GetEffectiveHorizonColor() const {
  if (m_s.horizonColor != CColor()) return m_s.horizonColor;
  // With no horizon colour set, one is mixed from white and the sky colour at 0.25. It is worked
  // out on each call, so it follows later changes of the sky colour.
  return CColor::Blend(CColor::FromRGBA(255, 255, 255, 255), m_s.skyColor, 0.25);
}

bool CRenderingOptions::DrawsEdges() const {
  // Edge type 1 and render mode 0 rule edges out. Render mode 1 draws them even with edge display
  // 0, while the other modes need a nonzero edge display: mode 2 with display 0 gives false, and
  // mode 1 with display 0 gives true.
  return m_s.edgeType != 1 && m_s.renderMode != 0 && (m_s.edgeDisplayMode != 0 || m_s.renderMode == 1);
}

bool CRenderingOptions::HasEdgeEffect(int32_t mask) const {
  // Answers true when at least one effect named in the mask is on. Mask 5 asks for silhouettes or
  // jitter, and mask 0 gives false. Bit 32 is not a flag of its own but stands for edge type 1.
  return ((mask & 1) != 0 && m_s.drawSilhouettes) || ((mask & 2) != 0 && m_s.extendLines) ||
         ((mask & 4) != 0 && m_s.jitterEdges) || ((mask & 8) != 0 && m_s.drawDepthQue) ||
         ((mask & 16) != 0 && m_s.drawLineEnds) || ((mask & 32) != 0 && m_s.edgeType == 1);
}

// --- assignment ------------------------------------------------------------------------------------

void CRenderingOptions::Assign(const CRenderingOptions& other) {
  const Settings& o = other.m_s;
  // The render mode goes first because it may force the edge display to 1, and the source's own
  // edge display has to come after that. If this object holds modes 2 and 0 and the source 1 and
  // 0, the edge display turns to 1 here and back to 0 below.
  SetRenderMode(static_cast<int32_t>(o.renderMode));
  Change(m_s.modelTransparency, o.modelTransparency, kRoModelTransparency);
  Change(m_s.materialTransparency, o.materialTransparency, kRoMaterialTransparency);
  Change(m_s.texture, o.texture, kRoTexture);
  // Applies the rule of SetEdgeDisplayMode: a source with render mode 0 and edge display 0 does
  // not pass on its 0, and this object keeps the edge display it has.
  if (!(m_s.renderMode == 0 && o.edgeDisplayMode == 0)) {
    Change(m_s.edgeDisplayMode, o.edgeDisplayMode, kRoEdgeDisplayMode);
  }
  Change(m_s.displayColorByLayer, o.displayColorByLayer, kRoDisplayColorByLayer);
  Change(m_s.edgeColorMode, o.edgeColorMode, kRoEdgeColorMode);
  Change(m_s.edgeType, o.edgeType, kRoEdgeType);
  Change(m_s.displaySketchAxes, o.displaySketchAxes, kRoDisplaySketchAxes);
  Change(m_s.displayText, o.displayText, kRoDisplayText);
  Change(m_s.displayDims, o.displayDims, kRoDisplayDims);
  // Fields assigned plainly, like this one, have no code posted for them here. Listeners learn of
  // them through the kRoAll at the end.
  m_s.displayShadows = o.displayShadows;
  Change(m_s.displayInstanceAxes, o.displayInstanceAxes, kRoDisplayInstanceAxes);
  Change(m_s.drawHidden, o.drawHidden, kRoDrawHidden);
  Change(m_s.jitterEdges, o.jitterEdges, kRoJitterEdges);
  Change(m_s.styleFlag1016, o.styleFlag1016, kRoStyleFlag1016);
  Change(m_s.extendLines, o.extendLines, kRoExtendLines);
  Change(m_s.lineExtension, o.lineExtension, kRoLineExtension);
  Change(m_s.drawSilhouettes, o.drawSilhouettes, kRoDrawSilhouettes);
  Change(m_s.silhouetteWidth, o.silhouetteWidth, kRoSilhouetteWidth);
  Change(m_s.drawDepthQue, o.drawDepthQue, kRoDrawDepthQue);
  Change(m_s.depthQueWidth, o.depthQueWidth, kRoDepthQueWidth);
  Change(m_s.drawLineEnds, o.drawLineEnds, kRoDrawLineEnds);
  Change(m_s.lineEndWidth, o.lineEndWidth, kRoLineEndWidth);
  Change(m_s.drawProfilesOnly, o.drawProfilesOnly, kRoDrawProfilesOnly);
  Change(m_s.drawBackEdges, o.drawBackEdges, kRoDrawBackEdges);
  Change(m_s.backgroundColor, o.backgroundColor, kRoBackgroundColor);
  Change(m_s.foregroundColor, o.foregroundColor, kRoForegroundColor);
  Change(m_s.highlightColor, o.highlightColor, kRoHighlightColor);
  Change(m_s.lockedColor, o.lockedColor, kRoLockedColor);
  Change(m_s.constructionColor, o.constructionColor, kRoConstructionColor);
  Change(m_s.faceFrontColor, o.faceFrontColor, kRoFaceColor);
  Change(m_s.faceBackColor, o.faceBackColor, kRoFaceColor);
  Change(m_s.displayWatermarks, o.displayWatermarks, kRoDisplayWatermarks);
  Change(m_s.displayFog, o.displayFog, kRoDisplayFog);
  Change(m_s.fogColor, o.fogColor, kRoFogColor);
  Change(m_s.fogUseBkColor, o.fogUseBkColor, kRoFogUseBkColor);
  ChangeReal(m_s.fogStartDist, o.fogStartDist, kRoFogDistance);
  ChangeReal(m_s.fogEndDist, o.fogEndDist, kRoFogDistance);
  Change(m_s.unkeyedMode, o.unkeyedMode, kRoUnkeyedMode);
  Change(m_s.skyColor, o.skyColor, kRoSkyColor);
  m_s.horizonColor = o.horizonColor;
  Change(m_s.groundColor, o.groundColor, kRoGroundColor);
  Change(m_s.drawHorizon, o.drawHorizon, kRoDrawHorizon);
  Change(m_s.drawGround, o.drawGround, kRoDrawGround);
  Change(m_s.drawUnderground, o.drawUnderground, kRoDrawUnderground);
  Change(m_s.groundTransparency, o.groundTransparency, kRoGroundTransparency);
  ChangeReal(m_s.inactiveFade, o.inactiveFade, kRoFade);
  ChangeReal(m_s.instanceFade, o.instanceFade, kRoFade);
  Change(m_s.inactiveHidden, o.inactiveHidden, kRoFade);
  Change(m_s.instanceHidden, o.instanceHidden, kRoFade);
  Change(m_s.sectionActiveColor, o.sectionActiveColor, kRoSectionActiveColor);
  Change(m_s.sectionInactiveColor, o.sectionInactiveColor, kRoSectionInactiveColor);
  Change(m_s.sectionDefaultCutColor, o.sectionDefaultCutColor, kRoSectionDefaultCutColor);
  Change(m_s.sectionDefaultFillColor, o.sectionDefaultFillColor, kRoSectionDefaultFillColor);
  if (m_s.sectionCutWidth != o.sectionCutWidth) {
    // The old and new widths are compared before the clamp, in the same order as in
    // SetSectionCutWidth.
    m_s.sectionCutWidth = ClampCutWidth(o.sectionCutWidth);
    PostChange(kRoSectionCutWidth);
  }
  SetSectionDisplayBitsFromStyle(o.sectionDisplayBits);
  m_s.sectionCutDrawEdges = o.sectionCutDrawEdges;
  Change(m_s.sectionCutFilled, o.sectionCutFilled, kRoSectionCutFilled);
  // The copy passes through the clamp, while Read stores the opacity as it finds it. A source
  // loaded with 0.9 therefore arrives here as 0.8.
  SetStyleProperty2008(o.transparencyOpacity);
  Change(m_s.transparencySort, o.transparencySort, kRoTransparencySort);
  m_s.honourSoftEdges = o.honourSoftEdges;
  // The limit is copied exactly, without the 0.001 tolerance, so even a tiny difference is carried
  // over.
  m_s.softEdgeLimit = o.softEdgeLimit;
  m_s.honourSmoothEdges = o.honourSmoothEdges;
  Change(m_s.styleFlag8000, o.styleFlag8000, kRoStyleFlag8000);
  ChangeReal(m_s.styleReal8001, o.styleReal8001, kRoStyleReal8001);
  Change(m_s.styleFlag8002, o.styleFlag8002, kRoStyleFlag8002);
  ChangeReal(m_s.styleReal8003, o.styleReal8003, kRoStyleReal8003);
  // These flags live outside the Settings block and have to be copied one by one. A new member
  // outside the block needs its own line here.
  m_showViewName = other.m_showViewName;
  Change(m_s.hideConstructionGeometry, o.hideConstructionGeometry, kRoHideConstructionGeometry);
  m_unsavedFlagB = other.m_unsavedFlagB;
  m_unsavedFlagA = other.m_unsavedFlagA;
  m_unsavedFlagC = other.m_unsavedFlagC;
  // Posted even when nothing differed, so a listener that handles only this code can refresh once,
  // after the last field is in place.
  PostChange(kRoAll);
}

// --- archive ---------------------------------------------------------------------------------------

void CRenderingOptions::Serialize(CArchive& archive) {
  // The base class part comes first in both directions. Changing that order on one side would make
  // the reading start at the wrong place in the data.
  CEntity::Serialize(archive);
  if (archive.IsStoring()) {
    Write(archive);
  } else {
    Read(archive);
  }
}

void CRenderingOptions::Write(CArchive& ar) const {
  namespace mfc = kestor::mfc;
  // The target format decides which fields are written, so saving to an older format leaves out
  // settings that format does not have.
  const int32_t f = mfc::GetFileFormatVersion();
  const bool at5000 = mfc::IsFileFormatAtLeast5000(f);
  const bool at6000 = mfc::IsFileFormatAtLeast6000(f);
  const Settings& s = m_s;
  // The order of the writes is the stored layout, with no names or tags between the fields. Read
  // must take the same fields in the same order, or whatever follows is misread.
  ar.WriteInt32(s.renderMode);
  ar.WriteBool(s.modelTransparency).WriteBool(s.materialTransparency).WriteBool(s.jitterEdges);
  // Read expects this flag from class version 38 on and takes it as true for older data.
  if (mfc::IsFileFormat19000(f)) ar.WriteBool(s.styleFlag1016);
  // Signed settings are written as their unsigned bit pattern: -1 goes out as 4294967295, and a
  // reader that takes the 32 bits as signed gets -1 back.
  ar.WriteInt32(static_cast<uint32_t>(s.edgeDisplayMode));
  ar.WriteColor(s.backgroundColor).WriteColor(s.foregroundColor).WriteColor(s.highlightColor);
  ar.WriteColor(s.constructionColor);
  ar.WriteBool(s.displayShadows).WriteBool(s.displayInstanceAxes).WriteBool(s.displayColorByLayer);
  ar.WriteBool(s.texture).WriteInt32(static_cast<uint32_t>(s.edgeColorMode));
  ar.WriteBool(s.extendLines).WriteInt32(static_cast<uint32_t>(s.lineExtension));
  ar.WriteBool(s.drawSilhouettes).WriteInt32(static_cast<uint32_t>(s.silhouetteWidth));
  // Read takes these fields from versions 26 and 28 on, so the condition here and those two must
  // agree on which data contains them.
  if (at5000) {
    ar.WriteBool(s.drawDepthQue).WriteInt32(static_cast<uint32_t>(s.depthQueWidth));
    ar.WriteBool(s.drawLineEnds).WriteInt32(static_cast<uint32_t>(s.lineEndWidth));
    ar.WriteBool(s.drawProfilesOnly);
  }
  ar.WriteBool(s.drawHidden);
  // A constant that holds the place of an integer which Read takes and drops from version 8 on.
  // Leaving it out would shift the fields after it.
  ar.WriteInt32(0u);
  ar.WriteColor(s.faceFrontColor).WriteColor(s.faceBackColor);
  ar.WriteDouble(s.inactiveFade).WriteDouble(s.instanceFade).WriteBool(s.inactiveHidden).WriteBool(s.instanceHidden);
  // Matches the fog, unkeyed mode and display fields that Read takes in three groups, from
  // versions 29, 30 and 31.
  if (at6000) {
    ar.WriteBool(s.displayFog).WriteColor(s.fogColor).WriteBool(s.fogUseBkColor);
    ar.WriteDouble(s.fogStartDist).WriteDouble(s.fogEndDist);
    ar.WriteInt32(static_cast<uint32_t>(s.unkeyedMode));
    ar.WriteInt32(static_cast<uint32_t>(s.edgeType)).WriteBool(s.displaySketchAxes).WriteBool(s.displayText);
    ar.WriteBool(s.displayDims).WriteBool(s.hideConstructionGeometry);
  }
  ar.WriteColor(s.skyColor);
  // Formats without this field lose a chosen horizon colour. On reading it becomes zero, and the
  // horizon is then mixed from the sky colour.
  if (mfc::IsFileFormatAtLeast4000(f)) ar.WriteColor(s.horizonColor);
  ar.WriteColor(s.groundColor).WriteBool(s.drawHorizon).WriteBool(s.drawGround).WriteBool(s.drawUnderground);
  ar.WriteInt32(static_cast<uint32_t>(s.groundTransparency));
  ar.WriteColor(s.sectionActiveColor).WriteColor(s.sectionInactiveColor).WriteColor(s.sectionDefaultCutColor);
  ar.WriteInt32(static_cast<uint32_t>(s.sectionCutWidth)).WriteInt32(static_cast<uint32_t>(s.sectionDisplayBits));
  // The fill colour and the filled flag are placed after the cut width and the display bits, just
  // where Read looks for them from version 37 on.
  if (mfc::IsFileFormatAtLeast18000(f)) ar.WriteColor(s.sectionDefaultFillColor).WriteBool(s.sectionCutFilled);
  ar.WriteInt32(static_cast<uint32_t>(s.transparencySort));
  ar.WriteBool(s.honourSoftEdges).WriteDouble(s.softEdgeLimit).WriteBool(s.honourSmoothEdges);
  // The locked colour stands apart from the other colours. It must stay behind the soft and smooth
  // edge settings, because Read meets it there.
  if (at5000) ar.WriteColor(s.lockedColor);
  if (at6000) ar.WriteBool(s.displayWatermarks);
  if (mfc::IsFileFormatAtLeast17000(f)) {
    // Formats from 7000 up to but not including 17000 have a place for the opacity but receive a
    // fixed 0.5. A setting of 0.65 saved to format 8000 comes back as 0.5, and formats below 7000
    // get no value at all.
    ar.WriteDouble(s.transparencyOpacity);
  } else if (mfc::IsFileFormatAtLeast7000(f)) {
    ar.WriteDouble(0.5);
  }
  if (mfc::IsFileFormatAtLeast8000(f)) {
    ar.WriteBool(s.drawBackEdges).WriteBool(s.styleFlag8000).WriteDouble(s.styleReal8001);
    // This ends the layout. The bandColor and sectionCutDrawEdges settings and the members outside
    // the Settings block are not stored, so loading leaves them as they were.
    ar.WriteBool(s.styleFlag8002).WriteDouble(s.styleReal8003);
  }
}

namespace {

// Used where the stored integer must be converted, clamped or dropped before it can go into a
// field.
int32_t ReadI32(CArchive& ar) {
  int32_t v = 0;
  ar.ReadInt32(v);
  return v;
}

// Serves fields that were once stored as a flag and now hold a number, and flags that are read
// only to move past them.
bool ReadByteBool(CArchive& ar) {
  bool v = false;
  ar.ReadBool(v);
  return v;
}

}  // namespace

void CRenderingOptions::Read(CArchive& ar) {
  // The class version found in the data, not the current schema, steers each step below. A field
  // that a version lacks mostly keeps the value the object already has, which for a new object is
  // its default.
  const int32_t d = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  Settings& s = m_s;
  ar.ReadInt32(s.renderMode);
  // Versions 17 to 21 packed the two transparency flags into one integer: 0 for neither, 1 for the
  // model flag and 2 for the material flag. Any other number leaves both as they were.
  if (d < 17 || d > 21) {
    ar.ReadBool(s.modelTransparency);
  } else {
    switch (ReadI32(ar)) {
      case 0: s.modelTransparency = s.materialTransparency = false; break;
      case 1: s.modelTransparency = true; s.materialTransparency = false; break;
      case 2: s.materialTransparency = true; s.modelTransparency = false; break;
      default: break;
    }
  }
  // From version 22 on the material flag is stored by itself, right after the model flag read
  // above.
  if (d >= 22) ar.ReadBool(s.materialTransparency);
  ar.ReadBool(s.jitterEdges);
  if (d >= 38) {
    ar.ReadBool(s.styleFlag1016);
  } else {
    // Set explicitly so that older data gives true even when the object being loaded held false.
    s.styleFlag1016 = true;
  }
  if (d >= 9) {
    ar.ReadInt32(s.edgeDisplayMode);
  } else {
    // Before version 9 this was a plain flag, so the old data can give only edge display 0 or 1
    // and not 2.
    s.edgeDisplayMode = ReadByteBool(ar) ? 1 : 0;
  }
  ar.ReadColor(s.backgroundColor).ReadColor(s.foregroundColor).ReadColor(s.highlightColor);
  if (d >= 11) ar.ReadColor(s.constructionColor);
  if (d >= 1) ar.ReadBool(s.displayShadows);
  // Only version 2 keeps the texture flag at this place. From version 6 on it comes together with
  // the edge colour mode.
  if (d == 2) ar.ReadBool(s.texture);
  if (d >= 4) ar.ReadBool(s.displayInstanceAxes);
  if (d >= 5) ar.ReadBool(s.displayColorByLayer);
  if (d >= 6) {
    ar.ReadBool(s.texture).ReadInt32(s.edgeColorMode);
  } else if (s.renderMode == 4) {
    s.renderMode = 2;
    s.texture = true;
  }
  if (d >= 7) {
    ar.ReadBool(s.extendLines).ReadInt32(s.lineExtension).ReadBool(s.drawSilhouettes).ReadInt32(s.silhouetteWidth);
    // These fields joined the line settings in version 26, so data from versions 7 to 25 keeps the
    // widths and flags the object already has.
    if (d >= 26) {
      ar.ReadBool(s.drawDepthQue).ReadInt32(s.depthQueWidth).ReadBool(s.drawLineEnds).ReadInt32(s.lineEndWidth);
    }
  }
  if (d >= 28) ar.ReadBool(s.drawProfilesOnly);
  if (d >= 7) ar.ReadBool(s.drawHidden);
  // Takes the integer for which Write puts a constant 0 and drops it. The read is still needed to
  // reach the face colours.
  if (d >= 8) ReadI32(ar);
  if (d >= 10) ar.ReadColor(s.faceFrontColor).ReadColor(s.faceBackColor);
  if (d >= 12) {
    ar.ReadDouble(s.inactiveFade).ReadDouble(s.instanceFade).ReadBool(s.inactiveHidden).ReadBool(s.instanceHidden);
  }
  if (d >= 29) {
    ar.ReadBool(s.displayFog).ReadColor(s.fogColor).ReadBool(s.fogUseBkColor);
    ar.ReadDouble(s.fogStartDist).ReadDouble(s.fogEndDist);
  }
  if (d >= 30) ar.ReadInt32(s.unkeyedMode);
  if (d >= 31) {
    ar.ReadInt32(s.edgeType).ReadBool(s.displaySketchAxes).ReadBool(s.displayText).ReadBool(s.displayDims);
    ar.ReadBool(s.hideConstructionGeometry);
  }
  // Version 13 could mark each of these settings as not chosen, with a zero colour or a -1 in
  // place of a flag. Such entries leave the object's own value.
  if (d == 13) {
    CColor sky;
    CColor ground;
    ar.ReadColor(sky).ReadColor(ground);
    if (sky != CColor()) s.skyColor = sky;
    if (ground != CColor()) s.groundColor = ground;
    for (bool* flag : {&s.drawHorizon, &s.drawGround, &s.drawUnderground}) {
      const int32_t v = ReadI32(ar);
      // The flags are stored as integers here: -1 keeps the present setting, 0 turns it off and
      // any other number turns it on.
      if (v != -1) *flag = v != 0;
    }
  } else if (d >= 14) {
    ar.ReadColor(s.skyColor);
    if (d >= 24) {
      ar.ReadColor(s.horizonColor);
    } else {
      // Data from versions 14 to 23 has no horizon colour. Clearing it lets the horizon follow the
      // sky colour just read, instead of a colour left over in the object.
      s.horizonColor = CColor();
    }
    ar.ReadColor(s.groundColor).ReadBool(s.drawHorizon).ReadBool(s.drawGround).ReadBool(s.drawUnderground);
  }
  if (d >= 13) ar.ReadInt32(s.groundTransparency);
  if (d >= 15) {
    ar.ReadColor(s.sectionActiveColor).ReadColor(s.sectionInactiveColor).ReadColor(s.sectionDefaultCutColor);
    // The width is clamped on the way in, so a stored 0 becomes 1 and later code can count on 1 to
    // 20.
    s.sectionCutWidth = ClampCutWidth(ReadI32(ar));
    ar.ReadInt32(s.sectionDisplayBits);
  }
  if (d >= 37) ar.ReadColor(s.sectionDefaultFillColor).ReadBool(s.sectionCutFilled);
  // The meaning of this place changed with the version: an integer from 19 on, a flag in 18 and
  // the material transparency in 16. Version 17 has nothing here, since its transparency came with
  // the packed integer above.
  if (d >= 19) {
    ar.ReadInt32(s.transparencySort);
  } else if (d == 18) {
    s.transparencySort = ReadByteBool(ar) ? 1 : 0;
  } else if (d == 16) {
    ar.ReadBool(s.materialTransparency);
  }
  if (d >= 20) ar.ReadBool(s.honourSoftEdges).ReadDouble(s.softEdgeLimit);
  if (d >= 21) ar.ReadBool(s.honourSmoothEdges);
  // Up to version 22 both settings are turned on whatever the data said. For versions 20 to 22 the
  // reads above are still needed to move past the stored values.
  if (d <= 22) s.honourSoftEdges = s.honourSmoothEdges = true;
  // Versions 23 and 24 have one extra flag here that no setting uses. It is read only to keep the
  // position right.
  if (d == 23 || d == 24) ReadByteBool(ar);
  if (d >= 27) ar.ReadColor(s.lockedColor);
  if (d >= 32) ar.ReadBool(s.displayWatermarks);
  // Version 33 ends with a byte that belongs to the model and not to these options. It is read
  // even when no presentation model can be reached, and is then dropped. Nothing after this return
  // applies to version 33.
  if (d == 33) {
    uint8_t mipmapping = 0;
    ar.ReadByte(mipmapping);
    if (IPresentationModel* model = AsPresentationModel(GetModel())) model->SetMipmapping(mipmapping);
    return;
  }
  // Older data has no opacity, so a new object keeps its default of 0.65.
  if (d >= 35) ar.ReadDouble(s.transparencyOpacity);
  if (d >= 36) {
    ar.ReadBool(s.drawBackEdges).ReadBool(s.styleFlag8000).ReadDouble(s.styleReal8001);
    ar.ReadBool(s.styleFlag8002).ReadDouble(s.styleReal8003);
  }
}

// --- validity --------------------------------------------------------------------------------------

int32_t CRenderingOptions::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CRenderingOptions", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] {
        // A check made for saving skips the settings and counts them as valid.
        if (mode == kValidityReportForSave) return int32_t{kValid};
        ValidityProblems problems(this, mode);
        Settings& s = m_s;
        // Report runs only for a bad value and answers true only in repair mode. The field is
        // therefore changed when repairing, and merely reported otherwise. The checks below follow
        // the same pattern.
        if (s.renderMode > 5 && problems.Report("The rendering mode for %s is not valid")) s.renderMode = 2;
        // The cast lets one comparison catch both ends: -1 becomes 4294967295, which is above 2
        // just as 3 is.
        if (static_cast<uint32_t>(s.edgeDisplayMode) > 2 && problems.Report("The display style for %s is not valid")) {
          s.edgeDisplayMode = 1;
        }
        if (static_cast<uint32_t>(s.edgeColorMode) > 2 && problems.Report("The edge color mode for %s is not valid")) {
          s.edgeColorMode = 1;
        }
        if (static_cast<uint32_t>(s.edgeType) > 1 && problems.Report("The face color mode for %s is not valid")) {
          s.edgeType = 0;
        }
        for (const double* distance : {&s.fogStartDist, &s.fogEndDist}) {
          if (!kestor::geometry::IsFiniteNumber(*distance) && problems.Report("The fog density for %s is not valid")) {
            // One bad distance resets both and turns the fog off, as a start without a usable end
            // has no meaning. When the first is repaired, the second is already -1.0 and gives no
            // second line.
            s.fogStartDist = s.fogEndDist = -1.0;
            s.displayFog = false;
          }
        }
        const auto badFade = [](double fade) {
          // The margin of 0.001 lets small rounding errors pass: 1.0005 is accepted and 1.01 is
          // reported. The finiteness test is needed because a NaN would pass both comparisons.
          return !kestor::geometry::IsFiniteNumber(fade) || fade < -0.001 || fade > 1.001;
        };
        if (badFade(s.inactiveFade) && problems.Report("The inactive fade setting for %s is not valid")) {
          s.inactiveFade = 0.0;
        }
        if (badFade(s.instanceFade) && problems.Report("The instance fade setting for %s is not valid")) {
          s.instanceFade = 0.0;
        }
        if (static_cast<uint32_t>(s.transparencySort) > 2 &&
            problems.Report("The transparency sort setting for %s is not valid")) {
          s.transparencySort = 0;
        }
        // Only NaN and infinite limits are caught. A finite limit passes whatever its size.
        if (!kestor::geometry::IsFiniteNumber(s.softEdgeLimit) &&
            problems.Report("The soft edge limit for %s is not valid")) {
          s.softEdgeLimit = 0.0;
        }
        // The result stays kValid when there was no problem or each one was repaired, and is
        // kRepairable once a problem was only reported.
        return problems.Result();
      });
}

// --- keyed access ----------------------------------------------------------------------------------

namespace {

CAccessorMap<CRenderingOptions>& KeyMap() {
  // The table belongs to the class and not to one object. As a static inside the function it is
  // built on the first call, so it does not depend on the order in which global objects are set
  // up.
  static CAccessorMap<CRenderingOptions> map;
  return map;
}

}  // namespace

void CRenderingOptions::InsertAccessor(std::string_view key, IAccessorMethods<CRenderingOptions>* accessor) {
  KeyMap().Insert(key, accessor);
}

void CRenderingOptions::RegisterAccessors() {
  // A table that is not empty counts as complete, which makes repeated calls cheap and stops keys
  // from being entered twice. For the same reason, nothing may be inserted before this function
  // has run for the first time.
  if (!KeyMap().IsEmpty()) return;
  using R = CRenderingOptions;
  using Int = CAccessorMethods<R, int32_t>;
  using Real = CAccessorMethods<R, double>;
  using Flag = CAccessorMethods<R, bool>;
  using Colour = CAccessorMethods<R, CColor>;
  // Setting by key runs the ordinary setter with its side effects. Whoever sets several keys
  // should put RenderMode before EdgeDisplayMode, because changing to render mode 0 or 1 resets
  // the edge display to 1.
  InsertAccessor("RenderMode", new Int(&R::GetRenderMode, &R::SetRenderMode));
  InsertAccessor("EdgeDisplayMode", new Int(&R::GetEdgeDisplayMode, &R::SetEdgeDisplayMode));
  InsertAccessor("EdgeColorMode", new Int(&R::GetEdgeColorMode, &R::SetEdgeColorMode));
  InsertAccessor("EdgeType", new Int(&R::GetEdgeType, &R::SetEdgeType));
  InsertAccessor("TransparencySort", new Int(&R::GetTransparencySort, &R::SetTransparencySort));
  InsertAccessor("DrawBackEdges", new Flag(&R::GetDrawBackEdges, &R::SetDrawBackEdges));
  InsertAccessor("LineExtension", new Int(&R::GetLineExtension, &R::SetLineExtension));
  InsertAccessor("SilhouetteWidth", new Int(&R::GetSilhouetteWidth, &R::SetSilhouetteWidth));
  InsertAccessor("DepthQueWidth", new Int(&R::GetDepthQueWidth, &R::SetDepthQueWidth));
  InsertAccessor("LineEndWidth", new Int(&R::GetLineEndWidth, &R::SetLineEndWidth));
  InsertAccessor("FogStartDist", new Real(&R::GetFogStartDist, &R::SetFogStartDist));
  InsertAccessor("FogEndDist", new Real(&R::GetFogEndDist, &R::SetFogEndDist));
  InsertAccessor("GroundTransparency", new Int(&R::GetGroundTransparency, &R::SetGroundTransparency));
  // The key goes through the clamping setter, so writing 25 and reading the key back gives 20.
  InsertAccessor("SectionCutWidth", new Int(&R::GetSectionCutWidth, &R::SetSectionCutWidth));
  InsertAccessor("SectionCutDrawEdges", new Flag(&R::GetSectionCutDrawEdges, &R::SetSectionCutDrawEdges));
  InsertAccessor("SectionCutFilled", new Flag(&R::GetSectionCutFilled, &R::SetSectionCutFilled));
  InsertAccessor("ModelTransparency", new Flag(&R::GetModelTransparency, &R::SetModelTransparency));
  InsertAccessor("MaterialTransparency", new Flag(&R::GetMaterialTransparency, &R::SetMaterialTransparency));
  InsertAccessor("Texture", new Flag(&R::GetTexture, &R::SetTexture));
  InsertAccessor("JitterEdges", new Flag(&R::GetJitterEdges, &R::SetJitterEdges));
  InsertAccessor("DisplayInstanceAxes", new Flag(&R::GetDisplayInstanceAxes, &R::SetDisplayInstanceAxes));
  InsertAccessor("DisplayColorByLayer", new Flag(&R::GetDisplayColorByLayer, &R::SetDisplayColorByLayer));
  InsertAccessor("DrawHorizon", new Flag(&R::GetDrawHorizon, &R::SetDrawHorizon));
  InsertAccessor("DrawGround", new Flag(&R::GetDrawGround, &R::SetDrawGround));
  InsertAccessor("DrawUnderground", new Flag(&R::GetDrawUnderground, &R::SetDrawUnderground));
  InsertAccessor("ExtendLines", new Flag(&R::GetExtendLines, &R::SetExtendLines));
  InsertAccessor("DrawSilhouettes", new Flag(&R::GetDrawSilhouettes, &R::SetDrawSilhouettes));
  InsertAccessor("DrawDepthQue", new Flag(&R::GetDrawDepthQue, &R::SetDrawDepthQue));
  InsertAccessor("DrawLineEnds", new Flag(&R::GetDrawLineEnds, &R::SetDrawLineEnds));
  InsertAccessor("DrawProfilesOnly", new Flag(&R::GetDrawProfilesOnly, &R::SetDrawProfilesOnly));
  InsertAccessor("DrawHidden", new Flag(&R::GetDrawHidden, &R::SetDrawHidden));
  InsertAccessor("InactiveHidden", new Flag(&R::GetInactiveHidden, &R::SetInactiveHidden));
  InsertAccessor("InactiveFade", new Real(&R::GetInactiveFade, &R::SetInactiveFade));
  InsertAccessor("InstanceHidden", new Flag(&R::GetInstanceHidden, &R::SetInstanceHidden));
  InsertAccessor("InstanceFade", new Real(&R::GetInstanceFade, &R::SetInstanceFade));
  InsertAccessor("DisplayWatermarks", new Flag(&R::GetDisplayWatermarks, &R::SetDisplayWatermarks));
  InsertAccessor("DisplayFog", new Flag(&R::GetDisplayFog, &R::SetDisplayFog));
  InsertAccessor("FogUseBkColor", new Flag(&R::GetFogUseBkColor, &R::SetFogUseBkColor));
  InsertAccessor("HideConstructionGeometry",
                 new Flag(&R::GetHideConstructionGeometry, &R::SetHideConstructionGeometry));
  InsertAccessor("ShowViewName", new Flag(&R::GetShowViewName, &R::SetShowViewName));
  InsertAccessor("DisplayDims", new Flag(&R::GetDisplayDims, &R::SetDisplayDims));
  InsertAccessor("DisplayText", new Flag(&R::GetDisplayText, &R::SetDisplayText));
  InsertAccessor("DisplaySketchAxes", new Flag(&R::GetDisplaySketchAxes, &R::SetDisplaySketchAxes));
  InsertAccessor("DisplaySectionPlanes", new Flag(&R::GetDisplaySectionPlanes, &R::SetDisplaySectionPlanes));
  InsertAccessor("DisplaySectionCuts", new Flag(&R::GetDisplaySectionCuts, &R::SetDisplaySectionCuts));
  // Reading this key gives the window colour when no background is set. Writing that answer back
  // stores it as a fixed colour, which then no longer follows the system.
  InsertAccessor("BackgroundColor", new Colour(&R::GetBackgroundColor, &R::SetBackgroundColor));
  InsertAccessor("ForegroundColor", new Colour(&R::GetForegroundColor, &R::SetForegroundColor));
  InsertAccessor("GroundColor", new Colour(&R::GetGroundColor, &R::SetGroundColor));
  InsertAccessor("SkyColor", new Colour(&R::GetSkyColor, &R::SetSkyColor));
  InsertAccessor("HorizonColor", new Colour(&R::GetHorizonColor, &R::SetHorizonColor));
  InsertAccessor("HighlightColor", new Colour(&R::GetHighlightColor, &R::SetHighlightColor));
  InsertAccessor("ConstructionColor", new Colour(&R::GetConstructionColor, &R::SetConstructionColor));
  InsertAccessor("FaceFrontColor", new Colour(&R::GetFaceFrontColor, &R::SetFaceFrontColor));
  InsertAccessor("FaceBackColor", new Colour(&R::GetFaceBackColor, &R::SetFaceBackColor));
  // Like the background, this key answers with the fallback colour when none is set, so reading
  // and writing it back fixes the fog to that colour.
  InsertAccessor("FogColor", new Colour(&R::GetFogColor, &R::SetFogColor));
  InsertAccessor("SectionActiveColor", new Colour(&R::GetSectionActiveColor, &R::SetSectionActiveColor));
  InsertAccessor("SectionInactiveColor", new Colour(&R::GetSectionInactiveColor, &R::SetSectionInactiveColor));
  InsertAccessor("SectionDefaultCutColor",
                 new Colour(&R::GetSectionDefaultCutColor, &R::SetSectionDefaultCutColor));
  InsertAccessor("SectionDefaultFillColor",
                 new Colour(&R::GetSectionDefaultFillColor, &R::SetSectionDefaultFillColor));
  InsertAccessor("BandColor", new Colour(&R::GetBandColor, &R::SetBandColor));
  InsertAccessor("LockedColor", new Colour(&R::GetLockedColor, &R::SetLockedColor));
}

CTypedValue CRenderingOptions::GetValueByKey(const CRenderingOptions& owner, std::string_view key) {
  // Each of the keyed functions fills the table first, so callers need no set-up step and may
  // start with any one of them.
  RegisterAccessors();
  return KeyMap().GetValue(owner, key);
}

bool CRenderingOptions::SetValueByKey(CRenderingOptions& owner, std::string_view key, CTypedValue value) {
  RegisterAccessors();
  // The change is made on the owner passed in, through its setter, so it is compared and announced
  // like a direct call.
  return KeyMap().SetValue(owner, key, std::move(value));
}

std::size_t CRenderingOptions::GetKeyCount() {
  // Without this call the count would be 0 until some other keyed function had run.
  RegisterAccessors();
  return KeyMap().GetCount();
}

std::vector<std::string> CRenderingOptions::GetKeys() {
  RegisterAccessors();
  return KeyMap().GetKeys();
}
