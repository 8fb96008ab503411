#pragma once
// While the model document reads or writes a model file it publishes the file's path here and
// empties it afterwards; content that stores file paths (background pictures) makes them
// relative to that file's folder on writing and resolves them against it on reading.

#include "UString.h"

const kestor::utils::kestor_ustring& GetModelFileBasePath() noexcept;
void SetModelFileBasePath(const kestor::utils::kestor_ustring& path);

// Publishes the path for its lifetime and empties it afterwards.
class ModelFileBasePathScope {
 public:
  explicit ModelFileBasePathScope(const kestor::utils::kestor_ustring& path) { SetModelFileBasePath(path); }
  ~ModelFileBasePathScope() { SetModelFileBasePath(kestor::utils::kestor_ustring()); }
  ModelFileBasePathScope(const ModelFileBasePathScope&) = delete;
  ModelFileBasePathScope& operator=(const ModelFileBasePathScope&) = delete;
};
