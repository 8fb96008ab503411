/*
 * Posts material changes to observers and casts the active model to its image interface.
 */
#include "Material.h"
#include "MaterialNotification.h"
#include "ModelContext.h"
#include "ModelImages.h"
#include "NotificationCenter.h"


void PostMaterialNotification(int32_t code, CMaterial* material) {
  // The info is a local, so its pointer is good only until this function returns.
  MaterialNotificationInfo info;
  info.code = code;
  info.material = material;
  CNotificationCenter::Instance().PostNotification(kMaterialNotification, &info);
}

IModelImages* GetActiveModelImages() noexcept { return dynamic_cast<IModelImages*>(GetActiveModel()); }

