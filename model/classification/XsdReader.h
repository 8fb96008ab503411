#pragma once
// The XSD reader: turns one XML Schema document (with the documents it includes) into the types,
// global attributes and enumerations of a schema, with its version, target namespace, filter and
// import locations. It maps the constructs classification systems use, skips every other one and
// never reports a construct it cannot use. Schema elements are known by the XML Schema namespace,
// whatever prefix the document gives it.

#include "UString.h"

class CSchema;
class ISchemaLoadProgress;

// False when the document cannot be opened or parsed, its root is no schema element of the XML
// Schema namespace, or the host cancelled.
bool ReadXsdSchema(CSchema& schema, const kestor::utils::kestor_ustring& path, ISchemaLoadProgress* progress);

// A path inside `folder` (an unpacked package) that does not exist, looked up once more with each
// component compared ignoring ASCII case (packages made where names ignore case). The path found,
// or empty when there is none or the path is not inside the folder.
kestor::utils::kestor_ustring FindInFolderIgnoringCase(const kestor::utils::kestor_ustring& folder,
                                                       const kestor::utils::kestor_ustring& path);
// The path when it exists, else its place inside the schema tree's unpacked package ignoring case,
// else the path unchanged.
kestor::utils::kestor_ustring LocateSchemaDocument(const CSchema& schema, const kestor::utils::kestor_ustring& path);
