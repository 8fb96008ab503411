#pragma once
// Shared pieces of the annotation tests: the entity fixture and archive helpers, a model double
// that answers the fonts of its styles and walks its components, a font holder standing in for a
// text or a dimension, and a component double over a list of entities.

#include "../../entities/tests/EntityTestSupport.h"
#include "EntityInterfaces.h"
#include "FontManager.h"
#include "PdFont.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace annotation_test {

using namespace entity_test;

// A text (class id 36) or a dimension (13, 14) that may keep a font of its own.
class FontHolder final : public CEntity, public IFontHolder {
 public:
  FontHolder(int32_t id, CPdFont* ownFont) : classId(id), font(ownFont) {}
  int32_t GetClassId() const override { return classId; }
  CPdFont* GetOwnFont() const override { return font; }

  int32_t classId;
  CPdFont* font;
};

// The entities of one component, in order; none owned.
class ComponentDouble final : public IEntityContainer {
 public:
  class Iterator final : public IEntityIterator {
   public:
    explicit Iterator(const std::vector<CEntity*>& entities) : m_entities(entities) {}
    void Reset() override { m_at = 0; }
    bool Next(CEntity*& entity) override {
      if (m_at >= m_entities.size()) return false;
      entity = m_entities[m_at++];
      return true;
    }

   private:
    const std::vector<CEntity*>& m_entities;
    std::size_t m_at = 0;
  };

  int32_t GetCount() const override { return static_cast<int32_t>(entities.size()); }
  bool IsEmpty() const override { return entities.empty(); }
  bool Contains(const CEntity* e) const override { return std::find(entities.begin(), entities.end(), e) != entities.end(); }
  void Add(CEntity* e) override { entities.push_back(e); }
  bool Remove(CEntity*) override { return false; }
  void RemoveAll() override { entities.clear(); }
  CEntity* GetAt(uint32_t i) const override { return i < entities.size() ? entities[i] : nullptr; }
  IEntityIterator* NewIterator() override {
    ++iterations;
    return new Iterator(entities);
  }

  std::vector<CEntity*> entities;
  int iterations = 0;
};

// A model with a font manager, the fonts of its two styles, a root component and definitions.
// The manager is erased (with every font in it) when the model goes.
class FontModelDouble : public CModelContext, public IFontModel {
 public:
  FontModelDouble() : manager(new CFontManager) { manager->SetFontModel(this); }
  ~FontModelDouble() override { EraseNow(manager); }

  CFontManager* GetFontManager() override { return manager; }
  CPdFont* GetTextStyleFont() override { return textFont; }
  CPdFont* GetTextStyleSecondFont() override { return secondTextFont; }
  CPdFont* GetDimensionStyleFont() override { return dimensionFont; }
  int32_t GetComponentCount() override { return static_cast<int32_t>(components.size()); }
  IEntityContainer* GetComponentAt(int32_t i) override { return components[static_cast<std::size_t>(i)].get(); }

  // A font of the manager with one reference.
  CPdFont* HeldFont(const char16_t* face, int32_t points = 12) {
    CPdFont* font = manager->FindOrCreateFont(face, false, false, points, 0, false, 1.0);
    font->AddRef();
    return font;
  }
  // A holder in component `index` (made when missing), owned by the model.
  FontHolder* AddHolder(std::size_t index, int32_t classId, CPdFont* font) {
    while (components.size() <= index) components.push_back(std::make_unique<ComponentDouble>());
    holders.push_back(std::make_unique<FontHolder>(classId, font));
    components[index]->Add(holders.back().get());
    return holders.back().get();
  }

  CFontManager* manager;
  CPdFont* textFont = nullptr;
  CPdFont* secondTextFont = nullptr;
  CPdFont* dimensionFont = nullptr;
  std::vector<std::unique_ptr<ComponentDouble>> components;
  std::vector<std::unique_ptr<FontHolder>> holders;
};

inline Bytes DoubleBytes(double v) {
  Bytes bytes(8);
  std::memcpy(bytes.data(), &v, 8);
  return bytes;
}

// The entity part of a record without attributes or persistent id, as a target writes it.
inline Bytes EntityPartBytes(int32_t target) {
  if (target < 4000) return {};
  if (target < 17000) return {0x00, 0x00};
  return {0x00, 0x00, 0x00};
}

}  // namespace annotation_test
