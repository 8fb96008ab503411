#pragma once
// "Component Notification": what definition lists and definitions tell observers.

#include <cstdint>

class CEntity;

inline constexpr const char* kComponentNotification = "Component Notification";

enum ComponentChangeCode : int32_t {
  kDefinitionAdded = 0,
  kDefinitionRemoved = 1,
  // Posted by a definition about itself.
  kDefinitionErasing = 1,
  kDefinitionRenamed = 2,
  kDefinitionTypeSwapped = 3,
  // The extra value is the placement.
  kInstanceAdded = 4,
  kInstanceRemoved = 5,
};

struct ComponentNotificationInfo {
  int32_t code = 0;
  CEntity* entity = nullptr;
  // Pointer-sized: the placement for codes 4 and 5.
  intptr_t value = 0;
};

// Posts the notification with the info as its data.
void PostComponentNotification(int32_t code, CEntity* entity, intptr_t value);
