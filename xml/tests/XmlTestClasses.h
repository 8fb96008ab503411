#pragma once
// Small XML classes of the tests, registered in XmlRegistryTest.cpp.

#include "XMLInput.h"
#include "XMLOutput.h"
#include "XMLSerializableObject.h"
#include "XmlClassInfo.h"

#include <string>

namespace xmltest {

inline constexpr char kShapesUri[] = "http://example.test/shapes";

// A counted object with an attribute and a child element.
class Shape : public kestor::XMLSerializableObjectBase {
  KESTOR_DECLARE_XML_CLASS()

 public:
  Shape() { ++live; }
  ~Shape() override { --live; }

  bool Write(kestor::IXMLOutput& output) override {
    output.WriteAttribute(std::string(kShapesUri) .append(":name").c_str(), name);
    output.WriteElement(std::string(kShapesUri).append(":sides").c_str(), sides);
    return writeResult;
  }
  bool Read(kestor::IXMLInput& input) override {
    return input.ReadAttribute(std::string(kShapesUri).append(":name").c_str(), name) &&
           input.ReadElement(std::string(kShapesUri).append(":sides").c_str(), sides);
  }

  static inline int live = 0;
  kestor::utils::kestor_ustring name;
  int sides = 0;
  bool writeResult = true;
};

// Not counted; stands in for itself with a Shape when read, and writes a marker instead of
// itself when the writer's user text is "skip".
class Proxy : public kestor::IXMLSerializableObject {
  KESTOR_DECLARE_XML_CLASS()

 public:
  bool Write(kestor::IXMLOutput& /*output*/) override { return true; }
  bool Read(kestor::IXMLInput& /*input*/) override { return true; }
  bool WriteSubstitute(kestor::IXMLOutput& output) override {
    output.WriteElement("marker", "substitute");
    return false;
  }
  kestor::IXMLSerializableObject* ReadSubstitute(kestor::IXMLInput& input) override {
    auto* shape = new Shape();
    input.ReadAttribute("as", shape->name);
    return shape;
  }
  bool ShouldWriteContent(const kestor::utils::kestor_ustring& context) override { return context != "skip"; }
};

}  // namespace xmltest
