#pragma once
// Shared pieces of the annotation tests: the entity fixture and archive helpers, a model double
// that answers the fonts of its styles and walks its components, a font holder standing in for a
// text or a dimension, and a component double over a list of entities.

#include "../../entities/tests/DrawingTestSupport.h"
#include "../../entities/tests/PickerTestSupport.h"
#include "BoundedLine3d.h"
#include "EntityInterfaces.h"
#include "FontManager.h"
#include "PdFont.h"
#include "ViewInterfaces.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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
class FontModelDouble : public TestModel, public IFontModel {
 public:
  FontModelDouble() : manager(new CFontManager) { manager->SetFontModel(this); }
  ~FontModelDouble() override { EraseNow(manager); }

  CFontManager* GetFontManager() override { return manager; }
  CTextStyle* GetTextStyle() override { return textStyle; }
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
  CTextStyle* textStyle = nullptr;
  std::vector<std::unique_ptr<ComponentDouble>> components;
  std::vector<std::unique_ptr<FontHolder>> holders;
};

// A picker that records the geometry offered to it and answers `answer` for each test.
class PickerDouble final : public entity_test::QuietPicker<> {
 public:
  int32_t GetPickMode() const override { return mode; }
  bool AcceptsElement(const CDrawingElement*) const override { return accepts; }
  bool TakesEveryEdge() const override { return false; }
  int32_t GetState() const override { return 0; }
  kestor::geometry::CLine3d GetPickRay() const override { return {}; }
  double GetPickTolerance(const kestor::geometry::CPoint3d&) const override { return 0.001; }
  int32_t TestPoint(const kestor::geometry::CPoint3d& p) override {
    points.push_back(p);
    return Answer();
  }
  int32_t TestSegment(const kestor::geometry::CPoint3d& a, const kestor::geometry::CPoint3d& b) override {
    segments.emplace_back(a, b);
    return Answer();
  }
  int32_t TestBox(const kestor::geometry::CBoundingBox3d&) override { return Answer(); }
  int32_t TestLine(const kestor::geometry::CBoundedLine3d& line) override {
    lines.push_back(line);
    return Answer();
  }
  kestor::geometry::CPlane3d GetBoundingPlane(int32_t) const override { return {}; }
  IDrawingContext* GetDrawingContext() const override { return nullptr; }
  const IRenderingSettings& GetRenderingOptions() const override { return settings; }
  const ISectionCuts* GetSectionCutPlanes() const override { return cuts; }

  int32_t mode = kPickPoint;
  bool accepts = true;
  const ISectionCuts* cuts = nullptr;
  // Answers in turn; the last one repeats.
  std::vector<int32_t> answers{kPickHit};
  std::vector<kestor::geometry::CPoint3d> points;
  std::vector<std::pair<kestor::geometry::CPoint3d, kestor::geometry::CPoint3d>> segments;
  std::vector<kestor::geometry::CBoundedLine3d> lines;
  TestSettings settings;

 private:
  int32_t Answer() {
    const std::size_t n = points.size() + segments.size() + lines.size();
    return answers[std::min(n, answers.size()) - 1];
  }
};

// An eye at a point looking along a direction.
class EyeDouble final : public IEyeProvider {
 public:
  explicit EyeDouble(const kestor::geometry::CLine3d& line) : m_line(line) {}
  kestor::geometry::CLine3d GetEyeLine() const override { return m_line; }

 private:
  kestor::geometry::CLine3d m_line;
};

inline Bytes DoubleBytes(double v) {
  Bytes bytes(8);
  std::memcpy(bytes.data(), &v, 8);
  return bytes;
}

inline bool SamePoints(const std::vector<kestor::geometry::CPoint3d>& a, const std::vector<kestor::geometry::CPoint3d>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& p, const auto& q) {
           return p.x == q.x && p.y == q.y && p.z == q.z;
         });
}

// The drawing-element part of a record of a new element, as a target writes it.
inline Bytes DrawingPartBytes(int32_t target) {
  CDrawingElement element;
  return StoreFor(target, [&](kestor::mfc::CArchive& ar) { element.CDrawingElement::Serialize(ar); });
}

inline Bytes PointBytes(const kestor::geometry::CPoint3d& p) {
  return archive_test::Concat({DoubleBytes(p.x), DoubleBytes(p.y), DoubleBytes(p.z)});
}

// The entity part of a record without attributes or persistent id, as a target writes it.
inline Bytes EntityPartBytes(int32_t target) {
  if (target < 4000) return {};
  if (target < 17000) return {0x00, 0x00};
  return {0x00, 0x00, 0x00};
}

}  // namespace annotation_test
