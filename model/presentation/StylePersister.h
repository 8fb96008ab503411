#pragma once
// StylePersister: a style as a ".style" package: the style's XML as the main part, its stroke
// and screen-image pictures as parts of the "ref" folder, a thumbnail, and the document
// properties with the style's name, description and fast-modeling flag.

#include "BaseDibDocumentPersister.h"

class CModelContext;

namespace kestor {

class Style;

class StylePersister : public CBaseDibDocumentPersister {
 public:
  // Pictures read are shared with equal images of the model (none without one).
  StylePersister(Style& style, CModelContext* model, bool writeThumbnail);

  Style& GetStyle() const noexcept { return m_style; }

 protected:
  bool WriteDocumentProperties(const ustring& path) override;
  // True without writing when the flag is clear; false when there is no thumbnail to write.
  bool WriteThumbnail(const ustring& path) override;
  void WriteExtraDocumentProperties(IXMLOutput& output) override;
  // A thumbnail that does not load is no failure.
  bool ReadThumbnail(const ustring& path) override;
  // Thumbnail and properties dropped, the rendering defaults set; the texts stay until read.
  void BeforeRead(const ustring& folder) override;
  void WriteDibContent(IXMLOutput& output) override;
  bool ReadDibContent(IXMLInput& input) override;
  CDib* FindEqualImage(CDib& image) override;

 private:
  Style& m_style;
  CModelContext* m_model;
  bool m_writeThumbnail;
};

}  // namespace kestor
