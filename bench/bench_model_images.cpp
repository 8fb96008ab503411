// Sharing equal images across a model of many textured materials: each pass hashes every image
// once and compares only images of one bucket, so its time grows with the number of materials,
// not with their square.
#include "Component.h"
#include "Dib.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PlandrixModel.h"
#include "Texture.h"
#include "UndoRecording.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace bench_model_images {

// A 4 x 4 PNG whose pixels spell the number, so that different numbers give different bytes.
CDib* NumberedPicture(uint32_t number) {
  std::vector<uint8_t> pixels(4 * 4 * 4, 255);
  for (int i = 0; i < 4; ++i) pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(number >> (8 * i));
  auto* image = new CDib;
  image->SetPixels(4, 4, 32, pixels.data(), 1.0);
  return image;
}

// Materials 2k and 2k + 1 hold equal images in separate objects: half of the images go.
void ShareDuplicateImages(benchmark::State& state) {
  UndoRecordingSuspendScope quiet;
  const auto count = static_cast<uint32_t>(state.range(0));
  auto* model = new CPlandrixModel(true);
  std::vector<CMaterial*> materials;
  for (uint32_t i = 0; i < count; ++i) {
    auto* material = new CMaterial;
    material->SetName(kestor::utils::kestor_ustring(u"M") + kestor::utils::kestor_ustring::FromUtf8(std::to_string(i).c_str()));
    material->SetTexture(new CTexture(u"t.png", NumberedPicture(i / 2), 1.0, 1.0));
    model->GetRoot()->GetMaterialManager()->AddMaterial(material);
    materials.push_back(material);
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (uint32_t i = 1; i < count; i += 2) materials[i]->GetTexture()->SetDib(NumberedPicture(i / 2));
    state.ResumeTiming();
    model->ShareDuplicateImages();
  }
  state.SetComplexityN(state.range(0));
  delete model;
}
BENCHMARK(ShareDuplicateImages)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

}  // namespace bench_model_images
