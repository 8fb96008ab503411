#pragma once
// "Component Notification": what definition lists and definitions tell observers.

#include <cstdint>

class CEntity;

inline constexpr const char* kComponentNotification = "Component Notification";

enum ComponentChangeCode : int32_t {
  kDefinitionAdded = 0,
  kDefinitionRemoved = 1,
};

struct ComponentNotificationInfo {
  int32_t code = 0;
  CEntity* entity = nullptr;
  int32_t value = 0;
};

// Posts the notification with the info as its data.
void PostComponentNotification(int32_t code, CEntity* entity, int32_t value);
