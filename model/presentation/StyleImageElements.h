#pragma once
// The small elements through which a style's XML refers to its pictures: an element with the
// picture's number ("id") and file name ("path") within the package. The picture itself goes
// through the writer's image-part writer and comes back from the reader's image-part reader;
// without them (XML outside a packaged document) nothing is stored or found.

#include "UString.h"

class CDib;

namespace kestor {
class IXMLInput;
class IXMLOutput;
}  // namespace kestor

// Hands the picture to the image-part writer; the element (a qualified name) is written only when
// that stored it. Answers whether it was written.
bool WriteStyleImage(kestor::IXMLOutput& output, const kestor::utils::kestor_ustring& elementName, CDib* picture,
                     const kestor::utils::kestor_ustring& suggestedFileName);
// "images" of the namespace around one "image" of the namespace (left empty when the picture
// could not be stored).
void WriteStyleImageList(kestor::IXMLOutput& output, const kestor::utils::kestor_ustring& namespaceUri, CDib* picture,
                         const kestor::utils::kestor_ustring& suggestedFileName);
// The picture the current element refers to; null when it cannot be had. Not referenced for the
// caller: the image-part reader holds it for the load.
CDib* ReadStyleImage(kestor::IXMLInput& input);
// The picture of the first "image" inside "images" of the namespace; `found` tells whether
// "images" was there.
CDib* ReadStyleImageList(kestor::IXMLInput& input, const kestor::utils::kestor_ustring& namespaceUri, bool& found);
// The picture of the named child of the current element, when there is one.
CDib* ReadStyleImageElement(kestor::IXMLInput& input, const kestor::utils::kestor_ustring& elementName);
