/*
 * Answers each screen question from one constant monitor rectangle and one constant DPI, so the
 * results are the same on every call and for every window.
 */
#include "Monitors.h"

namespace kestor::host {

namespace {

constexpr MonitorInfo kPrimaryMonitor{0, 0, 1920, 1080};
constexpr int32_t kDefaultDpi = 96;

}  // namespace

MonitorHandle MonitorFromPoint(ScreenPoint point) noexcept {
  const bool inside = point.x >= kPrimaryMonitor.left && point.x < kPrimaryMonitor.right &&
                      point.y >= kPrimaryMonitor.top && point.y < kPrimaryMonitor.bottom;
  // The handle is the address of the constant itself, so it stays valid for the whole run and must
  // not be freed. The point (1919, 1079) is inside, (1920, 0) is not.
  return inside ? &kPrimaryMonitor : nullptr;
}

int32_t GetMonitorCount() noexcept { return 1; }

void GetVirtualScreenSize(int32_t& width, int32_t& height) noexcept {
  width = kPrimaryMonitor.right - kPrimaryMonitor.left;
  height = kPrimaryMonitor.bottom - kPrimaryMonitor.top;
}

int32_t GetScreenPixelsPerInchX() noexcept { return kDefaultDpi; }
int32_t GetScreenPixelsPerInchY() noexcept { return kDefaultDpi; }
int32_t GetWindowPixelsPerInchX(WindowHandle) noexcept { return kDefaultDpi; }
int32_t GetWindowPixelsPerInchY(WindowHandle) noexcept { return kDefaultDpi; }

}  // namespace kestor::host
