#pragma once
// CTexture: the image side of a textured material: a shared CDib, the file name it came from,
// the model size one repeat of the picture covers, its average colour and the colorization that
// the owning material imposes. Stored inline in the material's record; in XML a child of the
// material with the picture as a binary part of the package.

#include "Color.h"
#include "Entity.h"
#include "UString.h"
#include "XMLSerializableObject.h"
#include "XmlClassInfo.h"

#include <cstdint>

class CDib;
class CMaterial;

namespace kestor::geometry {
class CMatrix3x3;
}
namespace kestor::imageutils {
class ImageRep;
}

// Results of writing a texture's picture to a file.
enum EWriteToFileStatus : int32_t {
  kWriteToFileDone = 0,
  kWriteToFileFormatRefused = 1,
  kWriteToFileFailed = 2,
};

// The plane-coordinate box of a texture-writer entry: low and high corners.
struct TextureRegionBox {
  double xLow = 0.0, yLow = 0.0, xHigh = 1.0, yHigh = 1.0;
};

class CTexture : public CEntity, public kestor::IXMLSerializableObject {
  PD_DECLARE_PERSISTENT_CLASS(CTexture)
  KESTOR_DECLARE_XML_CLASS()

 public:
  CTexture();
  // Holds a reference on the image and takes its average colour.
  CTexture(const kestor::utils::kestor_ustring& fileName, CDib* image, double xSize, double ySize);
  // Sizes, file name and average colour; no image and no colorization (undo's saved state).
  CTexture(const CTexture& other);
  CTexture& operator=(const CTexture&) = delete;
  ~CTexture() override;

  // --- entity ----------------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // --- texture ---------------------------------------------------------------------------------
  virtual void SetXSize(double size);
  virtual double GetXSize() const { return m_xSize; }
  virtual void SetYSize(double size);
  virtual double GetYSize() const { return m_ySize; }
  virtual const kestor::utils::kestor_ustring& GetFileName() const { return m_fileName; }
  virtual void SetFileName(const kestor::utils::kestor_ustring& name);
  virtual kestor::utils::CColor GetAverageColor() const { return m_averageColor; }
  virtual void SetAverageColor(kestor::utils::CColor color);
  virtual int32_t GetWidth() const;
  virtual int32_t GetHeight() const;
  // Colour 0 means no colorization; marks nothing changed and posts nothing.
  virtual void SetColorize(kestor::utils::CColor color, bool shift, double transparency);
  virtual void GetColorizeDeltas(double& hue, double& saturation, double& lightness, kestor::utils::CColor color,
                                 bool shift) const;

  // The copy made by CMaterial::operator=: the image shared with the active model's equal image
  // or copied; without an active model the source's image is shared.
  void CopyTexture(const CTexture& source);
  CDib* GetDib() const noexcept { return m_image; }
  void SetDib(CDib* image);
  // Releases an image that holds no encoded data.
  void DropEmptyImage();
  kestor::utils::CColor GetColorizeColor() const noexcept { return m_colorizeColor; }
  bool GetColorizeShift() const noexcept { return m_colorizeShift; }
  uint8_t GetAlpha() const noexcept { return m_alpha; }
  bool IsEqual(const CTexture& other) const;
  CMaterial* GetMaterial() const;

  // The picture prepared for drawing or export (alpha -1: the stored one). `made` tells whether
  // the result is a new image the caller deletes; otherwise it is the image's own pixels.
  kestor::imageutils::ImageRep* MakeImageRep(int32_t alpha, bool powerOfTwo, bool& made);
  EWriteToFileStatus WriteImageFile(const kestor::utils::kestor_ustring& path, const kestor::geometry::CMatrix3x3* matrix,
                                    const TextureRegionBox* box, bool powerOfTwo);
  EWriteToFileStatus GetEntryImage(kestor::imageutils::ImageRep& image, const kestor::geometry::CMatrix3x3* matrix,
                                   const TextureRegionBox* box);

  // --- XML -------------------------------------------------------------------------------------
  bool Write(kestor::IXMLOutput& output) override;
  bool Read(kestor::IXMLInput& input) override;
  bool ShouldWriteContent(const kestor::utils::kestor_ustring&) override { return true; }

 private:
  void HoldImage(CDib* image);
  void PostChange(int32_t code);

  kestor::utils::CColor m_colorizeColor;
  bool m_colorizeShift = true;
  uint8_t m_alpha = 255;
  kestor::utils::kestor_ustring m_fileName;
  CDib* m_image = nullptr;
  double m_xSize = 1.0 / 12.0;
  double m_ySize = 1.0 / 12.0;
  kestor::utils::CColor m_averageColor;
};

// jpg, jpeg, tif, tiff and png names stay; every other name gets the extension ".png".
kestor::utils::kestor_ustring NormalizeTextureFileName(const kestor::utils::kestor_ustring& name);
