#include "FaceOpenings.h"

namespace {
const IFaceOpeningSource* g_source = nullptr;
}  // namespace

const IFaceOpeningSource* GetFaceOpeningSource() noexcept { return g_source; }
void SetFaceOpeningSource(const IFaceOpeningSource* source) noexcept { g_source = source; }

void GetFaceOpenings(const CFace& face, const IDrawingContext* context, std::vector<FaceOpeningLoop>& out) {
  if (g_source != nullptr) g_source->GetOpenings(face, context, out);
}
