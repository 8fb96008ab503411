/*
 * Holds a grid of stroke images, one group per length with a fixed number of prototypes in each,
 * together with the numeric settings for drawing them, and moves both through XML and a binary
 * archive. Images, textures and lookups share one index, prototype + prototype count * length
 * index. In memory the images carry their shape in alpha; they are turned to grey while written
 * and back to alpha after reading. Textures and a grey preview are made from the images on request
 * and dropped with them. A separate set of stroke parameters is shared by the whole program.
 */
#include "NPREdge.h"

#include "Archive.h"
#include "Dib.h"
#include "DrawingHelper.h"
#include "FileFormatVersion.h"
#include "StyleImageElements.h"
#include "XMLInput.h"
#include "XMLOutput.h"
#include "XmlNamespaces.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

KESTOR_REGISTER_XML_CLASS(kestor::NPREdge, "NPREdge", "nprEdge", kestor::xmlns::kNpr);

namespace kestor {

using utils::kestor_ustring;

namespace npr_edge_detail {

constexpr double kRealTolerance = 0.001;
// Written at the head of the archive record. ReadFromArchive takes a form above 1 as two doubles
// for dropout and fade, and a lower one as two pixel integers.
constexpr int32_t kArchiveForm = 2;

kestor_ustring NprName(const char16_t* local) { return kestor_ustring(xmlns::kNpr) + u":" + local; }

kestor_ustring NumberText(int32_t value) { return kestor_ustring(std::to_string(value).c_str()); }

// Turns an image alpha to grey for writing and back afterwards, also when the write throws.
class GreyWhileWritten {
 public:
  explicit GreyWhileWritten(CDib* image) : m_image(image) {
    if (m_image != nullptr) m_image->AlphaToGrey();
  }
  ~GreyWhileWritten() {
    if (m_image != nullptr) m_image->IntensityToAlpha();
  }
  GreyWhileWritten(const GreyWhileWritten&) = delete;
  GreyWhileWritten& operator=(const GreyWhileWritten&) = delete;

 private:
  CDib* m_image;
};

// Images read so far hold a use until they are handed over, so an archive error frees them.
class HeldImages {
 public:
  HeldImages() = default;
  HeldImages(const HeldImages&) = delete;
  HeldImages& operator=(const HeldImages&) = delete;
  ~HeldImages() {
    for (CDib* image : images) image->Release();
  }
  void Add(CDib* image) {
    image->AddRef();
    images.push_back(image);
  }
  std::vector<CDib*> images;
};

struct StrokeParameters {
  int32_t drawMode = 1;
  int32_t viewSize = 800;
  double overlap = 0.5;
  bool smoothing = false;
  int32_t minimumLength = 8;
  int32_t step = 1;
};

// The one shared set, built with its defaults on the first call. Every getter and setter at the
// end of the namespace goes through it, so a change shows in all later reads.
StrokeParameters& Parameters() noexcept {
  static StrokeParameters parameters;
  return parameters;
}

}  // namespace npr_edge_detail

// Images are copied in depth, so converting or releasing them in one object leaves the other
// alone. Textures and the preview are not copied: the texture names belong to the source, which
// deletes them, and both can be made again from the images.
NPREdge::NPREdge(const NPREdge& other)
    : XMLSerializableObjectBase(other),
      m_width(other.m_width),
      m_lengths(other.m_lengths),
      m_prototypeCount(other.m_prototypeCount),
      m_useHalo(other.m_useHalo),
      m_haloLength(other.m_haloLength),
      m_dropoutLength(other.m_dropoutLength),
      m_fadeFactor(other.m_fadeFactor) {
  m_images.reserve(other.m_images.size());
  for (const CDib* image : other.m_images) {
    auto* copy = new CDib(*image);
    // This is the use that ClearImages gives back for each list entry.
    copy->AddRef();
    m_images.push_back(copy);
  }
}

NPREdge::~NPREdge() { ClearImages(); }

// Images are not compared, so two objects with the same settings but different pictures are equal.
bool NPREdge::IsEqual(const NPREdge& other) const {
  return m_width == other.m_width && m_prototypeCount == other.m_prototypeCount && m_useHalo == other.m_useHalo &&
         m_haloLength == other.m_haloLength && m_lengths == other.m_lengths &&
         std::fabs(m_dropoutLength - other.m_dropoutLength) < npr_edge_detail::kRealTolerance &&
         std::fabs(m_fadeFactor - other.m_fadeFactor) < npr_edge_detail::kRealTolerance;
}

// --- settings ------------------------------------------------------------------------------------

bool NPREdge::SetDropoutLength(double length) {
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // too. A refused value leaves the old one in place.
  if (!(length >= 0.0 && length <= 1.0)) return false;
  m_dropoutLength = length;
  return true;
}

bool NPREdge::SetDropoutLengthPixels(int32_t pixels) { return SetDropoutLength(pixels / kPixelsPerUnit); }

bool NPREdge::SetFadeFactor(double factor) {
  // A factor of 1 is the least, which keeps the fade length from falling below the dropout length.
  // The negated form also refuses NaN.
  if (!(factor >= 1.0)) return false;
  m_fadeFactor = factor;
  return true;
}

// The fade length is stored only as a multiple of the dropout length, so the dropout length must
// be set first, and changing it later moves the fade length too. With a dropout of 0.25, a length
// of 0.5 gives the factor 2, while 0.1 gives 0.4 and is refused. A dropout of 0 has no such
// factor.
bool NPREdge::SetFadeLength(double length) {
  if (m_dropoutLength == 0.0) return false;
  return SetFadeFactor(length / m_dropoutLength);
}

bool NPREdge::SetFadeLengthPixels(int32_t pixels) { return SetFadeLength(pixels / kPixelsPerUnit); }

// --- images --------------------------------------------------------------------------------------

void NPREdge::SetImages(const std::vector<CDib*>& images) {
  // Taken before the old ones go: the new list may share images with the old.
  for (CDib* image : images) {
    if (image != nullptr) image->AddRef();
  }
  ClearImages();
  for (CDib* image : images) {
    // The use taken above passes to the list here. Nulls are dropped, which lets the other methods
    // dereference the entries without a test.
    if (image != nullptr) m_images.push_back(image);
  }
}

CDib* NPREdge::GetImage(int32_t index) const noexcept {
  return index >= 0 && static_cast<std::size_t>(index) < m_images.size() ? m_images[static_cast<std::size_t>(index)]
                                                                           : nullptr;
}

// Textures and preview are made from the images and have to go with them. If the texture flag
// stayed set, CreateTextures would return at once and the new images would never get textures.
void NPREdge::ClearImages() {
  if (m_hasTextures) {
    for (uint32_t texture : m_textures) {
      if (texture != 0) gl::DeleteGLTexture(texture);
    }
    m_textures.clear();
    m_hasTextures = false;
  }
  std::vector<CDib*> images;
  // The list is already empty when the first image is released, and each entry gives back exactly
  // one use, also when the same image stands in it twice.
  images.swap(m_images);
  for (CDib* image : images) image->Release();
  if (m_preview != nullptr) {
    CDib* preview = m_preview;
    m_preview = nullptr;
    preview->Release();
  }
}

// Gives the position of the closest length, or -1 when there are none. On a tie the earlier entry
// wins: for 192 among 128 and 256 both distances are 64 and the result is 0.
int32_t NPREdge::NearestLengthIndex(int32_t length) const noexcept {
  int32_t best = -1;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (std::size_t i = 0; i < m_lengths.size(); ++i) {
    // Widened before subtracting, because the difference of two 32-bit values can exceed 32 bits.
    const int64_t distance = std::llabs(static_cast<int64_t>(length) - m_lengths[i]);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

// Made once from the first prototype of the length closest to 256 and then kept. The object owns
// the result, so a caller who needs it beyond the next ClearImages must take a use of its own.
CDib* NPREdge::GetPreviewImage() {
  if (m_preview != nullptr) return m_preview;
  const int32_t nearest = NearestLengthIndex(256);
  if (nearest < 0 || m_prototypeCount <= 0) return nullptr;
  const CDib* source = GetImage(nearest * m_prototypeCount);
  if (source == nullptr) return nullptr;
  // The conversion to grey works on a copy because the source must keep its alpha for the
  // textures.
  auto* preview = new CDib(*source);
  preview->AddRef();
  preview->AlphaToGrey();
  m_preview = preview;
  return m_preview;
}

// --- textures ------------------------------------------------------------------------------------

void NPREdge::CreateTextures(gl::IDrawingHelper* helper) {
  if (m_hasTextures || helper == nullptr) return;
  // One slot per image keeps both lists on the same index. An image without pixels keeps 0, which
  // the deleting loops skip.
  m_textures.assign(m_images.size(), 0);
  for (std::size_t i = 0; i < m_images.size(); ++i) {
    imageutils::ImageRep* pixels = m_images[i]->GetImageRep();
    if (pixels != nullptr) m_textures[i] = helper->CreateTexture(pixels, false, true, true);
  }
  // Set even when some slots stayed 0, so those are not tried again until the textures have been
  // released.
  m_hasTextures = true;
}

uint32_t NPREdge::GetTexture(int32_t length, int32_t index) const noexcept {
  if (!m_hasTextures || m_prototypeCount <= 0) return 0;
  const int32_t nearest = NearestLengthIndex(length);
  if (nearest < 0) return 0;
  int32_t prototype = index % m_prototypeCount;
  // The remainder of a negative index is negative in C++, so it is moved into range. With 3
  // prototypes, index -1 becomes 2, and at length position 1 the slot is 2 + 3 * 1 = 5.
  if (prototype < 0) prototype += m_prototypeCount;
  const int64_t position = static_cast<int64_t>(prototype) + static_cast<int64_t>(m_prototypeCount) * nearest;
  // The list may hold fewer images than lengths times prototypes, in which case the missing slots
  // read as 0.
  return position < static_cast<int64_t>(m_textures.size()) ? m_textures[static_cast<std::size_t>(position)] : 0;
}

// Drops the textures but keeps the images, so CreateTextures can build them again. Without a
// helper the textures are deleted directly.
void NPREdge::ReleaseTextures(gl::IDrawingHelper* helper) {
  if (!m_hasTextures) return;
  for (uint32_t texture : m_textures) {
    if (texture == 0) continue;
    if (helper != nullptr) {
      helper->DeleteTexture(texture);
    } else {
      gl::DeleteGLTexture(texture);
    }
  }
  m_textures.clear();
  m_hasTextures = false;
}

// --- XML -----------------------------------------------------------------------------------------

bool NPREdge::Write(IXMLOutput& output) {
  using namespace npr_edge_detail;
  output.WriteAttribute(u"dropoutLength", m_dropoutLength);
  output.WriteAttribute(u"fadeFactor", m_fadeFactor);
  output.WriteAttribute(u"width", static_cast<int>(m_width));
  output.WriteAttribute(u"useHalo", m_useHalo);
  output.WriteAttribute(u"haloLength", static_cast<int>(m_haloLength));
  output.WriteAttribute(u"numProtos", static_cast<int>(m_prototypeCount));

  output.BeginElement(NprName(u"lengths"));
  for (int32_t length : m_lengths) output.WriteElement(NprName(u"length"), static_cast<int>(length));
  output.EndElement(NprName(u"lengths"));

  output.BeginElement(NprName(u"images"));
  for (std::size_t j = 0; j < m_lengths.size(); ++j) {
    for (int32_t k = 0; k < m_prototypeCount; ++k) {
      // Walks the grid length by length, the same order in which Read appends. For prototype 1 of
      // length 256 the name below becomes "Stroke_1_256.png".
      CDib* image = GetImage(k + static_cast<int32_t>(j) * m_prototypeCount);
      if (image == nullptr) continue;
      // Built by joining: no text of the settings becomes a format.
      const kestor_ustring name = u"Stroke_" + NumberText(k) + u"_" + NumberText(m_lengths[j]) + u".png";
      // Goes out of scope at the end of each pass, so only the image being written is grey.
      GreyWhileWritten grey(image);
      WriteStyleImage(output, NprName(u"image"), image, name);
    }
  }
  output.EndElement(NprName(u"images"));
  return true;
}

bool NPREdge::Read(IXMLInput& input) {
  using namespace npr_edge_detail;
  ClearImages();
  m_lengths.clear();

  // Values out of range (a hand-made document) are refused by the setters and keep the defaults.
  double real = 0.0;
  int integer = 0;
  // The pixel attributes are looked at only when the direct ones are absent. Dropout comes before
  // fade because a fade length is divided by the dropout length now in force.
  if (input.ReadAttribute(u"dropoutLength", real)) {
    SetDropoutLength(real);
  } else if (input.ReadAttribute(u"minLength", integer)) {
    SetDropoutLengthPixels(integer);
  }
  if (input.ReadAttribute(u"fadeFactor", real)) {
    SetFadeFactor(real);
  } else if (input.ReadAttribute(u"fadeLength", integer)) {
    SetFadeLengthPixels(integer);
  }
  // Read through a local variable, so that the member changes only when the attribute was read.
  const bool haveWidth = input.ReadAttribute(u"width", integer);
  if (haveWidth) m_width = integer;
  input.ReadAttribute(u"useHalo", m_useHalo);
  if (input.ReadAttribute(u"haloLength", integer)) m_haloLength = integer;
  const bool havePrototypes = input.ReadAttribute(u"numProtos", integer);
  if (havePrototypes) m_prototypeCount = integer;

  if (input.FindChildElement(NprName(u"lengths"))) {
    if (input.FindChildElement(NprName(u"length"))) {
      do {
        int length = 0;
        if (input.ReadText(length)) m_lengths.push_back(length);
      } while (input.FindNextSiblingElement(NprName(u"length")));
      input.EndElement(NprName(u"length"));
    }
    input.EndElement(NprName(u"lengths"));
  }

  bool imagesRead = true;
  if (input.FindChildElement(NprName(u"images"))) {
    if (input.FindChildElement(NprName(u"image"))) {
      do {
        CDib* image = ReadStyleImage(input);
        if (image == nullptr) {
          imagesRead = false;
          // In a do-while loop this jumps to the condition, so the search still moves on to the
          // next sibling. The remaining images are read, but the result will be false.
          continue;
        }
        // A picture referred to twice comes back as one object: converted once.
        if (std::find(m_images.begin(), m_images.end(), image) == m_images.end()) image->IntensityToAlpha();
        // One use for every list entry, repeats included, to match the one release per entry in
        // ClearImages.
        image->AddRef();
        m_images.push_back(image);
      } while (input.FindNextSiblingElement(NprName(u"image")));
      input.EndElement(NprName(u"image"));
    }
    input.EndElement(NprName(u"images"));
  }
  // Width, prototype count and at least one length are required, and no image found may fail to
  // load. An absent image list does not by itself make the result false. On false, whatever was
  // read stays in the object.
  return haveWidth && havePrototypes && !m_lengths.empty() && imagesRead;
}

// --- archive -------------------------------------------------------------------------------------

void NPREdge::WriteToArchive(mfc::CArchive& ar) const {
  using namespace npr_edge_detail;
  // For lower file formats nothing at all is written. ReadFromArchive makes no such test, so its
  // caller must call it only where a record exists.
  if (!mfc::IsFileFormatAtLeast6000(mfc::GetFileFormatVersion())) return;
  ar.WriteInt32(static_cast<uint32_t>(kArchiveForm));
  ar.WriteDouble(m_dropoutLength);
  ar.WriteDouble(m_fadeFactor);
  ar.WriteInt32(static_cast<uint32_t>(m_width));
  ar.WriteBool(m_useHalo);
  ar.WriteInt32(static_cast<uint32_t>(m_haloLength));
  ar.WriteInt32(static_cast<uint32_t>(m_prototypeCount));
  ar.WriteInt32(static_cast<uint32_t>(m_lengths.size()));
  for (int32_t length : m_lengths) ar.WriteInt32(static_cast<uint32_t>(length));
  ar.WriteInt32(static_cast<uint32_t>(m_images.size()));
  for (CDib* image : m_images) {
    // The method is const, yet the pixels change for the duration of the write and are turned back
    // after it.
    GreyWhileWritten grey(image);
    ar.WriteObject(image);
  }
}

void NPREdge::ReadFromArchive(mfc::CArchive& ar) {
  using namespace npr_edge_detail;
  int32_t form = 0;
  ar.ReadInt32(form);
  if (form > 1) {
    double dropout = 0.0;
    double fade = 0.0;
    ar.ReadDouble(dropout).ReadDouble(fade);
    // A value refused by the setter keeps the old setting. Reading goes on either way, since the
    // fields that follow have fixed places in the record.
    SetDropoutLength(dropout);
    SetFadeFactor(fade);
  } else {
    int32_t dropout = 0;
    int32_t fade = 0;
    ar.ReadInt32(dropout).ReadInt32(fade);
    // Must come before the fade length, which is divided by the dropout length set here.
    SetDropoutLengthPixels(dropout);
    SetFadeLengthPixels(fade);
  }
  ar.ReadInt32(m_width);
  ar.ReadBool(m_useHalo);
  ar.ReadInt32(m_haloLength);
  ar.ReadInt32(m_prototypeCount);
  int32_t lengthCount = 0;
  ar.ReadInt32(lengthCount);
  // A negative count is as damaged as one larger than the rest of the file.
  ar.CheckReadCount(static_cast<uint32_t>(lengthCount), 4);
  // Allocated after the count check, so a damaged count is met there first: -1 is checked as
  // 4294967295.
  std::vector<int32_t> lengths(static_cast<std::size_t>(static_cast<uint32_t>(lengthCount)));
  for (int32_t& length : lengths) ar.ReadInt32(length);
  SetLengths(std::move(lengths));
  int32_t imageCount = 0;
  ar.ReadInt32(imageCount);
  // An object reference takes at least two bytes.
  ar.CheckReadCount(static_cast<uint32_t>(imageCount), 2);
  HeldImages held;
  for (uint32_t i = 0; i < static_cast<uint32_t>(imageCount); ++i) {
    auto* image = static_cast<CDib*>(ar.ReadObject(&CDib::s_runtimeClass));
    if (image == nullptr) continue;
    // A second reference to the same object is converted once.
    if (std::find(held.images.begin(), held.images.end(), image) == held.images.end()) image->IntensityToAlpha();
    held.Add(image);
  }
  // The list takes its own uses before the local holder gives up its uses on return, so one use
  // per entry remains. The old images stay in place until all new ones have been read.
  SetImages(held.images);
}

// --- stroke drawing parameters ---------------------------------------------------------------------

int32_t GetStrokeDrawMode() noexcept { return npr_edge_detail::Parameters().drawMode; }
// The setters store the value as given, so keeping it in a sensible range is up to the caller.
void SetStrokeDrawMode(int32_t value) noexcept { npr_edge_detail::Parameters().drawMode = value; }
int32_t GetStrokeViewSize() noexcept { return npr_edge_detail::Parameters().viewSize; }
void SetStrokeViewSize(int32_t value) noexcept { npr_edge_detail::Parameters().viewSize = value; }
double GetStrokeOverlap() noexcept { return npr_edge_detail::Parameters().overlap; }
void SetStrokeOverlap(double value) noexcept { npr_edge_detail::Parameters().overlap = value; }
bool GetStrokeSmoothing() noexcept { return npr_edge_detail::Parameters().smoothing; }
void SetStrokeSmoothing(bool value) noexcept { npr_edge_detail::Parameters().smoothing = value; }
int32_t GetStrokeMinimumLength() noexcept { return npr_edge_detail::Parameters().minimumLength; }
void SetStrokeMinimumLength(int32_t value) noexcept { npr_edge_detail::Parameters().minimumLength = value; }
int32_t GetStrokeStep() noexcept { return npr_edge_detail::Parameters().step; }
void SetStrokeStep(int32_t value) noexcept { npr_edge_detail::Parameters().step = value; }

}  // namespace kestor
