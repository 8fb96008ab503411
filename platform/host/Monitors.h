#pragma once
// The screen as the library asks for it. There is no display to ask here: one monitor of the
// usual Windows defaults (1920 x 1080 pixels at 96 DPI) stands for it.

#include <cstdint>

namespace kestor::host {

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct MonitorInfo {
  int32_t left;
  int32_t top;
  int32_t right;   // exclusive
  int32_t bottom;  // exclusive
};

using MonitorHandle = const MonitorInfo*;
using WindowHandle = void*;

// The monitor holding the point; null when the point lies on none.
MonitorHandle MonitorFromPoint(ScreenPoint point) noexcept;
int32_t GetMonitorCount() noexcept;
void GetVirtualScreenSize(int32_t& width, int32_t& height) noexcept;
// Logical pixels per inch of a device context: that of the screen, or of a window's.
int32_t GetScreenPixelsPerInchX() noexcept;
int32_t GetScreenPixelsPerInchY() noexcept;
int32_t GetWindowPixelsPerInchX(WindowHandle window) noexcept;
int32_t GetWindowPixelsPerInchY(WindowHandle window) noexcept;

}  // namespace kestor::host
