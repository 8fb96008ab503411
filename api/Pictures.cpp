/*
 * Reads a picture for the exported functions: its sizes, its pixel bytes or a whole copy. The
 * first two go through a DecodedPicture, which must live until the last use of its pixels, since
 * its destructor may free them. The whole copy works on the picture itself.
 */
#include "Pictures.h"

#include "ApiFrame.h"
#include "ImageRep.h"
#include "ImageRepRefs.h"

namespace plandrix::pdapi {

// Whether pixels were held is noted before GetImageRep runs, because afterwards decoded pixels
// could not be told from earlier ones.
DecodedPicture::DecodedPicture(CDib* picture) : m_picture(picture), m_held(picture != nullptr && picture->HasPixels()) {
  if (picture == nullptr) return;
  const kestor::imageutils::ImageRep* pixels = picture->GetImageRep();
  if (pixels != nullptr && pixels->IsValid()) m_pixels = pixels;
}

DecodedPicture::~DecodedPicture() {
  if (m_picture != nullptr && !m_held) m_picture->FreePixels();
}

void WritePictureDataSize(CDib* picture, size_t* dataSize, size_t* bitsPerPixel) {
  CheckOutput(dataSize);
  CheckOutput(bitsPerPixel);
  const DecodedPicture decoded(picture);
  const int32_t bits = picture != nullptr ? picture->GetBitsPerPixel() : 0;
  *dataSize = decoded.Pixels() != nullptr ? decoded.Pixels()->GetImageDataSize() : 0;
  *bitsPerPixel = bits > 0 ? static_cast<size_t>(bits) : 0;
}

void CopyPictureData(CDib* picture, size_t size, unsigned char* data) {
  CheckOutput(data);
  const DecodedPicture decoded(picture);
  const kestor::imageutils::ImageRep* pixels = decoded.Pixels();
  if (pixels == nullptr) Fail(PD_ERROR_NO_DATA);
  const uint32_t needed = pixels->GetImageDataSize();
  // The size is compared first, so a short buffer is never written.
  if (size < needed || !pixels->CopyPixelsTo(data, needed)) Fail(PD_ERROR_INSUFFICIENT_SIZE);
}

void CopyPictureInto(CDib* picture, PDImageRepRef* rep) {
  CheckInterfaceOutput(rep);
  if (picture == nullptr) Fail(PD_ERROR_NO_DATA);
  CDib* target = ImageRepOf(*rep);
  // The caller's rep may be this very picture; then there is nothing to copy.
  if (target != picture) *target = *picture;
}

}  // namespace plandrix::pdapi
