#pragma once
// CText: a text annotation. A screen text (leader type 0) stands at a fixed place of the view
// window; a leader text is tied by its anchor to a point of the model and stands at the end of a
// leader vector, in view axes (type 1) or model axes (type 2), with an optional leader line and
// arrow. A text holds a counted reference to its own font or none, in which case it draws with
// the model's text style font.
//
// Size: about 350 bytes beyond the drawing element (the anchor's two instance paths, three
// vectors, the text's string header).

#include "AnchorPoint.h"
#include "AttachedAnnotation.h"
#include "DrawingElement.h"
#include "FontManager.h"
#include "GLTextCache.h"
#include "UString.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

#include <cstdint>
#include <memory>

class CTextStyle;
class IDrawingContext;

class CText : public CDrawingElement,
              public IViewText,
              public IFontedAnnotation,
              public IAttachedAnnotation,
              public IFontHolder {
  PD_DECLARE_PERSISTENT_CLASS(CText)

 public:
  using CPoint3d = kestor::geometry::CPoint3d;
  using CVector3d = kestor::geometry::CVector3d;
  using CUnitVector3d = kestor::geometry::CUnitVector3d;
  using kestor_ustring = kestor::utils::kestor_ustring;

  enum LeaderType : int32_t { kScreenText = 0, kLeaderInView = 1, kLeaderInModel = 2 };
  enum ExtensionDirection : int32_t { kExtendByLeader = 0, kExtendRight = 1, kExtendLeft = 2 };

  CText();
  // A screen text at fractions of the window.
  CText(const kestor_ustring& text, double screenX, double screenY);
  // A leader text; a leader type other than 0 adds the anchor's back references at once.
  CText(const kestor_ustring& text, int32_t leaderType, const AnchorPoint& anchor, const CVector3d& leaderVector,
        bool frontSide);
  // Every field but the cache; the font is shared without a reference (undo copies).
  CText(const CText& other);
  CText& operator=(const CText&) = delete;
  ~CText() override;

  // --- entity slots -------------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  bool GatherRelated(CEntitySet& set) override;
  // Mode 2 without a drawing context.
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  void OnReferencedEntityChanged(int32_t code, CEntity* target, void* data) override;
  void AttachReferences() override;
  void DetachReferences() override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassText; }
  void ReleaseDrawingCache(kestor::gl::IDrawingHelper* helper) override;

  // --- references ---------------------------------------------------------------------------------
  bool ReferencesEntity(const CEntity* entity) const { return m_anchor.ReferencesEntity(entity); }
  void CollectReferencedInstances(CEntitySet& set, bool withLeaf) const {
    m_anchor.CollectReferencedInstances(set, withLeaf);
  }
  void ReplaceReferencedEntity(CEntity* old, CEntity* replacement) override;
  // The entities of the set are erased: a leader text attached outside the set is detached (or,
  // with `markOnly`, marked to be written as a free point).
  void OnEntitiesErased(const CEntitySet& set, bool markOnly) override;
  // The instance is exploded and `copies` maps its content to the copies.
  void ReplaceReference(CEntity* instance, const EntityCopyMap* copies) override;

  // --- IAttachedAnnotation ------------------------------------------------------------------------
  bool RefersIntoPlacement(const CEntity* placement) const override;
  void GatherReferencedEntities(CEntitySet& set, bool recursive) const override;
  // Without a leader the text stands on the screen and takes the text transformation.
  void TransformFollowing(const kestor::geometry::CTransformation3d& transformation,
                          const kestor::geometry::CTransformation3d& textTransformation, int32_t mode,
                          int32_t followMode, const CInstancePath* path) override;

  // --- fields -------------------------------------------------------------------------------------
  const kestor_ustring& GetString() const noexcept { return m_text; }
  void SetString(const kestor_ustring& text);
  void GetScreenPosition(double& x, double& y) const noexcept {
    x = m_screenX;
    y = m_screenY;
  }
  void SetScreenPosition(double x, double y) override;
  const AnchorPoint& GetAnchor() const noexcept { return m_anchor; }
  // Detaches, stores the anchor and the side, attaches again.
  void SetPoint(const AnchorPoint& anchor, bool frontSide);
  // The evaluated anchor.
  CPoint3d GetPoint() const override;
  const CVector3d& GetLeaderVector() const noexcept { return m_leaderVector; }
  void SetLeaderVector(const CVector3d& vector);
  bool IsFrontSide() const noexcept { return m_frontSide; }
  const CUnitVector3d& GetOriginalViewDirection() const noexcept { return m_originalViewDirection; }
  void SetOriginalViewDirection(const CUnitVector3d& direction);
  bool GetViewFlag() const override { return m_restoreAsScreenText; }
  void SetViewFlag(bool flag) override;
  int32_t GetArrowType() const noexcept { return m_arrowType; }
  void SetArrowType(int32_t type);
  int32_t GetLeaderLineWidth() const noexcept { return m_leaderLineWidth; }
  void SetLeaderLineWidth(int32_t pixels);
  bool GetHideWhenEdgeOn() const noexcept { return m_hideWhenEdgeOn; }
  void SetHideWhenEdgeOn(bool hide);
  bool IsLeaderVisible() const noexcept { return m_leaderVisible; }
  // A hidden leader takes its extension side from the leader's direction in the view.
  void SetLeaderVisible(bool visible, const IDrawingContext* context);
  int32_t GetLeaderType() const noexcept { return m_leaderType; }
  // The number only; the leader vector stays as it is.
  void SetLeaderType(int32_t type) override;
  // Converts the leader vector to the new type's axes; needs a drawing context.
  void ChangeLeaderType(int32_t type, const IDrawingContext* context);
  int32_t GetExtensionDirection() const noexcept { return m_extensionDirection; }
  void SetExtensionDirection(int32_t direction) noexcept { m_extensionDirection = direction; }

  // --- fonts and style ----------------------------------------------------------------------------
  CPdFont* GetFont() const noexcept { return m_font; }
  // Reference counted; drops the cached image.
  void SetFont(CPdFont* font, bool markChanged);
  // The own font, else the active model's text style font.
  CPdFont* GetEffectiveFont() const;
  void ApplyTextStyle(CTextStyle* style, const IDrawingContext* context);
  CPdFont* GetOwnFont() const override { return m_font; }
  CEntity* GetTransferFont() const override;
  void SetFont(CEntity* font, bool markChanged) override;

  // --- text cache ---------------------------------------------------------------------------------
  IGLTextCache* GetTextCache() const noexcept { return m_cache.get(); }
  void SetTextCache(std::unique_ptr<IGLTextCache> cache) { m_cache = std::move(cache); }
  void DropTextCache();

  // --- placement --------------------------------------------------------------------------------
  void Transform(const kestor::geometry::CTransformation3d& transformation, int32_t mode,
                 const IDrawingContext* context);
  // The leader vector along the model axes (type 0: zero).
  CVector3d GetLeaderVectorInModel(const IDrawingContext& context) const;
  // The leader vector along the camera's x and y axes, z 0 (type 0: zero).
  CVector3d GetLeaderVectorInView(const IDrawingContext& context) const;

  // --- placement, drawing and picking in a view -------------------------------------------------
  // Where a text stands in a view: the anchored point, the text point at the leader's end, the
  // end of the short extension that leaves it and the base the text is drawn at, with the
  // placement code (9 text to the right, 10 to the left) and the line alignment (0 or 2).
  struct LeaderGeometry {
    CPoint3d anchored;
    CPoint3d textPoint;
    CPoint3d extensionEnd;
    CPoint3d textBase;
    int32_t placement = 9;
    int32_t lineAlignment = 0;
  };
  // Screen text: the origin.
  CPoint3d GetTextPoint(const IDrawingContext* context) const;
  LeaderGeometry ComputeLeaderGeometry(const IDrawingContext* context) const;
  bool IsVisibleInContext(const IDrawingContext* context) const override;
  // On screen, and for a leader pinned into the model, not behind what the depth buffer holds.
  bool IsOnScreen(const IDrawingContext& context) const;
  void Draw(IDrawingContext& context) override;
  int32_t Pick(IPicker& picker) override;
  // The distance from the pick origin to the nearest leader point hit, else to the text base;
  // -1 for a screen text. Always true.
  bool GetPickDepth(IPicker& picker, double& nearest, double& farthest) const;
  void AccumulateBoundsTransformed(const kestor::geometry::CTransformation3d& transformation,
                                   kestor::geometry::CBoundingBox3d& box) const override;
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const override;
  kestor::geometry::CBoundingBox3d GetBoundingBox() const override;
  // Explode of the holding placement: a text with the restore flag becomes a screen text at its
  // place in the view.
  void RestoreAsScreenText(const IDrawingContext& view);
  // Window pixel of a screen text; a window pixel onto the anchor's plane across the view, and a
  // model point back to its pixel. False when the view cannot convert.
  bool GetScreenPixel(const IDrawingContext& context, CPoint3d& pixel) const;
  bool WindowToAnchorPlane(const IDrawingContext& context, const CPoint3d& pixel, CPoint3d& point) const;
  bool AnchorPlaneToWindow(const IDrawingContext& context, const CPoint3d& point, CPoint3d& pixel) const;

 private:
  void ReplaceFont(CPdFont* font);

  kestor_ustring m_text;
  double m_screenX = 0.5;
  double m_screenY = 0.5;
  mutable AnchorPoint m_anchor;
  CVector3d m_leaderVector;
  bool m_frontSide = true;
  CUnitVector3d m_originalViewDirection{0.0, 0.0, 1.0};
  bool m_restoreAsScreenText = false;
  CPdFont* m_font = nullptr;
  int32_t m_arrowType = 0;
  int32_t m_leaderLineWidth = 1;
  bool m_hideWhenEdgeOn = false;
  bool m_leaderVisible = true;
  int32_t m_leaderType = kScreenText;
  int32_t m_extensionDirection = kExtendByLeader;
  std::unique_ptr<IGLTextCache> m_cache;
};
