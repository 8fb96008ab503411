#pragma once
// What the XML and package targets share with the seed writer: a walk over every element of a
// document, and a packaged document whose main part holds attribute dictionaries.

#include "DocumentPersister.h"
#include "TypedValue.h"

#include <vector>

class CAttributeNamed;

namespace kestor {
class IXMLInput;
class IXMLOutput;
}  // namespace kestor

namespace kestor::fuzz {

// Every element in document order through the reader's own steps, each read in every way an
// element may be read (texts, numbers, dates, attributes of the usual names, byte lists).
void WalkXmlElements(IXMLInput& input);

class FuzzPersister : public DocumentPersister {
 public:
  FuzzPersister();
  ~FuzzPersister() override;

  // Written by WriteContent: the dictionaries (not owned) and a typed value.
  std::vector<CAttributeNamed*> dictionaries;
  utils::CTypedValue value;

 protected:
  void WriteContent(IXMLOutput& output) override;
  bool ReadContent(IXMLInput& input) override;
  void WriteReferences(IXMLOutput& output) override;
  bool ReadReferences(IXMLInput& input) override;
};

}  // namespace kestor::fuzz
