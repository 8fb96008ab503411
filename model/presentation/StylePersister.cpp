/*
 * Moves a style between memory and its package file by filling in the hooks of the base persister.
 * The static load and save functions build a short-lived persister around the style and the active
 * model, then start the base's work, which reaches the style through the overrides. The persister
 * holds only a reference, so the style must outlive it. A separate function takes just the
 * thumbnail from the zip without loading a style.
 */
#include "StylePersister.h"

#include "Dib.h"
#include "ImageRep.h"
#include "ModelContext.h"
#include "ModelImages.h"
#include "PlandrixNamespaceConversionMap.h"
#include "Style.h"
#include "XMLInput.h"
#include "XMLOutput.h"
#include "XmlNamespaces.h"
#include "ZipPackage.h"

#include <memory>
#include <vector>

namespace kestor {

using utils::kestor_ustring;

namespace style_persister_detail {

constexpr char16_t kThumbnailName[] = u"doc_thumbnail.png";

DocumentPartInfo MainPart() {
  return DocumentPartInfo(u"styleDocument", u"document.xml", u"sty", kestor_ustring(xmlns::kStyle));
}

}  // namespace style_persister_detail

StylePersister::StylePersister(Style& style, CModelContext* model, bool writeThumbnail)
    : CBaseDibDocumentPersister(style_persister_detail::MainPart()),
      m_style(style),
      m_model(model),
      m_writeThumbnail(writeThumbnail) {
  SetExtraPropertiesPart(DocumentPartInfo(kestor_ustring(), u"documentProperties.xml", u"dp_style",
                                          kestor_ustring(xmlns::kStyleDocumentProperties),
                                          kestor_ustring(xmlns::kDocumentProperties) + u".xsd"));
  SetNamespaceConversions(plandrix::PlandrixNamespaceConversionMap::Instance());
  DocumentProperties& properties = GetDocumentProperties();
  properties.generatorName = u"Style";
  properties.generatorVersion = 1.0f;
  properties.thumbnail = style_persister_detail::kThumbnailName;
}

bool StylePersister::WriteDocumentProperties(const ustring& path) {
  // Title and description are fetched at this point, not in the constructor, so a save carries the
  // style's current texts.
  DocumentProperties& properties = GetDocumentProperties();
  properties.title = m_style.GetName();
  properties.description = m_style.GetDescription();
  return DocumentPersister::WriteDocumentProperties(path);
}

bool StylePersister::WriteThumbnail(const ustring& path) {
  if (!m_writeThumbnail) return true;
  imageutils::ImageRep* thumbnail = m_style.GetThumbnail(true);
  return thumbnail != nullptr && thumbnail->SaveToFile(path);
}

void StylePersister::WriteExtraDocumentProperties(IXMLOutput& output) {
  output.WriteElement(kestor_ustring(xmlns::kStyleDocumentProperties) + u":fastModeling", m_style.IsFastModeling());
}

bool StylePersister::ReadThumbnail(const ustring& path) {
  // The unique_ptr frees the image when loading fails, and release() hands it to the style on
  // success. A failed load clears the thumbnail, so an older one does not linger.
  auto thumbnail = std::make_unique<imageutils::ImageRep>();
  if (thumbnail->LoadFromFile(path)) {
    m_style.SetThumbnail(thumbnail.release());
  } else {
    m_style.ClearThumbnail();
  }
  return true;
}

void StylePersister::BeforeRead(const ustring& /*folder*/) { m_style.Clear(); }

void StylePersister::WriteDibContent(IXMLOutput& output) { output.WriteObject(&m_style); }

bool StylePersister::ReadDibContent(IXMLInput& input) { return input.ReadObject(&m_style); }

CDib* StylePersister::FindEqualImage(CDib& image) {
  // The pointer form of dynamic_cast gives null both for a null model and for one that does not
  // implement IModelImages; in either case no equal image is reported.
  auto* images = dynamic_cast<IModelImages*>(m_model);
  return images != nullptr ? images->FindEqualImage(image) : nullptr;
}

// --- the style's file operations -------------------------------------------------------------------

bool Style::LoadFromFile(Style& style, const kestor_ustring& path, bool keepExtractedFiles) {
  StylePersister persister(style, GetActiveModel(), true);
  // The path changes only after a good load. BeforeRead may already have cleared the style by
  // then, so a false result does not mean that the style is untouched.
  if (!persister.LoadFromFile(path, keepExtractedFiles)) return false;
  style.SetPath(persister.GetPackagePath());
  return true;
}

bool Style::SaveToFile(Style& style, const kestor_ustring& path, bool writeThumbnail) {
  StylePersister persister(style, GetActiveModel(), writeThumbnail);
  return persister.SaveToFile(path);
}

// The caller owns the returned image. Null covers a package that does not open, a missing or empty
// entry, and data that does not decode to a valid image.
imageutils::ImageRep* ReadStyleFileThumbnail(const kestor_ustring& path) {
  zip::Unzipper package(path);
  std::vector<unsigned char> bytes;
  if (!package.IsOpen() || !package.ReadEntry(style_persister_detail::kThumbnailName, bytes) || bytes.empty()) {
    return nullptr;
  }
  auto image = std::make_unique<imageutils::ImageRep>();
  if (!image->LoadFromBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())) || !image->IsValid()) return nullptr;
  return image.release();
}

}  // namespace kestor
