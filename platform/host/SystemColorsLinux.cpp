/*
 * Answers with two constants, so the colours never change at run time.
 */
#include "SystemColors.h"

namespace kestor::host {

uint32_t GetWindowColorRef() noexcept { return 0x00FFFFFFu; }
uint32_t GetWindowTextColorRef() noexcept { return 0x00000000u; }

}  // namespace kestor::host
