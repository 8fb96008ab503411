/*
 * Builds the iterators with which the array getters walk core collections. Two go by index,
 * through a count and an item operation bound to the owner; the other three walk a container of
 * the owner. They refer to the owner's data without copying it, so the collection must stay alive
 * and unchanged while an iterator is in use.
 */
#include "CollectionIterators.h"

#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "FontManager.h"
#include "Layer.h"
#include "PdFont.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "ViewPage.h"

#include <vector>

namespace plandrix::pdapi {

namespace collection_iterators_detail {

// A container that stands for a missing owner.
template <class Container>
const Container& NoItems() {
  // Static because CollectionIterator keeps the container's address: a local one would be gone
  // when the factory returns.
  static const Container empty;
  return empty;
}

}  // namespace collection_iterators_detail

std::unique_ptr<ICollectionIterator<CComponentInstance>> NewInstanceIterator(const CComponentDefinition* definition) {
  // A null definition is passed on as it is, since Next tests the owner before it calls either
  // operation.
  return std::make_unique<IndexedCollectionIterator<CComponentDefinition, CComponentInstance>>(
      definition, [](const CComponentDefinition& d) { return static_cast<int32_t>(d.GetInstanceCount()); },
      [](const CComponentDefinition& d, uint32_t i) { return d.GetInstanceAt(i); });
}

std::unique_ptr<ICollectionIterator<CPdFont>> NewFontIterator(const CFontManager* fonts) {
  return std::make_unique<IndexedCollectionIterator<CFontManager, CPdFont>>(
      fonts, [](const CFontManager& f) { return f.GetCount(); },
      [](const CFontManager& f, uint32_t i) { return static_cast<CPdFont*>(f.GetAt(i)); });
}

std::unique_ptr<ICollectionIterator<CLayer>> NewSceneLayerIterator(const CViewPage* scene) {
  using Layers = std::vector<CLayer*>;
  // The null case is settled here because this iterator takes a reference and cannot test for a
  // missing owner.
  return std::make_unique<CollectionIterator<Layers, CLayer>>(
      scene != nullptr ? scene->GetHiddenLayers() : collection_iterators_detail::NoItems<Layers>());
}

std::unique_ptr<ICollectionIterator<CEntity>> NewHiddenEntityIterator(const CViewPage* scene) {
  using Hidden = CViewPage::HiddenElements;
  return std::make_unique<CollectionIterator<Hidden, CEntity>>(
      scene != nullptr ? scene->GetHiddenElements() : collection_iterators_detail::NoItems<Hidden>());
}

std::unique_ptr<ICollectionIterator<CPlmStyle>> NewStyleIterator(const CPlmStyleManager* styles) {
  using Styles = std::vector<CPlmStyle*>;
  return std::make_unique<CollectionIterator<Styles, CPlmStyle>>(
      styles != nullptr ? styles->GetStyles() : collection_iterators_detail::NoItems<Styles>());
}

}  // namespace plandrix::pdapi
