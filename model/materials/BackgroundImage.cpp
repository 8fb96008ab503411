/*
 * Implements a picture entity that holds reference-counted DIBs, places them by aspect and offset,
 * loads them into GL tiles and archives them in several layouts. CBackgroundImage keeps its
 * picture state in a BackgroundImageSource, whose two slots change hands through Replace. The
 * reduced copy is made from the full picture when the mode switches to reduced, so the full
 * picture has to be in place before the mode. SetImage, SetDib and some setters only mark the
 * tiles stale; the next RefreshGL rebuilds them. Serialize picks one of two layouts by the target
 * format when writing, and branches on the class version when reading.
 */
#include "BackgroundImage.h"

#include "Archive.h"
#include "Dib.h"
#include "Exception.h"
#include "FileFormatVersion.h"
#include "ImageFiles.h"
#include "ImageRep.h"
#include "ModelFileBasePath.h"
#include "Path.h"
#include "VersionMap.h"

#include <cmath>
#include <memory>
#include <utility>

using kestor::geometry::CMatrix4x4;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

// Serialize chooses the fields to read by the class version found in the file, up to this number.
// A change of the stored layout needs a new number here and a matching branch there.
PD_IMPLEMENT_PERSISTENT_CLASS(CBackgroundImage, CEntity, kestor::mfc::VersionableSchema(10))

namespace {

// One setting shared by all images. PathFromReading looks at it while a file is read, so it has to
// be set before reading starts.
bool g_followPathsOutsideModelFolder = false;

// Puts a picture into a counted slot. The new picture gains its reference before the old one loses
// its own, and the slot already holds the new pointer when Release runs. A null picture just
// empties the slot.
void Replace(CDib*& slot, CDib* picture) {
  if (slot == picture) return;
  if (picture != nullptr) picture->AddRef();
  if (CDib* old = std::exchange(slot, picture)) old->Release();
}

kestor_ustring WithSeparator(const kestor_ustring& path, char16_t from, char16_t to) {
  kestor_ustring result = path;
  for (char16_t& unit : result) {
    if (unit == from) unit = to;
  }
  return result;
}

// A Linux path compares by unit; a Windows-shaped one ignoring case, as its file system does.
bool BeginsWithFolder(const kestor_ustring& path, const kestor_ustring& folder, bool linux) {
  if (path.size() < folder.size()) return false;
  const kestor_ustring head = path.substr(0, folder.size());
  return linux ? head == folder : head.CompareNoCase(folder) == 0;
}

// The model file's folder with "\" separators and a trailing "\"; empty without a base.
kestor_ustring BaseFolderWithBackslashes() {
  const kestor_ustring& base = GetModelFileBasePath();
  if (base.empty()) return {};
  kestor_ustring folder = WithSeparator(kestor::utils::GetPathFolder(base), u'/', u'\\');
  // The trailing separator makes a prefix match end at a folder boundary: with "C:\a\" as the
  // folder, "C:\ab\x.png" does not match, as it would with "C:\a".
  if (folder.empty() || folder.back() != u'\\') folder.push_back(u'\\');
  return folder;
}

// Under the model file's folder a picture path is written as ".\" and the rest, with "\", so
// that readers on either system find it beside the model.
kestor_ustring PathForWriting(const kestor_ustring& path) {
  // With a model in "/work/a", the folder becomes "\work\a\" and "/work/a/pic.png" is compared as
  // "\work\a\pic.png", which gives ".\pic.png". A path elsewhere is returned with its own
  // separators untouched.
  const kestor_ustring folder = BaseFolderWithBackslashes();
  if (folder.empty()) return path;
  const kestor_ustring candidate = WithSeparator(path, u'/', u'\\');
  // Taken from the path as given, since the candidate has no "/" left to tell the two kinds apart.
  const bool linux = !path.empty() && path.front() == u'/';
  if (!BeginsWithFolder(candidate, folder, linux)) return path;
  kestor_ustring relative(u".\\");
  relative.append(candidate, folder.size());
  return relative;
}

// Looks at whole segments between separators, so "a..b" passes while "a/../b" counts as climbing
// although it ends inside the folder. The search takes both separators; the last segment ends at
// the end of the string.
bool ClimbsOut(const kestor_ustring& relative) {
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of(u"/\\", start);
    if (end == kestor_ustring::npos) end = relative.size();
    if (relative.compare(start, end - start, u"..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// A relative picture path found beside the model file being read.
kestor_ustring PathFromReading(const kestor_ustring& path) {
  const kestor_ustring& base = GetModelFileBasePath();
  if (base.empty() || path.size() < 2 || path[0] != u'.' || (path[1] != u'\\' && path[1] != u'/')) return path;
  // The stored form uses "\", so ".\sub\pic.png" yields "sub/pic.png", which is then appended to
  // the model file's folder.
  const kestor_ustring rest = WithSeparator(path.substr(2), u'\\', u'/');
  if (ClimbsOut(rest) && !g_followPathsOutsideModelFolder) return path;
  return kestor::utils::AppendPath(kestor::utils::GetPathFolder(base), rest);
}

// A count of records of `size` bytes each that the rest of the file can hold.
uint32_t ReadRecordCount(CArchive& archive, uint32_t size) {
  int32_t count = 0;
  archive.ReadInt32(count);
  // A negative count has to be turned away before the cast below, where -1 would become a huge
  // unsigned number.
  if (count < 0) kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kEndOfFile, archive.GetFilePath().c_str());
  archive.CheckReadCount(static_cast<uint64_t>(count), size);
  return static_cast<uint32_t>(count);
}

// Reads a picture that several objects in the file may share and gives the caller one reference to
// it, or null. Callers hand that reference to ReleaseAfterArchive once their own slot has taken
// another.
CDib* ReadDibReference(CArchive& archive) {
  auto* picture = static_cast<CDib*>(archive.ReadObject(&CDib::s_runtimeClass));
  if (picture != nullptr) picture->AddRef();
  archive.TakeObject(picture);  // its holders release it
  return picture;
}

// Holds one reference to a picture until the archive ends: a picture dropped by its reader may
// still be named by a later reference in the same file.
class ArchiveDibHold final : public kestor::mfc::CObject {
 public:
  // Takes over the reference the reader already has, without adding one. The picture must not be
  // null, because the destructor releases it unchecked; ReleaseAfterArchive tests for that.
  explicit ArchiveDibHold(CDib* picture) : m_picture(picture) {}
  ~ArchiveDibHold() override { m_picture->Release(); }
  ArchiveDibHold(const ArchiveDibHold&) = delete;
  ArchiveDibHold& operator=(const ArchiveDibHold&) = delete;

 private:
  CDib* m_picture;
};

// Gives up the reader's reference to a picture read as an object.
void ReleaseAfterArchive(CArchive& archive, CDib* picture) {
  if (picture != nullptr) archive.AdoptObject(new ArchiveDibHold(picture));
}

// Uses only the two scale and two translation elements, which is enough for a matrix from
// BuildPlacementMatrix: it has no rotation, and its w stays 1.
CPoint3d Apply(const CMatrix4x4& m, double x, double y) { return {m.m[0] * x + m.m[12], m.m[5] * y + m.m[13], 0.0}; }

}  // namespace

// --- MakeReducedImage and the source record --------------------------------------------------------

CDib* MakeReducedImage(CDib* picture, int32_t side) {
  if (picture == nullptr || !picture->HasData()) return nullptr;
  auto image = std::make_unique<kestor::imageutils::ImageRep>();
  // A picture that cannot be decoded also gives null; the unique_ptr then frees the half-made
  // image.
  if (!image->LoadFromFileData(*picture->GetFileData(), side, side) || !image->IsValid()) return nullptr;
  // The new picture is returned without a reference of its own. SetMode passes it to Replace,
  // which adds the first one.
  auto* reduced = new CDib;
  reduced->AdoptImageRep(image.release());
  return reduced;
}

BackgroundImageSource::~BackgroundImageSource() {
  Replace(fullDib, nullptr);
  Replace(reducedDib, nullptr);
}

void BackgroundImageSource::SetMode(int32_t newMode) {
  if (newMode == -1) newMode = kBackgroundSourceNone;
  if (newMode == mode) return;
  if (newMode == kBackgroundSourceReduced) {
    // Without a full picture, or when decoding fails, this is null and the reduced slot is
    // emptied, yet the mode still becomes reduced.
    CDib* reduced = MakeReducedImage(fullDib, kReducedBackgroundSide);
    Replace(reducedDib, reduced);
  } else {
    Replace(reducedDib, nullptr);
  }
  mode = newMode;
}

void BackgroundImageSource::Set(const kestor_ustring& newPath, CDib* picture, int32_t newMode) {
  path = newPath;
  // The picture comes before the mode because SetMode builds the reduced copy from fullDib.
  SetFullDib(picture);
  SetMode(newMode);
}

void BackgroundImageSource::SetFullDib(CDib* picture) {
  Replace(fullDib, picture);
  // The stored size follows the picture, so clearing it leaves 0 x 0, which MatchesSize takes as
  // unknown and GetPixelAspect turns into an aspect of 1.
  width = picture != nullptr ? picture->GetWidth() : 0;
  height = picture != nullptr ? picture->GetHeight() : 0;
}

void BackgroundImageSource::SetReducedDib(CDib* picture) {
  Replace(reducedDib, picture);
  width = picture != nullptr ? picture->GetWidth() : 0;
  height = picture != nullptr ? picture->GetHeight() : 0;
}

bool BackgroundImageSource::MatchesSize(const CDib* picture) const {
  if (picture == nullptr) return false;
  if (width == 0 && height == 0) return true;
  return picture->GetWidth() == width && picture->GetHeight() == height;
}

// The frame is centred on the origin with height 1 and is widened by twice the offset on each
// axis, so that it holds the whole picture while its centre sits at the picture's centre plus the
// offset. For aspect 1.5 and offset (0.25, -0.5): ax = 0.5, ay = 1, s = 0.5, translation (-0.5,
// 0). The picture then covers x -0.5 to 0.25 and y 0 to 0.5 in a 1 x 1 frame.
CMatrix4x4 BuildPlacementMatrix(double aspect, double offsetX, double offsetY) {
  CMatrix4x4 m;
  for (double& e : m.m) e = 0.0;
  const double ax = 2.0 * std::fabs(offsetX), ay = 2.0 * std::fabs(offsetY);
  const double s = 1.0 / (1.0 + ay);
  m.m[0] = m.m[5] = s;
  m.m[10] = m.m[15] = 1.0;
  m.m[12] = (offsetX < 0.0 ? ax * s : 0.0) - (ax + aspect) * s / 2.0;
  m.m[13] = (offsetY < 0.0 ? ay * s : 0.0) - 0.5;
  return m;
}

kestor::geometry::CPoint3d ProjectThroughMatrix(const CMatrix4x4& matrix, const CPoint3d& point) {
  double v[4] = {point.x, point.y, point.z, 1.0};
  matrix.Transform4(v);
  if (std::fabs(v[3]) <= 1e-10) return {v[0], v[1], v[2]};
  return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
}

PictureRect FitPictureToViewport(double aspect, double viewportWidth, double viewportHeight) {
  PictureRect rect;
  // The negated comparisons also catch NaN, which would slip through a test such as aspect <= 0.
  if (!(aspect > 0.0) || !(viewportWidth > 0.0) || !(viewportHeight > 0.0)) return rect;
  // A viewport wider than the picture is filled in height. Aspect 1.5 in 1000 x 500 gives 750 x
  // 500 with left 125 and top 0.
  if (viewportWidth / viewportHeight >= aspect) {
    rect.height = viewportHeight;
    rect.width = viewportHeight * aspect;
  } else {
    rect.width = viewportWidth;
    rect.height = viewportWidth / aspect;
  }
  rect.left = (viewportWidth - rect.width) / 2.0;
  rect.top = (viewportHeight - rect.height) / 2.0;
  return rect;
}

// --- construction ------------------------------------------------------------------------------------

CBackgroundImage::CBackgroundImage() = default;

CBackgroundImage::CBackgroundImage(const CBackgroundImage& other)
    : CEntity(other),
      m_useCount(other.m_useCount),
      m_flag(other.m_flag),
      m_opacity(other.m_opacity),
      m_secondCount(other.m_secondCount),
      m_secondOpacity(other.m_secondOpacity),
      m_points(other.m_points),
      m_offset(other.m_offset),
      m_scale(other.m_scale),
      m_kind(other.m_kind) {
  // Only path and mode carry over from the source. Its width and height stay 0, so the copy
  // reports a pixel aspect of 1 until a picture is set.
  m_source.path = other.m_source.path;
  m_source.SetMode(other.m_source.mode);
}

CBackgroundImage::~CBackgroundImage() {
  // The guard ends with this body, before the member m_lock is itself destroyed.
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_source.SetFullDib(nullptr);
}

CEntity* CBackgroundImage::Clone() const { return new CBackgroundImage(*this); }

int32_t CBackgroundImage::GetClassId() const { return kClassBackgroundImage; }

bool CBackgroundImage::SupportsPersistentId() const { return true; }

bool CBackgroundImage::Erase() {
  // The tiles go first, because the base class's erase may delete this object.
  m_glImage.Release(nullptr);
  return CEntity::Erase();
}

void CBackgroundImage::CopyFrom(CEntity& entity) {
  CEntity::CopyFrom(entity);
  // The caller must pass a CBackgroundImage; the cast does not check it.
  auto& other = static_cast<CBackgroundImage&>(entity);
  std::swap(m_useCount, other.m_useCount);
  std::swap(m_flag, other.m_flag);
  std::swap(m_opacity, other.m_opacity);
  std::swap(m_points, other.m_points);
  std::swap(m_source.path, other.m_source.path);
  // The pictures stay with their owners, so the modes are exchanged through SetMode: each side
  // makes or drops a reduced copy from its own full picture. The local keeps this side's mode,
  // which the first call overwrites.
  const int32_t mine = m_source.mode;
  m_source.SetMode(other.m_source.mode);
  other.m_source.SetMode(mine);
  std::swap(m_offset, other.m_offset);
  std::swap(m_scale, other.m_scale);
  m_glStale = other.m_glStale = true;
}

// --- use counting ------------------------------------------------------------------------------------

int32_t CBackgroundImage::AddUse() {
  SetChanged();
  return ++m_useCount;
}

int32_t CBackgroundImage::RemoveUse() {
  SetChanged();
  // A count of 0 stays at 0, and the call still erases.
  if (m_useCount > 0) --m_useCount;
  // Copied before Erase, after which m_useCount may no longer exist.
  const int32_t count = m_useCount;
  if (count == 0) Erase();  // may delete this
  return count;
}

int32_t CBackgroundImage::GetUseCount() const { return m_useCount; }

// --- picture -----------------------------------------------------------------------------------------

void CBackgroundImage::SetImage(const kestor_ustring& path, CDib* picture, int32_t mode) {
  m_glStale = true;
  m_source.path = path;
  m_source.SetFullDib(picture);
  m_source.SetMode(mode);
}

void CBackgroundImage::SetDib(CDib* picture) {
  // Setting the same picture again leaves the tiles valid and spares a reload.
  if (picture == m_source.fullDib) return;
  // Replacing the picture may release the last reference to the old one. A drawing thread that
  // holds Lock while it uses the picture keeps that from happening under it.
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_glStale = true;
  m_source.SetFullDib(picture);
}

void CBackgroundImage::SetStoreFullImage(bool full) {
  // Modes none and full both count as storing the full picture, so asking for full while the mode
  // is none changes nothing.
  if ((m_source.mode != kBackgroundSourceReduced) == full) return;
  SetChanged();
  m_source.SetMode(full ? kBackgroundSourceFull : kBackgroundSourceReduced);
}

void CBackgroundImage::SetSourceMode(int32_t mode) {
  if (mode == m_source.mode) return;
  SetChanged();
  m_source.SetMode(mode);
}

void CBackgroundImage::SetPath(const kestor_ustring& path) {
  if (path == m_source.path) return;
  SetChanged();
  m_source.path = path;
}

// --- settings ----------------------------------------------------------------------------------------

void CBackgroundImage::SetOpacity(double opacity) {
  if (!(opacity >= 0.0 && opacity <= 1.0) || opacity == m_opacity) return;
  SetChanged();
  m_opacity = opacity;
}

void CBackgroundImage::SetFlag(bool flag) {
  if (flag == m_flag) return;
  SetChanged();
  m_flag = flag;
  m_glStale = true;
}

void CBackgroundImage::SetScale(double scale) {
  if (scale == m_scale) return;
  SetChanged();
  m_scale = scale;
  m_glStale = true;
}

void CBackgroundImage::SetOffset(double x, double y) { SetOffset(CVector3d(x, y, 0.0)); }

void CBackgroundImage::SetOffset(const CVector3d& offset) {
  if (offset == m_offset) return;
  SetChanged();
  m_offset = offset;
}

void CBackgroundImage::SetOffsetFromPoint(const CPoint3d& point) {
  // The inverse of GetOffsetCenter, which then returns the point given here. With aspect 1.5, the
  // point (1, 0) gives the offset (0.25, -0.5). The result depends on the picture's size at the
  // time of the call.
  SetOffset(point - CPoint3d(GetPixelAspect() * 0.5, 0.5, 0.0));
}

void CBackgroundImage::SetOffsetFromPoint(double x, double y) { SetOffsetFromPoint(CPoint3d(x, y, 0.0)); }

void CBackgroundImage::SetKind(int32_t kind) {
  if (kind == m_kind) return;
  SetChanged();
  m_kind = kind;
}

void CBackgroundImage::AddPoint(const CPoint3d& point) {
  SetChanged();
  m_points.push_back(point);
}

void CBackgroundImage::SetPoint(int32_t index, const CPoint3d& point) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_points.size()) return;
  SetChanged();
  m_points[static_cast<std::size_t>(index)] = point;
}

void CBackgroundImage::ClearPoints() {
  if (m_points.empty()) return;
  SetChanged();
  m_points.clear();
}

void CBackgroundImage::SetFollowPathsOutsideModelFolder(bool follow) noexcept { g_followPathsOutsideModelFolder = follow; }

bool CBackgroundImage::FollowsPathsOutsideModelFolder() noexcept { return g_followPathsOutsideModelFolder; }

// --- geometry for scenes -----------------------------------------------------------------------------

double CBackgroundImage::GetPixelAspect() const {
  // The cast forces a floating division: 300 x 200 gives 1.5, where integers would give 1.
  return m_source.height == 0 ? 1.0 : static_cast<double>(m_source.width) / m_source.height;
}

double CBackgroundImage::GetAspectRatio() const {
  const double a = GetPixelAspect();
  if (m_offset.x == 0.0 && m_offset.y == 0.0) return a;
  // This is the aspect of the frame BuildPlacementMatrix lays out. Aspect 1.5 with offset (0.25,
  // -0.5) gives (0.5 + 1.5) / (1 + 1) = 1.
  return (2.0 * std::fabs(m_offset.x) + a) / (2.0 * std::fabs(m_offset.y) + 1.0);
}

void CBackgroundImage::ComputePlacement(double v, double& scale, double& centerX, double& centerY) const {
  // Fits the frame, f wide and 1 high, into a view of aspect v, and expresses the picture's centre
  // in view coordinates from -1 to 1. The scale is the picture's share of the view's height when v
  // >= a, else of its width. With aspect 1.5 and offset (0.25, -0.5), f is 1: v = 2 gives scale
  // 0.5 and centre (-0.125, 0.5), v = 0.5 gives scale 0.75 and centre (-0.25, 0.25).
  const double a = GetPixelAspect();
  const CMatrix4x4 t = BuildPlacementMatrix(a, m_offset.x, m_offset.y);
  const CPoint3d p0 = Apply(t, 0.0, 0.0), p1 = Apply(t, a, 1.0), pc = Apply(t, a / 2.0, 0.5);
  const double f = GetAspectRatio();
  // In a view wider than the frame, the frame fills the height and the view spans v x 1 frame
  // units; otherwise it fills the width and the view spans f x f / v.
  if (v >= f) {
    scale = v >= a ? p1.y - p0.y : (p1.x - p0.x) / v;
    centerX = 2.0 * pc.x / v;
    centerY = 2.0 * pc.y;
  } else {
    scale = v >= a ? (p1.y - p0.y) * v / f : (p1.x - p0.x) / f;
    centerX = 2.0 * pc.x / f;
    centerY = 2.0 * pc.y * v / f;
  }
}

kestor::geometry::CTransformation3d CBackgroundImage::GetPlacementTransform() const {
  return kestor::geometry::CTransformation3d::FromMatrix4x4(
      BuildPlacementMatrix(GetPixelAspect(), m_offset.x, m_offset.y));
}

CPoint3d CBackgroundImage::GetCenter() const { return {GetPixelAspect() / 2.0, 0.5, 0.0}; }

CPoint3d CBackgroundImage::GetOffsetCenter() const { return GetCenter() + m_offset; }

// --- GL and locking ----------------------------------------------------------------------------------

bool CBackgroundImage::RefreshGL(kestor::gl::IDrawingHelper* drawing) {
  // The mark is cleared even if loading fails further down. The tiles are then not loaded, so the
  // next call tries again.
  if (m_glStale) {
    m_glImage.Release(drawing);
    m_glStale = false;
  }
  if (m_glImage.IsLoaded()) return false;
  CDib* picture = GetDisplayDib();
  if (picture == nullptr || !picture->HasData()) return false;
  kestor::imageutils::ImageRep* image = picture->GetImageRep();
  if (image == nullptr || !image->IsValid()) return false;
  // The tiles read 3 or 4 bytes per pixel: other layouts go through an RGBA copy.
  std::unique_ptr<kestor::imageutils::ImageRep> converted;
  if (!image->IsRGB() && !image->IsRGBA()) {
    // Converting a copy leaves the shared picture's own pixels as they are. The pointer is
    // declared outside this block so that the copy lives until LoadColor has been called.
    converted = std::make_unique<kestor::imageutils::ImageRep>();
    if (!converted->Assign(*image) || !converted->ConvertToRGBA()) return false;
    image = converted.get();
  }
  // The depth is passed in bits: 3 bytes per pixel give 24, 4 give 32.
  m_glImage.LoadColor(drawing, image->GetWidth(), image->GetHeight(), image->GetData(),
                      image->GetBytesPerPixel() * 8, image->GetRowStride(), true, 255);
  return true;
}

void CBackgroundImage::ReleaseGL(kestor::gl::IDrawingHelper* drawing) { m_glImage.Release(drawing); }

bool CBackgroundImage::Lock() {
  // Waits until the lock is free, so the answer is always true. A thread may lock again while it
  // holds the lock, but needs one Unlock for each Lock, made on the same thread.
  m_lock.lock();
  return true;
}

void CBackgroundImage::Unlock() { m_lock.unlock(); }

// --- archive -----------------------------------------------------------------------------------------

void CBackgroundImage::ReadPoints(CArchive& archive) {
  // A stored point takes 24 bytes, three doubles of 8. The count is checked before the vector is
  // sized, so a damaged count cannot ask for more points than the file could hold.
  const uint32_t count = ReadRecordCount(archive, 24);
  m_points.assign(count, CPoint3d());
  for (CPoint3d& point : m_points) archive.ReadPoint3d(point);
}

void CBackgroundImage::WritePoints(CArchive& archive) const {
  archive.WriteInt32(static_cast<uint32_t>(m_points.size()));
  for (const CPoint3d& point : m_points) archive.WritePoint3d(point);
}

// Form 0 is path, a full-or-reduced flag and the picture; form 1 adds the size and extra, form 2
// the file time, and form 3 stores the mode as a number in place of the flag. WriteSource writes
// form 3, so the two must keep the same order.
void CBackgroundImage::ReadSource(CArchive& archive, int32_t form) {
  kestor_ustring path;
  archive.ReadString(path);
  m_source.path = PathFromReading(path);
  if (form < 3) {
    bool full = false;
    archive.ReadBool(full);
    // The mode is assigned directly: SetMode would try to build or drop a reduced copy before the
    // picture has been read.
    m_source.mode = full ? kBackgroundSourceFull : kBackgroundSourceReduced;
  } else {
    archive.ReadInt32(m_source.mode);
  }
  CDib* picture = ReadDibReference(archive);
  // The mode says which slot the single stored picture belongs to, as in WriteSource. Replace
  // leaves width and height alone; from form 1 on they come from the file below.
  if (m_source.mode == kBackgroundSourceReduced) {
    Replace(m_source.reducedDib, picture);
  } else {
    Replace(m_source.fullDib, picture);
    // A full picture without data is of no use to MakeReducedImage or RefreshGL, so the slot is
    // emptied. The size read below still keeps the aspect.
    if (m_source.fullDib != nullptr && !m_source.fullDib->HasData()) Replace(m_source.fullDib, nullptr);
  }
  ReleaseAfterArchive(archive, picture);  // the slot holds its own reference
  if (form >= 1) {
    archive.ReadInt32(m_source.width);
    archive.ReadInt32(m_source.height);
    archive.ReadInt32(m_source.extra);
  }
  if (form >= 2) archive.ReadTime(m_source.fileTime);
}

void CBackgroundImage::WriteSource(CArchive& archive) const {
  archive.WriteString(PathForWriting(m_source.path));
  archive.WriteInt32(static_cast<uint32_t>(m_source.mode));
  archive.WriteObject(m_source.mode == kBackgroundSourceReduced ? m_source.reducedDib : m_source.fullDib);
  archive.WriteInt32(static_cast<uint32_t>(m_source.width));
  archive.WriteInt32(static_cast<uint32_t>(m_source.height));
  archive.WriteInt32(static_cast<uint32_t>(m_source.extra));
  archive.WriteTime(m_source.fileTime);
}

void CBackgroundImage::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    CEntity::Serialize(archive);
    const int32_t target = kestor::mfc::GetFileFormatVersion();
    // Older formats get the layout that the reader below takes for class version 1. The path goes
    // out as it is held, not made relative, and mode, offset, scale and kind are not stored.
    if (!kestor::mfc::IsFileFormatAtLeast7000(target)) {
      archive.WriteString(m_source.path);
      archive.WriteBool(m_flag);
      archive.WriteDouble(m_opacity);
      WritePoints(archive);
      archive.WriteObject(m_source.fullDib);
      return;
    }
    WriteSource(archive);
    archive.WriteBool(m_flag);
    archive.WriteDouble(m_opacity);
    WritePoints(archive);
    archive.WriteVector3d(m_offset);
    archive.WriteDouble(m_scale);
    // The reader expects this field from class version 10 on, so the class version recorded in a
    // file has to agree with the format it was written for.
    if (kestor::mfc::IsFileFormatAtLeast8000(target)) archive.WriteInt32(static_cast<uint32_t>(m_kind));
    return;
  }

  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  CEntity::Serialize(archive);
  // Versions before 10 do not store the kind and get 0. Offset and scale, when a version lacks
  // them, keep the values the object already has.
  m_kind = 0;
  if (version <= 1) {
    archive.ReadString(m_source.path);
    archive.ReadBool(m_flag);
    archive.ReadDouble(m_opacity);
    ReadPoints(archive);
    CDib* picture = nullptr;
    if (version == 0) {
      bool present = false;
      archive.ReadBool(present);
      if (present) {
        // Version 0 holds the picture inline, not as a shared object. The unique_ptr frees it if
        // Serialize throws.
        auto owned = std::make_unique<CDib>();
        owned->Serialize(archive);
        picture = owned.release();
        picture->AddRef();
      }
      if (picture != nullptr) {
        // These versions store no size, so SetFullDib takes it from the picture. The temporary
        // reference is dropped afterwards, leaving the slot's own.
        m_source.SetFullDib(picture);
        picture->Release();
      }
    } else {
      picture = ReadDibReference(archive);
      if (picture != nullptr) m_source.SetFullDib(picture);
      ReleaseAfterArchive(archive, picture);
    }
    return;
  }
  // Versions 2, 3 and 4 map to forms 0, 1 and 2; versions from 5 on use form 3.
  ReadSource(archive, version >= 5 ? 3 : version - 2);
  archive.ReadBool(m_flag);
  archive.ReadDouble(m_opacity);
  ReadPoints(archive);
  if (version >= 6) archive.ReadVector3d(m_offset);
  if (version >= 7) {
    archive.ReadDouble(m_scale);
    // A positive stored scale changes sign: 2.5 is read as -2.5, while 0 and negative values stay.
    if (m_scale > 0.0) m_scale = -m_scale;
  }
  // Only version 8 has this extra number and list of point pairs. They are read and dropped so
  // that the archive ends up just past this object.
  if (version == 8) {
    uint32_t skipped = 0;
    archive.ReadInt32(skipped);
    const uint32_t pairs = ReadRecordCount(archive, 48);
    // A pair is two points of 24 bytes, hence the 48 above. The count came from a non-negative
    // int32, so doubling it gives at most 4294967294, which still fits uint32_t.
    for (uint32_t i = 0; i < 2 * pairs; ++i) {
      CPoint3d dropped;
      archive.ReadPoint3d(dropped);
    }
  }
  if (version >= 10) archive.ReadInt32(m_kind);
}

// --- validity ----------------------------------------------------------------------------------------

int32_t CBackgroundImage::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CBackgroundImage", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        const kestor_ustring name = GetDisplayName();
        for (CDib* picture : {m_source.fullDib, m_source.reducedDib}) {
          if (picture == nullptr) continue;
          // The kind is tested before IsValid is called, and a wrong kind gets the graver result.
          if (!picture->IsKindOf(&CDib::s_runtimeClass)) {
            AppendValidityProblem("The DIB for %s is not valid\n", name.c_str());
            return kSeverelyBroken;
          }
          if (!picture->IsValid()) {
            AppendValidityProblem("The DIB for %s is not valid\n", name.c_str());
            return kInvalid;
          }
        }
        // A check for saving stops after the pictures: the opacity is neither reported nor
        // changed.
        if (mode == kValidityReportForSave) return kValid;
        // SetOpacity keeps to this range, but Serialize stores whatever the file holds, so a value
        // outside it can arrive by reading.
        if (std::isfinite(m_opacity) && m_opacity >= 0.0 && m_opacity <= 1.0) return kValid;
        AppendValidityProblem("The opacity value for %s is not valid", name.c_str());
        // Without leave to fix, the value stays and the problem is answered as repairable.
        // Otherwise the image becomes fully opaque and counts as valid.
        if (!ReportValidityFixOrEndLine(this, mode)) return kRepairable;
        SetChanged();
        m_opacity = 1.0;
        return kValid;
      });
}
