#pragma once
// The namespace URIs of the library's XML documents. A URI is "http://" + host + path; the three
// hosts below are the only place the host names live. Documents are always written with the
// canonical host; the two older hosts are only recognised when reading (see the conversion maps).
//
// The URIs are string literals so that static initialisers of any translation unit (the XML class
// registrations) can use them without depending on initialisation order.

#define KESTOR_XML_CANONICAL_HOST "http://schemas.plandrix.org"
#define KESTOR_XML_SECOND_HOST "http://www.plandrix.org"
#define KESTOR_XML_THIRD_HOST "http://www.kestor.org"

// Bound to the prefix "xml" by the XML Namespaces recommendation.
#define KESTOR_XML_XML_NAMESPACE "http://www.w3.org/XML/1998/namespace"

namespace kestor::xmlns {

// Canonical namespaces.
inline constexpr char kReferences[] = KESTOR_XML_CANONICAL_HOST "/schemas/1.0/references";
inline constexpr char kDocumentProperties[] = KESTOR_XML_CANONICAL_HOST "/schemas/1.0/documentproperties";
inline constexpr char kPreferences[] = KESTOR_XML_CANONICAL_HOST "/schemas/1.0/preferences";
inline constexpr char kTypes[] = KESTOR_XML_CANONICAL_HOST "/schemas/1.0/types";
inline constexpr char kMaterial[] = KESTOR_XML_CANONICAL_HOST "/schemas/plandrix/1.0/material";
inline constexpr char kNpr[] = KESTOR_XML_CANONICAL_HOST "/schemas/plandrix/1.0/npr";
inline constexpr char kStyle[] = KESTOR_XML_CANONICAL_HOST "/schemas/plandrix/1.0/style";
inline constexpr char kStyleDocumentProperties[] =
    KESTOR_XML_CANONICAL_HOST "/schemas/plandrix/1.0/style_document_properties";
inline constexpr char kWmlist[] = KESTOR_XML_CANONICAL_HOST "/schemas/plandrix/1.0/wmlist";
inline constexpr char kMetadata[] = KESTOR_XML_CANONICAL_HOST "/schemas/plandrix/1.0/metadata";
inline constexpr char kClassification[] = KESTOR_XML_CANONICAL_HOST "/schemas/plandrix/1.0/classification";

// Namespaces of the W3C recommendations.
inline constexpr char kXml[] = KESTOR_XML_XML_NAMESPACE;
inline constexpr char16_t kXmlUnits[] = u"" KESTOR_XML_XML_NAMESPACE;
inline constexpr char kXmlSchemaInstance[] = "http://www.w3.org/2001/XMLSchema-instance";

}  // namespace kestor::xmlns
