#pragma once
// Shared pieces of the style, stroke-settings and screen-image tests: small pictures, a drawing
// helper that hands out texture names, image-part stand-ins for XML outside a package, and a
// temporary folder.

#include "../../materials/tests/ImageTestSupport.h"
#include "Dib.h"
#include "DrawingHelper.h"
#include "FileSystem.h"
#include "PresentationTestSupport.h"
#include "Watermark.h"
#include "XMLInput.h"
#include "XMLOutput.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace style_test {

using kestor::utils::kestor_ustring;

// A PNG gradient; different sizes give different pictures.
inline CDib* Picture(int32_t width = 4, int32_t height = 4,
                     int32_t format = kestor::imageutils::kPixelRGB) {
  const image_test::Bytes bytes =
      image_test::EncodedGradient(width, height, format, kestor::imageutils::kImageTypePng);
  auto* dib = new CDib;
  dib->SetBytes(static_cast<uint32_t>(bytes.size()), bytes.data(), false);
  return dib;
}

// Holds one use of a picture for the test.
struct HeldPicture {
  explicit HeldPicture(CDib* dib) : picture(dib) { picture->AddRef(); }
  ~HeldPicture() { picture->Release(); }
  HeldPicture(const HeldPicture&) = delete;
  HeldPicture& operator=(const HeldPicture&) = delete;
  CDib* picture;
};

// Texture names 1, 2, ... and the names deleted.
class CountingDrawingHelper final : public kestor::gl::IDrawingHelper {
 public:
  void EnableLighting(bool) override {}
  void SetDrawBuffer(int32_t) override {}
  void EnableXorDrawing(bool) override {}
  void EnableDepthTest(bool) override {}
  void EnableDepthWrite(bool) override {}
  void SetLineStipple(const kestor::gl::LineStipple&) override {}
  void SetAlphaFunc(int32_t, double) override {}
  void EnableAlphaTest(bool) override {}
  void EnableTexturing(bool) override {}
  void BindTexture(uint32_t) override {}
  uint32_t CreateTexture(kestor::imageutils::ImageRep* image, bool, bool, bool) override {
    if (image == nullptr) return 0;
    created.push_back(++next);
    return next;
  }
  void DeleteTexture(uint32_t texture) override { deleted.push_back(texture); }
  void BeginLines(int32_t) override {}
  void Begin(int32_t) override {}
  void End() override {}
  void Vertex2i(int32_t, int32_t) override {}
  void Vertex3d(double, double, double) override {}
  void Normal3d(double, double, double) override {}
  void TexCoord2d(double, double) override {}
  void GetMatrix(int32_t, double (&matrix)[16]) override {
    for (int i = 0; i < 16; ++i) matrix[i] = i % 5 == 0 ? 1.0 : 0.0;
  }
  void LoadIdentity(int32_t) override {}
  void PushMatrix(int32_t) override {}
  void PopMatrix(int32_t) override {}
  void Ortho(int32_t, double, double, double, double, double, double) override {}
  void DrawVertexArray(kestor::gl::VertexArrayHelper&) override {}
  bool IsClipPlaneEnabled(int32_t) override { return false; }
  void EnableClipPlane(int32_t, bool) override {}
  void GetClipPlane(int32_t, double (&plane)[4]) override {
    for (double& value : plane) value = 0.0;
  }
  bool IsLineSmoothing() override { return false; }
  void EnableLineSmoothing(bool) override {}

  uint32_t next = 0;
  std::vector<uint32_t> created;
  std::vector<uint32_t> deleted;
};

// Numbers pictures as a package would, without storing them; remembers the suggested names.
class RecordingBinaryWriter final : public kestor::IXMLOutputBinaryWriter {
 public:
  bool WriteBinary(const kestor_ustring& hint, CDib* image, int* id, kestor_ustring* path) override {
    hints.push_back(hint.ToUtf8());
    auto [it, isNew] = ids.emplace(image, static_cast<int>(ids.size()) + 1);
    *id = it->second;
    *path = hint;
    return image != nullptr;
  }
  std::vector<std::string> hints;
  std::map<CDib*, int> ids;
};

// Answers one picture for every id, or none.
class FixedBinaryReader final : public kestor::IXMLInputBinaryReader {
 public:
  explicit FixedBinaryReader(CDib* dib) : picture(dib) {}
  CDib* ReadBinary(int id, const kestor_ustring& path) override {
    requests.emplace_back(id, path.ToUtf8());
    return picture;
  }
  CDib* picture;
  std::vector<std::pair<int, std::string>> requests;
};

// The XML text `write` produces inside a root of the namespace, with the binary writer installed.
template <class Write>
std::string XmlText(const char* rootNamespace, kestor::IXMLOutputBinaryWriter* writer, Write&& write) {
  std::ostringstream stream;
  kestor::IXMLOutput* output = kestor::CreateXMLOutputToStream(&stream, u"root", kestor_ustring(rootNamespace), u"");
  output->SetBinaryWriter(writer);
  write(*output);
  kestor::ReleaseXMLOutput(output);
  return stream.str();
}

// Runs `read` on the root of the text with the binary reader installed.
template <class Read>
void ReadXml(const std::string& text, kestor::IXMLInputBinaryReader* reader, Read&& read) {
  kestor::IXMLInput* input = kestor::CreateXMLInputFromText(text.c_str());
  input->SetBinaryReader(reader);
  ASSERT_TRUE(input->FindChildElement(u"root"));
  read(*input);
  kestor::ReleaseXMLInput(input);
}

// A model whose screen-image manager the test sets.
class WatermarkModel final : public presentation_test::PresentationTestModel {
 public:
  WatermarkModel() { SetActiveModel(this); }
  ~WatermarkModel() override { SetActiveModel(nullptr); }
};

}  // namespace style_test
