/*
 * Holds one counted reference to a picture and derives from it what drawing, export and storage
 * need. MakeImageRep turns the pixels into a colorized, resized or faded copy; RenderEntry builds
 * on it for WriteImageFile and GetEntryImage, after TextureRegion has decided how much of the
 * picture is wanted. Each replacement of the picture goes through HoldImage, which keeps the
 * reference count balanced. The colorization set by SetColorize is working state: CopyTexture
 * copies it, but it is neither archived nor written to XML.
 */
#include "Texture.h"

#include "Archive.h"
#include "Dib.h"
#include "FileFormatVersion.h"
#include "FileSystem.h"
#include "ImageFilters.h"
#include "ImageRep.h"
#include "Material.h"
#include "MaterialNotification.h"
#include "Matrix3x3.h"
#include "ModelImages.h"
#include "Path.h"
#include "Point3d.h"
#include "DrawingHelper.h"
#include "Validity.h"
#include "VersionMap.h"
#include "XMLInput.h"
#include "XMLOutput.h"
#include "XmlNamespaces.h"

#include <cmath>
#include <memory>
#include <utility>

using kestor::imageutils::ImageRep;
using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;
namespace iu = kestor::imageutils;

PD_IMPLEMENT_PERSISTENT_CLASS(CTexture, CEntity, kestor::mfc::VersionableSchema(6))
KESTOR_REGISTER_XML_CLASS(CTexture, "CTexture", "texture", kestor::xmlns::kMaterial);

CTexture::CTexture() = default;

CTexture::CTexture(const kestor_ustring& fileName, CDib* image, double xSize, double ySize)
    : m_fileName(fileName), m_xSize(xSize), m_ySize(ySize) {
  if (image != nullptr) {
    HoldImage(image);
    m_averageColor = image->GetAverageColor();
  }
}

CTexture::CTexture(const CTexture& other)
    : CEntity(other),
      IXMLSerializableObject(),
      m_fileName(other.m_fileName),
      m_xSize(other.m_xSize),
      m_ySize(other.m_ySize),
      m_averageColor(other.m_averageColor) {}

CTexture::~CTexture() {
  if (m_image != nullptr) m_image->Release();
}

void CTexture::HoldImage(CDib* image) {
  // The new reference is taken before the old one is dropped, so passing the image already held
  // cannot destroy it in between.
  if (image != nullptr) image->AddRef();
  if (m_image != nullptr) m_image->Release();
  m_image = image;
}

CMaterial* CTexture::GetMaterial() const { return kestor::mfc::DynamicDowncast<CMaterial>(GetParent()); }

void CTexture::PostChange(int32_t code) {
  if (CMaterial* material = GetMaterial()) PostMaterialNotification(code, material);
}

CEntity* CTexture::Clone() const { return new CTexture(*this); }

int32_t CTexture::GetClassId() const { return kClassTexture; }

// Swaps rather than copies, so `other` leaves with this texture's former values and a second call
// with it restores them. The picture and the colorization take no part, just as Clone leaves them
// out.
void CTexture::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  auto* texture = kestor::mfc::DynamicDowncast<CTexture>(&other);
  if (texture == nullptr) return;
  std::swap(m_xSize, texture->m_xSize);
  std::swap(m_ySize, texture->m_ySize);
  std::swap(m_fileName, texture->m_fileName);
  std::swap(m_averageColor, texture->m_averageColor);
  PostChange(kMaterialStateSwapped);
}

void CTexture::CopyTexture(const CTexture& source) {
  // HoldImage(nullptr) below would drop the picture before it is read if the source were this very
  // texture.
  if (&source == this) return;
  HoldImage(nullptr);
  CDib* from = source.m_image;
  if (from != nullptr && from->HasData()) {
    if (IModelImages* images = GetActiveModelImages()) {
      // An equal picture already in the model is shared, so the same image is not held twice; a
      // new CDib is made only when there is none.
      CDib* equal = images->FindEqualImage(*from);
      HoldImage(equal != nullptr ? equal : new CDib(*from));
    } else {
      // Without a model to share with, the copy shares the source's picture rather than
      // losing it.
      HoldImage(from);
    }
  }
  m_xSize = source.m_xSize;
  m_ySize = source.m_ySize;
  m_fileName = source.m_fileName;
  m_averageColor = source.m_averageColor;
  m_colorizeColor = source.m_colorizeColor;
  m_colorizeShift = source.m_colorizeShift;
  m_alpha = source.m_alpha;
}

void CTexture::SetXSize(double size) {
  if (size == m_xSize) return;
  SetChanged();
  m_xSize = size;
  PostChange(kMaterialPropertyChanged);
}

void CTexture::SetYSize(double size) {
  if (size == m_ySize) return;
  SetChanged();
  m_ySize = size;
  PostChange(kMaterialPropertyChanged);
}

void CTexture::SetFileName(const kestor_ustring& name) {
  if (name.CompareNoCase(m_fileName) == 0) return;
  SetChanged();
  m_fileName = name;
}

void CTexture::SetAverageColor(CColor color) {
  SetChanged();
  m_averageColor = color;
}

// Leaves the average colour alone; that is taken from the picture only by the constructor, by
// SetColorize with colour 0 and when loading a record of class version 0.
void CTexture::SetDib(CDib* image) {
  if (image == m_image) return;
  SetChanged();
  HoldImage(image);
}

void CTexture::DropEmptyImage() {
  if (m_image != nullptr && !m_image->HasData()) HoldImage(nullptr);
}

int32_t CTexture::GetWidth() const { return m_image != nullptr ? m_image->GetWidth() : 0; }
int32_t CTexture::GetHeight() const { return m_image != nullptr ? m_image->GetHeight() : 0; }

void CTexture::SetColorize(CColor color, bool shift, double transparency) {
  m_colorizeColor = color;
  m_colorizeShift = shift;
  // Transparency 0 gives 255 and 1 gives 0; 0.25 gives 191.25, which the cast cuts to 191.
  const double alpha = (1.0 - transparency) * 255.0;
  // Written so that NaN, for which every comparison is false, gives 0 and is never cast.
  m_alpha = static_cast<uint8_t>(alpha > 0.0 ? (alpha < 255.0 ? alpha : 255.0) : 0.0);
  // The reported average follows the imposed colour. Colour 0 brings back the picture's own
  // average, and without a picture the last value stays.
  if (color.GetPacked() != 0) {
    m_averageColor = color;
  } else if (m_image != nullptr) {
    m_averageColor = m_image->GetAverageColor();
  }
}

void CTexture::GetColorizeDeltas(double& hue, double& saturation, double& lightness, CColor color, bool shift) const {
  // Measured from the picture itself, since SetColorize may have put the target colour into
  // m_averageColor and the difference would then vanish.
  const CColor average = m_image != nullptr ? m_image->GetAverageColor() : CColor();
  const kestor::utils::HlsAdjustment delta = kestor::utils::ComputeHlsAdjustment(average, color, shift);
  hue = delta.hue;
  saturation = delta.saturationDelta;
  lightness = delta.lightnessDelta;
}

bool CTexture::IsEqual(const CTexture& other) const {
  if (m_fileName != other.m_fileName || GetWidth() != other.GetWidth() || GetHeight() != other.GetHeight() ||
      m_xSize != other.m_xSize || m_ySize != other.m_ySize || !(m_averageColor == other.m_averageColor)) {
    return false;
  }
  // With a picture missing on either side there are no pixels to compare, so the matching fields
  // above decide.
  if (m_image == nullptr || other.m_image == nullptr || m_image == other.m_image) return true;
  // Pixels are compared only when both images decode; each decodes just for the comparison.
  const bool hadA = m_image->HasPixels(), hadB = other.m_image->HasPixels();
  const ImageRep* a = m_image->GetImageRep();
  const ImageRep* b = other.m_image->GetImageRep();
  const bool same = a == nullptr || b == nullptr || a->HasSamePixels(b);
  if (!hadA) m_image->FreePixels();
  if (!hadB) other.m_image->FreePixels();
  return same;
}

// --- pictures --------------------------------------------------------------------------------------

ImageRep* CTexture::MakeImageRep(int32_t alpha, bool powerOfTwo, bool& made) {
  made = false;
  if (m_image == nullptr) return nullptr;
  // Only a negative alpha selects the stored one; 300 is capped to 255, and 0 stays fully
  // transparent.
  const uint8_t useAlpha = alpha < 0 ? m_alpha : static_cast<uint8_t>(alpha > 255 ? 255 : alpha);
  double hue = 0.0, saturation = 0.0, lightness = 0.0;
  if (m_colorizeColor.GetPacked() != 0) GetColorizeDeltas(hue, saturation, lightness, m_colorizeColor, m_colorizeShift);
  ImageRep* source = m_image->GetImageRep();
  if (source == nullptr) return nullptr;
  int32_t width = source->GetWidth(), height = source->GetHeight();
  const bool resize = powerOfTwo && kestor::gl::GetTextureSizes(width, height);
  const bool deltas = hue != 0.0 || saturation != 0.0 || lightness != 0.0;
  // With nothing to alter, the image's own pixels are handed out and `made` stays false, so the
  // caller must not delete them. One-byte pixels never take this way, because they are expanded to
  // colour below.
  if (!resize && !deltas && useAlpha == 255 && source->GetBytesPerPixel() != 1) return source;

  auto copy = std::make_unique<ImageRep>();
  if (!copy->Assign(*source)) return nullptr;
  // Expansion comes before resizing and the colour shift, which then work on full colour pixels.
  // An opaque result needs only RGB at this point; a faded one gets its alpha channel at once.
  if (copy->GetBytesPerPixel() == 1 && !(useAlpha == 255 ? copy->ConvertToRGB() : copy->ConvertToRGBA())) {
    return nullptr;
  }
  if (resize && !copy->Resize(width, height)) return nullptr;
  if (!copy->IsValid()) return nullptr;
  if (deltas) {
    kestor::utils::AdjustPixelsHls(copy->GetData(), copy->GetWidth(), copy->GetHeight(), copy->GetBytesPerPixel() * 8,
                                   copy->GetRowStride(), hue, lightness, saturation, m_colorizeShift);
  }
  // The alpha filter needs a channel to scale, so RGB gains one first. An alpha of 51 gives the
  // factor 51 / 255 = 0.2.
  if (copy->IsRGB() && !copy->ConvertToRGBA()) return nullptr;
  iu::ScaleAlpha scale(useAlpha / 255.0);
  copy->ApplyFilter(scale);
  made = true;
  return copy.release();
}

namespace {

struct Region {
  double uLow = 0.0, uHigh = 1.0, vLow = 0.0, vHigh = 1.0;
  TextureRegionBox box;
  bool render = false;
};

// Finds the share of the picture that a box covers. The box corners go through the matrix, and
// only the extent between their extremes counts, so the region starts at 0. Without a matrix, a
// box from 0 to 0.5 in x and 0 to 2 in y gives uHigh 0.5 and vHigh 1, because an extent of 1 or
// more keeps the full range; render is then true.
Region TextureRegion(const kestor::geometry::CMatrix3x3* matrix, const TextureRegionBox* box) {
  Region region;
  if (box != nullptr) {
    double uMin = 0, uMax = 0, vMin = 0, vMax = 0;
    const double corners[4][2] = {{box->xLow, box->yLow}, {box->xHigh, box->yLow}, {box->xLow, box->yHigh},
                                  {box->xHigh, box->yHigh}};
    for (int i = 0; i < 4; ++i) {
      kestor::geometry::CPoint3d p(corners[i][0], corners[i][1], 1.0);
      if (matrix != nullptr) matrix->TransformPoint(p);
      // A projective matrix may leave z other than 1, so x and y are divided by it; a z of 0
      // leaves them undivided.
      const double u = p.z != 0.0 ? p.x / p.z : p.x, v = p.z != 0.0 ? p.y / p.z : p.y;
      if (i == 0 || u < uMin) uMin = u;
      if (i == 0 || u > uMax) uMax = u;
      if (i == 0 || v < vMin) vMin = v;
      if (i == 0 || v > vMax) vMax = v;
    }
    const double du = uMax - uMin > 0 ? uMax - uMin : 0.0, dv = vMax - vMin > 0 ? vMax - vMin : 0.0;
    if (du < 1.0) region.uHigh = du;
    if (dv < 1.0) region.vHigh = dv;
    region.box = *box;
    region.render = region.uLow != 0.0 || region.uHigh != 1.0 || region.vLow != 0.0 || region.vHigh != 1.0;
  } else if (matrix != nullptr && !matrix->IsIdentity()) {
    region.render = true;
  }
  return region;
}

// The largest power of two not above n, and 1 for n below 2. For 300, p doubles up to 256 and
// stops, as 256 exceeds 150; comparing with n / 2 also keeps p * 2 from overflowing.
int32_t FloorPowerOfTwo(int32_t n) {
  int32_t p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

}  // namespace

// The rendered output of a writer entry (steps 4 and 5 of writing a file).
static bool RenderEntry(CTexture& texture, const ImageRep& pixels, const kestor::geometry::CMatrix3x3* matrix,
                        const Region& region, bool powerOfTwo, ImageRep& output) {
  // Adding 0.5 rounds to the nearest pixel: 101 pixels at half width give 50.5 + 0.5, so 51. An
  // empty region still yields one pixel.
  int32_t width = static_cast<int32_t>(pixels.GetWidth() * (region.uHigh - region.uLow) + 0.5);
  int32_t height = static_cast<int32_t>(pixels.GetHeight() * (region.vHigh - region.vLow) + 0.5);
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (powerOfTwo) width = FloorPowerOfTwo(width), height = FloorPowerOfTwo(height);
  bool made = false;
  // Alpha 255 leaves out the stored transparency, and power-of-two sizing is already part of the
  // output size above. The colorization still applies.
  ImageRep* picture = texture.MakeImageRep(255, false, made);
  std::unique_ptr<ImageRep> owned(made ? picture : nullptr);
  if (picture == nullptr) return false;
  if (matrix == nullptr || matrix->IsIdentity()) {
    return output.Assign(*picture) && (output.GetWidth() == width && output.GetHeight() == height ? true : output.Resize(width, height));
  }
  const TextureRegionBox& b = region.box;
  // The yHigh corners come first, unlike in TextureRegion, where only the extremes matter. Their z
  // goes into the table undivided, so the perspective is left to MapProjective.
  const double corners[4][2] = {{b.xLow, b.yHigh}, {b.xHigh, b.yHigh}, {b.xLow, b.yLow}, {b.xHigh, b.yLow}};
  double table[4][3];
  for (int i = 0; i < 4; ++i) {
    kestor::geometry::CPoint3d p(corners[i][0], corners[i][1], 1.0);
    matrix->TransformPoint(p);
    table[i][0] = p.x, table[i][1] = p.y, table[i][2] = p.z;
  }
  return output.Create(width, height, picture->GetPixelFormat()) && output.MapProjective(*picture, table, true, false);
}

EWriteToFileStatus CTexture::WriteImageFile(const kestor_ustring& path, const kestor::geometry::CMatrix3x3* matrix,
                                            const TextureRegionBox* box, bool powerOfTwo) {
  if (m_image == nullptr) return kWriteToFileFailed;
  if (!m_image->CanWriteTo(kestor::utils::GetFileExtension(path))) return kWriteToFileFormatRefused;
  const Region region = TextureRegion(matrix, box);
  // With no region, colour or size to apply, the CDib writes itself and nothing is rendered.
  if (!region.render && m_colorizeColor.GetPacked() == 0 && !powerOfTwo) {
    return m_image->WriteToFile(path) ? kWriteToFileDone : kWriteToFileFailed;
  }
  const bool hadPixels = m_image->HasPixels();
  const ImageRep* pixels = m_image->GetImageRep();
  ImageRep output;
  const bool rendered = pixels != nullptr && RenderEntry(*this, *pixels, matrix, region, powerOfTwo, output);
  // Freed only after rendering, because RenderEntry may read the CDib's own pixels, and only when
  // they were decoded just for this call.
  if (!hadPixels) m_image->FreePixels();
  if (!rendered) return kWriteToFileFailed;
  int32_t quality = 0;
  if (m_image->GetImageType() == iu::kImageTypeJpeg) {
    // Power-of-two output takes 35; otherwise the image's own quality counts, or 70 when that is 0
    // or less.
    quality = powerOfTwo ? 35 : (m_image->GetQuality() <= 0 ? 70 : m_image->GetQuality());
  } else if (m_image->GetImageType() == iu::kImageTypePng) {
    quality = 4;
  }
  return output.SaveToFile(path, quality) ? kWriteToFileDone : kWriteToFileFailed;
}

EWriteToFileStatus CTexture::GetEntryImage(ImageRep& image, const kestor::geometry::CMatrix3x3* matrix,
                                           const TextureRegionBox* box) {
  if (m_image == nullptr) return kWriteToFileFailed;
  const Region region = TextureRegion(matrix, box);
  const ImageRep* pixels = m_image->GetImageRep();
  if (pixels == nullptr) return kWriteToFileFailed;
  if (!region.render && m_colorizeColor.GetPacked() == 0) {
    return image.Assign(*pixels) ? kWriteToFileDone : kWriteToFileFailed;
  }
  return RenderEntry(*this, *pixels, matrix, region, false, image) ? kWriteToFileDone : kWriteToFileFailed;
}

// --- archive record ----------------------------------------------------------------------------------

void CTexture::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    // An older file gets the layout that the loading branch reads for class versions 2 and 4: a
    // flag, the inline picture and no entity part.
    if (kestor::mfc::IsFileFormatAtLeast6000(kestor::mfc::GetFileFormatVersion())) {
      CEntity::Serialize(archive);
      archive.WriteObject(m_image);
    } else {
      // Files before 6000 hold the picture inline and no entity part.
      archive.WriteBool(m_image != nullptr);
      if (m_image != nullptr) m_image->Serialize(archive);
    }
    archive.WriteDouble(m_xSize).WriteDouble(m_ySize).WriteString(m_fileName).WriteColor(m_averageColor);
    return;
  }
  // The entity part exists from class version 5; the picture is an object reference in 0, 1 and
  // from 6 on, and inline behind a flag in 2 to 5. The fields carry no tags, so reads must keep
  // the order of the writes.
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  if (version >= 5) CEntity::Serialize(archive);
  if (version >= 6 || version <= 1) {
    CDib* image = nullptr;
    archive >> image;
    HoldImage(image);
    // Released by the destructor: the load no longer frees it.
    archive.TakeObject(image);
  } else {
    bool hasImage = false;
    archive.ReadBool(hasImage);
    if (hasImage) {
      if (m_image == nullptr) HoldImage(new CDib);
      m_image->Serialize(archive);
    }
  }
  archive.ReadDouble(m_xSize).ReadDouble(m_ySize).ReadString(m_fileName);
  if (version >= 1) {
    archive.ReadColor(m_averageColor);
  } else if (m_image != nullptr) {
    m_averageColor = m_image->GetAverageColor();
  }
  if (version == 3) {
    // Version 3 has two more integers at the end; they are read only to leave the archive at the
    // next record.
    uint32_t skipped = 0;
    archive.ReadInt32(skipped).ReadInt32(skipped);
  }
}

// --- validity ----------------------------------------------------------------------------------------

int32_t CTexture::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CTexture", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] {
        int32_t result = kValid;
        // The class is tested before IsValid is called on the object. Either picture problem ends
        // the check at once, so the sizes are then not looked at.
        if (m_image != nullptr && !kestor::mfc::IsKindOf<CDib>(m_image)) {
          AppendValidityProblem("The DIB for %s is not valid\n", GetDisplayName().c_str());
          return static_cast<int32_t>(kSeverelyBroken);
        }
        if (m_image != nullptr && !m_image->IsValid()) {
          AppendValidityProblem("The DIB for %s is not valid\n", GetDisplayName().c_str());
          return static_cast<int32_t>(kInvalid);
        }
        if (mode != kValidityReportForSave) {
          auto checkSize = [&](double& size, const char* text) {
            // Negative sizes pass; zero and non-finite ones do not. A repaired size becomes 1.0
            // and leaves the result as it was, so only an unrepaired one reports kRepairable.
            if (std::isfinite(size) && size != 0.0) return;
            AppendValidityProblem(text, GetDisplayName().c_str());
            if (ReportValidityFix(this, mode)) {
              SetChanged();
              size = 1.0;
            } else {
              AppendValidityText(u"\n");
              result = kRepairable;
            }
          };
          checkSize(m_xSize, "The X scale for %s is not valid");
          checkSize(m_ySize, "The Y scale for %s is not valid");
        }
        return result;
      });
}

// --- XML -----------------------------------------------------------------------------------------------

namespace {
kestor_ustring MaterialName(const char* local) { return kestor_ustring(kestor::xmlns::kMaterial) + ":" + local; }
}  // namespace

bool CTexture::Write(kestor::IXMLOutput& output) {
  output.WriteAttribute(u"textureFilename", m_fileName);
  output.WriteAttribute(u"xScale", m_xSize);
  output.WriteAttribute(u"yScale", m_ySize);
  output.WriteAttribute(u"avgColor", static_cast<unsigned int>(m_averageColor.GetPacked()));
  if (m_image == nullptr) return true;
  kestor_ustring name = kestor::utils::GetPathFileName(m_fileName, true);
  // If the image cannot be written as bmp, brick.bmp becomes brick.png, so the name has an
  // extension that suits the picture.
  if (!m_image->CanWriteTo(kestor::utils::GetFileExtension(name))) {
    name = kestor::utils::GetPathFileName(m_fileName, false) + ".png";
  }
  output.BeginElement(MaterialName("images"));
  int id = 0;
  kestor_ustring path;
  // The id and path filled in here are what Read later passes to ReadBinary to find the picture.
  // When this fails, the images element is still closed but holds no entry.
  if (output.WriteBinary(name, m_image, &id, &path)) {
    output.BeginElement(MaterialName("image"));
    output.WriteAttribute(u"id", static_cast<unsigned int>(id));
    output.WriteAttribute(u"path", path);
    output.EndElement(MaterialName("image"));
  }
  output.EndElement(MaterialName("images"));
  return true;
}

bool CTexture::Read(kestor::IXMLInput& input) {
  unsigned int average = 0;
  // The single & makes all four reads run even when one fails; && would stop at the first missing
  // attribute and leave the later ones unread.
  const bool attributes = input.ReadAttribute(u"textureFilename", m_fileName) &
                          input.ReadAttribute(u"xScale", m_xSize) & input.ReadAttribute(u"yScale", m_ySize) &
                          input.ReadAttribute(u"avgColor", average);
  m_averageColor = CColor(average);
  // A texture without a picture has no images element, so the attributes alone decide.
  if (!input.FindChildElement(MaterialName("images"))) return attributes;
  bool imageRead = false;
  if (input.FindChildElement(MaterialName("image"))) {
    unsigned int id = 0;
    kestor_ustring path;
    input.ReadAttribute(u"id", id);
    input.ReadAttribute(u"path", path);
    CDib* image = input.ReadBinary(static_cast<int>(id), path);
    if (image != nullptr) {
      imageRead = true;
      if (image != m_image) {
        SetChanged();
        HoldImage(image);
      }
    }
    input.EndElement(MaterialName("image"));
  }
  input.EndElement(MaterialName("images"));
  // Once an images element is present, a picture that cannot be read makes the result false,
  // although the attributes have been taken over.
  return attributes && imageRead;
}

kestor_ustring NormalizeTextureFileName(const kestor_ustring& name) {
  // For example, wall.bmp becomes wall.png and wall.jpg stays. Only the name changes here; no
  // picture is converted.
  const int32_t type = iu::ImageTypeFromPath(name);
  if (type == iu::kImageTypeJpeg || type == iu::kImageTypeTiff || type == iu::kImageTypePng) return name;
  return kestor::utils::RemoveFileExtension(name) + ".png";
}
