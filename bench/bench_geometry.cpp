/*
 * Times turning polygon contours into triangles and building a point-merging mesh from triangles.
 * Faces() makes one shared set of planar faces, and two benchmarks feed it contour by contour, one
 * through kg::Tesselator and one through GLU directly, so their faces/s figures compare like with
 * like. Each sink adds up what comes back, which keeps the output in use. The mesh half is
 * separate: BuildSheet generates a jittered sheet and hands it over as loose triangles at a
 * spacing its two callers choose.
 */
#include "PolygonMesh.h"
#include "Tesselator.h"

#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

namespace kg = kestor::geometry;

// One face: its contours, each a run of xyz triples.
struct Face {
  std::vector<std::vector<double>> contours;
};

std::vector<double> RegularPolygon(double cx, double cy, double r, int sides, bool clockwise)
{
  // Going clockwise the index runs from sides down to 1, so four sides take 4, 3, 2, 1 quarter
  // turns and start at the same corner as the other direction. The 0.3 radian turn keeps the
  // squares' sides off the axes.
  std::vector<double> c;
  for (int i = 0; i < sides; ++i) {
    const double a = 2.0 * 3.141592653589793 * (clockwise ? sides - i : i) / sides + 0.3;
    c.insert(c.end(), {cx + r * std::cos(a), cy + r * std::sin(a), 0.0});
  }
  return c;
}

// 100,000 faces: a third quads, a third hexagons, a third squares with a square hole.
const std::vector<Face>& Faces()
{
  // Built once, on the first call. Both benchmarks call Faces() before their timed loop, so this
  // work is not measured.
  static const std::vector<Face> faces = [] {
    std::vector<Face> f(100000);
    for (std::size_t i = 0; i < f.size(); ++i) {
      // Rows of 300 centres, 3 apart; with radius 1 no two faces touch. Face 301 sits at (3, 3)
      // and, as 301 % 3 is 1, is a hexagon.
      const double x = static_cast<double>(i % 300) * 3.0, y = static_cast<double>(i / 300) * 3.0;
      switch (i % 3) {
        case 0: f[i].contours = {RegularPolygon(x, y, 1.0, 4, false)}; break;
        case 1: f[i].contours = {RegularPolygon(x, y, 1.0, 6, false)}; break;
        // The hole runs against its outer contour, so the winding numbers inside it add up to 1 -
        // 1 = 0, which a positive winding rule leaves unfilled.
        default: f[i].contours = {RegularPolygon(x, y, 1.0, 4, false), RegularPolygon(x, y, 0.4, 4, true)}; break;
      }
    }
    return f;
  }();
  return faces;
}

class CountingCallback : public kg::Tesselator::Callback {
public:
  void Begin(unsigned int) override {}
  void Vertex(const double* p) override { sum += p[0]; }
  void EdgeFlag(bool b) override { flags += b; }
  // Neither total is reset between iterations, so both grow over the whole run and are no per-pass
  // result.
  double sum = 0.0;
  long flags = 0;
};

void BM_TessellateFaces(benchmark::State& state)
{
  const std::vector<Face>& faces = Faces();
  kg::Tesselator tess;
  CountingCallback cb;
  for (auto _ : state) {
    for (const Face& f : faces) {
      tess.BeginPolygon(&cb);
      tess.SetNormal(0, 0, 1);
      for (const std::vector<double>& c : f.contours) {
        tess.BeginContour();
        // Each contour is flat xyz data: a quad's 12 doubles give four calls, at k = 0, 3, 6 and
        // 9.
        for (std::size_t k = 0; k < c.size(); k += 3) tess.AddVertexCoords(&c[k]);
        tess.EndContour();
      }
      tess.EndPolygon();
    }
    benchmark::DoNotOptimize(cb.sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(faces.size()));
  state.counters["faces/s"] = benchmark::Counter(static_cast<double>(state.iterations() * faces.size()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TessellateFaces)->Unit(benchmark::kMillisecond);

// The same GLU calls made directly, with the caller's own arrays as vertex data.
struct PlainSink {
  double sum = 0.0;
  long flags = 0;
};
void GLAPIENTRY PlainBegin(GLenum, void*) {}
void GLAPIENTRY PlainVertex(void* v, void* s) { static_cast<PlainSink*>(s)->sum += static_cast<double*>(v)[0]; }
void GLAPIENTRY PlainFlag(GLboolean b, void* s) { static_cast<PlainSink*>(s)->flags += b; }
void GLAPIENTRY PlainEnd(void*) {}
void GLAPIENTRY PlainError(GLenum, void*) {}
// Supplies no merged vertex. The contours from Faces() never meet: a hole's corners lie 0.4 from
// the centre, the sides of the square around it about 0.71.
void GLAPIENTRY PlainCombine(GLdouble*, void**, GLfloat*, void** out, void*) { *out = nullptr; }

void BM_TessellateFacesPlainGlu(benchmark::State& state)
{
  const std::vector<Face>& faces = Faces();
  PlainSink sink;
  for (auto _ : state) {
    for (const Face& f : faces) {
      // Creation, six callback registrations and deletion are paid for every face here, while
      // BM_TessellateFaces constructs its one tessellator before the timed loop.
      GLUtesselator* t = gluNewTess();
      gluTessCallback(t, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(PlainBegin));
      gluTessCallback(t, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(PlainEnd));
      gluTessCallback(t, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(PlainVertex));
      gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(PlainFlag));
      gluTessCallback(t, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(PlainError));
      gluTessCallback(t, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(PlainCombine));
      gluTessProperty(t, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_POSITIVE);
      gluTessNormal(t, 0, 0, 1);
      // The sink passed here comes back as the last argument of the _DATA callbacks, which is how
      // they reach their totals without globals.
      gluTessBeginPolygon(t, &sink);
      for (const std::vector<double>& c : f.contours) {
        gluTessBeginContour(t);
        for (std::size_t k = 0; k < c.size(); k += 3) {
          // GLU's signature wants a non-const pointer. The same address serves as coordinates and
          // as vertex data, so it must stay valid until gluTessEndPolygon; the static face list
          // guarantees that.
          auto* v = const_cast<double*>(&c[k]);
          gluTessVertex(t, v, v);
        }
        gluTessEndContour(t);
      }
      gluTessEndPolygon(t);
      gluDeleteTess(t);
    }
    benchmark::DoNotOptimize(sink.sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(faces.size()));
  state.counters["faces/s"] = benchmark::Counter(static_cast<double>(state.iterations() * faces.size()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TessellateFacesPlainGlu)->Unit(benchmark::kMillisecond);

// A triangulated sheet of side x side points with a little jitter, fed triangle by triangle as the
// face tessellation does: every inner point arrives six times and must merge.
void BuildSheet(benchmark::State& state, double spacing)
{
  const int side = static_cast<int>(state.range(0));
  const double jitter = spacing * 2e-4;
  auto at = [side, spacing, jitter](int i, int j) {
    const unsigned h = static_cast<unsigned>(i * 73856093) ^ static_cast<unsigned>(j * 19349663);
    // The offsets stay below 2% of the spacing (at most 96 * 2e-4 = 0.0192), so neighbours keep
    // their order. Height is a wave along i, 6 spacings high.
    return kg::CPoint3d(i * spacing + (h % 97) * jitter, j * spacing + (h % 89) * jitter, std::sin(i * 0.01) * 6.0 * spacing);
  };
  int points = 0;
  for (auto _ : state) {
    kg::CPolygonMesh mesh;
    // Sized for the merged result: a side of 500 gives 250,000 points and 2 * 499 * 499 = 498,002
    // triangles.
    mesh.Allocate(side * side, 2 * (side - 1) * (side - 1));
    for (int i = 0; i + 1 < side; ++i) {
      for (int j = 0; j + 1 < side; ++j) {
        const kg::CPoint3d a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        // Both triangles share the diagonal from a to c and turn the same way.
        const kg::CPoint3d t1[3] = {a, b, c};
        const kg::CPoint3d t2[3] = {a, c, d};
        mesh.AddPolygonPoints(3, t1);
        mesh.AddPolygonPoints(3, t2);
      }
    }
    points = mesh.PointCount();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = points;
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * points, benchmark::Counter::kIsRate);
}

void BM_BuildMesh(benchmark::State& state) { BuildSheet(state, 0.5); }
// Points a few tolerances apart: many share a cell of the point index.
void BM_BuildDenseMesh(benchmark::State& state) { BuildSheet(state, 0.0025); }
// The argument is the side, so 500 and 1000 mean 250,000 and 1,000,000 grid points.
BENCHMARK(BM_BuildMesh)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildDenseMesh)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
