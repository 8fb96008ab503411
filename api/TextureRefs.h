#pragma once
// The references of the texture families. A texture reference holds the address of the
// texture's CEntity part, as every entity reference does; a texture-writer and a UV-helper
// reference hold the address of the TextureWriter or UVHelper the interface made for the caller.

#include "ApiFrame.h"
#include "Texture.h"
#include "TextureWriter.h"
#include "UVHelper.h"
#include "plandrix/PDTypes.h"

namespace plandrix::pdapi {

inline CTexture* TextureOf(PDTextureRef texture) noexcept { return static_cast<CTexture*>(EntityOf(texture)); }
inline PDTextureRef TextureRef(const CTexture* texture) noexcept { return EntityRef<PDTextureRef>(texture); }

inline TextureWriter* TextureWriterOf(PDTextureWriterRef writer) noexcept {
  return static_cast<TextureWriter*>(writer.ptr);
}
inline PDTextureWriterRef TextureWriterRef(TextureWriter* writer) noexcept { return PDTextureWriterRef{writer}; }

inline UVHelper* UVHelperOf(PDUVHelperRef helper) noexcept { return static_cast<UVHelper*>(helper.ptr); }
inline PDUVHelperRef UVHelperRef(UVHelper* helper) noexcept { return PDUVHelperRef{helper}; }

}  // namespace plandrix::pdapi
