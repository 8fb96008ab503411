#pragma once
// What the texture and image families read of the picture (a CDib) behind them: its pixels for
// one call, their size, a copy into the caller's buffer or image rep. A model's picture is
// decoded only for the call: pixels it did not hold before are freed again.

#include "Dib.h"
#include "plandrix/PDTypes.h"

#include <cstddef>

namespace plandrix::pdapi {

class DecodedPicture {
 public:
  // Null is allowed: then there are no pixels.
  explicit DecodedPicture(CDib* picture);
  ~DecodedPicture();
  DecodedPicture(const DecodedPicture&) = delete;
  DecodedPicture& operator=(const DecodedPicture&) = delete;

  // Null when there is no picture or it does not decode.
  const kestor::imageutils::ImageRep* Pixels() const noexcept { return m_pixels; }

 private:
  CDib* m_picture;
  bool m_held;
  const kestor::imageutils::ImageRep* m_pixels = nullptr;
};

// The data size of the decoded pixels (0 when none) and the bits per pixel (0 without picture).
// The outputs are checked (3) first.
void WritePictureDataSize(CDib* picture, size_t* dataSize, size_t* bitsPerPixel);
// The decoded pixels, padding included: data null 3, no pixels 9, size below the data size or a
// failing copy 10.
void CopyPictureData(CDib* picture, size_t size, unsigned char* data);
// The caller's rep receives a copy of the picture: rep null 3, *rep invalid 4, no picture 9.
void CopyPictureInto(CDib* picture, PDImageRepRef* rep);

}  // namespace plandrix::pdapi
