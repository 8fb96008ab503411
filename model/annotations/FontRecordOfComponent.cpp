// The font-manager record inside a component record of class version 10: read in place into the
// font manager of the active model, which the model document reaches through IFontModel.
#include "Archive.h"
#include "ComponentFontRecord.h"
#include "Exception.h"
#include "FontManager.h"

namespace font_record_of_component {

void ReadIntoActiveFontManager(kestor::mfc::CArchive& archive) {
  CFontManager* manager = GetActiveFontManager();
  // Without a model to read into the fonts would have no owner: the record is refused.
  if (manager == nullptr) {
    kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kBadSchema, archive.GetFilePath().c_str());
  }
  manager->Serialize(archive);
}

[[maybe_unused]] const bool g_installed = (SetComponentFontRecordReader(&ReadIntoActiveFontManager), true);

}  // namespace font_record_of_component
