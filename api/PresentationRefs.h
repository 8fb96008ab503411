#pragma once
// The references of the presentation objects and the objects the interface made for callers.
// A camera is no entity: its reference holds the camera's address. Every other reference here
// holds the address of the object's CEntity part, as every entity reference does.

#include "ApiFrame.h"
#include "Camera.h"
#include "CustomLineStyle.h"
#include "Layer.h"
#include "LineStyleManager.h"
#include "RenderingOptions.h"
#include "ShadowInfo.h"
#include "SketchCS.h"
#include "plandrix/PDTypes.h"

#include <memory>

namespace plandrix::pdapi {

inline CCamera* CameraOf(PDCameraRef camera) noexcept { return static_cast<CCamera*>(camera.ptr); }
inline PDCameraRef CameraRef(const CCamera* camera) noexcept { return PDCameraRef{const_cast<CCamera*>(camera)}; }

inline CSketchCS* AxesOf(PDAxesRef axes) noexcept { return static_cast<CSketchCS*>(EntityOf(axes)); }
inline PDAxesRef AxesRef(const CSketchCS* axes) noexcept { return EntityRef<PDAxesRef>(axes); }

inline CLayer* LayerOf(PDLayerRef layer) noexcept { return static_cast<CLayer*>(EntityOf(layer)); }
inline PDLayerRef LayerRef(const CLayer* layer) noexcept { return EntityRef<PDLayerRef>(layer); }

inline CCustomLineStyle* LineStyleOf(PDLineStyleRef style) noexcept {
  return static_cast<CCustomLineStyle*>(EntityOf(style));
}
inline PDLineStyleRef LineStyleRef(const CCustomLineStyle* style) noexcept { return EntityRef<PDLineStyleRef>(style); }

inline CLineStyleManager* LineStylesOf(PDLineStylesRef styles) noexcept {
  return static_cast<CLineStyleManager*>(EntityOf(styles));
}
inline PDLineStylesRef LineStylesRef(const CLineStyleManager* styles) noexcept {
  return EntityRef<PDLineStylesRef>(styles);
}

inline CRenderingOptions* RenderingOptionsOf(PDRenderingOptionsRef options) noexcept {
  return static_cast<CRenderingOptions*>(EntityOf(options));
}
inline PDRenderingOptionsRef RenderingOptionsRef(const CRenderingOptions* options) noexcept {
  return EntityRef<PDRenderingOptionsRef>(options);
}

inline CShadowInfo* ShadowInfoOf(PDShadowInfoRef shadowInfo) noexcept {
  return static_cast<CShadowInfo*>(EntityOf(shadowInfo));
}
inline PDShadowInfoRef ShadowInfoRef(const CShadowInfo* shadowInfo) noexcept {
  return EntityRef<PDShadowInfoRef>(shadowInfo);
}

// The cameras and axes made for callers, so that their release functions refuse the ones a
// model or a scene holds. Looked up by the reference alone: a stale reference is never read.
// One thread at a time, as the whole interface.
bool IsCallerCamera(PDCameraRef camera) noexcept;
// Hands a camera made for the caller over to the library: it leaves the caller set and the
// returned owner destroys it. Null for any other camera (a model's or a scene's).
std::unique_ptr<CCamera> TakeCallerCamera(PDCameraRef camera) noexcept;
bool IsCallerAxes(PDAxesRef axes) noexcept;

}  // namespace plandrix::pdapi
