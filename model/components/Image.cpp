/*
 * An image is a placement whose definition holds a face with the picture as its texture; file name
 * and pixel size are read through face, material and texture, and a missing link gives null, zero
 * or empty. Width and height are not stored but derived from pixel count and transform scale, so
 * the size, origin and normal setters rebuild the transform through SetPlacement. Exploding
 * separates a shared definition, gives its face an ordinary material from the manager and then
 * leaves the rest to the base Explode. Loading also straightens the transform.
 */
#include "Image.h"

#include "Archive.h"
#include "Dib.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "FaceTextureCoords.h"
#include "FeatureSwitches.h"
#include "FileSystem.h"
#include "Loop.h"
#include "Material.h"
#include "MaterialManager.h"
#include "Path.h"
#include "PlacementExplode.h"
#include "Texture.h"
#include "TextureWriter.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "VersionMap.h"
#include "ViewInterfaces.h"

#include <cmath>

using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CImage, CComponentInstance, kestor::mfc::VersionableSchema(1))

namespace {
const kestor::mfc::ClassVersionRegistrar s_imageVersions{&CImage::s_runtimeClass,
                                                         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

using kestor::geometry::LengthTolerance;
}  // namespace

CImage::CImage() {
  // A new entity's own setting, not a change to undo.
  UndoRecordingSuspendScope suspend;
  SetCastsShadows(false);
}

CEntity* CImage::Clone() const { return new CImage(*this); }
int32_t CImage::GetClassId() const { return kClassImage; }
bool CImage::CanHaveMaterial() const { return false; }
bool CImage::CanExplode() const { return true; }

// The picture is flat, so its z axis keeps scale 1.
CTransformation3d MakeScaling(double x, double y) { return CTransformation3d::Scaling(x, y, 1); }

void ReadImageFileInfo(const kestor_ustring& path, ImageFileInfo& info) {
  info.path = path;
  kestor::utils::FileStatus status;
  info.exists = kestor::utils::StatPath(path, status);
  // A time of 0 goes with a file that was not found; exists tells the two cases apart.
  info.modifiedTime = info.exists ? status.modifiedTime : 0;
}

// --- queries -------------------------------------------------------------------------------------

CFace* CImage::GetImageFace() const {
  const CComponentDefinition* definition = GetDefinition();
  if (definition == nullptr) return nullptr;
  const auto& entities = definition->GetEntities();
  for (uint64_t slot = 0; slot < entities.GetSlotCount(); ++slot) {
    CDrawingElement* element = entities.GetSlot(slot);
    // A slot may hold the set's marker or null in place of an element, and neither may be
    // dereferenced.
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    // The first face in slot order is taken as the picture's; later faces are not looked at.
    if (element->GetClassId() == kClassFace) return dynamic_cast<CFace*>(element);
  }
  return nullptr;
}

CMaterial* CImage::GetFaceMaterial() const {
  const CFace* face = GetImageFace();
  // The cast also turns a material of another class into null, which the callers treat as no
  // picture.
  return face != nullptr ? dynamic_cast<CMaterial*>(face->GetMaterial()) : nullptr;
}

CTexture* CImage::GetTexture() const {
  const CMaterial* material = GetFaceMaterial();
  return material != nullptr ? material->GetTexture() : nullptr;
}

kestor_ustring CImage::GetFileName() const {
  const CTexture* texture = GetTexture();
  return texture != nullptr ? texture->GetFileName() : kestor_ustring();
}

int32_t CImage::GetPixelWidth() const {
  const CTexture* texture = GetTexture();
  // The texture's X size serves as the pixel count; a fraction is cut off.
  return texture != nullptr ? static_cast<int32_t>(texture->GetXSize()) : 0;
}

int32_t CImage::GetPixelHeight() const {
  const CTexture* texture = GetTexture();
  return texture != nullptr ? static_cast<int32_t>(texture->GetYSize()) : 0;
}

// 400 pixels at an x scale of 0.05 are 20 units wide; without a texture the width is 0.
double CImage::GetWidth() const { return GetPixelWidth() * GetXScale(); }
double CImage::GetHeight() const { return GetPixelHeight() * GetYScale(); }
double CImage::GetXScale() const { return GetTransform().XScale(); }
double CImage::GetYScale() const { return GetTransform().YScale(); }
double CImage::GetRotation() const { return GetTransform().ZRotation(); }
CVector3d CImage::GetNormal() const { return CVector3d(GetTransform().ZAxis()); }
CPoint3d CImage::GetOrigin() const { return GetTransform().Origin(); }

bool CImage::IsBorderHidden() const {
  const CFace* face = GetImageFace();
  const CLoop* loop = face != nullptr ? face->GetOuterLoop() : nullptr;
  const CEdgeUse* use = loop != nullptr ? loop->GetFirstUse() : nullptr;
  const CEdge* edge = use != nullptr ? use->GetEdge() : nullptr;
  // The first edge speaks for the whole border, since SetBorderHidden gives the outer loop's edges
  // one state. If they were set apart, the answer is that edge's alone.
  return edge != nullptr && edge->IsHidden();
}

// --- changes -------------------------------------------------------------------------------------

void CImage::SetPlacement(const CPoint3d& origin, const CVector3d& normal, double rotation, double xScale,
                          double yScale) {
  // The factors act from right to left: scale along the picture's own axes, turn about z, then
  // move into the frame of origin and normal. With x scale 0.5 and a quarter turn, pixel (100,0)
  // goes to (50,0), then (0,50), then into the frame. Scaling after the turn would skew a picture
  // whose two scales differ.
  const CTransformation3d frame = CTransformation3d::FromOriginZAxis(origin, CVector3d(CUnitVector3d(normal)));
  const CTransformation3d turn = CTransformation3d::Rotation(CPoint3d(0, 0, 0), CUnitVector3d(0, 0, 1), rotation);
  SetTransform(frame * turn * MakeScaling(xScale, yScale));
}

void CImage::SetSize(double width, double height) {
  // A size already met within tolerance leaves the transform untouched, which spares it the
  // rounding of being taken apart and rebuilt.
  if (std::fabs(width - GetWidth()) < LengthTolerance && std::fabs(height - GetHeight()) < LengthTolerance) return;
  const int32_t pixelWidth = GetPixelWidth();
  const int32_t pixelHeight = GetPixelHeight();
  // Without a picture there is nothing to scale.
  if (pixelWidth <= 0 || pixelHeight <= 0) return;
  // An 800 by 600 picture set to 40 by 30 gets 40 / 800 = 0.05 and 30 / 600 = 0.05 as scales.
  // Width and height are independent, so the proportions may change.
  SetPlacement(GetOrigin(), GetNormal(), GetRotation(), width / pixelWidth, height / pixelHeight);
}

void CImage::SetOrigin(const CPoint3d& origin) {
  // The parts not being changed are read back from the current transform, so successive setters
  // build on each other's results.
  SetPlacement(origin, GetNormal(), GetRotation(), GetXScale(), GetYScale());
}

void CImage::SetNormal(const CVector3d& normal) {
  SetPlacement(GetOrigin(), normal, GetRotation(), GetXScale(), GetYScale());
}

void CImage::SetBorderHidden(bool hidden) {
  const CFace* face = GetImageFace();
  const CLoop* loop = face != nullptr ? face->GetOuterLoop() : nullptr;
  if (loop == nullptr) return;
  loop->ForEachEdge([&](CEdge* edge) {
    if (edge != nullptr) edge->SetHidden(hidden);
    return true;
  });
}

// Rebuilds z square to x and y, with the scales taken out and multiplied back as a separate
// factor. The base class then works on the stored result.
void CImage::OrthonormalizeTransform() {
  const CTransformation3d t = GetTransform();
  const CVector3d x(t.XAxis());
  const CVector3d y(t.YAxis());
  // Swapping the operands keeps a mirrored image mirrored: with x = (1,0,0), y = (0,1,0) and z =
  // (0,0,-1), y cross x gives (0,0,-1) again, where x cross y would flip it.
  const CVector3d z = t.IsMirrored() ? y.CrossProduct(x) : x.CrossProduct(y);
  StoreTransform(CTransformation3d::FromAxes(x, y, CVector3d(CUnitVector3d(z)), t.Origin()) *
                 MakeScaling(t.XScale(), t.YScale()));
  CComponentInstance::OrthonormalizeTransform();
}

// The eye line in the parent's coordinates meets the picture's plane there too.
bool CImage::GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) {
  const CFace* face = GetImageFace();
  if (face == nullptr) return false;
  // The face's plane is in the definition's coordinates and has to be brought to those of the eye
  // line.
  const CPlane3d plane = GetTransform().TransformedPlane(face->GetPlane());
  const CLine3d line = eye.GetEyeLine();
  CPoint3d meeting;
  // A line that does not meet the plane, such as a parallel one, leaves both outputs as they were.
  if (!line.IntersectPlane(plane, meeting)) return false;
  // A flat picture has one distance for both ends of the range: an eye line starting at (0,0,10)
  // and running down z to a picture in z = 0 gives 10 and 10.
  nearest = farthest = line.origin.Distance(meeting);
  return true;
}

// --- explode -------------------------------------------------------------------------------------

CMaterial* CImage::FindImageMaterial() const {
  // Looks for an ordinary material that already shows the same picture, so that exploding can
  // reuse it. The manager is reached as the parent of the image's own material; without it or
  // without a picture the answer is null.
  const CMaterial* imageMaterial = GetFaceMaterial();
  const CTexture* texture = imageMaterial != nullptr ? imageMaterial->GetTexture() : nullptr;
  const CDib* picture = texture != nullptr ? texture->GetDib() : nullptr;
  const auto* manager = imageMaterial != nullptr ? dynamic_cast<const CMaterialManager*>(imageMaterial->GetParent()) : nullptr;
  if (picture == nullptr || manager == nullptr) return nullptr;
  // The manager's own walk: the entity-owned picture materials of images are not among them.
  for (CMaterial* material : manager->GetMaterials()) {
    // The owner test keeps an image's private material from being given out as a shared one.
    if (material != nullptr && !material->IsEntityOwned() && material->UsesImage(picture)) return material;
  }
  return nullptr;
}

CMaterial* CImage::MakeImageMaterial() {
  const CMaterial* imageMaterial = GetFaceMaterial();
  const CTexture* imageTexture = imageMaterial != nullptr ? imageMaterial->GetTexture() : nullptr;
  CDib* picture = imageTexture != nullptr ? imageTexture->GetDib() : nullptr;
  auto* manager = imageMaterial != nullptr ? dynamic_cast<CMaterialManager*>(imageMaterial->GetParent()) : nullptr;
  if (picture == nullptr || manager == nullptr) return nullptr;

  // No return lies between these allocations and AddMaterial, so the new material always reaches
  // the manager.
  auto* material = new CMaterial;
  auto* texture = new CTexture;
  material->SetType(imageMaterial->GetType());
  material->SetSecondText(imageMaterial->GetSecondText());
  material->SetColorizeType(imageMaterial->GetColorizeType());
  material->SetColor(imageMaterial->GetColor());
  material->SetTransparency(imageMaterial->GetTransparency());
  material->SetUseTransparency(imageMaterial->GetUseTransparency());
  material->SetTexture(texture);

  // The name follows the picture's file, with a fallback when that leaves nothing, and is changed
  // only if another material has it. It is settled before AddMaterial, while the lookup cannot
  // find the new material itself.
  kestor_ustring name = kestor::utils::GetPathFileName(imageTexture->GetFileName().Trimmed(), false);
  if (name.empty()) name = kestor_ustring::FromUtf8("Image");
  if (manager->FindMaterialByName(name) != nullptr) name = manager->MakeUniqueName(name);
  material->SetName(name);

  // The image's texture is sized in pixels, the new one in model units: 400 pixels at scale 0.05
  // give 20, so one tile spans the picture as it was placed.
  texture->SetXSize(imageTexture->GetXSize() * GetXScale());
  texture->SetYSize(imageTexture->GetYSize() * GetYScale());
  texture->SetAverageColor(imageTexture->GetAverageColor());
  texture->SetFileName(imageTexture->GetFileName());
  texture->SetDib(picture);

  manager->AddMaterial(material);
  return material;
}

// The order matters: separate the definition, find or make the material, dress the face, explode.
// A missing operations object, material, face or texture ends the method before the explode.
void CImage::ExplodeSlot(IDrawingContext* context, CEntitySet* out) {
  IPlacementExplodeOperations* operations = GetPlacementExplodeOperations();
  if (operations == nullptr) return;
  // The face changed below belongs to the definition, so other placements sharing it would change
  // as well. The face is looked up only after this step because the definition may be a different
  // one by then.
  operations->MakeUniqueIfShared(GetModel(), this);

  CMaterial* material = FindImageMaterial();
  if (material == nullptr) material = MakeImageMaterial();
  if (material == nullptr) return;
  CFace* face = GetImageFace();
  if (face == nullptr) return;
  // Front and back get the same material, as the picture may be seen from either side.
  face->SetMaterial(material);
  face->SetBackMaterial(material);

  const CTexture* texture = material->GetTexture();
  if (texture == nullptr) return;
  // A picture without pixels would give an endless scale; its face keeps no placement.
  if (texture->GetWidth() > 0 && texture->GetHeight() > 0) {
    // Units per pixel along each axis: an X size of 20 over 400 pixels gives 0.05.
    const auto matrix = kestor::geometry::CMatrix3x3::Scaling(texture->GetXSize() / texture->GetWidth(),
                                                              texture->GetYSize() / texture->GetHeight());
    auto* coords = new CFaceTextureCoords;
    coords->SetFrontMatrix(matrix);
    coords->SetBackMatrix(matrix);
    coords->SetFrontDirection(CUnitVector3d(0, 0, 1), true);
    coords->SetBackDirection(CUnitVector3d(0, 0, 1), true);
    face->AddAttribute(coords);
  }
  // Comes last so that the face leaves the placement with its material and texture coordinates
  // already set.
  Explode(context, out, true, true, true);
}

// --- record --------------------------------------------------------------------------------------

void CImage::Serialize(CArchive& archive) {
  CComponentInstance::Serialize(archive);
  // Only a load straightens the transform; with the round trip switch on it stays as it was read.
  if (!archive.IsStoring() && !kestor::utils::IsFeatureSwitchOn(kestor::utils::feature_switch::kVFFRoundTripTest)) {
    OrthonormalizeTransform();
  }
  // A material read from an old record or set since is not the image's to keep.
  if (GetMaterial() != nullptr) SetMaterial(nullptr);
}

CArchive& operator>>(CArchive& archive, CImage*& image) {
  // The static_cast relies on the runtime class passed to ReadObject; a null result stays null.
  image = static_cast<CImage*>(archive.ReadObject(&CImage::s_runtimeClass));
  return archive;
}

// --- validity ------------------------------------------------------------------------------------

int32_t CImage::CheckValidity(int32_t mode, ValidityCache* cache) {
  // The image adds no rule of its own: its step answers kValid, so a finding can come only from
  // the placement's check.
  return RunValidityCheck(
      this, &CImage::s_runtimeClass, "CImage", cache, false, [&] { return CComponentInstance::CheckValidity(mode, cache); },
      [] { return static_cast<int32_t>(kValid); });
}

namespace {

// The texture writer of the materials layer reaches an image's picture through this.
[[maybe_unused]] const bool g_imageTextureLookupInstalled = [] {
  // Installed during static initialisation; the variable exists just to run this call. An entity
  // that is not an image gets null.
  SetImageTextureLookup([](const CEntity& entity) -> CTexture* {
    const auto* image = dynamic_cast<const CImage*>(&entity);
    return image != nullptr ? image->GetTexture() : nullptr;
  });
  return true;
}();

}  // namespace
