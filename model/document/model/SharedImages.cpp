// Images shared through the model: loading an image file so that an equal image the model holds
// is reused, finding such an image, letting equal images share one CDib after a load, and image
// scenes (a scene whose background is an image file).
#include "PlandrixModel.h"

#include "BackgroundImage.h"
#include "Camera.h"
#include "Component.h"
#include "Dib.h"
#include "FileSystem.h"
#include "Layer.h"
#include "LayerManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PIDManager.h"
#include "PageList.h"
#include "Path.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "RenderingOptions.h"
#include "Texture.h"
#include "UndoRecording.h"
#include "ViewPage.h"
#include "Watermark.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using kestor::utils::kestor_ustring;

namespace shared_images_detail {

// One owner of an image: a material (through its texture), a background or scene image, or a
// screen image.
struct ImageOwner {
  CMaterial* material = nullptr;
  CBackgroundImage* background = nullptr;
  CWatermark* watermark = nullptr;

  CDib* Image() const {
    if (material != nullptr) return material->GetTexture() != nullptr ? material->GetTexture()->GetDib() : nullptr;
    if (background != nullptr) return background->GetDib();
    return watermark != nullptr ? watermark->GetDib() : nullptr;
  }
  // Each owner counts references: the image it gave up goes when nothing else holds it.
  void Take(CDib* image) const {
    if (material != nullptr) {
      if (CTexture* texture = material->GetTexture()) texture->SetDib(image);
    } else if (background != nullptr) {
      background->SetDib(image);
    } else if (watermark != nullptr) {
      watermark->SetDib(image);
    }
  }
};

CMaterial* AsMaterial(CEntity* entity) { return dynamic_cast<CMaterial*>(entity); }

// The owners in the model's search order: the root's materials, the materials of its layers, the
// model's background, each scene's image, the screen images of the manager, then those of each
// style. An owner reached twice (a scene image that is also the background, a screen image in a
// style list) is visited twice.
template <class Visit>
void ForEachImageOwner(const CPlandrixModel& model, Visit&& visit) {
  const CComponent* root = model.GetRoot();
  if (root != nullptr) {
    if (const CMaterialManager* materials = root->GetMaterialManager()) {
      for (int32_t i = 0; i < materials->GetCount(); ++i) {
        if (CMaterial* material = AsMaterial(materials->GetAt(static_cast<uint32_t>(i)))) visit(ImageOwner{material});
      }
    }
    if (const auto* layers = dynamic_cast<const CLayerManager*>(root->GetLayerManager())) {
      for (int32_t i = 0; i < layers->GetCount(); ++i) {
        const CLayer* layer = layers->GetLayer(static_cast<uint32_t>(i));
        if (layer == nullptr) continue;
        if (CMaterial* material = dynamic_cast<CMaterial*>(layer->GetMaterial())) visit(ImageOwner{material});
      }
    }
  }
  if (CBackgroundImage* background = model.GetBackgroundImage()) visit(ImageOwner{nullptr, background});
  if (const CPageList* pages = model.GetSceneList()) {
    for (CPlandrixPage* page : pages->GetPages()) {
      auto* scene = dynamic_cast<CViewPage*>(page);
      if (scene == nullptr) continue;
      if (CBackgroundImage* image = scene->GetBackgroundImage()) visit(ImageOwner{nullptr, image});
    }
  }
  if (const CWatermarkManager* watermarks = model.GetWatermarkManager()) {
    for (int32_t i = 0; i < watermarks->GetCount(); ++i) {
      if (CWatermark* watermark = watermarks->GetWatermark(i)) visit(ImageOwner{nullptr, nullptr, watermark});
    }
  }
  if (const CPlmStyleManager* styles = model.GetStyleManager()) {
    for (CPlmStyle* style : styles->GetStyles()) {
      if (style == nullptr) continue;
      const CWatermarkList* list = style->GetContent().GetWatermarkList();
      if (list == nullptr) continue;
      for (int32_t i = 0; i < list->GetCount(); ++i) {
        if (CWatermark* watermark = list->GetWatermark(i)) visit(ImageOwner{nullptr, nullptr, watermark});
      }
    }
  }
}

// The file's modification time, 0 when no regular file stands at the path (a stored Windows path
// such as "C:\..." names nothing here).
int64_t ModifiedTimeOrZero(const kestor_ustring& path) {
  kestor::utils::FileStatus status;
  if (!kestor::utils::StatPath(path, status) || (status.mode & kestor::utils::kStatRegular) == 0) return 0;
  return status.modifiedTime;
}

bool IsExistingFile(const kestor_ustring& path) { return !path.empty() && kestor::utils::IsRegularFile(path); }

constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace shared_images_detail

namespace sid = shared_images_detail;

// --- finding and loading images ------------------------------------------------------------------

// The owners of the search order, numbered, with their images in buckets: an image is found by
// its own address or, when it has data, by its hash. An entry whose owner holds another image by
// now is passed over; of the equal images the one of the lowest number is the walk's answer.
struct CPlandrixModel::ImageIndex {
  struct Entry {
    std::size_t position;
    sid::ImageOwner owner;
    CDib* image;
  };
  bool built = false;
  std::vector<Entry> entries;
  std::unordered_map<const CDib*, std::vector<std::size_t>> byImage;
  std::unordered_map<uint64_t, std::vector<std::size_t>> byHash;
  std::unordered_map<const CBackgroundImage*, std::vector<std::size_t>> backgroundPositions;

  void Add(std::size_t position, const sid::ImageOwner& owner, CDib* image) {
    if (image == nullptr) return;
    const std::size_t at = entries.size();
    entries.push_back({position, owner, image});
    byImage[image].push_back(at);
    if (image->HasData()) byHash[image->GetEncodedHash()].push_back(at);
  }

  void Build(const CPlandrixModel& model) {
    built = true;
    std::size_t position = 0;
    sid::ForEachImageOwner(model, [&](const sid::ImageOwner& owner) {
      if (owner.background != nullptr) backgroundPositions[owner.background].push_back(position);
      Add(position++, owner, owner.Image());
    });
  }

  CDib* Find(const CDib& image) const {
    const Entry* best = nullptr;
    const auto consider = [&](const std::vector<std::size_t>& candidates) {
      for (const std::size_t at : candidates) {
        const Entry& entry = entries[at];
        if (best != nullptr && best->position <= entry.position) continue;
        if (entry.owner.Image() != entry.image || !entry.image->IsSameImage(&image)) continue;
        best = &entry;
      }
    };
    if (const auto same = byImage.find(&image); same != byImage.end()) consider(same->second);
    if (image.HasData()) {
      if (const auto equal = byHash.find(image.GetEncodedHash()); equal != byHash.end()) consider(equal->second);
    }
    return best != nullptr ? best->image : nullptr;
  }
};

CPlandrixModel::ImageLookupPass::ImageLookupPass(CPlandrixModel& model)
    : m_model(model), m_previous(model.m_imageIndex), m_index(std::make_unique<ImageIndex>()) {
  model.m_imageIndex = m_index.get();
}

CPlandrixModel::ImageLookupPass::~ImageLookupPass() { m_model.m_imageIndex = m_previous; }

void CPlandrixModel::ImageLookupPass::NoteImageHeld(CBackgroundImage* owner) {
  if (owner == nullptr || !m_index->built) return;
  const auto positions = m_index->backgroundPositions.find(owner);
  if (positions == m_index->backgroundPositions.end()) return;
  for (const std::size_t position : positions->second) m_index->Add(position, sid::ImageOwner{nullptr, owner}, owner->GetDib());
}

CDib* CPlandrixModel::FindEqualImage(const CDib& image) {
  if (m_imageIndex != nullptr) {
    if (!m_imageIndex->built) m_imageIndex->Build(*this);
    return m_imageIndex->Find(image);
  }
  CDib* found = nullptr;
  sid::ForEachImageOwner(*this, [&](const sid::ImageOwner& owner) {
    if (found != nullptr) return;
    CDib* held = owner.Image();
    if (held != nullptr && held->IsSameImage(&image)) found = held;
  });
  return found;
}

CDib* CPlandrixModel::LoadImageFile(const kestor_ustring& path, bool share) {
  if (path.empty()) return nullptr;
  auto* image = new CDib;
  if (!image->LoadFromFile(path)) {
    delete image;
    return nullptr;
  }
  if (share) {
    CDib* equal = FindEqualImage(*image);
    if (equal != nullptr && equal != image) {
      delete image;
      return equal;
    }
  }
  return image;
}

// --- sharing equal images ------------------------------------------------------------------------

void CPlandrixModel::ShareDuplicateImages() {
  UndoRecordingSuspendScope quiet;
  std::vector<sid::ImageOwner> candidates;
  std::unordered_set<const CBackgroundImage*> backgrounds;
  std::unordered_set<const CWatermark*> watermarks;
  sid::ForEachImageOwner(*this, [&](const sid::ImageOwner& owner) {
    if (owner.material != nullptr) {
      if (CTexture* texture = owner.material->GetTexture()) texture->DropEmptyImage();
    } else if (owner.background != nullptr) {
      if (!backgrounds.insert(owner.background).second) return;
    } else if (owner.watermark != nullptr) {
      if (!watermarks.insert(owner.watermark).second) return;
      owner.watermark->ReleaseEmptyImage();
    }
    if (owner.Image() != nullptr) candidates.push_back(owner);
  });

  // Equal images have equal hashes: only images in one bucket are compared, and the first member
  // of each group of equal images is the group's image. An image without data equals only
  // itself, so it keeps its owner.
  std::unordered_map<uint64_t, std::vector<CDib*>> groups;
  std::vector<std::pair<const sid::ImageOwner*, CDib*>> replacements;
  for (const sid::ImageOwner& candidate : candidates) {
    CDib* image = candidate.Image();
    if (!image->HasData()) continue;
    std::vector<CDib*>& bucket = groups[image->GetEncodedHash()];
    CDib* first = nullptr;
    for (CDib* member : bucket) {
      if (member == image || member->IsSameImage(image)) {
        first = member;
        break;
      }
    }
    if (first == nullptr) {
      bucket.push_back(image);
    } else if (first != image) {
      replacements.emplace_back(&candidate, first);
    }
  }
  for (const auto& [owner, image] : replacements) owner->Take(image);
}

// --- image scenes --------------------------------------------------------------------------------

CViewPage* CreateImageScene(CPlandrixModel& model, const kestor_ustring& path, const CCamera* camera,
                            const kestor_ustring& name, int32_t resolutionMode, double x, double y, double focal,
                            int32_t unitsMode, double scale, int32_t displayMode) {
  UndoRecordingSuspendScope quiet;
  if (!sid::IsExistingFile(path)) return nullptr;
  CDib* picture = model.LoadImageFile(path, true);
  if (picture == nullptr) return nullptr;

  auto* image = new CBackgroundImage;
  if (CPIDManager* pids = model.GetPIDManager()) pids->AssignPid(image);
  if (resolutionMode == -1) resolutionMode = model.GetImageResolutionMode();
  image->SetImage(path, picture, resolutionMode);
  image->SetKind(displayMode);
  image->SetFileTime(sid::ModifiedTimeOrZero(path));

  const double height = picture->GetHeight();
  const double width = picture->GetWidth();
  if (height > 0.0) {
    if (unitsMode == 0) {
      x /= height;
      y /= height;
      focal /= height;
    } else if (unitsMode == 2) {
      const double aspect = width / height;
      x *= aspect;
      y *= aspect;
      focal *= aspect;
    }
  }
  if (x != 0.0 || y != 0.0) image->SetOffset(x, y);
  double fieldOfView = 0.0;
  const bool computedFieldOfView = focal != 0.0;
  if (computedFieldOfView) fieldOfView = std::atan2(std::fabs(y) + 0.5, focal) * sid::kDegreesPerRadian * 2.0;
  image->SetScale(scale);
  image->SetOpacity(1.0);

  CPageList* pages = model.GetSceneList();
  const kestor_ustring base = name.empty() ? kestor::utils::GetPathFileName(path, false) : name;
  kestor_ustring sceneName = base;
  for (int32_t number = 2; pages != nullptr && pages->FindPageByName(sceneName) != nullptr; ++number) {
    sceneName.FormatMessage(u"%s#%d", base.c_str(), number);
  }

  const uint32_t flags = displayMode == 1 ? CViewPage::kUseCamera | CViewPage::kUseHiddenLayers
                                          : CViewPage::kUseCamera | CViewPage::kUseAxes;
  auto* scene = new CViewPage(sceneName, kestor_ustring(), flags);
  scene->UpdateFromModel(&model, nullptr, nullptr, flags, true);
  scene->SetBackgroundImage(image);
  scene->SetBackgroundImageShown(false);

  if (CRenderingOptions* options = model.GetModelRenderingOptions()) {
    options->SetDisplaySketchAxes(true);
    options->SetDrawGround(false);
    options->SetDrawHorizon(false);
    options->SetDisplayFog(false);
  }

  CCamera& sceneCamera = scene->GetCamera();
  if (camera != nullptr) {
    sceneCamera.SetOrientation(camera->GetEye(), camera->GetTarget(), camera->GetUp());
    sceneCamera.SetFieldOfView(camera->GetFieldOfView());
  }
  if (computedFieldOfView) sceneCamera.SetFieldOfView(fieldOfView);
  sceneCamera.SetAspectRatio(image->GetAspectRatio());
  sceneCamera.SetPerspective(true);
  sceneCamera.Set2D(true, 1.0, 0.0, 0.0);

  if (pages != nullptr) {
    pages->AddPage(scene, -1);
    pages->SetSelectedPage(scene);
  }
  return scene;
}

CViewPage* CPlandrixModel::AddImageScene(const kestor_ustring& path, const CCamera* camera, const kestor_ustring& name) {
  return CreateImageScene(*this, path, camera, name, -1, 0.0, 0.0, 0.0, 1, 0.0, 1);
}

// --- passes after reading that touch images ------------------------------------------------------

void CPlandrixModel::ReloadLinkedPageImages() {
  if (m_pages == nullptr) return;
  // One question per reloaded image: answered from one index, not a walk of every owner each.
  ImageLookupPass lookup(*this);
  for (CPlandrixPage* page : m_pages->GetPages()) {
    auto* scene = dynamic_cast<CViewPage*>(page);
    CBackgroundImage* image = scene != nullptr ? scene->GetBackgroundImage() : nullptr;
    if (image == nullptr) continue;
    const kestor_ustring& path = image->GetPath();
    const bool exists = sid::IsExistingFile(path);
    const int64_t time = exists ? sid::ModifiedTimeOrZero(path) : 0;
    if (time != image->GetFileTime()) image->SetRecordedFileTime(time);
    if (image->GetMode() != kBackgroundSourceReduced || !exists) continue;
    if (image->GetDib() != nullptr && image->GetFileTime() <= image->GetLoadedFileTime()) continue;
    if (CDib* picture = LoadImageFile(path, true)) {
      image->SetDib(picture);
      lookup.NoteImageHeld(image);
    }
  }
}
