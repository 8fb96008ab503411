#pragma once
// Writing a component definition as a model file of its own, through a temporary model that
// borrows the source model's parts for the write.

#include "UString.h"

class CComponentDefinition;

// Writes the definition at the current target version through the safe save. The source is the
// active model, else the definition's own (active for the call). On success the definition
// remembers the path and the file's time; on failure (false) or an exception it stays as it was,
// GUID included. Undo recording is off throughout.
bool SaveDefinitionAsModelFile(CComponentDefinition* definition, const kestor::utils::kestor_ustring& path);

// The path with ".plm" appended unless its extension (after the last "." of the last name) is
// "plm" in any case.
kestor::utils::kestor_ustring WithModelFileExtension(const kestor::utils::kestor_ustring& path);
