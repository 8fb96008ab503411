/*
 * Keeps a camera together with a picture that the thumbnail owns, and saves, loads and checks the
 * pair. The picture is freed by the destructor and wherever a new picture, CopyFrom or a load
 * replaces it; DetachImage takes it out without freeing it and leaves it to the caller. Copies
 * carry the camera but no picture. Clearing the picture through SetImage or CopyFrom posts a
 * notification, while loading and detaching do not.
 */
#include "Thumbnail.h"

#include "Archive.h"
#include "Dib.h"
#include "FileFormatVersion.h"
#include "NotificationCenter.h"
#include "VersionMap.h"

#include <cmath>
#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CThumbnail, CEntity, kestor::mfc::VersionableSchema(1))

namespace {

void ExchangeCameras(CCamera& a, CCamera& b) {
  CCamera held;
  held.CopyExact(a);
  a.CopyExact(b);
  b.CopyExact(held);
}

}  // namespace

CThumbnail::CThumbnail() { ResetCamera(); }

CThumbnail::CThumbnail(const CCamera& camera, CDib* image) : m_camera(camera), m_image(image) {}

// The picture is left out: two thumbnails holding one pointer would both delete it.
CThumbnail::CThumbnail(const CThumbnail& other) : CEntity(other), m_camera(other.m_camera) {}

CThumbnail::~CThumbnail() { delete m_image; }

CEntity* CThumbnail::Clone() const { return new CThumbnail(*this); }

int32_t CThumbnail::GetClassId() const { return kClassThumbnail; }

void CThumbnail::SetCamera(const CCamera& camera) {
  SetChanged();
  m_camera = camera;
}

void CThumbnail::ResetCamera() {
  m_camera.SetFromTransformation(CCamera::CPoint3d(0.0, 0.0, 1.0), CCamera::CVector3d(0.0, 0.0, 1.0),
                                 CCamera::CVector3d(0.0, 1.0, 0.0), 0.0, 0.0, true, 30.0, 1.0);
}

bool CThumbnail::HasClippingRange() const {
  return std::fabs(m_camera.GetFarClip() - m_camera.GetNearClip()) >= 0.001;
}

void CThumbnail::SetImage(CDib* image) {
  // The same picture again stays: deleting it would leave the thumbnail a freed one.
  if (image == nullptr || image != m_image) delete std::exchange(m_image, image);
  // Posted after the old picture is gone, and also when there was none to begin with.
  if (image == nullptr) CNotificationCenter::Instance().PostNotification(kThumbnailClearedNotification, this);
}

CDib* CThumbnail::DetachImage() noexcept { return std::exchange(m_image, nullptr); }

// The cameras are swapped, not copied, so the source changes too and a second call puts both
// cameras back. The argument must be a CThumbnail, as the cast does not check it.
void CThumbnail::CopyFrom(CEntity& entity) {
  CEntity::CopyFrom(entity);
  auto& other = static_cast<CThumbnail&>(entity);
  ExchangeCameras(m_camera, other.m_camera);
  delete std::exchange(m_image, nullptr);
  CNotificationCenter::Instance().PostNotification(kThumbnailClearedNotification, this);
}

void CThumbnail::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    CEntity::Serialize(archive);
    // The newer layout stores the camera as an object and null for a picture without data; the
    // older one writes the camera inline and the picture as it stands. The reading half therefore
    // has to cope with pictures that hold no data.
    if (kestor::mfc::IsFileFormatAtLeast4000(kestor::mfc::GetFileFormatVersion())) {
      archive.WriteObject(&m_camera);
      archive.WriteObject(m_image != nullptr && m_image->HasData() ? m_image : nullptr);
    } else {
      m_camera.Serialize(archive);
      archive.WriteObject(m_image);
    }
    return;
  }
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  CEntity::Serialize(archive);
  m_camera.ReadFromArchive(archive, version == 0);
  // Cleared before the read, so that the early return below leaves no stale picture.
  delete std::exchange(m_image, nullptr);
  const uint64_t mapped = archive.GetMapCount();
  auto* image = static_cast<CDib*>(archive.ReadObject(&CDib::s_runtimeClass));
  // A damaged file may name a picture read before: only a picture read here can be owned alone.
  if (image == nullptr || archive.GetMapCount() == mapped) return;
  if (image->HasData()) {
    m_image = image;
    archive.TakeObject(image);  // the destructor frees it
  } else {
    // Dropped; the archive frees it at its end, as a later reference in the file may still name it.
    archive.AdoptObject(image);
  }
}

int32_t CThumbnail::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CThumbnail", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        const kestor_ustring name = GetDisplayName();
        // A bad camera is passed over in the save-report mode; otherwise it ends the check before
        // the picture is looked at.
        if (mode != kValidityReportForSave && !m_camera.IsValid()) {
          AppendValidityProblem("The camera for %s is not valid\n", name.c_str());
          return kInvalid;
        }
        if (m_image == nullptr) return kValid;
        // The kind is tested before IsValid because a wrong kind has its own, graver result and
        // would make the CDib check meaningless.
        if (!m_image->IsKindOf(&CDib::s_runtimeClass)) {
          AppendValidityProblem("The DIB for %s is not valid\n", name.c_str());
          return kSeverelyBroken;
        }
        if (!m_image->IsValid()) {
          AppendValidityProblem("The DIB for %s is not valid\n", name.c_str());
          return kInvalid;
        }
        return kValid;
      });
}
