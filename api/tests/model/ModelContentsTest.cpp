// The contents of a model through the opened library, on a model file written by this program's
// copy of the layers: the parts, texts and counts it reports, the scene list copy-out, and the
// remove batches, whose effect is read back from the file the library saves afterwards.
#include "ModelFileSupport.h"

#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "Dib.h"
#include "Edge.h"
#include "Face.h"
#include "ImageFiles.h"
#include "ImageRep.h"
#include "Layer.h"
#include "LayerManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PageList.h"
#include "PlandrixModel.h"
#include "Texture.h"
#include "UndoRecording.h"
#include "Vertex.h"
#include "ViewPage.h"

#include <algorithm>
#include <map>

namespace model_contents_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::utils::kestor_ustring;
using model_file_support::ModelFunctions;
using model_file_support::TempFolder;
using Lines = std::vector<std::string>;

// --- the source model ------------------------------------------------------------------------------

using model_file_support::U;

// Builds a unit square from x to x + 1 in the plane z = 0 and puts its edges and face into the
// holder. Material and layer may be null: the group's square gets no layer, and after a save and a
// load it reads as Layer0.
CFace* AddSquare(CComponent& holder, double x, CMaterialBase* material, CLayerBase* layer) {
  std::vector<CVertex*> corners{new CVertex(CPoint3d(x, 0, 0)), new CVertex(CPoint3d(x + 1, 0, 0)),
                                new CVertex(CPoint3d(x + 1, 1, 0)), new CVertex(CPoint3d(x, 1, 0))};
  std::vector<CEdge*> edges;
  // Edge i runs from corner i to the next one, and the remainder closes the ring: edge 3 goes from
  // corner 3 back to corner 0. Neighbouring edges share a vertex object, so the outline is joined
  // by identity and not just by position.
  for (size_t i = 0; i < corners.size(); ++i) edges.push_back(new CEdge(corners[i], corners[(i + 1) % 4], false));
  // The corners run counter-clockwise seen from above, which fits the upward normal (0, 0, 1)
  // given here. Reversing one of the two alone would make them disagree.
  auto* face = new CFace(4, edges.data(), CPlane3d(0, 0, 1, 0));
  face->SetMaterial(material);
  face->SetLayer(layer);
  for (CEdge* edge : edges) holder.Add(edge);
  holder.Add(face);
  return face;
}

// The new material belongs to nobody yet; the caller has to hand it to a material manager.
CMaterial* NewMaterial(const char* name) {
  auto* material = new CMaterial;
  material->SetName(U(name));
  return material;
}

// Layers Layer0, Walls, Roof; the image's own picture material first, then Brick, Oak, Glass;
// component definitions Door and Window, a group and an image; scenes S1, S2 (selected), S3.
// Faces: Walls/Brick in the root, Walls/Oak in Door, Roof/Glass in Window.
void Fill(CPlandrixModel& model) {
  // Recording stays off until Fill returns, so that building the model leaves no undo steps
  // behind.
  UndoRecordingSuspendScope quiet;
  CComponent& root = *model.GetRoot();
  auto& layers = *static_cast<CLayerManager*>(root.GetLayerManager());
  CLayer* walls = layers.AddLayer(U("Walls"));
  CLayer* roof = layers.AddLayer(U("Roof"));
  CMaterialManager& materials = *root.GetMaterialManager();
  CMaterial* picture = NewMaterial("Picture");
  // This mark sets the picture's material apart from the others. The library's plain material
  // count leaves it out, 3 instead of 4, while the count of all materials includes it.
  picture->SetEntityOwned(true);
  auto* pixels = new CDib;
  // Twelve bytes: 2 by 2 pixels with 3 bytes each, which matches the size and the 24 bits given to
  // SetPixels.
  const std::vector<uint8_t> grey(2 * 2 * 3, 0x80);
  pixels->SetPixels(2, 2, 24, grey.data(), 1.0);
  picture->SetTexture(new CTexture(U("picture.png"), pixels, 10, 10));
  // Added before the others, so it stands at index 0 of the manager. The count test relies on this
  // when it compares plain entry i with entry i + 1 of the full list.
  materials.AddMaterial(picture);
  CMaterial* brick = NewMaterial("Brick");
  CMaterial* oak = NewMaterial("Oak");
  CMaterial* glass = NewMaterial("Glass");
  // The order Brick, Oak, Glass is part of the fixture: the remove test maps these names to the
  // indexes 0, 1 and 2.
  for (CMaterial* material : {brick, oak, glass}) materials.AddMaterial(material);

  // Each holder gets one square with its own pair of layer and material. A removal can then be
  // followed face by face: taking out Walls must alter the root and Door, and leave Window alone.
  AddSquare(root, 0, brick, walls);
  CComponentDefinition* door = model.CreateDefinition(U("Door"), CComponentDefinitionBase::kPlainComponent);
  AddSquare(*door, 0, oak, walls);
  CComponentDefinition* window = model.CreateDefinition(U("Window"), CComponentDefinitionBase::kPlainComponent);
  AddSquare(*window, 0, glass, roof);
  CComponentDefinition* group = model.CreateDefinition(U("Group"), CComponentDefinitionBase::kGroupDefinition);
  AddSquare(*group, 5, brick, nullptr);
  CComponentDefinition* image = model.CreateDefinition(U("Photo"), CComponentDefinitionBase::kImageDefinition);
  CFace* photo = AddSquare(*image, 0, picture, nullptr);
  // The back gets the picture's material too, so both sides of the image's face use the one that
  // belongs to the image.
  photo->SetBackMaterial(picture);
  // The root places each definition once. The instances do not show up in the text that Faces
  // builds for the root, because that looks at faces held directly.
  for (CComponentDefinition* placed : {door, window, group, image}) root.Add(placed->CreateInstance());

  CPageList& pages = *model.GetPages();
  for (const char* name : {"S1", "S2", "S3"}) {
    auto* scene = new CViewPage;
    scene->SetName(U(name));
    // With -1 as the position the pages come out in the order they are added, which the expected
    // list S1 S2 S3 depends on.
    pages.AddPage(scene, -1);
  }
  // Index 1 is S2. A scene in the middle is selected so that a function which simply returned the
  // first or the last one would be caught.
  pages.SetSelectedPage(pages.GetPage(1));
  model.SetName(U("Shed"));
  model.SetDescription(U("A small shed"));
}

// One helper for materials and layers. Null gives "-" and an entity of another class gives "?", so
// an unexpected object turns up in the compared text and does not stop the test run.
std::string NameOf(const CEntity* entity) {
  if (const auto* material = dynamic_cast<const CMaterial*>(entity)) return material->GetName().ToUtf8();
  if (const auto* layer = dynamic_cast<const CLayer*>(entity)) return layer->GetName().ToUtf8();
  return entity == nullptr ? "-" : "?";
}

// The faces of a component as "layer/material", sorted.
std::string Faces(CComponent& component) {
  std::vector<CDrawingElement*> live;
  component.GetEntities().CopyTo(live);
  Lines faces;
  for (CDrawingElement* element : live) {
    // Edges and instances are passed over; faces inside a placed definition are therefore counted
    // with that definition and not a second time with the component that places it.
    if (dynamic_cast<CFace*>(element) != nullptr) faces.push_back(NameOf(element->GetLayer()) + "/" + NameOf(element->GetMaterial()));
  }
  // Sorting makes the text independent of the order in which a file stores the faces, so two equal
  // contents compare equal as strings.
  std::sort(faces.begin(), faces.end());
  std::string text;
  for (const std::string& face : faces) text += (text.empty() ? "" : " ") + face;
  return text;
}

// What a remove batch can change, read from a model file by this program's layers.
struct Content {
  // Each field is one text with names parted by spaces, so a failed comparison prints the whole
  // list. The order of scenes, materials and layers is kept; definitions and faces are arranged by
  // definition name.
  std::string scenes, materials, layers, definitions, faces;
  Lines components;  // the component definitions in list order
};

// A separator is put before each part except the first: S1 and S3 give "S1 S3", and an empty list
// gives an empty text. The names in this fixture contain no spaces, which keeps the result
// unambiguous.
std::string Join(const Lines& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
  return text;
}

// Loads a model file with this program's layers and turns it into texts. Remove batches are judged
// through it, so they are checked by what reaches the file and not by what the library says about
// itself.
Content ReadContent(const std::string& path) {
  UndoRecordingSuspendScope quiet;
  auto* model = new CPlandrixModel(false);
  Content content;
  // Both conditions count: a load that returns true but leaves a status other than 0 is treated as
  // a failure too.
  if (model->LoadFromPath(U(path.c_str())) && model->GetLoadStatus() == 0) {
    CComponent& root = *model->GetRoot();
    Lines scenes, materials, layers, definitions;
    for (const CPlandrixPage* page : model->GetPages()->GetPages()) scenes.push_back(page->GetName().ToUtf8());
    for (const CMaterial* material : root.GetMaterialManager()->GetMaterials()) materials.push_back(NameOf(material));
    const auto* manager = static_cast<const CLayerManager*>(root.GetLayerManager());
    for (int32_t i = 0; i < manager->GetCount(); ++i) layers.push_back(NameOf(manager->GetLayer(static_cast<uint32_t>(i))));
    // Definitions by name: a store orders them by what places what.
    std::map<std::string, CComponentDefinitionBase*> byName;
    for (CComponentDefinitionBase* definition : root.GetListedDefinitions()) {
      byName[definition->GetName().ToUtf8()] = definition;
      // The plain components are also collected in the order of the file, before the map sorts the
      // names. The remove test needs that order to find a definition in the library's list.
      if (definition->GetDefinitionType() == CComponentDefinitionBase::kPlainComponent) {
        content.components.push_back(definition->GetName().ToUtf8());
      }
    }
    // The root comes first and the definitions follow by name, each after a semicolon, as in "root
    // Walls/Brick; Door Walls/Oak". A component without faces still appears with its name.
    std::string faces = "root " + Faces(root);
    for (const auto& [name, definition] : byName) {
      definitions.push_back(name);
      faces += "; " + name + " " + Faces(*definition);
    }
    content.scenes = Join(scenes);
    content.materials = Join(materials);
    content.layers = Join(layers);
    content.definitions = Join(definitions);
    content.faces = faces;
  } else {
    // A marker that no fixture scene is called. The other fields stay empty, so a file that could
    // not be read fails the comparison and says why.
    content.scenes = "not read";
  }
  // Reached on both paths. The content holds copied strings, so nothing in it points into the
  // model after this.
  model->Release();
  return content;
}

// --- the functions ---------------------------------------------------------------------------------

struct Functions : ModelFunctions {
  // These four string functions serve the Text helper below, which needs a string object for each
  // text it fetches.
  decltype(&PDStringCreate) stringCreate = PD_VALUE_FUNCTION(PDStringCreate);
  decltype(&PDStringRelease) stringRelease = PD_VALUE_FUNCTION(PDStringRelease);
  decltype(&PDStringGetUTF8Length) utf8Length = PD_VALUE_FUNCTION(PDStringGetUTF8Length);
  decltype(&PDStringGetUTF8) getUtf8 = PD_VALUE_FUNCTION(PDStringGetUTF8);
  decltype(&PDEntityGetType) entityType = PD_VALUE_FUNCTION(PDEntityGetType);
  // There is no model function for the angle in this table; the tests reach it through the
  // location that PDModelGetLocation hands out.
  decltype(&PDLocationSetNorthAngle) setNorthAngle = PD_VALUE_FUNCTION(PDLocationSetNorthAngle);

  // The base class brings the functions for opening, saving and releasing; those added here work
  // on an opened model. A test for a further function needs its line in this table first.
  decltype(&PDModelGetEntities) entities = PD_VALUE_FUNCTION(PDModelGetEntities);
  decltype(&PDModelGetAxes) axes = PD_VALUE_FUNCTION(PDModelGetAxes);
  decltype(&PDModelGetCamera) camera = PD_VALUE_FUNCTION(PDModelGetCamera);
  decltype(&PDModelSetCamera) setCamera = PD_VALUE_FUNCTION(PDModelSetCamera);
  decltype(&PDModelGetClassifications) classifications = PD_VALUE_FUNCTION(PDModelGetClassifications);
  decltype(&PDModelGetDimensionStyle) dimensionStyle = PD_VALUE_FUNCTION(PDModelGetDimensionStyle);
  decltype(&PDModelGetLineStyles) lineStyles = PD_VALUE_FUNCTION(PDModelGetLineStyles);
  decltype(&PDModelGetOptionsManager) optionsManager = PD_VALUE_FUNCTION(PDModelGetOptionsManager);
  decltype(&PDModelGetRenderingOptions) renderingOptions = PD_VALUE_FUNCTION(PDModelGetRenderingOptions);
  decltype(&PDModelGetShadowInfo) shadowInfo = PD_VALUE_FUNCTION(PDModelGetShadowInfo);
  decltype(&PDModelGetLocation) location = PD_VALUE_FUNCTION(PDModelGetLocation);
  decltype(&PDModelGetStyles) styles = PD_VALUE_FUNCTION(PDModelGetStyles);
  decltype(&PDModelGetDefaultLayer) defaultLayer = PD_VALUE_FUNCTION(PDModelGetDefaultLayer);
  decltype(&PDModelGetActiveScene) activeScene = PD_VALUE_FUNCTION(PDModelGetActiveScene);
  decltype(&PDModelGetSceneWithName) sceneWithName = PD_VALUE_FUNCTION(PDModelGetSceneWithName);
  decltype(&PDModelSetActiveScene) setActiveScene = PD_VALUE_FUNCTION(PDModelSetActiveScene);
  decltype(&PDModelFromExisting) fromExisting = PD_VALUE_FUNCTION(PDModelFromExisting);
  decltype(&PDModelGetName) name = PD_VALUE_FUNCTION(PDModelGetName);
  decltype(&PDModelSetName) setName = PD_VALUE_FUNCTION(PDModelSetName);
  decltype(&PDModelGetDescription) description = PD_VALUE_FUNCTION(PDModelGetDescription);
  decltype(&PDModelSetDescription) setDescription = PD_VALUE_FUNCTION(PDModelSetDescription);
  decltype(&PDModelGetTitle) title = PD_VALUE_FUNCTION(PDModelGetTitle);
  decltype(&PDModelGetPath) path = PD_VALUE_FUNCTION(PDModelGetPath);
  decltype(&PDModelGetGuid) guid = PD_VALUE_FUNCTION(PDModelGetGuid);
  // Components, groups and images have count and list functions of the same types. The count test
  // depends on it when it stores all three pairs in fields typed after the component functions.
  decltype(&PDModelGetNumComponentDefinitions) numComponents = PD_VALUE_FUNCTION(PDModelGetNumComponentDefinitions);
  decltype(&PDModelGetComponentDefinitions) components = PD_VALUE_FUNCTION(PDModelGetComponentDefinitions);
  decltype(&PDModelGetNumGroupDefinitions) numGroups = PD_VALUE_FUNCTION(PDModelGetNumGroupDefinitions);
  decltype(&PDModelGetGroupDefinitions) groups = PD_VALUE_FUNCTION(PDModelGetGroupDefinitions);
  decltype(&PDModelGetNumImageDefinitions) numImages = PD_VALUE_FUNCTION(PDModelGetNumImageDefinitions);
  decltype(&PDModelGetImageDefinitions) images = PD_VALUE_FUNCTION(PDModelGetImageDefinitions);
  decltype(&PDModelGetNumLayers) numLayers = PD_VALUE_FUNCTION(PDModelGetNumLayers);
  decltype(&PDModelGetLayers) layers = PD_VALUE_FUNCTION(PDModelGetLayers);
  decltype(&PDModelGetNumMaterials) numMaterials = PD_VALUE_FUNCTION(PDModelGetNumMaterials);
  decltype(&PDModelGetMaterials) materials = PD_VALUE_FUNCTION(PDModelGetMaterials);
  // The wider pair of the two: it also reports the materials that belong to images and layers,
  // which the pair above leaves out.
  decltype(&PDModelGetNumAllMaterials) numAllMaterials = PD_VALUE_FUNCTION(PDModelGetNumAllMaterials);
  decltype(&PDModelGetAllMaterials) allMaterials = PD_VALUE_FUNCTION(PDModelGetAllMaterials);
  decltype(&PDModelGetNumScenes) numScenes = PD_VALUE_FUNCTION(PDModelGetNumScenes);
  decltype(&PDModelGetScenes) scenes = PD_VALUE_FUNCTION(PDModelGetScenes);
  decltype(&PDModelGetNumFonts) numFonts = PD_VALUE_FUNCTION(PDModelGetNumFonts);
  decltype(&PDModelGetFonts) fonts = PD_VALUE_FUNCTION(PDModelGetFonts);
  decltype(&PDModelGetNumAttributeDictionaries) numDictionaries = PD_VALUE_FUNCTION(PDModelGetNumAttributeDictionaries);
  decltype(&PDModelGetAttributeDictionaries) dictionaries = PD_VALUE_FUNCTION(PDModelGetAttributeDictionaries);
  decltype(&PDModelGetAttributeDictionary) dictionary = PD_VALUE_FUNCTION(PDModelGetAttributeDictionary);
  decltype(&PDModelAddLayers) addLayers = PD_VALUE_FUNCTION(PDModelAddLayers);
  decltype(&PDModelAddMaterials) addMaterials = PD_VALUE_FUNCTION(PDModelAddMaterials);
  decltype(&PDModelAddScene) addScene = PD_VALUE_FUNCTION(PDModelAddScene);
  decltype(&PDModelAddScenes) addScenes = PD_VALUE_FUNCTION(PDModelAddScenes);
  decltype(&PDModelRemoveComponentDefinitions) removeComponents = PD_VALUE_FUNCTION(PDModelRemoveComponentDefinitions);
  decltype(&PDModelRemoveLayers) removeLayers = PD_VALUE_FUNCTION(PDModelRemoveLayers);
  decltype(&PDModelRemoveMaterials) removeMaterials = PD_VALUE_FUNCTION(PDModelRemoveMaterials);
  decltype(&PDModelRemoveScenes) removeScenes = PD_VALUE_FUNCTION(PDModelRemoveScenes);
  decltype(&PDModelGenerateUniqueMaterialName) uniqueMaterialName = PD_VALUE_FUNCTION(PDModelGenerateUniqueMaterialName);
  decltype(&PDModelGetUnits) units = PD_VALUE_FUNCTION(PDModelGetUnits);
  decltype(&PDModelIsGeoReferenced) isGeoReferenced = PD_VALUE_FUNCTION(PDModelIsGeoReferenced);
  decltype(&PDModelSetGeoReference) setGeoReference = PD_VALUE_FUNCTION(PDModelSetGeoReference);
  decltype(&PDModelGetNorthCorrection) northCorrection = PD_VALUE_FUNCTION(PDModelGetNorthCorrection);
  decltype(&PDModelGetLengthFormatter) lengthFormatter = PD_VALUE_FUNCTION(PDModelGetLengthFormatter);
  decltype(&PDModelAddMatchPhotoScene) addMatchPhotoScene = PD_VALUE_FUNCTION(PDModelAddMatchPhotoScene);
  decltype(&PDLengthFormatterCreate) formatterCreate = PD_VALUE_FUNCTION(PDLengthFormatterCreate);
  decltype(&PDLengthFormatterRelease) formatterRelease = PD_VALUE_FUNCTION(PDLengthFormatterRelease);
  decltype(&PDLengthFormatterGetUnits) formatterUnits = PD_VALUE_FUNCTION(PDLengthFormatterGetUnits);

  // The text of a getter into a string, or "code N".
  template <class Getter>
  std::string Text(Getter getter, PDModelRef model) const {
    // The getters write into a string that already exists; a null reference would be refused with
    // PD_ERROR_INVALID_OUTPUT. That is why one is created for each call.
    PDStringRef string{nullptr};
    if (stringCreate(&string) != PD_ERROR_NONE) return "no string";
    std::string text;
    const PDResult code = getter(model, &string);
    size_t length = 0;
    if (code == PD_ERROR_NONE && utf8Length(string, &length) == PD_ERROR_NONE) {
      // One more than the length makes room for the terminating zero, and the resize takes it off
      // again. For "Shed" the length is 4, the buffer has 5 bytes and the result has 4.
      text.assign(length + 1, '\0');
      getUtf8(string, length + 1, text.data(), &length);
      text.resize(length);
    } else {
      // A failure becomes text, so a comparison with the expected string fails and shows the code
      // at the same time.
      text = "code " + std::to_string(code);
    }
    // Released on success and on failure alike. The early return above has no string to release.
    stringRelease(&string);
    return text;
  }

  // The code is not checked: a name that is not found leaves a null reference, and the tests
  // compare the pointer or assert that it is set.
  PDSceneRef Scene(PDModelRef model, const char* sceneName) const {
    PDSceneRef scene{nullptr};
    sceneWithName(model, sceneName, &scene);
    return scene;
  }
  template <class Ref, class Lister>
  std::vector<Ref> All(Lister lister, PDModelRef model) const {
    // The slots start out invalid because a list function may refuse to fill a slot that is
    // already set. A list longer than 32 would be cut off without a message, so raise the number
    // if the fixture grows that far.
    std::vector<Ref> items(32, Ref{nullptr});
    size_t count = 0;
    // A failed call gives an empty vector; this includes a scene list without scenes, which the
    // library answers with PD_ERROR_NO_DATA.
    if (lister(model, items.size(), items.data(), &count) != PD_ERROR_NONE) count = 0;
    items.resize(count);
    return items;
  }
};

class ModelContentsTest : public value_tables::LibrarySuite {
 protected:
  // Writes the source file anew for each test, in that test's own folder. The model built here is
  // released right after the save, so the tests work on what the library reads from the file.
  void SetUp() override {
    source = folder / "shed.plm";
    UndoRecordingSuspendScope quiet;
    auto* model = new CPlandrixModel(false);
    Fill(*model);
    ASSERT_TRUE(model->SaveToPath(U(source.c_str())));
    model->Release();
  }

  // Opens a new copy of the source on each call, so two calls give two independent models with
  // equal contents. The fixture keeps a copy of the reference and releases it in TearDown; a test
  // that wants to release earlier must take it out of the list.
  PDModelRef Load() {
    PDModelRef model{nullptr};
    EXPECT_EQ(api.fromFile(&model, source.c_str()), PD_ERROR_NONE);
    opened.push_back(model);
    return model;
  }
  // The model as the library saves it, read back by the layers.
  Content Saved(PDModelRef model) {
    // The counter gives each save its own file name, saved1.plm, saved2.plm and so on, so a result
    // can never be read from an earlier save.
    const std::string target = folder / ("saved" + std::to_string(++saves) + ".plm");
    EXPECT_EQ(api.save(model, target.c_str()), PD_ERROR_NONE);
    return ReadContent(target);
  }
  void TearDown() override {
    // The codes are ignored. An entry that is null because its load failed is just refused here,
    // and the failure was already reported in Load.
    for (PDModelRef& model : opened) api.release(&model);
  }

  Functions api;
  TempFolder folder;
  std::string source;
  std::vector<PDModelRef> opened;
  int saves = 0;
};

// --- parts and texts -------------------------------------------------------------------------------

TEST_F(ModelContentsTest, PartsAreTheModelsOwnObjects) {
  PDModelRef model = Load();
  PDEntitiesRef entities{nullptr};
  ASSERT_EQ(api.entities(model, &entities), PD_ERROR_NONE);
  // The entities reference and the entity reference both wrap one pointer, so the type query can
  // be put to it directly. It reports a drawing element.
  EXPECT_EQ(api.entityType(PDEntityRef{entities.ptr}), PDRefType_DrawingElement) << "the root component";
  PDAxesRef axes{nullptr};
  PDShadowInfoRef shadow{nullptr};
  PDRenderingOptionsRef options{nullptr};
  PDClassificationsRef classifications{nullptr};
  PDDimensionStyleRef dimensionStyle{nullptr};
  PDLineStylesRef lineStyles{nullptr};
  PDOptionsManagerRef optionsManager{nullptr};
  PDStylesRef styles{nullptr};
  // ASSERT, because the checks that follow use these pointers; going on with a null one would hide
  // the first cause.
  ASSERT_EQ(api.axes(model, &axes), PD_ERROR_NONE);
  ASSERT_EQ(api.shadowInfo(model, &shadow), PD_ERROR_NONE);
  ASSERT_EQ(api.renderingOptions(model, &options), PD_ERROR_NONE);
  ASSERT_EQ(api.classifications(model, &classifications), PD_ERROR_NONE);
  ASSERT_EQ(api.dimensionStyle(model, &dimensionStyle), PD_ERROR_NONE);
  ASSERT_EQ(api.lineStyles(model, &lineStyles), PD_ERROR_NONE);
  ASSERT_EQ(api.optionsManager(model, &optionsManager), PD_ERROR_NONE);
  ASSERT_EQ(api.styles(model, &styles), PD_ERROR_NONE);
  EXPECT_EQ(api.entityType(PDEntityRef{axes.ptr}), PDRefType_Axes);
  EXPECT_EQ(api.entityType(PDEntityRef{shadow.ptr}), PDRefType_ShadowInfo);
  EXPECT_EQ(api.entityType(PDEntityRef{options.ptr}), PDRefType_RenderingOptions);
  // For these five the test asks no more than that they exist; just the axes, the shadow info and
  // the rendering options are identified by their type.
  for (void* part : {classifications.ptr, dimensionStyle.ptr, lineStyles.ptr, optionsManager.ptr, styles.ptr}) {
    EXPECT_NE(part, nullptr);
  }

  // The location is the shadow info, and is handed out only into an invalid reference.
  PDLocationRef location{nullptr};
  ASSERT_EQ(api.location(model, &location), PD_ERROR_NONE);
  EXPECT_EQ(location.ptr, shadow.ptr);
  EXPECT_EQ(api.location(model, &location), PD_ERROR_OVERWRITE_VALID);
  // The angle is set through the location and read through the model. The correction is the rest
  // of the full circle, 360 - 30 = 330.
  ASSERT_EQ(api.setNorthAngle(location, 30.0), PD_ERROR_NONE);
  double correction = 0;
  ASSERT_EQ(api.northCorrection(model, &correction), PD_ERROR_NONE);
  EXPECT_NEAR(correction, 330.0, 1e-9);

  // The camera is the model's own: the same object each time, and handing it back only lets go.
  PDCameraRef camera{nullptr}, again{nullptr};
  ASSERT_EQ(api.camera(model, &camera), PD_ERROR_NONE);
  ASSERT_EQ(api.camera(model, &again), PD_ERROR_NONE);
  EXPECT_EQ(camera.ptr, again.ptr);
  // Two different refusals: a null address is a missing argument, whereas an address that holds a
  // null reference is an invalid camera.
  EXPECT_EQ(api.setCamera(model, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  PDCameraRef none{nullptr};
  EXPECT_EQ(api.setCamera(model, &none), PD_ERROR_INVALID_INPUT);
  // The model's own camera is handed back to it. The call clears the caller's reference but must
  // leave the camera itself alive, or the next query would return a destroyed object.
  ASSERT_EQ(api.setCamera(model, &camera), PD_ERROR_NONE);
  EXPECT_EQ(camera.ptr, nullptr);
  ASSERT_EQ(api.camera(model, &camera), PD_ERROR_NONE);
  EXPECT_EQ(camera.ptr, again.ptr) << "still there";

  PDLayerRef layer{nullptr};
  ASSERT_EQ(api.defaultLayer(model, &layer), PD_ERROR_NONE);
  // The default layer is the first in the list, the same object and not a copy. The remove test
  // expects this layer to stay whatever the batch says.
  EXPECT_EQ(layer.ptr, api.All<PDLayerRef>(api.layers, model).at(0).ptr);
  // The pointer is wrapped as it is; no second model comes into being that would need a release.
  EXPECT_EQ(api.fromExisting(model.ptr).ptr, model.ptr);
}

// A camera made for the caller is copied in and destroyed; another model's camera is copied and
// stays its owner's (destroying it would leave that model with a freed camera).
TEST_F(ModelContentsTest, SettingTheCameraDestroysOnlyTheCallersCamera) {
  const auto createCamera = PD_VALUE_FUNCTION(PDCameraCreate);
  const auto setOrientation = PD_VALUE_FUNCTION(PDCameraSetOrientation);
  const auto getOrientation = PD_VALUE_FUNCTION(PDCameraGetOrientation);
  // The getter is given all three outputs, though the tests look at the eye alone.
  const auto eyeOf = [&](PDCameraRef camera) {
    PDPoint3D eye{}, target{};
    PDVector3D up{};
    EXPECT_EQ(getOrientation(camera, &eye, &target, &up), PD_ERROR_NONE);
    return eye;
  };
  PDModelRef model = Load();
  PDModelRef other = Load();
  const PDPoint3D target{0, 0, 0};
  const PDVector3D up{0, 0, 1};

  PDCameraRef mine{nullptr};
  ASSERT_EQ(createCamera(&mine), PD_ERROR_NONE);
  const PDPoint3D eye{7, 8, 9};
  // The up vector (0, 0, 1) is not parallel to the line from (7, 8, 9) to the origin, so the three
  // values describe a proper view.
  ASSERT_EQ(setOrientation(mine, &eye, &target, &up), PD_ERROR_NONE);
  ASSERT_EQ(api.setCamera(model, &mine), PD_ERROR_NONE);
  EXPECT_EQ(mine.ptr, nullptr);
  PDCameraRef own{nullptr};
  ASSERT_EQ(api.camera(model, &own), PD_ERROR_NONE);
  // The camera is fetched after the set. That it shows x = 7 proves the values were taken over,
  // although the camera they came from is gone.
  EXPECT_EQ(eyeOf(own).x, 7);

  PDCameraRef theirs{nullptr};
  ASSERT_EQ(api.camera(other, &theirs), PD_ERROR_NONE);
  const PDPoint3D far{1, 2, 3};
  // This changes the other model's camera in place. Its eye at (1, 2, 3) differs from the first
  // one in each coordinate, so a mix-up of the two cannot go unseen.
  ASSERT_EQ(setOrientation(theirs, &far, &target, &up), PD_ERROR_NONE);
  // A copy of the reference is handed in, because the call sets the one it receives to null and
  // the original is still needed for the last check.
  PDCameraRef handed = theirs;
  ASSERT_EQ(api.setCamera(model, &handed), PD_ERROR_NONE);
  EXPECT_EQ(handed.ptr, nullptr);
  // The reference from before the second call is used again: the model keeps its camera object and
  // just takes new values into it, so references handed out earlier stay good.
  EXPECT_EQ(eyeOf(own).x, 1);
  EXPECT_EQ(eyeOf(theirs).y, 2) << "the other model keeps its camera";
}

TEST_F(ModelContentsTest, ScenesAreFoundByExactNameAndSelected) {
  PDModelRef model = Load();
  PDModelRef other = Load();
  PDSceneRef active{nullptr};
  ASSERT_EQ(api.activeScene(model, &active), PD_ERROR_NONE);
  // S2 is the page that was selected when the source was built, so the selection has survived the
  // save and the load.
  EXPECT_EQ(active.ptr, api.Scene(model, "S2").ptr);
  EXPECT_EQ(api.activeScene(model, &active), PD_ERROR_OVERWRITE_VALID) << "a set output";

  // The value 1 is no real scene; it just marks the output as set. In contrast to the active scene
  // query, this function does not refuse a set output but overwrites it, with null when nothing is
  // found.
  PDSceneRef found{reinterpret_cast<void*>(1)};
  EXPECT_EQ(api.sceneWithName(model, "s3", &found), PD_ERROR_NO_DATA);
  EXPECT_EQ(found.ptr, nullptr) << "exact units";
  // Set again, since the call before has cleared it. This shows that the output is cleared even
  // when the name is refused.
  found.ptr = reinterpret_cast<void*>(1);
  EXPECT_EQ(api.sceneWithName(model, nullptr, &found), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(found.ptr, nullptr);
  EXPECT_EQ(api.sceneWithName(model, "S3", nullptr), PD_ERROR_NULL_POINTER_OUTPUT);

  const PDSceneRef s3 = api.Scene(model, "S3");
  ASSERT_NE(s3.ptr, nullptr);
  EXPECT_EQ(api.setActiveScene(model, PDSceneRef{nullptr}), PD_ERROR_INVALID_INPUT);
  // The other model has a scene called S3 as well. It is refused nonetheless, so the scene is
  // matched by object and not by name.
  EXPECT_EQ(api.setActiveScene(model, api.Scene(other, "S3")), PD_ERROR_GENERIC) << "another model's scene";
  ASSERT_EQ(api.setActiveScene(model, s3), PD_ERROR_NONE);
  // The query accepts just an invalid output, so the variable has to be reset by hand before it is
  // used again.
  active.ptr = nullptr;
  ASSERT_EQ(api.activeScene(model, &active), PD_ERROR_NONE);
  EXPECT_EQ(active.ptr, s3.ptr);

  PDModelRef empty{nullptr};
  ASSERT_EQ(api.create(&empty), PD_ERROR_NONE);
  opened.push_back(empty);
  active.ptr = nullptr;
  // A new model has no scenes at all, hence no data instead of a null scene with a success code.
  EXPECT_EQ(api.activeScene(empty, &active), PD_ERROR_NO_DATA);
}

TEST_F(ModelContentsTest, TextsAndTheGuid) {
  PDModelRef model = Load();
  EXPECT_EQ(api.Text(api.name, model), "Shed");
  EXPECT_EQ(api.Text(api.description, model), "A small shed");
  // The title is the file's name without its extension. The file is shed.plm and the model is
  // called Shed, so the small letter shows which of the two is returned.
  EXPECT_EQ(api.Text(api.title, model), "shed");
  EXPECT_EQ(api.Text(api.path, model), source);
  // A letter of two UTF-8 bytes, to see that the text comes back byte for byte and that lengths
  // count bytes, not letters.
  ASSERT_EQ(api.setName(model, "Barn \xC3\xA9"), PD_ERROR_NONE);
  EXPECT_EQ(api.Text(api.name, model), "Barn \xC3\xA9");
  // The description's text is checked before the model, the name's after it.
  EXPECT_EQ(api.setDescription(PDModelRef{nullptr}, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(api.setName(PDModelRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  ASSERT_EQ(api.setDescription(model, "Wide"), PD_ERROR_NONE);
  EXPECT_EQ(api.Text(api.description, model), "Wide");
  // The getter needs an existing string to write to. A null reference is an invalid output, not a
  // request to create one.
  PDStringRef invalid{nullptr};
  EXPECT_EQ(api.name(model, &invalid), PD_ERROR_INVALID_OUTPUT);

  PDModelRef fresh{nullptr};
  ASSERT_EQ(api.create(&fresh), PD_ERROR_NONE);
  opened.push_back(fresh);
  EXPECT_EQ(api.Text(api.path, fresh), "");
  const std::string guid = api.Text(api.guid, fresh);
  // 32 hexadecimal digits and 4 hyphens make 36 characters; the first hyphen follows 8 digits and
  // so stands at index 8.
  ASSERT_EQ(guid.size(), 36u) << guid;
  EXPECT_EQ(guid[8], '-');
  EXPECT_EQ(guid.find_first_of("ABCDEF"), std::string::npos) << "lower case";
  EXPECT_EQ(api.Text(api.guid, fresh), guid) << "kept until the next save";
  // The save replaces the GUID. Reading it twice before and twice after shows that it is the save,
  // not the reading, that makes a new one.
  ASSERT_EQ(api.save(fresh, (folder / "fresh.plm").c_str()), PD_ERROR_NONE);
  const std::string saved = api.Text(api.guid, fresh);
  EXPECT_NE(saved, guid);
  EXPECT_EQ(api.Text(api.guid, fresh), saved);
}

TEST_F(ModelContentsTest, UnitsAndGeoReference) {
  PDModelRef model = Load();
  // Starts with a unit other than the expected one, so that a call which wrote nothing could not
  // pass. The flag below starts as true for the same reason.
  PDModelUnits units = PDModelUnits_Meters;
  ASSERT_EQ(api.units(model, &units), PD_ERROR_NONE);
  EXPECT_EQ(units, PDModelUnits_Inches) << "a new model's architectural format";
  bool geo = true;
  ASSERT_EQ(api.isGeoReferenced(model, &geo), PD_ERROR_NONE);
  EXPECT_FALSE(geo);
  // Latitude must lie within 90 degrees and longitude within 180, on both sides of zero. The NaN
  // rows matter on their own: each ordered comparison with NaN is false, so a check written as
  // "too large or too small" would let it through.
  for (const auto& [latitude, longitude] : std::vector<std::pair<double, double>>{
           {90.5, 0}, {-90.5, 0}, {0, 180.5}, {0, -181}, {value_tables::kNaN, 0}, {0, value_tables::kNaN}}) {
    EXPECT_EQ(api.setGeoReference(model, latitude, longitude, 0, false, false), PD_ERROR_INVALID_INPUT)
        << latitude << " " << longitude;
  }
  // The refused calls left the model without a reference, as the false flag was read before them
  // and the flag turns true with this valid call.
  ASSERT_EQ(api.setGeoReference(model, 47.5, 8.5, 12.0, true, false), PD_ERROR_NONE);
  ASSERT_EQ(api.isGeoReferenced(model, &geo), PD_ERROR_NONE);
  EXPECT_TRUE(geo);
}

TEST_F(ModelContentsTest, AMatchPhotoSceneTakesTheImageFileAndAFormatterTheUnits) {
  PDModelRef model = Load();
  // A tiny picture is encoded in memory and written to a real file, since the function takes a
  // path. The test needs no picture file from elsewhere.
  kestor::imageutils::ImageRep image;
  image.Create(2, 2, kestor::imageutils::kPixelRGB);
  kestor::imageutils::ImageFileData data;
  ASSERT_TRUE(data.EncodeFrom(image, kestor::imageutils::kImageTypePng, 70));
  const std::string picture = folder / "photo.png";
  ASSERT_TRUE(model_file_support::WriteBytes(picture, model_file_support::Bytes(data.bytes, data.bytes + data.length)));
  PDCameraRef camera{nullptr};
  ASSERT_EQ(api.camera(model, &camera), PD_ERROR_NONE);
  PDSceneRef scene{nullptr};
  // A path to a file that does not exist. It passes the argument checks and so leads to the
  // failure of the picture itself.
  const std::string missing = folder / "missing.png";
  struct Case {
    const char* what;
    PDModelRef model;
    const char* path;
    PDCameraRef camera;
    const char* name;
    PDSceneRef* scene;
    PDResult code;
  };
  // From row to row one more argument is put right, and the code moves to the next check: model,
  // name, path, camera, output, picture. The name is checked before the path, although the path
  // comes first in the call.
  const Case refused[] = {
      {"all wrong", PDModelRef{nullptr}, nullptr, PDCameraRef{nullptr}, nullptr, nullptr, PD_ERROR_INVALID_INPUT},
      {"name null", model, nullptr, PDCameraRef{nullptr}, nullptr, nullptr, PD_ERROR_NULL_POINTER_INPUT},
      {"path null", model, nullptr, PDCameraRef{nullptr}, "Photo", nullptr, PD_ERROR_NULL_POINTER_INPUT},
      {"camera invalid", model, picture.c_str(), PDCameraRef{nullptr}, "Photo", nullptr, PD_ERROR_INVALID_INPUT},
      {"scene null", model, picture.c_str(), camera, "Photo", nullptr, PD_ERROR_NULL_POINTER_OUTPUT},
      {"no image", model, missing.c_str(), camera, "Photo", &scene, PD_ERROR_GENERIC},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(api.addMatchPhotoScene(c.model, c.path, c.camera, c.name, c.scene), c.code) << c.what;
  }
  // No refused call handed out a scene. The output of the last row is still null, which the
  // successful call below can then fill.
  EXPECT_EQ(scene.ptr, nullptr);
  ASSERT_EQ(api.addMatchPhotoScene(model, picture.c_str(), camera, "Photo", &scene), PD_ERROR_NONE);
  EXPECT_EQ(scene.ptr, api.Scene(model, "Photo").ptr);
  PDSceneRef active{nullptr};
  ASSERT_EQ(api.activeScene(model, &active), PD_ERROR_NONE);
  // The new scene becomes the active one without a call to select it; before this S2 was active.
  EXPECT_EQ(active.ptr, scene.ptr) << "selected";

  // The formatter must exist before the call, like the strings of the text getters. A null
  // reference and a null address are told apart by their codes.
  PDLengthFormatterRef formatter{nullptr}, invalid{nullptr};
  ASSERT_EQ(api.formatterCreate(&formatter), PD_ERROR_NONE);
  EXPECT_EQ(api.lengthFormatter(model, &invalid), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(api.lengthFormatter(model, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  ASSERT_EQ(api.lengthFormatter(model, &formatter), PD_ERROR_NONE);
  // Starts at -1 because the expected unit is 0, which an untouched zero would imitate.
  int unit = -1;
  EXPECT_EQ(api.formatterUnits(formatter, &unit), PD_ERROR_NONE);
  EXPECT_EQ(unit, 0) << "a new model's inches";
  api.formatterRelease(&formatter);
}

// --- counts and lists ------------------------------------------------------------------------------

TEST_F(ModelContentsTest, CountsLeaveOutTheMaterialsOfImagesAndLayersOnlyWhereAsked) {
  PDModelRef model = Load();
  size_t count = 0;
  ASSERT_EQ(api.numMaterials(model, &count), PD_ERROR_NONE);
  // The picture's material is missing from this count because it is marked as owned by an entity.
  EXPECT_EQ(count, 3u) << "Brick, Oak, Glass";
  ASSERT_EQ(api.numAllMaterials(model, &count), PD_ERROR_NONE);
  // Four from the material manager, with the picture's, and three for Layer0, Walls and Roof.
  EXPECT_EQ(count, 4u + 3u) << "the image's material too, and one per layer";

  const auto all = api.All<PDMaterialRef>(api.allMaterials, model);
  const auto plain = api.All<PDMaterialRef>(api.materials, model);
  ASSERT_EQ(all.size(), 7u);
  ASSERT_EQ(plain.size(), 3u);
  // The picture's material was added first and takes index 0 of the full list, so Brick, Oak and
  // Glass follow at 1 to 3. The pointers are compared: both lists hand out the same objects.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(plain[i].ptr, all[i + 1].ptr) << "the manager's order without the image's";
  for (const PDMaterialRef& material : all) EXPECT_EQ(api.entityType(PDEntityRef{material.ptr}), PDRefType_Material);

  // A short array: the first items only, nothing written past them.
  std::vector<PDMaterialRef> two(3, PDMaterialRef{&count});
  // The array has three slots but the call is told of two. The third keeps the address of count as
  // a mark, which must still be there afterwards.
  ASSERT_EQ(api.allMaterials(model, 2, two.data(), &count), PD_ERROR_NONE);
  // The count is the number of entries written, 2, and not the 7 that exist. A caller has to ask
  // for the total with the count function.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(two[1].ptr, all[1].ptr);
  EXPECT_EQ(two[2].ptr, &count);

  struct Kind {
    const char* what;
    decltype(api.numComponents) number;
    decltype(api.components) list;
    size_t want;
  };
  // Door and Window are components, Group is the one group and Photo the one image; each
  // definition is counted under exactly one kind.
  for (const Kind& kind : {Kind{"components", api.numComponents, api.components, 2},
                           Kind{"groups", api.numGroups, api.groups, 1}, Kind{"images", api.numImages, api.images, 1}}) {
    ASSERT_EQ(kind.number(model, &count), PD_ERROR_NONE);
    EXPECT_EQ(count, kind.want) << kind.what;
    EXPECT_EQ(api.All<PDComponentDefinitionRef>(kind.list, model).size(), kind.want) << kind.what;
  }
  ASSERT_EQ(api.numLayers(model, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(api.numScenes(model, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(api.numFonts(model, &count), PD_ERROR_NONE);
  // The test fixes no number of fonts, it just asks that the count and the length of the list
  // agree.
  EXPECT_EQ(api.All<PDFontRef>(api.fonts, model).size(), count);
}

// Turns references into bare pointers, so that a whole array can be compared and printed in one
// check.
std::vector<void*> Pointers(const std::vector<PDSceneRef>& scenes) {
  std::vector<void*> pointers;
  for (const PDSceneRef& scene : scenes) pointers.push_back(scene.ptr);
  return pointers;
}

TEST_F(ModelContentsTest, TheSceneListFillsOnlyInvalidSlots) {
  PDModelRef model = Load();
  PDModelRef empty{nullptr};
  ASSERT_EQ(api.create(&empty), PD_ERROR_NONE);
  opened.push_back(empty);
  void* const s1 = api.Scene(model, "S1").ptr;
  void* const s2 = api.Scene(model, "S2").ptr;
  void* const s3 = api.Scene(model, "S3").ptr;
  // Any address other than null would do. It stands for a slot that is already set, and the test
  // just compares it.
  void* const held = &empty;
  struct Case {
    const char* what;
    PDModelRef model;
    size_t len;
    // May hold more slots than the length passed to the call; the extra ones show whether
    // something was written past the end.
    std::vector<void*> slots;  // before the call
    PDResult code;
    std::vector<void*> after;
    size_t count;  // 99: not written
  };
  // The row with a set slot is the one to note: slot 0 has been filled when slot 1 stops the call,
  // and the count is not written. A caller that gets PD_ERROR_OVERWRITE_VALID cannot assume that
  // its array is unchanged. With capacity 0 even an empty model gives success and the count 0.
  const Case cases[] = {
      {"capacity 0", model, 0, {held}, PD_ERROR_NONE, {held}, 0},
      {"below the count", model, 2, {nullptr, nullptr, held}, PD_ERROR_NONE, {s1, s2, held}, 2},
      {"above the count", model, 4, {nullptr, nullptr, nullptr, nullptr}, PD_ERROR_NONE, {s1, s2, s3, nullptr}, 3},
      {"a set slot", model, 3, {nullptr, held, nullptr}, PD_ERROR_OVERWRITE_VALID, {s1, held, nullptr}, 99},
      {"no scene", empty, 2, {nullptr, nullptr}, PD_ERROR_NO_DATA, {nullptr, nullptr}, 99},
      {"no scene, capacity 0", empty, 0, {}, PD_ERROR_NONE, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<PDSceneRef> slots;
    for (void* slot : c.slots) slots.push_back(PDSceneRef{slot});
    // 99 is larger than any count possible here, so it can mean that the call left the variable
    // alone.
    size_t count = 99;
    PDSceneRef none{nullptr};
    // An empty vector may return null from data(). The address of a spare reference is passed in
    // its place, so the row tests capacity 0 and not a null array.
    EXPECT_EQ(api.scenes(c.model, c.len, slots.empty() ? &none : slots.data(), &count), c.code) << c.what;
    EXPECT_EQ(Pointers(slots), c.after) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
  }
}

TEST_F(ModelContentsTest, TheModelsDictionariesAreThoseOfItsRootAndOneIsMadeWhenMissing) {
  PDModelRef model = Load();
  // The number at the start is read and not assumed, because the root may already have
  // dictionaries of its own.
  size_t before = 0;
  ASSERT_EQ(api.numDictionaries(model, &before), PD_ERROR_NONE);
  PDAttributeDictionaryRef made{nullptr}, again{nullptr};
  EXPECT_EQ(api.dictionary(model, nullptr, &made), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(api.dictionary(model, "Notes", nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  ASSERT_EQ(api.dictionary(model, "Notes", &made), PD_ERROR_NONE);
  // The second request for the same name must find the dictionary that the first one made. Asking
  // is thus not a pure query: the first request changes the model.
  ASSERT_EQ(api.dictionary(model, "Notes", &again), PD_ERROR_NONE);
  EXPECT_EQ(made.ptr, again.ptr);
  size_t after = 0;
  ASSERT_EQ(api.numDictionaries(model, &after), PD_ERROR_NONE);
  // Exactly one more: the two refused calls made none, and the repeated request did not add
  // another.
  EXPECT_EQ(after, before + 1);
  std::vector<PDAttributeDictionaryRef> listed(after, PDAttributeDictionaryRef{nullptr});
  size_t count = 0;
  ASSERT_EQ(api.dictionaries(model, listed.size(), listed.data(), &count), PD_ERROR_NONE);
  // The new dictionary stands last, behind those that were there before.
  EXPECT_EQ(listed.at(after - 1).ptr, made.ptr) << "at its entry's index";
}

// --- adding and removing ---------------------------------------------------------------------------

// Each batch on a fresh load of the source; what changed is read from the file the library saves.
TEST_F(ModelContentsTest, RemoveBatchesChangeTheEntriesBeforeTheOneThatStopsThem) {
  // The expected texts in the table are written against this state. The ASSERTs stop the test if
  // the fixture changes, before dozens of rows fail for the same reason. Definitions are in order
  // of name here.
  const Content original = ReadContent(source);
  ASSERT_EQ(original.scenes, "S1 S2 S3");
  ASSERT_EQ(original.materials, "Picture Brick Oak Glass");
  ASSERT_EQ(original.layers, "Layer0 Walls Roof");
  ASSERT_EQ(original.definitions, "Door Group Photo Window");
  ASSERT_EQ(original.faces, "root Walls/Brick; Door Walls/Oak; Group Layer0/Brick; Photo Layer0/Picture; Window Roof/Glass");

  // The pointers of one opened model by kind, in the order in which the library lists them.
  struct Model {
    std::vector<void*> scenes, materials, layers, components;
  };
  // Entries by name: "-" is the invalid reference, "~" an item of another model.
  const auto pick = [](const std::vector<void*>& items, const std::map<std::string, size_t>& index, void* foreign,
                       const std::vector<std::string>& names) {
    std::vector<void*> picked;
    // A name goes through the index map to a position in the list. Both lookups use at(), which
    // throws on a mistyped name or a short list, so a row cannot pass by removing nothing.
    for (const std::string& n : names) picked.push_back(n == "-" ? nullptr : n == "~" ? foreign : items.at(index.at(n)));
    return picked;
  };
  const std::map<std::string, size_t> scenes{{"S1", 0}, {"S2", 1}, {"S3", 2}};
  // Brick has index 0 here though it is second in the file: the library's material list leaves out
  // the picture's material.
  const std::map<std::string, size_t> materials{{"Brick", 0}, {"Oak", 1}, {"Glass", 2}};
  const std::map<std::string, size_t> layers{{"Layer0", 0}, {"Walls", 1}, {"Roof", 2}};
  // The library lists the definitions in the order the file gives them.
  std::map<std::string, size_t> components;
  // The size is read before the entry goes in, so the first name gets 0 and the second gets 1.
  for (const std::string& name : original.components) components.emplace(name, components.size());

  enum Kind { kScenes, kMaterials, kLayers, kComponents };
  // One batch with the code it returns and the state it leaves. Code and state are checked apart,
  // because a batch that reports an error may still have removed something.
  struct Case {
    Kind kind;
    std::vector<std::string> entries;
    PDResult code;
    std::string left;   // the list of that kind afterwards
    std::string faces;  // empty: as before
  };
  // The kinds treat a bad entry differently. Scenes, layers and components go on past it: S1,
  // null, S3 removes both scenes. Materials stop there: Glass, null, Brick loses Glass but keeps
  // Brick, and still reports no data. An empty batch is out of range for each kind. Faces of a
  // removed layer move to Layer0, and those of a removed material read "-".
  const Case cases[] = {
      {kScenes, {"S1", "S3"}, PD_ERROR_NONE, "S2", ""},
      {kScenes, {"-", "S2"}, PD_ERROR_PARTIAL_SUCCESS, "S1 S3", ""},
      {kScenes, {"S1", "-", "S3"}, PD_ERROR_PARTIAL_SUCCESS, "S2", ""},
      {kScenes, {"S3", "-"}, PD_ERROR_PARTIAL_SUCCESS, "S1 S2", ""},
      {kScenes, {"S2", "S2"}, PD_ERROR_PARTIAL_SUCCESS, "S1 S3", ""},
      {kScenes, {"-", "-"}, PD_ERROR_NO_DATA, "S1 S2 S3", ""},
      {kScenes, {"~"}, PD_ERROR_NO_DATA, "S1 S2 S3", ""},
      {kScenes, {}, PD_ERROR_OUT_OF_RANGE, "S1 S2 S3", ""},
      {kMaterials, {"Brick", "Oak"}, PD_ERROR_NONE, "Picture Glass",
       "root Walls/-; Door Walls/-; Group Layer0/-; Photo Layer0/Picture; Window Roof/Glass"},
      {kMaterials, {"-", "Brick"}, PD_ERROR_NO_DATA, "Picture Brick Oak Glass", ""},
      {kMaterials, {"Glass", "-", "Brick"}, PD_ERROR_NO_DATA, "Picture Brick Oak",
       "root Walls/Brick; Door Walls/Oak; Group Layer0/Brick; Photo Layer0/Picture; Window Roof/-"},
      {kMaterials, {"Oak", "~", "Glass"}, PD_ERROR_PARTIAL_SUCCESS, "Picture Brick Glass",
       "root Walls/Brick; Door Walls/-; Group Layer0/Brick; Photo Layer0/Picture; Window Roof/Glass"},
      {kMaterials, {"Glass", "Glass", "Oak"}, PD_ERROR_PARTIAL_SUCCESS, "Picture Brick Oak",
       "root Walls/Brick; Door Walls/Oak; Group Layer0/Brick; Photo Layer0/Picture; Window Roof/-"},
      {kMaterials, {}, PD_ERROR_OUT_OF_RANGE, "Picture Brick Oak Glass", ""},
      {kLayers, {"Layer0"}, PD_ERROR_PARTIAL_SUCCESS, "Layer0 Walls Roof", ""},
      {kLayers, {"Walls"}, PD_ERROR_NONE, "Layer0 Roof",
       "root Layer0/Brick; Door Layer0/Oak; Group Layer0/Brick; Photo Layer0/Picture; Window Roof/Glass"},
      {kLayers, {"Roof", "Layer0", "-", "Walls"}, PD_ERROR_PARTIAL_SUCCESS, "Layer0",
       "root Layer0/Brick; Door Layer0/Oak; Group Layer0/Brick; Photo Layer0/Picture; Window Layer0/Glass"},
      {kLayers, {"~", "-"}, PD_ERROR_PARTIAL_SUCCESS, "Layer0 Walls Roof", ""},
      {kLayers, {}, PD_ERROR_OUT_OF_RANGE, "Layer0 Walls Roof", ""},
      {kComponents, {"Window"}, PD_ERROR_NONE, "Door Group Photo",
       "root Walls/Brick; Door Walls/Oak; Group Layer0/Brick; Photo Layer0/Picture"},
      {kComponents, {"-", "Door", "~"}, PD_ERROR_PARTIAL_SUCCESS, "Group Photo Window",
       "root Walls/Brick; Group Layer0/Brick; Photo Layer0/Picture; Window Roof/Glass"},
      {kComponents, {}, PD_ERROR_OUT_OF_RANGE, "Door Group Photo Window", ""},
  };
  // Supplies the items marked "~" and is never the target of a batch itself. At the end of the
  // test its contents are compared with the source.
  PDModelRef other = Load();
  const auto items = [&](PDModelRef m) {
    Model listed;
    for (const auto& scene : api.All<PDSceneRef>(api.scenes, m)) listed.scenes.push_back(scene.ptr);
    for (const auto& material : api.All<PDMaterialRef>(api.materials, m)) listed.materials.push_back(material.ptr);
    for (const auto& layer : api.All<PDLayerRef>(api.layers, m)) listed.layers.push_back(layer.ptr);
    for (const auto& definition : api.All<PDComponentDefinitionRef>(api.components, m)) {
      listed.components.push_back(definition.ptr);
    }
    return listed;
  };
  const Model foreign = items(other);
  for (const Case& c : cases) {
    // The number of the kind and the entries make up the label, for instance "1 Glass - Brick" for
    // a batch of materials.
    std::string what = std::to_string(c.kind);
    for (const std::string& entry : c.entries) what += " " + entry;
    // A new copy for each row, since removals add up: with a shared model each row would depend on
    // those before it.
    PDModelRef model = Load();
    const Model listed = items(model);
    PDResult code = PD_ERROR_NONE;
    switch (c.kind) {
      case kScenes: {
        std::vector<PDSceneRef> batch;
        for (void* p : pick(listed.scenes, scenes, foreign.scenes[0], c.entries)) batch.push_back(PDSceneRef{p});
        // One null reference more than the length says. It keeps data() from being null when the
        // batch is empty, so that the expected PD_ERROR_OUT_OF_RANGE comes from the length 0 and
        // not from a missing array.
        batch.push_back(PDSceneRef{nullptr});
        code = api.removeScenes(model, c.entries.size(), batch.data());
        break;
      }
      case kMaterials: {
        std::vector<PDMaterialRef> batch;
        for (void* p : pick(listed.materials, materials, foreign.materials[0], c.entries)) batch.push_back(PDMaterialRef{p});
        batch.push_back(PDMaterialRef{nullptr});
        code = api.removeMaterials(model, c.entries.size(), batch.data());
        break;
      }
      case kLayers: {
        std::vector<PDLayerRef> batch;
        // The foreign layer is the other model's Walls at index 1, not its first layer. The
        // default layer is refused anyway, so taking that one would not show that the owner is
        // checked.
        for (void* p : pick(listed.layers, layers, foreign.layers[1], c.entries)) batch.push_back(PDLayerRef{p});
        batch.push_back(PDLayerRef{nullptr});
        code = api.removeLayers(model, c.entries.size(), batch.data());
        break;
      }
      case kComponents: {
        std::vector<PDComponentDefinitionRef> batch;
        for (void* p : pick(listed.components, components, foreign.components[0], c.entries)) {
          batch.push_back(PDComponentDefinitionRef{p});
        }
        batch.push_back(PDComponentDefinitionRef{nullptr});
        code = api.removeComponents(model, c.entries.size(), batch.data());
        break;
      }
    }
    EXPECT_EQ(code, c.code) << what;
    // The state is read from a new file also after a refused batch, so each row tests as well that
    // the model can still be saved.
    const Content after = Saved(model);
    // Components are compared with the list of all definitions, so Group and Photo stay in the
    // expected text and are seen to survive.
    const std::string left = c.kind == kScenes ? after.scenes : c.kind == kMaterials ? after.materials : c.kind == kLayers ? after.layers : after.definitions;
    EXPECT_EQ(left, c.left) << what;
    EXPECT_EQ(after.faces, c.faces.empty() ? original.faces : c.faces) << what;
    // Load put this model at the end of the list and nothing was opened since, so the last entry
    // is this one. It is released and taken out here, or each row would keep one more model open
    // until TearDown.
    api.release(&opened.back());
    opened.pop_back();
  }
  const Content untouched = Saved(other);
  EXPECT_EQ(untouched.scenes, original.scenes) << "another model's items are never touched";
  EXPECT_EQ(untouched.materials, original.materials);
  EXPECT_EQ(untouched.layers, original.layers);
  EXPECT_EQ(untouched.definitions, original.definitions);
}

TEST_F(ModelContentsTest, TheChecksOfTheBatchesComeBeforeAnyChange) {
  PDModelRef model = Load();
  PDModelRef other = Load();
  const auto scenes = api.All<PDSceneRef>(api.scenes, model);
  const auto foreignLayers = api.All<PDLayerRef>(api.layers, other);
  const auto foreignMaterials = api.All<PDMaterialRef>(api.materials, other);
  const PDSceneRef none{nullptr};
  // Scenes that the model already has are used as input, since their names are certain to be in
  // use.
  const PDSceneRef repeated[] = {scenes[0]};
  // The null stands before a scene whose name is in use. The code for the null entry shows which
  // of the two faults is reported.
  const PDSceneRef withNull[] = {none, scenes[0]};
  // The same idea for layers: a null entry first, a foreign layer second. The result is the code
  // for the null, whereas the foreign layer alone gives PD_ERROR_INVALID_ARGUMENT.
  const PDLayerRef nullLayer[] = {PDLayerRef{nullptr}, foreignLayers[1]};
  const PDLayerRef foreignLayer[] = {foreignLayers[1]};
  const PDMaterialRef foreignMaterial[] = {PDMaterialRef{nullptr}, foreignMaterials[0]};
  // A value that is no index, to show that a refused call does not write to this output.
  int index = -7;
  struct Case {
    const char* what;
    std::function<PDResult()> call;
    PDResult code;
  };
  // The materials do not follow the others: null and a foreign material give a partial success,
  // though nothing is added, and a length of 0 is a success here, while the remove functions call
  // it out of range. The saved contents decide whether something changed, not the code.
  const Case cases[] = {
      {"scenes: array null", [&] { return api.addScenes(model, 1, nullptr); }, PD_ERROR_NULL_POINTER_INPUT},
      {"scenes: a null entry", [&] { return api.addScenes(model, 2, withNull); }, PD_ERROR_NULL_POINTER_INPUT},
      {"scenes: a name in use", [&] { return api.addScenes(model, 1, repeated); }, PD_ERROR_INVALID_ARGUMENT},
      {"scene: null", [&] { return api.addScene(model, 0, none, &index); }, PD_ERROR_INVALID_INPUT},
      {"scene: a name in use", [&] { return api.addScene(model, 0, scenes[2], &index); }, PD_ERROR_INVALID_ARGUMENT},
      {"layers: a null entry first", [&] { return api.addLayers(model, 2, nullLayer); }, PD_ERROR_INVALID_INPUT},
      {"layers: another model's", [&] { return api.addLayers(model, 1, foreignLayer); }, PD_ERROR_INVALID_ARGUMENT},
      {"layers: model invalid", [&] { return api.addLayers(PDModelRef{nullptr}, 1, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"materials: another model's", [&] { return api.addMaterials(model, 2, foreignMaterial); },
       PD_ERROR_PARTIAL_SUCCESS},
      {"materials: none", [&] { return api.addMaterials(model, 0, foreignMaterial); }, PD_ERROR_NONE},
  };
  // The state before is also taken through a save by the library, so both sides of the comparison
  // went through the same steps.
  const Content before = Saved(model);
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.code) << c.what;
  EXPECT_EQ(index, -7);
  const Content after = Saved(model);
  EXPECT_EQ(after.scenes, before.scenes);
  EXPECT_EQ(after.layers, before.layers);
  EXPECT_EQ(after.materials, before.materials);
  // The other model is compared with the state of the first one. This works because both were
  // opened from the same source and no call was meant to change either.
  EXPECT_EQ(Saved(other).layers, before.layers);

  PDStringRef unique{nullptr};
  ASSERT_EQ(api.stringCreate(&unique), PD_ERROR_NONE);
  EXPECT_EQ(api.uniqueMaterialName(model, nullptr, &unique), PD_ERROR_NULL_POINTER_INPUT);
  // The model has Brick with a capital letter. The request in small letters counts as taken all
  // the same.
  ASSERT_EQ(api.uniqueMaterialName(model, "brick", &unique), PD_ERROR_NONE);
  size_t length = 0;
  char text[32] = {};
  ASSERT_EQ(api.getUtf8(unique, sizeof text, text, &length), PD_ERROR_NONE);
  EXPECT_NE(std::string(text), "brick") << "taken, case ignored";
  // rfind with position 0 tests whether the text begins with "brick". What the library appends to
  // make the name unique is left open, and the spelling of the request is kept.
  EXPECT_EQ(std::string(text).rfind("brick", 0), 0u) << text;
  api.stringRelease(&unique);
}

}  // namespace model_contents_test
