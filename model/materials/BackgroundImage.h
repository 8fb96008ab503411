#pragma once
// CBackgroundImage: a picture shown behind the view of one or more scenes, fitted to the scene's
// camera. It keeps the picture's source (path, the full picture or a reduced copy, size and file
// time), an opacity, stored points, an offset of the picture's centre and the GL tiles a drawing
// front end draws. Scenes count their uses of it. Replacing the full picture through SetDib and
// destroying the image hold the image's recursive lock, which Lock and Unlock also take.

#include "Entity.h"
#include "GLImage.h"
#include "Matrix4x4.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "UString.h"
#include "Vector3d.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CCamera;
class CDib;

// The longest side of the reduced copy a background image keeps instead of the full picture.
inline constexpr int32_t kReducedBackgroundSide = 128;

enum BackgroundSourceMode : int32_t {
  kBackgroundSourceNone = 0,
  kBackgroundSourceFull = 1,     // keep the full picture
  kBackgroundSourceReduced = 2,  // keep only the reduced copy
};

// A new picture decoded from the picture's encoded bytes and fitted into side x side (smaller
// pictures are enlarged); null without a picture or encoded bytes.
CDib* MakeReducedImage(CDib* picture, int32_t side);

// The picture's source; each picture it holds holds one reference.
class BackgroundImageSource {
 public:
  BackgroundImageSource() = default;
  BackgroundImageSource(const BackgroundImageSource&) = delete;
  BackgroundImageSource& operator=(const BackgroundImageSource&) = delete;
  ~BackgroundImageSource();

  // -1 counts as 0. Mode 2 makes the reduced copy from the full picture, any other mode drops it.
  void SetMode(int32_t mode);
  void Set(const kestor::utils::kestor_ustring& path, CDib* picture, int32_t mode);
  // Both take width and height from the picture (0 for none).
  void SetFullDib(CDib* picture);
  void SetReducedDib(CDib* picture);
  // False for none; true when no size is stored; else whether the sizes are equal.
  bool MatchesSize(const CDib* picture) const;

  kestor::utils::kestor_ustring path;
  int32_t mode = kBackgroundSourceNone;
  CDib* fullDib = nullptr;
  CDib* reducedDib = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t extra = 0;
  int64_t fileTime = 0;
};

// The 4 x 4 matrix (translation in elements 12 and 13) that maps the picture, a rectangle a wide
// and 1 high with its corner at the origin, into the frame of the picture offset by (ox, oy).
kestor::geometry::CMatrix4x4 BuildPlacementMatrix(double aspect, double offsetX, double offsetY);

// The point through the matrix, divided by its w unless |w| <= 1e-10.
kestor::geometry::CPoint3d ProjectThroughMatrix(const kestor::geometry::CMatrix4x4& matrix,
                                                const kestor::geometry::CPoint3d& point);

// The largest rectangle of the picture's aspect centred in a viewport (left, top, width, height
// in the viewport's units); empty for an empty viewport or a non-positive aspect.
struct PictureRect {
  double left = 0.0;
  double top = 0.0;
  double width = 0.0;
  double height = 0.0;
};
PictureRect FitPictureToViewport(double aspect, double viewportWidth, double viewportHeight);

// The camera's perspective (1 / tan(fov / 2), over its aspect ratio when it has one) after its
// view from the eye; points projected through it (ProjectThroughMatrix) land in picture
// coordinates. Defined with the camera, in the presentation layer.
kestor::geometry::CMatrix4x4 BuildCameraPictureMatrix(const CCamera& camera);

class CBackgroundImage : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CBackgroundImage)

 public:
  CBackgroundImage();
  // The pictures are not copied (so a reduced source yields no reduced copy); the GL tiles start
  // empty.
  CBackgroundImage(const CBackgroundImage& other);
  CBackgroundImage& operator=(const CBackgroundImage&) = delete;
  ~CBackgroundImage() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  // Forgets the GL tiles (no drawing helper), then the entity's erase.
  bool Erase() override;
  CEntity* Clone() const override;
  // Undo: exchanges everything but the pictures and the kind; the tiles become stale.
  void CopyFrom(CEntity& other) override;
  bool SupportsPersistentId() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;  // 52
  // Marks changed and counts a scene more; answers the count.
  virtual int32_t AddUse();
  // Marks changed, counts one scene less and erases the image when none is left; answers the count.
  virtual int32_t RemoveUse();
  virtual int32_t GetUseCount() const;

  // --- picture (none of these marks the entity changed) -------------------------------------------
  void SetImage(const kestor::utils::kestor_ustring& path, CDib* picture, int32_t mode);
  // Shares in an equal picture under the lock.
  void SetDib(CDib* picture);
  CDib* GetDib() const noexcept { return m_source.fullDib; }
  CDib* GetReducedDib() const noexcept { return m_source.reducedDib; }
  // The full picture, else the reduced one.
  CDib* GetDisplayDib() const noexcept { return m_source.fullDib != nullptr ? m_source.fullDib : m_source.reducedDib; }
  const BackgroundImageSource& GetImageSource() const noexcept { return m_source; }
  int32_t GetWidth() const noexcept { return m_source.width; }
  int32_t GetHeight() const noexcept { return m_source.height; }
  int32_t GetMode() const noexcept { return m_source.mode; }
  bool HasFullImage() const noexcept { return m_source.mode != kBackgroundSourceReduced; }
  void SetStoreFullImage(bool full);
  void SetSourceMode(int32_t mode);
  void SetPath(const kestor::utils::kestor_ustring& path);
  const kestor::utils::kestor_ustring& GetPath() const noexcept { return m_source.path; }
  void SetFileTime(int64_t time) noexcept { m_source.fileTime = m_secondFileTime = time; }
  // The last known modification time of the picture file (stored), and the time at which the
  // picture held now was loaded (not stored: 0 after a read).
  int64_t GetFileTime() const noexcept { return m_source.fileTime; }
  void SetRecordedFileTime(int64_t time) noexcept { m_source.fileTime = time; }
  int64_t GetLoadedFileTime() const noexcept { return m_secondFileTime; }

  // --- settings (each marks the entity changed only when the value changes) ------------------------
  // Values outside 0 ... 1 and NaN are ignored.
  void SetOpacity(double opacity);
  double GetOpacity() const noexcept { return m_opacity; }
  void SetFlag(bool flag);
  bool GetFlag() const noexcept { return m_flag; }
  void SetScale(double scale);
  double GetScale() const noexcept { return m_scale; }
  void SetOffset(double x, double y);
  void SetOffset(const kestor::geometry::CVector3d& offset);
  const kestor::geometry::CVector3d& GetOffset() const noexcept { return m_offset; }
  // offset = point - (pixel aspect / 2, 1/2, 0)
  void SetOffsetFromPoint(const kestor::geometry::CPoint3d& point);
  void SetOffsetFromPoint(double x, double y);
  void SetKind(int32_t kind);
  int32_t GetKind() const noexcept { return m_kind; }
  void AddPoint(const kestor::geometry::CPoint3d& point);
  // An index outside the list is ignored.
  void SetPoint(int32_t index, const kestor::geometry::CPoint3d& point);
  void ClearPoints();
  const std::vector<kestor::geometry::CPoint3d>& GetPoints() const noexcept { return m_points; }

  // --- geometry for scenes --------------------------------------------------------------------------
  // width / height, 1 when the height is 0.
  double GetPixelAspect() const;
  // The aspect of the picture with its offset margins.
  double GetAspectRatio() const;
  // The scene camera's 2D scale and pan centre for a view of the aspect.
  void ComputePlacement(double viewAspect, double& scale, double& centerX, double& centerY) const;
  // The camera takes the image's aspect ratio and its 2D mode is switched on. Defined with the
  // camera, in the presentation layer, where the scenes that call it live.
  void StoreAspectRatio(CCamera& camera) const;
  kestor::geometry::CTransformation3d GetPlacementTransform() const;
  // (pixel aspect / 2, 1/2, 0), and that point moved by the offset.
  kestor::geometry::CPoint3d GetCenter() const;
  kestor::geometry::CPoint3d GetOffsetCenter() const;

  // --- GL and locking (for a front end that draws the background) ------------------------------------
  // Rebuilds stale tiles; true when the picture was loaded into tiles now.
  bool RefreshGL(kestor::gl::IDrawingHelper* drawing);
  void ReleaseGL(kestor::gl::IDrawingHelper* drawing);
  bool IsGLStale() const noexcept { return m_glStale; }
  const kestor::gl::CGLTiledImage& GetGLImage() const noexcept { return m_glImage; }
  bool Lock();
  void Unlock();

  // Reading: a relative picture path (".\...") with ".." segments climbs out of the model's folder
  // and is kept as stored unless this consent is given. Off by default.
  static void SetFollowPathsOutsideModelFolder(bool follow) noexcept;
  static bool FollowsPathsOutsideModelFolder() noexcept;

 private:
  void ReadSource(kestor::mfc::CArchive& archive, int32_t form);
  void WriteSource(kestor::mfc::CArchive& archive) const;
  void ReadPoints(kestor::mfc::CArchive& archive);
  void WritePoints(kestor::mfc::CArchive& archive) const;

  int32_t m_useCount = 0;
  bool m_flag = true;
  double m_opacity = 1.0;
  int32_t m_secondCount = 1;
  double m_secondOpacity = 0.8;
  std::vector<kestor::geometry::CPoint3d> m_points;
  BackgroundImageSource m_source;
  int64_t m_secondFileTime = 0;
  kestor::geometry::CVector3d m_offset;
  double m_scale = 0.0;
  kestor::gl::CGLTiledImage m_glImage;
  bool m_glStale = false;
  std::recursive_mutex m_lock;
  int32_t m_kind = 0;
};
