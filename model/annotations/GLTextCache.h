#pragma once
// The cached drawing of a text that the font text rendering builds; a text owns its cache, which
// is neither stored nor copied and is dropped whenever what it shows changes.

namespace kestor::gl {
class IDrawingHelper;
}

class IGLTextCache {
 public:
  virtual ~IGLTextCache() = default;
  // False when the cache is damaged (the validity check of its text reports it).
  virtual bool IsValid() const = 0;
  // Frees the graphics resources through the helper.
  virtual void ReleaseGL(kestor::gl::IDrawingHelper* helper) = 0;
};
