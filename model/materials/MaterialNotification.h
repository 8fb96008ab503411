#pragma once
// "Material Notification": what materials, textures and material managers tell observers.

#include "UString.h"

#include <cstdint>

class CMaterial;

inline constexpr const char* kMaterialNotification = "Material Notification";

enum MaterialChangeCode : int32_t {
  kMaterialAdded = 0,
  kMaterialRemoved = 1,
  kMaterialPropertyChanged = 2,
  kMaterialCurrentSet = 3,
  kMaterialStateSwapped = 4,
  kMaterialUseCountChanged = 6,
  kMaterialsLoadedFromComponent = 7,
  kMaterialsAllErased = 9,
};

struct MaterialNotificationInfo {
  int32_t code = 0;
  CMaterial* material = nullptr;
  kestor::utils::kestor_ustring text;
};

// Posts the notification with the info as its data.
void PostMaterialNotification(int32_t code, CMaterial* material);
