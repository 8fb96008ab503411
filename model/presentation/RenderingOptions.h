/*
 * Keeps a model's display state in one plain record, m_s, and wraps it in typed accessors, access
 * by key, serialization and change notification. A setter whose body here is a bare assignment
 * stores silently, while the setters that compare and post are defined out of line around the
 * private Change helpers. Whether a change is announced depends on m_model, which stays null in a
 * free-standing copy. The members declared after m_s are deliberately separate state: swapping the
 * record leaves the model link and the two first-use switches where they are. Material calls drive
 * those switches through the two templates.
 */
#pragma once
// CRenderingOptions: how a model is displayed (render and edge modes, edge effects, fog, the
// display colours, section display, transparency, fading of inactive geometry). A model owns one
// and knows it; scenes, styles and transitions hold silent copies. Only the model's own object
// posts "Rendering Options Change", once per changed setting.

#include "AccessorMethods.h"
#include "Color.h"
#include "Entity.h"
#include "ViewInterfaces.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CMaterial;

// Being an inline constexpr variable, this is one object shared by every translation unit that
// includes the header, so poster and observers take the name from one place.
inline constexpr const char* kRenderingOptionsChangeNotification = "Rendering Options Change";

// Declared ahead because the change data holds a pointer to the class before the class is defined.
class CRenderingOptions;

// The data of "Rendering Options Change".
struct RenderingOptionsChange {
  // Holds a RenderingOptionsCode value as a plain integer; the enum is unscoped, so a receiver can
  // compare the two without a cast.
  int32_t code;
  // A plain pointer that keeps nothing alive. The receiver reads the new value through it, since
  // the change data carries no old or new value itself.
  CRenderingOptions* options;
};

// Change codes; 2, 8, 17, 21 and 22 are never posted.
enum RenderingOptionsCode : int32_t {
  // Not tied to one setting. A receiver that switches on single codes needs a branch for this one
  // too, and should treat it as a reason to reread whatever it caches.
  kRoAll = 0,
  kRoRenderMode = 1,
  // The values are written out, so the gap after 1 stays and adding an entry does not renumber the
  // ones after it. Receivers compare these numbers, so an existing entry must keep its value.
  kRoTexture = 3,
  kRoEdgeDisplayMode = 4,
  kRoEdgeColorMode = 5,
  kRoJitterEdges = 6,
  kRoStyleFlag1016 = 7,
  kRoDrawSilhouettes = 9,
  kRoSilhouetteWidth = 10,
  kRoDisplayInstanceAxes = 11,
  kRoBackgroundColor = 12,
  kRoForegroundColor = 13,
  kRoHighlightColor = 14,
  kRoConstructionColor = 15,
  kRoDisplayColorByLayer = 16,
  kRoExtendLines = 18,
  kRoLineExtension = 19,
  kRoDisplayFog = 20,
  kRoFogColor = 23,
  kRoFogDistance = 24,
  kRoUnkeyedMode = 25,
  kRoSectionDisplay = 26,
  kRoSectionPlanesHidden = 27,
  kRoDrawHidden = 28,
  // The single fade code in the list, although the record holds separate fades and hidden flags
  // for inactive geometry and for instances. The code alone cannot say which of them moved.
  kRoFade = 29,
  kRoTransparencySort = 30,
  kRoDrawDepthQue = 31,
  kRoDrawLineEnds = 32,
  kRoDepthQueWidth = 33,
  kRoLineEndWidth = 34,
  kRoDrawProfilesOnly = 35,
  kRoLockedColor = 36,
  kRoDisplaySketchAxes = 37,
  // The single face colour code, while front and back colours are stored separately; a receiver
  // should reread both.
  kRoFaceColor = 38,
  kRoEdgeType = 39,
  kRoModelTransparency = 40,
  kRoMaterialTransparency = 41,
  kRoSectionActiveColor = 42,
  kRoSectionInactiveColor = 43,
  kRoSectionDefaultCutColor = 44,
  kRoSectionDefaultFillColor = 45,
  kRoSectionCutWidth = 46,
  kRoSectionCutFilled = 47,
  kRoHideConstructionGeometry = 48,
  kRoSkyColor = 49,
  kRoGroundColor = 50,
  kRoDrawHorizon = 51,
  kRoDrawGround = 52,
  kRoDrawUnderground = 53,
  kRoGroundTransparency = 54,
  kRoDisplayText = 55,
  kRoDisplayDims = 56,
  kRoFogUseBkColor = 57,
  kRoDisplayWatermarks = 58,
  kRoTransparencyOpacity = 59,
  kRoDrawBackEdges = 60,
  kRoStyleFlag8000 = 61,
  kRoStyleReal8001 = 62,
  kRoStyleFlag8002 = 63,
  kRoStyleReal8003 = 64,
};

// Joins two roles: the entity base brings persistence, cloning and undo, and IRenderingSettings
// lets drawing code read settings without knowing this class. A getter marked override must keep
// the exact signature of its base, or the build fails. When adding a setting, decide first whether
// it belongs in Settings, which undo swaps as a block, or beside it.
class CRenderingOptions : public CEntity, public IRenderingSettings {
  PD_DECLARE_PERSISTENT_CLASS(CRenderingOptions)

 public:
  using Color = kestor::utils::CColor;

  // Before the body runs, the member initialisers have already zeroed the record, set the model
  // link to null and armed both first-use switches.
  CRenderingOptions();
  // The entity part copied, then Assign; no owning model. BandColor and UnkeyedColor stay 0.
  CRenderingOptions(const CRenderingOptions& other);
  // A memberwise assignment would have copied the model link and overwritten settings without
  // comparing or posting. With it deleted, a = b does not compile and Assign has to be used.
  CRenderingOptions& operator=(const CRenderingOptions&) = delete;
  ~CRenderingOptions() override;

  // Entry point for both directions, with Read and Write as the private halves. A field added to
  // one half needs its counterpart at the same place in the other, or the fields after it are read
  // from the wrong position.
  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  CEntity* Clone() const override;
  // Exchanges every stored setting with the other object, silently (undo).
  void CopyFrom(CEntity& other) override;
  CModelContext* GetModel() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // Every default; posts nothing, the owning model left alone.
  void SetDefaults();
  // Copies every setting through the setters' comparisons, posting per change and then code 0.
  void Assign(const CRenderingOptions& other);

  // Only the model sets its own object's link; only then do setters post.
  void SetOwningModel(CModelContext* model) noexcept { m_model = model; }
  // Null for an object no model has claimed, so test the result before using it.
  CModelContext* GetOwningModel() const noexcept { return m_model; }

  // --- keyed settings -------------------------------------------------------------------------
  int32_t GetRenderMode() const override { return static_cast<int32_t>(m_s.renderMode); }
  void SetRenderMode(int32_t mode);
  int32_t GetEdgeDisplayMode() const override { return m_s.edgeDisplayMode; }
  void SetEdgeDisplayMode(int32_t mode);
  int32_t GetEdgeColorMode() const override { return m_s.edgeColorMode; }
  void SetEdgeColorMode(int32_t mode);
  int32_t GetEdgeType() const { return m_s.edgeType; }
  void SetEdgeType(int32_t type);
  int32_t GetTransparencySort() const { return m_s.transparencySort; }
  void SetTransparencySort(int32_t sort);
  bool GetDrawBackEdges() const override { return m_s.drawBackEdges; }
  void SetDrawBackEdges(bool on);
  int32_t GetLineExtension() const override { return m_s.lineExtension; }
  void SetLineExtension(int32_t value);
  int32_t GetSilhouetteWidth() const override { return m_s.silhouetteWidth; }
  void SetSilhouetteWidth(int32_t value);
  int32_t GetDepthQueWidth() const { return m_s.depthQueWidth; }
  void SetDepthQueWidth(int32_t value);
  int32_t GetLineEndWidth() const { return m_s.lineEndWidth; }
  void SetLineEndWidth(int32_t value);
  double GetFogStartDist() const { return m_s.fogStartDist; }
  void SetFogStartDist(double value);
  double GetFogEndDist() const { return m_s.fogEndDist; }
  void SetFogEndDist(double value);
  int32_t GetGroundTransparency() const { return m_s.groundTransparency; }
  void SetGroundTransparency(int32_t value);
  int32_t GetSectionCutWidth() const { return m_s.sectionCutWidth; }
  void SetSectionCutWidth(int32_t value);
  bool GetSectionCutDrawEdges() const { return m_s.sectionCutDrawEdges; }
  // A bare store: it neither compares nor posts, and the code list has no entry for this flag. A
  // caller that needs views to follow must tell them itself, unlike with SetSectionCutFilled,
  // which has a code.
  void SetSectionCutDrawEdges(bool on) { m_s.sectionCutDrawEdges = on; }
  bool GetSectionCutFilled() const { return m_s.sectionCutFilled; }
  void SetSectionCutFilled(bool on);
  bool GetModelTransparency() const override { return m_s.modelTransparency; }
  void SetModelTransparency(bool on);
  bool GetMaterialTransparency() const override { return m_s.materialTransparency; }
  void SetMaterialTransparency(bool on);
  bool GetTexture() const { return m_s.texture; }
  void SetTexture(bool on);
  bool GetJitterEdges() const override { return m_s.jitterEdges; }
  void SetJitterEdges(bool on);
  bool GetDisplayInstanceAxes() const { return m_s.displayInstanceAxes; }
  void SetDisplayInstanceAxes(bool on);
  bool GetDisplayColorByLayer() const override { return m_s.displayColorByLayer; }
  void SetDisplayColorByLayer(bool on);
  bool GetDrawHorizon() const { return m_s.drawHorizon; }
  void SetDrawHorizon(bool on);
  bool GetDrawGround() const { return m_s.drawGround; }
  void SetDrawGround(bool on);
  bool GetDrawUnderground() const { return m_s.drawUnderground; }
  void SetDrawUnderground(bool on);
  bool GetExtendLines() const override { return m_s.extendLines; }
  void SetExtendLines(bool on);
  bool GetDrawSilhouettes() const override { return m_s.drawSilhouettes; }
  void SetDrawSilhouettes(bool on);
  bool GetDrawDepthQue() const { return m_s.drawDepthQue; }
  void SetDrawDepthQue(bool on);
  bool GetDrawLineEnds() const { return m_s.drawLineEnds; }
  void SetDrawLineEnds(bool on);
  bool GetDrawProfilesOnly() const { return m_s.drawProfilesOnly; }
  void SetDrawProfilesOnly(bool on);
  bool GetDrawHidden() const override { return m_s.drawHidden; }
  void SetDrawHidden(bool on);
  bool GetInactiveHidden() const { return m_s.inactiveHidden; }
  void SetInactiveHidden(bool on);
  double GetInactiveFade() const override { return m_s.inactiveFade; }
  void SetInactiveFade(double value);
  bool GetInstanceHidden() const { return m_s.instanceHidden; }
  void SetInstanceHidden(bool on);
  double GetInstanceFade() const override { return m_s.instanceFade; }
  void SetInstanceFade(double value);
  bool GetDisplayWatermarks() const { return m_s.displayWatermarks; }
  void SetDisplayWatermarks(bool on);
  bool GetDisplayFog() const { return m_s.displayFog; }
  void SetDisplayFog(bool on);
  bool GetFogUseBkColor() const { return m_s.fogUseBkColor; }
  void SetFogUseBkColor(bool on);
  bool GetHideConstructionGeometry() const { return m_s.hideConstructionGeometry; }
  void SetHideConstructionGeometry(bool on);
  bool GetShowViewName() const { return m_showViewName; }
  // Stored outside the record and changed silently, so swapping the record does not carry it.
  void SetShowViewName(bool on) { m_showViewName = on; }
  bool GetDisplayDims() const override { return m_s.displayDims; }
  void SetDisplayDims(bool on);
  bool GetDisplayText() const override { return m_s.displayText; }
  void SetDisplayText(bool on);
  bool GetDisplaySketchAxes() const { return m_s.displaySketchAxes; }
  void SetDisplaySketchAxes(bool on);
  // Section planes and section cuts share one word: bit value 1 is planes, 2 is cuts. With 3
  // stored both getters return true; SetDisplaySectionPlanes(false) then clears bit 1 and leaves
  // 2, so planes are off and cuts stay on.
  bool GetDisplaySectionPlanes() const { return (m_s.sectionDisplayBits & 1) != 0; }
  void SetDisplaySectionPlanes(bool on) { SetSectionDisplayBits(1, on); }
  bool GetDisplaySectionCuts() const override { return (m_s.sectionDisplayBits & 2) != 0; }
  void SetDisplaySectionCuts(bool on) { SetSectionDisplayBits(2, on); }
  // The system window colour while 0 is stored.
  Color GetBackgroundColor() const override;
  // Storing 0 hands the choice back to the system colour. Because the getter resolves that 0,
  // passing its result to another object's setter would fix today's system colour there and lose
  // the link to the system setting.
  void SetBackgroundColor(Color color);
  // The system window-text colour while 0 is stored.
  Color GetForegroundColor() const override;
  // The same rule as for the background: 0 is a request for the system colour, and the getter's
  // result is not necessarily what is stored.
  void SetForegroundColor(Color color);
  Color GetGroundColor() const { return m_s.groundColor; }
  void SetGroundColor(Color color);
  Color GetSkyColor() const { return m_s.skyColor; }
  void SetSkyColor(Color color);
  // 0 means derived from the sky colour.
  Color GetHorizonColor() const { return m_s.horizonColor; }
  // Stores silently, and the code list has sky and ground entries but none for the horizon.
  // Passing 0 returns to the derived colour.
  void SetHorizonColor(Color color) { m_s.horizonColor = color; }
  Color GetHighlightColor() const override { return m_s.highlightColor; }
  void SetHighlightColor(Color color);
  Color GetConstructionColor() const { return m_s.constructionColor; }
  void SetConstructionColor(Color color);
  Color GetFaceFrontColor() const override { return m_s.faceFrontColor; }
  void SetFaceFrontColor(Color color);
  Color GetFaceBackColor() const override { return m_s.faceBackColor; }
  void SetFaceBackColor(Color color);
  // The background colour while 0 is stored.
  Color GetFogColor() const;
  void SetFogColor(Color color);
  Color GetSectionActiveColor() const { return m_s.sectionActiveColor; }
  void SetSectionActiveColor(Color color);
  Color GetSectionInactiveColor() const { return m_s.sectionInactiveColor; }
  void SetSectionInactiveColor(Color color);
  Color GetSectionDefaultCutColor() const { return m_s.sectionDefaultCutColor; }
  void SetSectionDefaultCutColor(Color color);
  Color GetSectionDefaultFillColor() const { return m_s.sectionDefaultFillColor; }
  void SetSectionDefaultFillColor(Color color);
  Color GetBandColor() const { return m_s.bandColor; }
  // The field is part of the record, so the undo swap carries it, yet a copy-constructed object
  // starts at 0. Code that clones options and needs this colour has to set it again.
  void SetBandColor(Color color) { m_s.bandColor = color; }
  Color GetLockedColor() const override { return m_s.lockedColor; }
  void SetLockedColor(Color color);

  // --- settings without a key -----------------------------------------------------------------
  // Only carried through the record: the shadow settings own the switch.
  bool GetDisplayShadows() const noexcept { return m_s.displayShadows; }
  void SetDisplayShadows(bool on) noexcept { m_s.displayShadows = on; }
  bool GetStyleProperty1016() const { return m_s.styleFlag1016; }
  void SetStyleProperty1016(bool on);
  int32_t GetUnkeyedMode25() const { return m_s.unkeyedMode; }
  void SetUnkeyedMode25(int32_t mode);
  double GetTransparencyOpacity() const override { return m_s.transparencyOpacity; }
  // Kept within 0.2 to 0.8.
  void SetStyleProperty2008(double opacity);
  bool GetHonourSoftEdges() const override { return m_s.honourSoftEdges; }
  // This setter and those for the soft edge limit and smooth edges just below store without
  // comparing or posting, and none of the three has a change code.
  void SetHonourSoftEdges(bool on) { m_s.honourSoftEdges = on; }
  double GetSoftEdgeLimit() const { return m_s.softEdgeLimit; }
  void SetSoftEdgeLimit(double limit) { m_s.softEdgeLimit = limit; }
  bool GetHonourSmoothEdges() const override { return m_s.honourSmoothEdges; }
  void SetHonourSmoothEdges(bool on) { m_s.honourSmoothEdges = on; }
  bool GetStyleProperty8000() const { return m_s.styleFlag8000; }
  void SetStyleProperty8000(bool on);
  double GetStyleProperty8001() const { return m_s.styleReal8001; }
  void SetStyleProperty8001(double value);
  bool GetStyleProperty8002() const { return m_s.styleFlag8002; }
  void SetStyleProperty8002(bool on);
  double GetStyleProperty8003() const { return m_s.styleReal8003; }
  void SetStyleProperty8003(double value);
  Color GetUnkeyedColor() const { return m_unkeyedColor; }
  // Lives beside the record, not in it, so swapping m_s does not move it; the store is silent.
  void SetUnkeyedColor(Color color) { m_unkeyedColor = color; }
  bool GetUnsavedFlagA() const { return m_unsavedFlagA; }
  void SetUnsavedFlagA(bool on) { m_unsavedFlagA = on; }
  bool GetUnsavedFlagB() const { return m_unsavedFlagB; }
  void SetUnsavedFlagB(bool on) { m_unsavedFlagB = on; }
  bool GetUnsavedFlagC() const { return m_unsavedFlagC; }
  void SetUnsavedFlagC(bool on) { m_unsavedFlagC = on; }
  bool IsAwaitingFirstTexture() const { return m_awaitingFirstTexture; }
  bool IsAwaitingFirstTranslucency() const { return m_awaitingFirstTranslucency; }
  // Returns the raw word. The set and toggle calls touch just the two low bits, while the style
  // call replaces everything, so higher bits a style wrote would survive them. With 7 stored,
  // clearing mask 3 leaves 4: both section getters are false although the word is not 0. Test
  // single bits rather than comparing the word with 0.
  int32_t GetSectionDisplayBits() const { return m_s.sectionDisplayBits; }

  // The style manager's setters: the keyed setters of the same field.
  void SetEdgeDisplayModeFromStyle(int32_t mode) { SetEdgeDisplayMode(mode); }
  void SetEdgeColorModeFromStyle(int32_t mode) { SetEdgeColorMode(mode); }
  void SetEdgeTypeFromStyle(int32_t type) { SetEdgeType(type); }
  void SetTransparencySortFromStyle(int32_t sort) { SetTransparencySort(sort); }

  // Sets (on) or clears the bits of mask & 3.
  void SetSectionDisplayBits(int32_t mask, bool on);
  // Replaces the whole word.
  void SetSectionDisplayBitsFromStyle(int32_t bits);
  // Flips the bits of mask & 3.
  void ToggleSectionDisplayBits(int32_t mask);

  // --- effective colours and predicates -------------------------------------------------------
  Color GetEffectiveFogColor() const;
  // Use this one for drawing: GetHorizonColor returns the stored field as it is, so it can hand
  // back the 0 that stands for a derived colour.
  Color GetEffectiveHorizonColor() const;
  bool DrawsEdges() const;
  // Bits: 0 silhouettes, 1 extensions, 2 jitter, 3 depth cue, 4 line ends, 5 edge type 1.
  bool HasEdgeEffect(int32_t mask) const;

  // --- first-use switches: the first textured material switches textures on, the first
  // translucent one material transparency; a material answers HasTexture, IsTransparent and
  // IsOpaqueTexture ------------------------------------------------------------------------------
  template <class Material>
  void OnTextureApplied(const Material* material, bool force) {
    // The test order matters. Once the switch is spent nothing else is looked at, so force cannot
    // fire it a second time. While it is armed, force skips the material tests, which makes a null
    // material acceptable; without force, null is caught before HasTexture is called on it. So
    // (null, true) goes on to switch textures on, and (null, false) returns with the switch still
    // armed.
    if (!m_awaitingFirstTexture || (!force && (material == nullptr || !material->HasTexture()))) return;
    // No material is passed on, so the effect cannot depend on which one came first.
    ApplyFirstTexture();
  }
  // As a template this needs no material definition in the header; the member names are checked
  // when a caller instantiates it, and they must be callable on a const object. There is no force
  // argument here, so a null material is ignored in every case.
  template <class Material>
  void OnMaterialApplied(const Material* material) {
    if (material == nullptr || !m_awaitingFirstTranslucency) return;
    // Translucency can come from the material itself or from its texture. The one combination that
    // leaves the switch armed is not transparent with IsOpaqueTexture true. A material type must
    // therefore answer true there for a plain opaque material without a texture, or the first such
    // material would switch transparency on.
    if (material->IsTransparent() || !material->IsOpaqueTexture()) ApplyFirstTranslucency();
  }

  // --- notifications --------------------------------------------------------------------------
  void PostChange(int32_t code);
  void PostSectionPlanesHidden(int32_t flag);

  // The process-wide selection-colour switch of the drawing elements, initially on.
  static bool IsSelectionColorOn() noexcept { return ::IsSelectionColorOn(); }
  // The leading :: selects the free function. Without it the name would resolve to this member,
  // which would call itself without end. The switch belongs to the process, so setting it affects
  // every model, and this call posts no change.
  static void SetSelectionColorOn(bool on) noexcept { ::SetSelectionColorOn(on); }

  // --- keyed access ---------------------------------------------------------------------------
  static void RegisterAccessors();
  static void InsertAccessor(std::string_view key, IAccessorMethods<CRenderingOptions>* accessor);
  // The keyed calls are static and receive the object as an argument: accessors are registered
  // once for the class, and one table serves every instance.
  static kestor::utils::CTypedValue GetValueByKey(const CRenderingOptions& owner, std::string_view key);
  static bool SetValueByKey(CRenderingOptions& owner, std::string_view key, kestor::utils::CTypedValue value);
  static std::size_t GetKeyCount();
  // In ascending byte order.
  static std::vector<std::string> GetKeys();

 private:
  // Every stored setting, in declared order; the undo exchange swaps the whole block.
  struct Settings {
    // Unsigned here but int32_t in the accessors. GetRenderMode casts on the way out, and the
    // setter has to convert on the way in.
    uint32_t renderMode;
    bool modelTransparency;
    bool materialTransparency;
    bool texture;
    int32_t edgeDisplayMode;
    int32_t edgeType;
    bool displaySketchAxes;
    bool displayText;
    bool displayDims;
    bool hideConstructionGeometry;
    bool displayColorByLayer;
    int32_t edgeColorMode;
    bool displayShadows;
    bool displayInstanceAxes;
    bool drawHidden;
    bool jitterEdges;
    bool styleFlag1016;
    bool extendLines;
    int32_t lineExtension;
    bool drawSilhouettes;
    int32_t silhouetteWidth;
    bool drawDepthQue;
    int32_t depthQueWidth;
    bool drawLineEnds;
    int32_t lineEndWidth;
    bool drawProfilesOnly;
    bool drawBackEdges;
    Color backgroundColor;
    Color foregroundColor;
    Color highlightColor;
    Color lockedColor;
    Color constructionColor;
    Color faceBackColor;
    Color faceFrontColor;
    bool displayWatermarks;
    bool displayFog;
    Color fogColor;
    bool fogUseBkColor;
    double fogStartDist;
    double fogEndDist;
    int32_t unkeyedMode;
    Color skyColor;
    Color horizonColor;
    Color groundColor;
    bool drawHorizon;
    bool drawGround;
    bool drawUnderground;
    int32_t groundTransparency;
    double inactiveFade;
    double instanceFade;
    bool inactiveHidden;
    bool instanceHidden;
    Color sectionActiveColor;
    Color sectionInactiveColor;
    Color sectionDefaultCutColor;
    Color sectionDefaultFillColor;
    int32_t sectionCutWidth;
    // One word for two switches; see the section getters for the bit values. Write it through the
    // section calls so that a change to one switch keeps the other.
    int32_t sectionDisplayBits;
    bool sectionCutFilled;
    bool sectionCutDrawEdges;
    int32_t transparencySort;
    // Read by GetTransparencyOpacity but written by SetStyleProperty2008, whose name does not show
    // the link. The setter limits the range: 0.1 is stored as 0.2, 0.9 as 0.8, and 0.5 stays as it
    // is.
    double transparencyOpacity;
    bool honourSoftEdges;
    double softEdgeLimit;
    bool honourSmoothEdges;
    Color bandColor;
    bool styleFlag8000;
    double styleReal8001;
    bool styleFlag8002;
    double styleReal8003;
  };

  void ApplyFirstTexture();
  void ApplyFirstTranslucency();
  // T is deduced from both the field and the value, so the two types must match exactly. An
  // int32_t mode passed for the uint32_t renderMode gives two different answers for T and does not
  // compile until the value is cast.
  template <class T>
  void Change(T& field, T value, int32_t code);
  // Real settings have their own helper. Change would accept a double field too, so the compiler
  // will not point out a call to the wrong one.
  void ChangeReal(double& field, double value, int32_t code);
  void StoreSectionDisplayBits(int32_t bits);
  // Fills the object and so is not const, while Write is const and cannot alter the settings it
  // saves.
  void Read(kestor::mfc::CArchive& archive);
  void Write(kestor::mfc::CArchive& archive) const;

  // The empty braces zero every number and flag. Without them the plain fields would hold
  // indeterminate values until something set them, and a setter that compares first would read
  // garbage.
  Settings m_s{};
  Color m_unkeyedColor;
  // A link back to the model, not ownership. It sits outside Settings so that an undo swap
  // exchanges values while each object keeps its own model, and with it its right to post.
  CModelContext* m_model = nullptr;
  bool m_showViewName = true;
  bool m_unsavedFlagA = true;
  bool m_unsavedFlagB = true;
  // Both first-use switches start armed and lie outside the record, so swapping the settings back
  // does not by itself arm them again.
  bool m_awaitingFirstTexture = true;
  bool m_awaitingFirstTranslucency = true;
  // Starts off, unlike the other two unsaved flags, which start on.
  bool m_unsavedFlagC = false;
};
