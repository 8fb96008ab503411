/*
 * Streams a face into the polygon tessellator, which calls this object back with the triangles.
 * The polygon is begun and given its normal, each loop follows as a contour of its own, then the
 * openings if wanted, and ending the polygon yields the result. The data variant must be chosen
 * once for the whole run, because the begin call and the vertex calls have to match.
 */
#include "FaceTesselator.h"

#include "ComponentBase.h"
#include "EdgeUse.h"
#include "Face.h"
#include "FaceOpenings.h"
#include "FaceProjection.h"
#include "Loop.h"
#include "Vertex.h"

#include <vector>

using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

bool CFaceTesselator::Tesselate(const IDrawingContext* openingContext, bool withOpenings, bool withData) {
  if (m_face == nullptr) return false;
  kestor::geometry::Tesselator tesselator;
  if (!(withData ? tesselator.BeginPolygonWithData(this) : tesselator.BeginPolygon(this))) return false;
  const CVector3d normal = m_face->GetNormal();
  tesselator.SetNormal(normal.x, normal.y, normal.z);

  // The component's normals once for the face, not once per corner.
  const IVertexNormals* normals = nullptr;
  // Faces without a parent component, or whose component keeps no vertex normals, leave this null,
  // and each corner then carries the plain face normal.
  if (withData) {
    auto* component = dynamic_cast<CComponentBase*>(m_face->GetParentComponent());
    normals = component != nullptr ? component->GetVertexNormals() : nullptr;
  }
  const int32_t loopCount = m_face->GetNumLoops();
  for (int32_t i = 0; i < loopCount; ++i) {
    const CLoop* loop = m_face->GetLoop(i);
    if (loop == nullptr) continue;
    tesselator.BeginContour();
    loop->ForEachEdgeUse([&](CEdgeUse* use) {
      const CVertex* start = use->GetStartVertex();
      if (start == nullptr) return true;  // damaged ring: the corner is left out
      if (withData)
        tesselator.AddVertexWithData(start->GetPosition(),
                                     normals != nullptr ? normals->GetVertexNormal(*use, normal) : normal);
      else
        tesselator.AddVertex(start->GetPosition());
      return true;
    });
    tesselator.EndContour();
  }

  if (withOpenings) {
    std::vector<FaceOpeningLoop> openings;
    GetFaceOpenings(*m_face, openingContext, openings);
    // One buffer serves all openings. Collecting the points first allows them to be sent
    // backwards, and an opening without points starts no contour.
    std::vector<CPoint3d> points;
    for (const FaceOpeningLoop& opening : openings) {
      if (opening.loop == nullptr) continue;
      points.clear();
      opening.loop->ForEachVertexPosition([&](const CPoint3d& p) {
        points.push_back(opening.placement.TransformedPoint(p));
        return true;
      });
      if (points.empty()) continue;
      tesselator.BeginContour();
      const auto add = [&](const CPoint3d& p) {
        // Opening corners have no smoothed normal here and carry the face normal.
        if (withData)
          tesselator.AddVertexWithData(p, normal);
        else
          tesselator.AddVertex(p);
      };
      // The opening's flag decides the winding in which its contour is sent.
      if (opening.reversed) {
        for (auto it = points.rbegin(); it != points.rend(); ++it) add(*it);
      } else {
        for (const CPoint3d& p : points) add(p);
      }
      tesselator.EndContour();
    }
  }
  return tesselator.EndPolygon();
}
