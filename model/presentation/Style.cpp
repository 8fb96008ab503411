/*
 * Stores display settings as a map from ids to typed values and moves them between rendering
 * options, other styles and XML. A table of getters ties the mirrored ids to rendering options;
 * each new or cleared style is first filled from it with default values. Changes go through
 * SetProperty, which refuses empty values and drops the cached thumbnail, so code that wants to
 * keep a thumbnail must put it back afterwards. The stroke settings and the watermark list are
 * objects and get special treatment when copied and compared. Thumbnails come from one maker
 * shared by all styles.
 */
#include "Style.h"

#include "ImageRep.h"
#include "NPREdge.h"
#include "RenderingOptions.h"
#include "UndoRecording.h"
#include "Watermark.h"
#include "XMLInput.h"
#include "XMLOutput.h"
#include "XmlNamespaces.h"

#include <array>
#include <utility>

KESTOR_REGISTER_XML_CLASS(kestor::Style, "Style", "style", kestor::xmlns::kStyle);

namespace kestor {

using utils::CColor;
using utils::kestor_ustring;

namespace style_detail {

using Getter = XmlVariant (*)(const CRenderingOptions&);

// The getters are lambdas without captures, which convert to plain function pointers.
struct MirroredProperty {
  int32_t id;
  Getter get;
};

// Kinds as stored: integers and colours tag 4, switches tag 1, reals tag 7.
#define STYLE_DETAIL_INT(id, getter) \
  MirroredProperty { id, [](const CRenderingOptions& o) { return XmlVariant(static_cast<int>(o.getter())); } }
// The cast in each of these macros selects the XmlVariant constructor and so the stored kind,
// whatever type the getter itself returns.
#define STYLE_DETAIL_BOOL(id, getter) \
  MirroredProperty { id, [](const CRenderingOptions& o) { return XmlVariant(static_cast<bool>(o.getter())); } }
#define STYLE_DETAIL_COLOR(id, getter) \
  MirroredProperty { id, [](const CRenderingOptions& o) { return XmlVariant(CColor(o.getter())); } }
#define STYLE_DETAIL_REAL(id, getter) \
  MirroredProperty { id, [](const CRenderingOptions& o) { return XmlVariant(static_cast<double>(o.getter())); } }

// Ascending ids.
const std::array<MirroredProperty, 49> kMirrored = {{
    STYLE_DETAIL_INT(kStyleEdgeDisplayMode, GetEdgeDisplayMode),
    STYLE_DETAIL_INT(kStyleEdgeType, GetEdgeType),
    STYLE_DETAIL_INT(kStyleEdgeColorMode, GetEdgeColorMode),
    STYLE_DETAIL_BOOL(kStyleExtendLines, GetExtendLines),
    STYLE_DETAIL_INT(kStyleLineExtension, GetLineExtension),
    STYLE_DETAIL_BOOL(kStyleDrawSilhouettes, GetDrawSilhouettes),
    STYLE_DETAIL_INT(kStyleSilhouetteWidth, GetSilhouetteWidth),
    STYLE_DETAIL_BOOL(kStyleDrawDepthQue, GetDrawDepthQue),
    STYLE_DETAIL_INT(kStyleDepthQueWidth, GetDepthQueWidth),
    STYLE_DETAIL_BOOL(kStyleDrawLineEnds, GetDrawLineEnds),
    STYLE_DETAIL_INT(kStyleLineEndWidth, GetLineEndWidth),
    STYLE_DETAIL_BOOL(kStyleJitterEdges, GetJitterEdges),
    STYLE_DETAIL_COLOR(kStyleForegroundColor, GetForegroundColor),
    STYLE_DETAIL_BOOL(kStyleDrawBackEdges, GetDrawBackEdges),
    STYLE_DETAIL_BOOL(kStyleFlag1016, GetStyleProperty1016),
    STYLE_DETAIL_INT(kStyleRenderMode, GetRenderMode),
    STYLE_DETAIL_COLOR(kStyleFaceFrontColor, GetFaceFrontColor),
    STYLE_DETAIL_COLOR(kStyleFaceBackColor, GetFaceBackColor),
    STYLE_DETAIL_BOOL(kStyleModelTransparency, GetModelTransparency),
    STYLE_DETAIL_BOOL(kStyleMaterialTransparency, GetMaterialTransparency),
    STYLE_DETAIL_INT(kStyleTransparencySort, GetTransparencySort),
    STYLE_DETAIL_BOOL(kStyleTexture, GetTexture),
    STYLE_DETAIL_REAL(kStyleTransparencyOpacity, GetTransparencyOpacity),
    STYLE_DETAIL_COLOR(kStyleBackgroundColor, GetBackgroundColor),
    STYLE_DETAIL_COLOR(kStyleSkyColor, GetSkyColor),
    STYLE_DETAIL_BOOL(kStyleDrawHorizon, GetDrawHorizon),
    STYLE_DETAIL_COLOR(kStyleGroundColor, GetGroundColor),
    STYLE_DETAIL_BOOL(kStyleDrawGround, GetDrawGround),
    STYLE_DETAIL_INT(kStyleGroundTransparency, GetGroundTransparency),
    STYLE_DETAIL_BOOL(kStyleDrawUnderground, GetDrawUnderground),
    STYLE_DETAIL_BOOL(kStyleDisplayWatermarks, GetDisplayWatermarks),
    STYLE_DETAIL_COLOR(kStyleHighlightColor, GetHighlightColor),
    STYLE_DETAIL_COLOR(kStyleLockedColor, GetLockedColor),
    STYLE_DETAIL_COLOR(kStyleConstructionColor, GetConstructionColor),
    STYLE_DETAIL_COLOR(kStyleSectionActiveColor, GetSectionActiveColor),
    STYLE_DETAIL_COLOR(kStyleSectionInactiveColor, GetSectionInactiveColor),
    STYLE_DETAIL_COLOR(kStyleSectionDefaultCutColor, GetSectionDefaultCutColor),
    STYLE_DETAIL_BOOL(kStyleDisplaySketchAxes, GetDisplaySketchAxes),
    STYLE_DETAIL_BOOL(kStyleDrawHidden, GetDrawHidden),
    STYLE_DETAIL_BOOL(kStyleDisplayColorByLayer, GetDisplayColorByLayer),
    STYLE_DETAIL_BOOL(kStyleHideConstructionGeometry, GetHideConstructionGeometry),
    STYLE_DETAIL_INT(kStyleSectionDisplayBits, GetSectionDisplayBits),
    STYLE_DETAIL_INT(kStyleSectionCutWidth, GetSectionCutWidth),
    STYLE_DETAIL_BOOL(kStyleSectionCutFilled, GetSectionCutFilled),
    STYLE_DETAIL_COLOR(kStyleSectionDefaultFillColor, GetSectionDefaultFillColor),
    STYLE_DETAIL_BOOL(kStyleFlag8000, GetStyleProperty8000),
    STYLE_DETAIL_REAL(kStyleReal8001, GetStyleProperty8001),
    STYLE_DETAIL_BOOL(kStyleFlag8002, GetStyleProperty8002),
    STYLE_DETAIL_REAL(kStyleReal8003, GetStyleProperty8003),
}};

#undef STYLE_DETAIL_INT
#undef STYLE_DETAIL_BOOL
#undef STYLE_DETAIL_COLOR
#undef STYLE_DETAIL_REAL

// The ids of kMirrored again, as a plain array that can be handed out as a span. A new mirrored
// option needs a row in both arrays and a new size in both. A row too few still compiles: the
// array is filled up with zeros, and in kMirrored that means a null getter that
// SetRenderingProperties would call.
constexpr std::array<int32_t, 49> kMirroredIds = {
    1000, 1001, 1002, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1014, 1015, 1016, 2001, 2002,
    2003, 2004, 2005, 2006, 2007, 2008, 4000, 4001, 4002, 4003, 4004, 4005, 4006, 5000, 7000, 7001, 7002,
    7003, 7004, 7005, 7008, 7010, 7011, 7012, 7013, 7014, 7015, 7016, 8000, 8001, 8002, 8003};

// Borrowed, not owned: an installer must uninstall its maker before destroying it, because
// GetThumbnail calls through this pointer.
IStyleThumbnailMaker* g_thumbnailMaker = nullptr;

// Write and Read both build the item name here, so the two match. For "item" the result is the
// style namespace, a colon and "item".
kestor_ustring StyleName(const char16_t* local) { return kestor_ustring(xmlns::kStyle) + u":" + local; }

// The object of a value when it is one of the class; null for any other value.
template <class T>
T* ObjectOf(const XmlVariant& value) {
  return value.GetType() == XmlVariant::kObject ? dynamic_cast<T*>(value.GetObject()) : nullptr;
}

}  // namespace style_detail

void SetStyleThumbnailMaker(IStyleThumbnailMaker* maker) noexcept { style_detail::g_thumbnailMaker = maker; }
IStyleThumbnailMaker* GetStyleThumbnailMaker() noexcept { return style_detail::g_thumbnailMaker; }

Style::Style() { ResetToRenderingDefaults(); }

// Assign does not carry the path over, so a copy starts with an empty one.
Style::Style(const Style& other) : XMLSerializableObjectBase(other) {
  ResetToRenderingDefaults();
  Assign(other);
}

Style::~Style() = default;

// --- mirrored rendering options --------------------------------------------------------------------

std::span<const int32_t> Style::GetRenderingPropertyIds() noexcept { return style_detail::kMirroredIds; }

// An id outside the table gives an empty variant, which SetProperty ignores, so passing the answer
// straight on does no harm to a stored value.
XmlVariant Style::GetRenderingProperty(const CRenderingOptions& options, int32_t id) {
  for (const style_detail::MirroredProperty& property : style_detail::kMirrored) {
    if (property.id == id) return property.get(options);
  }
  return XmlVariant();
}

void Style::SetRenderingProperties(const CRenderingOptions& options) {
  for (const style_detail::MirroredProperty& property : style_detail::kMirrored) {
    SetProperty(property.id, property.get(options));
  }
}

void Style::ResetToRenderingDefaults() {
  // Has to stand before the options are created and last until after Erase, so that neither step
  // of this temporary object is recorded for undo.
  UndoRecordingSuspendScope suspend;
  // On the heap because Erase frees it; a local object could not be released that way.
  auto* defaults = new CRenderingOptions;
  SetRenderingProperties(*defaults);
  // Recording is off, so the erase deletes it.
  defaults->Erase();
}

// --- whole sets ----------------------------------------------------------------------------------

void Style::RemoveAllProperties() { m_properties.clear(); }

// The properties must go before the defaults are set: the reset only overwrites mirrored ids, so
// the stroke settings and the watermark list would otherwise survive. Name, description and path
// are not touched.
void Style::Clear() {
  ClearThumbnail();
  RemoveAllProperties();
  ResetToRenderingDefaults();
}

void Style::Assign(const Style& other) {
  // Clear would wipe the source if a style were assigned to itself.
  if (&other == this) return;
  // This refills the mirrored ids, so one that the other style lacks ends up here with its default
  // value instead of being absent.
  Clear();
  m_name = other.m_name;
  m_description = other.m_description;
  if (other.m_thumbnail) {
    auto copy = std::make_unique<imageutils::ImageRep>();
    // When the image cannot be copied, the style simply has no thumbnail, and GetThumbnail can ask
    // the maker for one later.
    if (copy->Assign(*other.m_thumbnail)) m_thumbnail = std::move(copy);
  }
  // Properties are set after the thumbnail: setting them must not drop the copy.
  std::unique_ptr<imageutils::ImageRep> thumbnail = std::move(m_thumbnail);
  for (const auto& [id, value] : other.m_properties) CopyProperty(id, value);
  m_thumbnail = std::move(thumbnail);
}

void Style::ReplaceProperties(const Style& other) {
  if (&other == this) return;
  Clear();
  for (const auto& [id, value] : other.m_properties) CopyProperty(id, value);
}

// Stroke settings and watermark lists are rebuilt with their copy constructors. Each style then
// has its own object, and an edit made through GetNPREdge or GetWatermarkList in one does not show
// up in the other.
void Style::CopyProperty(int32_t id, const XmlVariant& value) {
  // A value of another kind under these ids (a hand-made document) is copied as it stands.
  if (id == kStyleNPREdge) {
    if (auto* edge = style_detail::ObjectOf<NPREdge>(value)) {
      SetProperty(id, XmlVariant(static_cast<XMLSerializableObjectBase*>(new NPREdge(*edge))));
      return;
    }
  } else if (id == kStyleWatermarkList) {
    if (auto* list = style_detail::ObjectOf<CWatermarkList>(value)) {
      SetProperty(id, XmlVariant(static_cast<XMLSerializableObjectBase*>(new CWatermarkList(*list))));
      return;
    }
  }
  SetProperty(id, value);
}

// --- properties ----------------------------------------------------------------------------------

XmlVariant Style::GetProperty(int32_t id) const {
  const auto found = m_properties.find(id);
  return found != m_properties.end() ? found->second : XmlVariant();
}

void Style::SetProperty(int32_t id, const XmlVariant& value) {
  // Keeping empty values out lets an empty answer from GetProperty mean that the id is absent.
  if (value.GetType() == XmlVariant::kEmpty) return;
  // Dropped even when the new value equals the old one, as no comparison is made.
  ClearThumbnail();
  m_properties[id] = value;
}

bool Style::RemoveProperty(int32_t id) {
  const auto found = m_properties.find(id);
  if (found == m_properties.end()) return false;
  m_properties.erase(found);
  // Only a real removal drops the thumbnail; an unknown id leaves it alone.
  ClearThumbnail();
  return true;
}

// The pointer leads to the stored object itself. Edits made through it bypass SetProperty, so the
// caller has to call ClearThumbnail if the picture should follow.
NPREdge* Style::GetNPREdge() const {
  const auto found = m_properties.find(kStyleNPREdge);
  return found != m_properties.end() ? style_detail::ObjectOf<NPREdge>(found->second) : nullptr;
}

CWatermarkList* Style::GetWatermarkList() const {
  const auto found = m_properties.find(kStyleWatermarkList);
  CWatermarkList* list =
      found != m_properties.end() ? style_detail::ObjectOf<CWatermarkList>(found->second) : nullptr;
  // An empty list counts as no list, which spares callers a check of their own.
  return list != nullptr && list->GetCount() > 0 ? list : nullptr;
}

bool Style::DisplaysWatermark() const {
  if (GetWatermarkList() == nullptr) return false;
  const auto found = m_properties.find(kStyleDisplayWatermarks);
  // A missing switch counts as on. With one image in the list the answer is true when 5000 is
  // absent or true, and false when it is false.
  return found == m_properties.end() || found->second.ToBool();
}

// --- comparisons ---------------------------------------------------------------------------------

bool Style::IsEqual(const Style& other) const {
  return m_name == other.m_name && m_description == other.m_description && HasSameProperties(other);
}

bool Style::HasSameProperties(const Style& other) const {
  // With equal counts, finding each id of the other style here proves that both hold the same ids,
  // so one pass in one direction is enough.
  if (m_properties.size() != other.m_properties.size()) return false;
  for (const auto& [id, theirs] : other.m_properties) {
    const auto found = m_properties.find(id);
    if (found == m_properties.end()) return false;
    const XmlVariant& mine = found->second;
    if (mine == theirs) continue;
    // Objects that the plain comparison tells apart may still have the same content, so these two
    // ids get a second comparison through IsEqual. Any other difference ends the search.
    if (id == kStyleNPREdge) {
      const NPREdge* a = style_detail::ObjectOf<NPREdge>(mine);
      const NPREdge* b = style_detail::ObjectOf<NPREdge>(theirs);
      if (a != nullptr && b != nullptr && a->IsEqual(*b)) continue;
    } else if (id == kStyleWatermarkList) {
      const CWatermarkList* a = style_detail::ObjectOf<CWatermarkList>(mine);
      const CWatermarkList* b = style_detail::ObjectOf<CWatermarkList>(theirs);
      if (a != nullptr && b != nullptr && a->IsEqual(*b)) continue;
    }
    return false;
  }
  return true;
}

// Answers false as soon as one costly combination of settings is found. Silhouettes are enough by
// themselves, while the other settings count only together with the mode they depend on.
bool Style::IsFastModeling() const {
  const auto flag = [this](int32_t id) { return GetProperty(id).ToBool(); };
  const auto number = [this](int32_t id) { return GetProperty(id).ToInt(); };
  if (flag(kStyleDrawSilhouettes)) return false;
  // Edge effects matter only while edges are displayed: jitter with display mode 0 passes, jitter
  // with mode 1 does not.
  if (number(kStyleEdgeDisplayMode) != 0 &&
      (flag(kStyleDrawDepthQue) || flag(kStyleDrawLineEnds) || flag(kStyleExtendLines) || flag(kStyleJitterEdges) ||
       number(kStyleEdgeType) == 1)) {
    return false;
  }
  // All three conditions are needed. Render mode 2 with material transparency and a sort value of
  // 0 still passes; a sort value of 1 does not.
  if (number(kStyleRenderMode) != 0 && flag(kStyleMaterialTransparency) && number(kStyleTransparencySort) > 0) {
    return false;
  }
  return true;
}

// --- thumbnail -----------------------------------------------------------------------------------

imageutils::ImageRep* Style::GetThumbnail(bool make) {
  if (!m_thumbnail && make && style_detail::g_thumbnailMaker != nullptr) {
    // The maker runs before the result is stored, so properties it sets on the style cannot drop
    // the new image. A null answer is not remembered, and the next call with make asks again. The
    // style owns the image, and the returned pointer is good only until the thumbnail is next
    // dropped or replaced.
    m_thumbnail.reset(style_detail::g_thumbnailMaker->MakeThumbnail(*this));
  }
  return m_thumbnail.get();
}

void Style::SetThumbnail(imageutils::ImageRep* image) {
  // Resetting a unique_ptr to the pointer it already holds would delete the image and keep the
  // dead pointer. Null drops the current image.
  if (image != m_thumbnail.get()) m_thumbnail.reset(image);
}

void Style::ClearThumbnail() { m_thumbnail.reset(); }

// --- XML -----------------------------------------------------------------------------------------

bool Style::Write(IXMLOutput& output) {
  output.DeclareNamespace(kestor_ustring(xmlns::kTypes), u"t");
  output.WriteAttribute(u"name", m_name);
  output.WriteAttribute(u"desc", m_description);
  const kestor_ustring item = style_detail::StyleName(u"item");
  for (const auto& [id, value] : m_properties) {
    output.BeginElement(item);
    output.WriteAttribute(u"id", static_cast<int>(id));
    // WriteObject is given a pointer to a local copy, as the loop sees the stored value as const.
    XmlVariant copy(value);
    output.WriteObject(&copy);
    output.EndElement(item);
  }
  return true;
}

// Nothing is cleared first: ids that the document does not mention keep their present values, and
// of two items with the same id the later one wins.
bool Style::Read(IXMLInput& input) {
  bool complete = input.ReadAttribute(u"name", m_name);
  // The read stands to the left of && so that the description is still read when the name is
  // missing.
  complete = input.ReadAttribute(u"desc", m_description) && complete;
  const kestor_ustring item = style_detail::StyleName(u"item");
  // An element without items is not a failure; only the attributes then decide the answer.
  if (input.FindChildElement(item)) {
    do {
      int id = 0;
      const bool haveId = input.ReadAttribute(u"id", id);
      XmlVariant value;
      const bool haveValue = input.ReadObject(&value) && value.GetType() != XmlVariant::kEmpty;
      // A bad item is skipped and the loop goes on. Of three items whose second has no id, the
      // first and third are stored and the answer is false.
      if (haveId && haveValue) {
        SetProperty(id, value);
      } else {
        complete = false;
      }
    } while (input.FindNextSiblingElement(item));
    input.EndElement(item);
  }
  return complete;
}

}  // namespace kestor
