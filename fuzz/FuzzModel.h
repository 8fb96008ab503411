#pragma once
// The whole components the archive target starts from and the steps it takes after a component
// reads: made with the library's own classes, shared with the seed writer and the tests.

#include <cstddef>
#include <cstdint>
#include <string>

class CComponent;

namespace kestor::fuzz {

// A root component with faces (one holding a hole), loose edges, a plain and a textured material
// (a small picture) on the faces' two sides, a layer of its own, and two definitions, one placed
// in the other and that one in the root. Made with undo recording off; EraseModel frees it.
CComponent* MakeSeedComponent();
// The same content added to a component that exists (a model's root).
void FillSeedComponent(CComponent& root);
// The file of a component holding a square face whose four edges it does not list (only the
// face is): a damaged but readable model that the check repairs.
std::string StoreUnlistedEdgeFile(int32_t fileFormatVersion);
void EraseModel(CComponent* component);

// A model file's head (version record and class-version map) for a writable file-format
// version, then the component's record.
std::string StoreComponentFile(const CComponent& component, int32_t fileFormatVersion);

// A model file's head and its root component, as the model loader reads them: null when the
// file is refused, and then exactly what the load made is freed (the archive target).
CComponent* LoadComponentFile(const uint8_t* data, std::size_t size, int32_t bufferSize);

}  // namespace kestor::fuzz
