#pragma once
// What faces need of their openings: the outer loops of opening faces of the definitions of cutting
// instances glued to a face, placed by the instances. The openings are derived from relationships,
// instances and perimeter finders, built with the components; that layer installs the source.

#include "Transformation3d.h"

#include <vector>

class CFace;
class CLoop;
class IDrawingContext;

struct FaceOpeningLoop {
  const CLoop* loop = nullptr;
  kestor::geometry::CTransformation3d placement;
  // The placed loop winds counter-clockwise about the host's normal: walked backwards it bounds a
  // hole.
  bool reversed = false;
};

class IFaceOpeningSource {
 public:
  virtual ~IFaceOpeningSource() = default;
  // Appends the openings of the face (for the context, or all without one).
  virtual void GetOpenings(const CFace& face, const IDrawingContext* context, std::vector<FaceOpeningLoop>& out) const = 0;
};

// Process-wide, not owned; null while no layer that cuts openings is present, and then no face has
// openings.
const IFaceOpeningSource* GetFaceOpeningSource() noexcept;
void SetFaceOpeningSource(const IFaceOpeningSource* source) noexcept;

// The openings of the face through the installed source; none without one.
void GetFaceOpenings(const CFace& face, const IDrawingContext* context, std::vector<FaceOpeningLoop>& out);
