#pragma once
// kestor::Style: the content of a style, a named set of display settings. A map from property ids
// to typed values, almost all mirroring one rendering option; 1013 holds the stroke settings of
// sketchy edges (NPREdge) and 5001 the style's screen images (CWatermarkList). Persists as the
// XML element "style" and, packaged with its pictures, as a ".style" file.

#include "UString.h"
#include "XMLSerializableObject.h"
#include "XmlClassInfo.h"
#include "XmlVariant.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>

class CModelContext;
class CRenderingOptions;
class CWatermarkList;

namespace kestor {

namespace imageutils {
class ImageRep;
}

class NPREdge;

// The property ids; blocks of a thousand: 1 edges, 2 faces, 4 background, sky and ground,
// 5 screen images, 7 modelling colours and switches, 8 further settings.
enum StylePropertyId : int32_t {
  kStyleEdgeDisplayMode = 1000,
  kStyleEdgeType = 1001,
  kStyleEdgeColorMode = 1002,
  kStyleExtendLines = 1004,
  kStyleLineExtension = 1005,
  kStyleDrawSilhouettes = 1006,
  kStyleSilhouetteWidth = 1007,
  kStyleDrawDepthQue = 1008,
  kStyleDepthQueWidth = 1009,
  kStyleDrawLineEnds = 1010,
  kStyleLineEndWidth = 1011,
  kStyleJitterEdges = 1012,
  kStyleNPREdge = 1013,
  kStyleForegroundColor = 1014,
  kStyleDrawBackEdges = 1015,
  kStyleFlag1016 = 1016,
  kStyleRenderMode = 2001,
  kStyleFaceFrontColor = 2002,
  kStyleFaceBackColor = 2003,
  kStyleModelTransparency = 2004,
  kStyleMaterialTransparency = 2005,
  kStyleTransparencySort = 2006,
  kStyleTexture = 2007,
  kStyleTransparencyOpacity = 2008,
  kStyleBackgroundColor = 4000,
  kStyleSkyColor = 4001,
  kStyleDrawHorizon = 4002,
  kStyleGroundColor = 4003,
  kStyleDrawGround = 4004,
  kStyleGroundTransparency = 4005,
  kStyleDrawUnderground = 4006,
  kStyleDisplayWatermarks = 5000,
  kStyleWatermarkList = 5001,
  kStyleHighlightColor = 7000,
  kStyleLockedColor = 7001,
  kStyleConstructionColor = 7002,
  kStyleSectionActiveColor = 7003,
  kStyleSectionInactiveColor = 7004,
  kStyleSectionDefaultCutColor = 7005,
  kStyleDisplaySketchAxes = 7008,
  kStyleDrawHidden = 7010,
  kStyleDisplayColorByLayer = 7011,
  kStyleHideConstructionGeometry = 7012,
  kStyleSectionDisplayBits = 7013,
  kStyleSectionCutWidth = 7014,
  kStyleSectionCutFilled = 7015,
  kStyleSectionDefaultFillColor = 7016,
  kStyleFlag8000 = 8000,
  kStyleReal8001 = 8001,
  kStyleFlag8002 = 8002,
  kStyleReal8003 = 8003,
};

class Style;

// Makes a style's thumbnail on request; installed by a host (the library installs none).
class IStyleThumbnailMaker {
 public:
  // A new image the style takes, or null.
  virtual imageutils::ImageRep* MakeThumbnail(Style& style) = 0;

 protected:
  ~IStyleThumbnailMaker() = default;
};

// Null uninstalls; the maker stays its installer's.
void SetStyleThumbnailMaker(IStyleThumbnailMaker* maker) noexcept;
IStyleThumbnailMaker* GetStyleThumbnailMaker() noexcept;

class Style : public XMLSerializableObjectBase {
  KESTOR_DECLARE_XML_CLASS()

 public:
  using Properties = std::map<int32_t, XmlVariant>;

  // Empty name, description and path, no thumbnail, the rendering defaults.
  Style();
  // The defaults, then Assign.
  Style(const Style& other);
  Style& operator=(const Style&) = delete;
  ~Style() override;

  bool Write(IXMLOutput& output) override;
  // Items that fail leave the others stored and make the answer false.
  bool Read(IXMLInput& input) override;

  // --- the rendering options mirrored --------------------------------------------------------
  // The 49 ids that mirror a rendering option (all but 1013 and 5001), ascending.
  static std::span<const int32_t> GetRenderingPropertyIds() noexcept;
  // The option's value under a mirrored id, with the kind the style stores (colours 1014 and
  // 4000 the effective ones); empty for any other id.
  static XmlVariant GetRenderingProperty(const CRenderingOptions& options, int32_t id);
  // Every mirrored id from the options, through SetProperty.
  void SetRenderingProperties(const CRenderingOptions& options);
  // Every mirrored id from fresh default options (undo recording off meanwhile); other
  // properties stay.
  void ResetToRenderingDefaults();

  // --- whole sets ------------------------------------------------------------------------------
  // Thumbnail and properties dropped, then the defaults.
  void Clear();
  // Clear, then name, description, thumbnail (deep copy) and every property of the other.
  void Assign(const Style& other);
  // Clear, then every property of the other; name, description and thumbnail stay.
  void ReplaceProperties(const Style& other);

  // --- properties ------------------------------------------------------------------------------
  // Empty when absent.
  XmlVariant GetProperty(int32_t id) const;
  // An empty value changes nothing; otherwise the thumbnail is dropped and the value stored.
  void SetProperty(int32_t id, const XmlVariant& value);
  bool HasProperty(int32_t id) const { return m_properties.find(id) != m_properties.end(); }
  static bool IsInBlock(int32_t id, int32_t block) noexcept { return id >= block * 1000 && id <= block * 1000 + 999; }
  bool RemoveProperty(int32_t id);
  const Properties& GetProperties() const noexcept { return m_properties; }
  std::size_t GetPropertyCount() const noexcept { return m_properties.size(); }

  // The object of 1013 (5001) when it is one of that class (and, for the list, not empty).
  NPREdge* GetNPREdge() const;
  CWatermarkList* GetWatermarkList() const;
  bool DisplaysWatermark() const;

  // --- comparisons -----------------------------------------------------------------------------
  // Exact names and descriptions, and the same properties.
  bool IsEqual(const Style& other) const;
  bool HasSameProperties(const Style& other) const;
  bool IsFastModeling() const;

  // --- texts and thumbnail ---------------------------------------------------------------------
  const utils::kestor_ustring& GetName() const noexcept { return m_name; }
  void SetName(const utils::kestor_ustring& name) { m_name = name; }
  const utils::kestor_ustring& GetDescription() const noexcept { return m_description; }
  void SetDescription(const utils::kestor_ustring& description) { m_description = description; }
  const utils::kestor_ustring& GetPath() const noexcept { return m_path; }
  void SetPath(const utils::kestor_ustring& path) { m_path = path; }
  // The cached thumbnail; with `make`, one asked of the installed maker when there is none.
  imageutils::ImageRep* GetThumbnail(bool make);
  // Takes ownership; the previous one is freed.
  void SetThumbnail(imageutils::ImageRep* image);
  void ClearThumbnail();

  // --- style files -----------------------------------------------------------------------------
  // Loads the ".style" package into the style (reset first); on success the style's path is the
  // file. Pictures are shared with equal images of the active model.
  static bool LoadFromFile(Style& style, const utils::kestor_ustring& path, bool keepExtractedFiles);
  // With `writeThumbnail`, a style without a thumbnail (and no maker to make one) fails.
  static bool SaveToFile(Style& style, const utils::kestor_ustring& path, bool writeThumbnail);

 private:
  // The copy rule: 1013 and 5001 objects are copied as new objects, everything else by value.
  void CopyProperty(int32_t id, const XmlVariant& value);
  void RemoveAllProperties();

  Properties m_properties;
  utils::kestor_ustring m_name;
  utils::kestor_ustring m_description;
  std::unique_ptr<imageutils::ImageRep> m_thumbnail;
  utils::kestor_ustring m_path;
};

// The thumbnail of a ".style" file without reading the style; null when the package has none
// or it does not decode. The caller owns the answer.
imageutils::ImageRep* ReadStyleFileThumbnail(const utils::kestor_ustring& path);

}  // namespace kestor
