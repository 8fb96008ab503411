#pragma once
// Sizes of pictures prepared as textures: power-of-two sides no larger than the maximum texture
// size (1024 unless a host changes it).

#include <cstdint>

int32_t GetMaxTextureSize() noexcept;
void SetMaxTextureSize(int32_t size) noexcept;
// Each side raised to the next power of two, then halved until it fits the maximum.
void GetTextureSizes(int32_t width, int32_t height, int32_t& textureWidth, int32_t& textureHeight) noexcept;
bool NeedsTextureResize(int32_t width, int32_t height) noexcept;
