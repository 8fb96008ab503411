#pragma once
// Facts from the head of a model file without loading the model: GUID, thumbnail, properties
// texts and length unit. The readers never throw and leave no class-version map current.

#include "Guid.h"
#include "UString.h"

#include <cstdint>

class CAttributeContainer;
class CDib;

namespace kestor::mfc {
class CArchive;
}
namespace kestor::imageutils {
class ImageRep;
}

struct ModelMetadata {
  ModelMetadata() = default;
  ModelMetadata(const ModelMetadata&) = delete;
  ModelMetadata& operator=(const ModelMetadata&) = delete;
  // Deletes both images.
  virtual ~ModelMetadata();

  kestor::imageutils::ImageRep* thumbnail = nullptr;
  kestor::imageutils::ImageRep* secondaryImage = nullptr;
  kestor::utils::kestor_ustring name;
  kestor::utils::kestor_ustring description;
  kestor::utils::kestor_ustring lengthUnit;
  kestor::utils::kestor_ustring tags;
  kestor::utils::kestor_ustring contributors;
  kestor::utils::kestor_ustring path;
  bool isDynamic = false;
  bool isClassified = false;
};

// 0 "Inches" ... 4 "Meter"; empty for any other value.
kestor::utils::kestor_ustring LengthUnitWord(int32_t lengthUnit);

// 0, or 2 when the head text is not a model's. The GUID is read only when the file has one.
int32_t ReadModelGuid(kestor::mfc::CArchive& archive, kestor::utils::GUID& guid);
// Null when not a model file, newer classes or a failed reading. The caller owns the result.
ModelMetadata* ReadModelMetadata(kestor::mfc::CArchive& archive);
ModelMetadata* ReadModelMetadataFile(const kestor::utils::kestor_ustring& path);
// 0 read; 2 not a model file, newer classes, class version below 21 or an image without data;
// 4 reading failed (1 from the file form: cannot open). The image is the secondary image, owned
// by the caller, null unless the result is 0.
int32_t ReadModelHeadInfo(kestor::mfc::CArchive& archive, CDib*& image, kestor::utils::kestor_ustring& name,
                          kestor::utils::kestor_ustring& description, kestor::utils::kestor_ustring& tags,
                          kestor::utils::kestor_ustring& lengthUnit);
int32_t ReadModelHeadInfoFile(const kestor::utils::kestor_ustring& path, CDib*& image,
                              kestor::utils::kestor_ustring& name, kestor::utils::kestor_ustring& description,
                              kestor::utils::kestor_ustring& tags, kestor::utils::kestor_ustring& lengthUnit);
// 0 read; 2 not a model file, newer classes or no thumbnail data; 3 the file holds no thumbnail;
// 4 reading failed (1 from the file form: cannot open). The thumbnail is owned by the caller.
int32_t ReadModelThumbnail(kestor::mfc::CArchive& archive, CDib*& image, kestor::utils::kestor_ustring& description);
int32_t ReadModelThumbnailFile(const kestor::utils::kestor_ustring& path, CDib*& image,
                               kestor::utils::kestor_ustring& description);
// The "ModelProperties" texts of a container; "NULL" in any case reads as empty. Contributors:
// the array's texts from the last to the first, joined by " }, ".
void ReadModelPropertiesTexts(const CAttributeContainer* container, kestor::utils::kestor_ustring& name,
                              kestor::utils::kestor_ustring& description, kestor::utils::kestor_ustring& tags,
                              kestor::utils::kestor_ustring& contributors, bool& isDynamic, bool& isClassified);
