#pragma once
// CDimension: the base of the two kinds of dimension (linear between two anchored points, radial
// on an arc). It holds what both share: the user's text, in which "<>" stands for the measured
// value, an optional counted font (none: the dimension style's), the 3D-text flag and the arrow
// type; the kinds implement the measuring and the following of the entities they measure.
//
// Size: 152 bytes, 88 beyond the drawing element (the text's string header, the font and the
// cache pointers, two small fields).

#include "AttachedAnnotation.h"
#include "BackReferenceTable.h"
#include "DrawingElement.h"
#include "FontManager.h"
#include "GLTextCache.h"
#include "Plane3d.h"
#include "UString.h"

#include <cstdint>
#include <memory>

class CAnnotationDrawer;
class CDimensionStyle;
class IDrawingContext;

class CDimension : public CDrawingElement,
                   public IAttachedAnnotation,
                   public IFontedAnnotation,
                   public IFontHolder,
                   public IBackReferenceAnchor {
  PD_DECLARE_PERSISTENT_CLASS(CDimension)

 public:
  using CPoint3d = kestor::geometry::CPoint3d;
  using CPlane3d = kestor::geometry::CPlane3d;
  using CTransformation3d = kestor::geometry::CTransformation3d;
  using kestor_ustring = kestor::utils::kestor_ustring;

  enum ArrowType : int32_t { kArrowNone = 0, kArrowSlash = 1, kArrowDot = 2, kArrowClosed = 3, kArrowOpen = 4 };

  CDimension();
  // Text, font pointer (shared without a reference: undo copies), 3D flag and arrow type.
  CDimension(const CDimension& other);
  CDimension& operator=(const CDimension&) = delete;
  ~CDimension() override;

  // --- entity slots -------------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  // Drops the cache and releases the font, then the drawing-element erase.
  bool Erase() override;
  // TransformWithMode with the second mode 0 and follow mode 2.
  void Transform(const CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassDimension; }
  void ReleaseDrawingCache(kestor::gl::IDrawingHelper* helper) override;
  bool CanHaveMaterial() const override { return true; }

  // --- dimension operations (the kinds override them) ---------------------------------------------
  virtual bool ReferencesEntity(const CEntity* entity) const;
  virtual void CollectReferencedInstances(CEntitySet& set, bool outermost) const;
  // Also the IAttachedAnnotation slot.
  void ReplaceReferencedEntity(CEntity* old, CEntity* replacement) override;
  virtual void TransformWithMode(const CTransformation3d& transformation, int32_t secondMode, int32_t followMode);
  // Material from the style's colour, the style's font, 3D flag and arrow type.
  virtual void ApplyStyle(CDimensionStyle* style);
  virtual CPlane3d GetPlane() const;
  virtual CPoint3d GetMidpoint() const;
  void OnEntitiesErased(const CEntitySet& set, bool markOnly) override;
  virtual void OnEntitiesMovedIntoInstance(const CEntitySet& set, CEntity* instance);
  virtual void OnInstanceExploded(CEntity* instance, const EntityCopyMap* copies);
  virtual bool IsAttached() const;
  // The measured value as text; the context (or none) gives the placements the dimension is seen
  // through.
  kestor_ustring GetMeasuredText(const IDrawingContext* context) const;
  // The same, seen through the placements' transformation.
  virtual kestor_ustring GetMeasuredTextThrough(const CTransformation3d& placements) const;
  // The measured length in screen pixels; 0 without a context.
  virtual int32_t GetScreenSize(const IDrawingContext* context) const;

  // --- IAttachedAnnotation ------------------------------------------------------------------------
  bool RefersIntoPlacement(const CEntity* placement) const override { return ReferencesEntity(placement); }
  void GatherReferencedEntities(CEntitySet& set, bool recursive) const override {
    CollectReferencedInstances(set, recursive);
  }
  void ReplaceReference(CEntity* old, const EntityCopyMap* copies) override { OnInstanceExploded(old, copies); }
  void TransformFollowing(const CTransformation3d& transformation, const CTransformation3d&, int32_t mode,
                          int32_t followMode, const CInstancePath*) override {
    TransformWithMode(transformation, mode, followMode);
  }

  // --- IFontedAnnotation, IFontHolder, IBackReferenceAnchor ---------------------------------------
  CEntity* GetTransferFont() const override;
  void SetFont(CEntity* font, bool markChanged) override;
  CPdFont* GetOwnFont() const override { return m_font; }
  bool IsAnchorValid(const CEntity* target) const override { return ReferencesEntity(target); }

  // --- fields -------------------------------------------------------------------------------------
  const kestor_ustring& GetText() const noexcept { return m_text; }
  // Posts "Dimension Text Changed" when the text differs.
  void SetText(const kestor_ustring& text);
  // The own font, else the style's (made on first use).
  CPdFont* GetFont() const;
  void SetFont(CPdFont* font, bool markChanged);
  bool IsText3D() const noexcept { return m_text3D; }
  void SetText3D(bool text3D);
  int32_t GetArrowType() const noexcept { return m_arrowType; }
  void SetArrowType(int32_t type);

  // The dimension style of the dimension's model, else of the active model.
  CDimensionStyle* GetStyle() const;
  bool GetTextFollowsView() const;
  // The style's highlight colour for an unattached (or custom-text) dimension when the style
  // highlights them; 0 otherwise.
  kestor::utils::CColor GetHighlightColor(bool flag) const;
  // The measured text put into the user's text; `custom` when the user's text has no "<>".
  kestor_ustring GetDisplayText(const IDrawingContext* context, bool& custom) const;
  // The model length of the font's height at the model point.
  double GetTextHeightAt(const IDrawingContext* context, const CPoint3d& point) const;

  // --- display (the host's drawing and picking) ---------------------------------------------------
  using CVector3d = kestor::geometry::CVector3d;
  // Where the text stands (in the coordinates DrawGeometry draws in), its placement code, and the
  // kind's flag: the line is broken around the text (linear) or a leader is drawn (radial).
  struct TextPlacement {
    CPoint3d point;
    int32_t alignment = 4;
    bool flag = false;
  };
  virtual TextPlacement GetTextPlacement(const IDrawingContext* context) const;
  // Lines, arrows and text; `text3D` when the text lies in the dimension's plane.
  virtual void DrawGeometry(CAnnotationDrawer& drawer, IDrawingContext& context, bool text3D);
  bool IsVisibleInContext(const IDrawingContext* context) const override;
  void Draw(IDrawingContext& context) override;
  kestor::utils::CColor GetDisplayColor(const IDrawingContext& context) const override;
  // The distance along the eye line to the dimension's plane, as both.
  bool GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) override;
  // The style hides the dimension out of its plane or as too small in the view.
  bool IsHiddenByStyle(const IDrawingContext& context) const;
  // An arrow of the dimension's type at the point (drawer coordinates), its x axis along `along`,
  // its y axis in the plane of `normal`.
  void DrawArrow(CAnnotationDrawer& drawer, const IDrawingContext& context, const CPoint3d& point,
                 const CVector3d& along, const CVector3d& normal) const;
  // The line from start to end, left out where the text's box (grown by 3 pixels) covers it.
  void DrawBrokenLine(CAnnotationDrawer& drawer, const IDrawingContext& context, const CPoint3d& start,
                      const CPoint3d& end, const CPoint3d& textPoint, const CPdFont& font, const kestor_ustring& text,
                      int32_t alignment, bool text3D) const;
  // The shift along the camera's x axis by the font's pixel height at the point (codes 3 and 9
  // right, 5 and 10 left, others none).
  CVector3d GetTextScreenShift(const IDrawingContext& context, const CPdFont& font, const CPoint3d& point,
                               int32_t alignment) const;
  // The text at the point (drawer coordinates): in the plane of `textFrame` when 3D, else facing
  // the camera.
  void DrawLabel(CAnnotationDrawer& drawer, IDrawingContext& context, const CPoint3d& point, const kestor_ustring& text,
                 int32_t alignment, const kestor::utils::CColor* color, bool text3D,
                 const CTransformation3d* textFrame);
  // The pick of the text's rectangle placed as DrawLabel places it.
  int32_t PickLabel(IPicker& picker, const CTransformation3d& frame, const CPoint3d& point, int32_t alignment,
                    bool text3D, const CTransformation3d* textFrame);
  // The model point of a point in the drawer's coordinates.
  static CPoint3d ToModel(const CAnnotationDrawer& drawer, const IDrawingContext& context, const CPoint3d& point);
  // A model length at a model point as a length of the frame's coordinates.
  static double ToFrameLength(const CTransformation3d& frameToModel, double length);

  IGLTextCache* GetTextCache() const noexcept { return m_cache.get(); }
  void SetTextCache(std::unique_ptr<IGLTextCache> cache) { m_cache = std::move(cache); }
  void DropTextCache();

 protected:
  // "~" and blanks that lead a formatted length are dropped unless the style highlights
  // non-associative dimensions.
  kestor_ustring TrimLengthText(const kestor_ustring& text) const;
  // The font becomes `font` with reference counting; the cache goes.
  void ReplaceFont(CPdFont* font);

 private:
  kestor_ustring m_text;
  CPdFont* m_font = nullptr;
  bool m_text3D = false;
  int32_t m_arrowType = kArrowNone;
  std::unique_ptr<IGLTextCache> m_cache;
};

// The style of the active model; null without one.
CDimensionStyle* GetActiveDimensionStyle() noexcept;
// The style of the model, else of the active model.
CDimensionStyle* GetDimensionStyleOf(CModelContext* model) noexcept;
