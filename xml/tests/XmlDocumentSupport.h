#pragma once
// Writing a small document to a string and reading one back, for the tests of the XML forms.

#include "XMLInput.h"
#include "XMLOutput.h"
#include "XmlNamespaces.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

struct XmlInputDeleter {
  void operator()(kestor::IXMLInput* input) const { kestor::ReleaseXMLInput(input); }
};
using XmlInputPtr = std::unique_ptr<kestor::IXMLInput, XmlInputDeleter>;

// The document a stream writer prints after `write`: root "Root" declaring the types namespace
// as default, so elements of that namespace come out without a prefix.
template <class Write>
std::string WrittenDocument(Write write) {
  std::ostringstream stream;
  kestor::IXMLOutput* output = kestor::CreateXMLOutputToStream(&stream, "Root", kestor::xmlns::kTypes, "");
  write(*output);
  EXPECT_TRUE(kestor::ReleaseXMLOutput(output));
  return stream.str();
}

// A reader standing on the root "Root" (types namespace) of `document`.
inline XmlInputPtr ReaderOnRoot(const std::string& document) {
  XmlInputPtr input(kestor::CreateXMLInputFromText(document.c_str()));
  EXPECT_TRUE(input->FindChildElement((std::string(kestor::xmlns::kTypes) + ":Root").c_str()));
  return input;
}

// A reader on the root of a plain document whose root holds `content`.
inline XmlInputPtr ReaderOnRootWith(const std::string& content) {
  return ReaderOnRoot(std::string("<Root xmlns='") + kestor::xmlns::kTypes + "'>" + content + "</Root>");
}
