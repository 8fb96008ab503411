/*
 * Writes and reads the elements that tie a style's XML to pictures kept as separate parts. On
 * writing, the picture is stored first, and the number and name that come back become the
 * attributes; on reading, the two attributes are handed back to fetch the picture. A successful
 * find moves the input into a child element, so each one is matched by an EndElement before the
 * function returns.
 */
#include "StyleImageElements.h"

#include "XMLInput.h"
#include "XMLOutput.h"

using kestor::utils::kestor_ustring;

bool WriteStyleImage(kestor::IXMLOutput& output, const kestor_ustring& elementName, CDib* picture,
                     const kestor_ustring& suggestedFileName) {
  int id = 0;
  kestor_ustring path;
  if (picture == nullptr || !output.WriteBinary(suggestedFileName, picture, &id, &path)) return false;
  output.BeginElement(elementName);
  output.WriteAttribute(u"id", static_cast<unsigned int>(id));
  output.WriteAttribute(u"path", path);
  output.EndElement(elementName);
  return true;
}

void WriteStyleImageList(kestor::IXMLOutput& output, const kestor_ustring& namespaceUri, CDib* picture,
                         const kestor_ustring& suggestedFileName) {
  const kestor_ustring images = namespaceUri + u":images";
  output.BeginElement(images);
  // The result is dropped: a picture that is not stored leaves an empty list, which reads back as
  // `found` true with a null picture.
  WriteStyleImage(output, namespaceUri + u":image", picture, suggestedFileName);
  output.EndElement(images);
}

CDib* ReadStyleImage(kestor::IXMLInput& input) {
  unsigned int id = 0;
  kestor_ustring path;
  input.ReadAttribute(u"id", id);
  input.ReadAttribute(u"path", path);
  return input.ReadBinary(static_cast<int>(id), path);
}

CDib* ReadStyleImageList(kestor::IXMLInput& input, const kestor_ustring& namespaceUri, bool& found) {
  found = false;
  const kestor_ustring images = namespaceUri + u":images";
  if (!input.FindChildElement(images)) return nullptr;
  CDib* picture = nullptr;
  const kestor_ustring image = namespaceUri + u":image";
  if (input.FindChildElement(image)) {
    picture = ReadStyleImage(input);
    input.EndElement(image);
  }
  input.EndElement(images);
  found = true;
  return picture;
}

CDib* ReadStyleImageElement(kestor::IXMLInput& input, const kestor_ustring& elementName) {
  if (!input.FindChildElement(elementName)) return nullptr;
  CDib* picture = ReadStyleImage(input);
  input.EndElement(elementName);
  return picture;
}
