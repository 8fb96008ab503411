/*
 * Feeds polygon contours to the GLU tessellator and passes the resulting triangles to a caller's
 * Callback. A non-null glu pointer marks a polygon in progress: Begin creates the GLU object, the
 * Add methods copy vertices into pooled records, and EndPolygon runs the tessellation and deletes
 * the object. GLU hands records and the Impl back as untyped pointers, from which the On...
 * functions recover their state. Errors are only noted along the way and decide the result of
 * EndPolygon.
 */
#include "Tesselator.h"

#include <GL/glu.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kestor::geometry {

namespace tesselator_detail {

// Vertex records of one polygon. GLU keeps pointers to them until the polygon ends, so they live
// in fixed blocks that never move; the blocks are kept for the next polygon.
class RecordPool {
public:
  // Adds a block only when all kept ones are full. Index 300, for example, is record 44 of block 1
  // and starts at double 264. A reused record holds its old numbers until the caller writes it.
  double* Allocate()
  {
    if (used_ == blocks_.size() * kBlockRecords) blocks_.push_back(std::make_unique<Block>());
    double* record = blocks_[used_ / kBlockRecords]->data() + (used_ % kBlockRecords) * kRecordDoubles;
    ++used_;
    return record;
  }
  // Makes every record available again, so it may run only once GLU no longer holds pointers into
  // the pool.
  void Clear() { used_ = 0; }

private:
  static constexpr std::size_t kRecordDoubles = 6;  // point, then the data vector in data mode
  static constexpr std::size_t kBlockRecords = 256;
  using Block = std::array<double, kRecordDoubles * kBlockRecords>;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::size_t used_ = 0;
};

}  // namespace tesselator_detail

using tesselator_detail::RecordPool;

struct Tesselator::Impl {
  GLUtesselator* glu = nullptr;
  // Not owned; it must stay alive until EndPolygon returns.
  Callback* callback = nullptr;
  bool withData = false;
  // 0 for none, else the last code reported. It outlasts the polygon and is reset by the next
  // successful Begin.
  int32_t error = 0;
  bool contourOpen = false;
  RecordPool combinedVertices;
  RecordPool addedVertices;

  // The GLU object goes first because it refers to the records. error is left alone, so that
  // EndPolygon and GetError can still read it.
  void Release()
  {
    if (glu) gluDeleteTess(glu);
    glu = nullptr;
    combinedVertices.Clear();
    addedVertices.Clear();
  }
};

namespace {

using Impl = Tesselator::Impl;

void GLAPIENTRY OnBegin(GLenum type, void* polygon)
{
  auto* impl = static_cast<Impl*>(polygon);
  if (impl && impl->callback) impl->callback->Begin(type);
}

void GLAPIENTRY OnVertex(void* vertex, void* polygon)
{
  auto* impl = static_cast<Impl*>(polygon);
  if (!impl || !impl->callback) return;
  const auto* record = static_cast<const double*>(vertex);
  if (impl->withData) impl->callback->VertexData(record + 3);
  impl->callback->Vertex(record);
}

void GLAPIENTRY OnEdgeFlag(GLboolean flag, void* polygon)
{
  auto* impl = static_cast<Impl*>(polygon);
  if (impl && impl->callback) impl->callback->EdgeFlag(flag != GL_FALSE);
}

void GLAPIENTRY OnEnd(void* polygon)
{
  auto* impl = static_cast<Impl*>(polygon);
  if (impl && impl->callback) impl->callback->End();
}

void GLAPIENTRY OnError(GLenum code, void* polygon)
{
  auto* impl = static_cast<Impl*>(polygon);
  if (impl) impl->error = static_cast<int32_t>(code);
}

// Makes the vertex GLU needs where edges cross or vertices merge. In data mode the neighbours'
// vectors are blended by weight and brought to unit length: (1, 0, 0) and (0, 1, 0) at 0.5 each
// sum to (0.5, 0.5, 0) and are stored as about (0.707, 0.707, 0).
void GLAPIENTRY OnCombine(GLdouble coords[3], void* neighbours[4], GLfloat weights[4], void** out, void* polygon)
{
  auto* impl = static_cast<Impl*>(polygon);
  if (!impl) return;
  double* record = impl->combinedVertices.Allocate();
  record[0] = coords[0];
  record[1] = coords[1];
  record[2] = coords[2];
  if (impl->withData) {
    CVector3d sum;
    // Merging two vertices leaves the other slots null, so the first null ends the blend.
    for (int i = 0; i < 4 && neighbours[i]; ++i) {
      const double* d = static_cast<const double*>(neighbours[i]) + 3;
      const double w = weights[i];
      sum += CVector3d(w * d[0], w * d[1], w * d[2]);
    }
    // A sum too short to scale (opposite neighbours, zero weights) gives the zero direction, not
    // NaN and not the short sum itself.
    const double length = sum.Length();
    if (length > 0.0)
      sum /= length;
    else
      sum = CVector3d();
    record[3] = sum.x;
    record[4] = sum.y;
    record[5] = sum.z;
  }
  *out = record;
}

// GLU registers callbacks through one generic function type, so the compiler cannot check that a
// signature fits its token.
template <typename F>
_GLUfuncptr AsGluCallback(F* f)
{
  return reinterpret_cast<_GLUfuncptr>(f);
}

}  // namespace

Tesselator::Tesselator() : impl_(std::make_unique<Impl>()) {}

Tesselator::~Tesselator() { impl_->Release(); }

bool Tesselator::BeginPolygon(Callback* callback) { return Begin(callback, false); }

bool Tesselator::BeginPolygonWithData(Callback* callback) { return Begin(callback, true); }

bool Tesselator::Begin(Callback* callback, bool withData)
{
  Impl& impl = *impl_;
  if (impl.glu) return false;
  impl.glu = gluNewTess();
  if (!impl.glu) return false;
  impl.callback = callback;
  impl.error = 0;
  impl.contourOpen = false;
  impl.withData = withData;
  gluTessCallback(impl.glu, GLU_TESS_BEGIN_DATA, AsGluCallback(OnBegin));
  gluTessCallback(impl.glu, GLU_TESS_END_DATA, AsGluCallback(OnEnd));
  gluTessCallback(impl.glu, GLU_TESS_VERTEX_DATA, AsGluCallback(OnVertex));
  gluTessCallback(impl.glu, GLU_TESS_EDGE_FLAG_DATA, AsGluCallback(OnEdgeFlag));
  gluTessCallback(impl.glu, GLU_TESS_ERROR_DATA, AsGluCallback(OnError));
  gluTessCallback(impl.glu, GLU_TESS_COMBINE_DATA, AsGluCallback(OnCombine));
  // A hole inside an outer loop counts 1 - 1 = 0 and stays empty; two overlapping outer loops
  // count 2 and are still filled.
  gluTessProperty(impl.glu, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_POSITIVE);
  gluTessBeginPolygon(impl.glu, &impl);
  return true;
}

// Works only while a polygon is in progress, and for that polygon alone, since each gets a new GLU
// object. Without a call GLU derives the normal from the vertices.
void Tesselator::SetNormal(double x, double y, double z)
{
  if (impl_->glu) gluTessNormal(impl_->glu, x, y, z);
}

// With a contour already open this does nothing, so EndContour must come between two loops or
// their points join into one.
void Tesselator::BeginContour()
{
  Impl& impl = *impl_;
  if (!impl.glu) return;
  if (!impl.contourOpen) gluTessBeginContour(impl.glu);
  impl.contourOpen = true;
}

void Tesselator::EndContour()
{
  Impl& impl = *impl_;
  if (impl.glu && impl.contourOpen) gluTessEndContour(impl.glu);
  impl.contourOpen = false;
}

void Tesselator::AddRecord(const double coords[3], const double* data)
{
  Impl& impl = *impl_;
  // GLU clamps coordinates that are too large but crashes in the sweep on NaN: keep such a vertex
  // out and report it as GLU reports the clamped ones.
  if (std::isnan(coords[0]) || std::isnan(coords[1]) || std::isnan(coords[2])) {
    impl.error = GLU_TESS_COORD_TOO_LARGE;
    return;
  }
  BeginContour();
  double* record = impl.addedVertices.Allocate();
  record[0] = coords[0];
  record[1] = coords[1];
  record[2] = coords[2];
  if (data) {
    record[3] = data[0];
    record[4] = data[1];
    record[5] = data[2];
  }
  // The record serves as position and as vertex pointer; GLU returns that pointer to OnVertex and
  // OnCombine, which find the data vector behind the point.
  gluTessVertex(impl.glu, record, record);
}

void Tesselator::AddVertex(const CPoint3d& p)
{
  const double coords[3] = {p.x, p.y, p.z};
  AddVertexCoords(coords);
}

void Tesselator::AddVertexCoords(const double coords[3])
{
  // A vertex without data is dropped in data mode, because the callbacks would read three numbers
  // never set for it.
  if (impl_->glu && !impl_->withData) AddRecord(coords, nullptr);
}

void Tesselator::AddVertexWithData(const CPoint3d& p, const CVector3d& data)
{
  const double coords[3] = {p.x, p.y, p.z};
  const double d[3] = {data.x, data.y, data.z};
  AddVertexCoordsWithData(coords, d);
}

void Tesselator::AddVertexCoordsWithData(const double coords[3], const double data[3])
{
  if (impl_->glu && impl_->withData) AddRecord(coords, data);
}

// Closes an open contour first, since GLU reports a missing end as an error. An error does not
// hold back triangles: after a NaN vertex the remaining ones are still tessellated, yet the result
// is false.
bool Tesselator::EndPolygon()
{
  Impl& impl = *impl_;
  if (!impl.glu) return false;
  EndContour();
  gluTessEndPolygon(impl.glu);
  impl.Release();
  return impl.error == 0;
}

int Tesselator::GetError() const { return impl_->error; }

std::string Tesselator::GetErrorString() const { return GetErrorString(impl_->error); }

std::string Tesselator::GetErrorString(int code)
{
  switch (code) {
    case GLU_TESS_MISSING_BEGIN_POLYGON: return "Missing begin polygon";
    case GLU_TESS_MISSING_BEGIN_CONTOUR: return "Missing begin contour";
    case GLU_TESS_MISSING_END_POLYGON: return "Missing end polygon";
    case GLU_TESS_MISSING_END_CONTOUR: return "Missing end contour";
    case GLU_TESS_COORD_TOO_LARGE: return "Coordinate too large";
    case GLU_TESS_NEED_COMBINE_CALLBACK: return "Need combine callback";
    default: break;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d", code);
  return std::string("Unknown error: ") + buffer;
}

}  // namespace kestor::geometry
