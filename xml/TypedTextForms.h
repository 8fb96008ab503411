#pragma once
// Text and element forms of the library's structured values in XML: times as ISO 8601 texts,
// 3D points, vectors, unit vectors and transformations as child elements with numeric
// attributes, 2D points, lists of 2D float points as one comma-separated text, GUIDs and the
// length-format settings of a units description.
//
// Names are qualified names as everywhere in the XML layer; a bare name such as "point3d" has no
// namespace. Readers return false for a missing child element and then leave the out value as it
// was. A coordinate or matrix attribute that is missing or not a number keeps the out value's
// coordinate (points, vectors) or takes the identity matrix's number (transformations).

#include "Guid.h"
#include "UString.h"
#include "XMLInput.h"
#include "XMLOutput.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kestor {

namespace geometry {
class CPoint3d;
class CVector3d;
class CUnitVector3d;
class CTransformation3d;
}  // namespace geometry

namespace utils {
class UnitsInfo;
}  // namespace utils

// --- times: signed 64-bit seconds since 1970-01-01 00:00 UTC ---------------------------------

// The local calendar fields (month 0-11, the full year) as a time through mktime; a
// daylight-saving flag of -1 lets the run time decide. -1 for fields it cannot convert.
int64_t MakeLocalTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                      int32_t daylightSaving);
// (day number - 25569) * 86400 truncated toward zero, for days counted from 1899-12-30; -1 for
// a day number whose time does not fit 64 bits (or NaN).
int64_t OleDateToTime(double oleDate);

// "yyyy-mm-ddThh:mm:ssZ" of the UTC clock when `asUtc`, else "yyyy-mm-ddThh:mm:ss" of the local
// clock. Empty for a time that has no calendar fields (negative, or beyond the run time's range).
utils::kestor_ustring FormatIsoTime(int64_t time, bool asUtc);
// The inverse: a text ending in "Z" names UTC fields, any other local ones. False, and `time`
// unchanged, unless all six fields were found and they name a representable time.
bool ParseIsoTime(const utils::kestor_ustring& text, int64_t& time);

void WriteTimeAttribute(IXMLOutput& output, const utils::kestor_ustring& name, int64_t time, bool asUtc);
void WriteTimeElement(IXMLOutput& output, const utils::kestor_ustring& name, int64_t time, bool asUtc);
// Texts whose length the reader rejects (it accepts 10, 19 or at least 20 units) give false.
bool ReadTimeAttribute(IXMLInput& input, const utils::kestor_ustring& name, int64_t& time);
bool ReadTimeElement(IXMLInput& input, const utils::kestor_ustring& name, int64_t& time);

// --- 3D geometry: attributes "x", "y", "z", or "m0" ... "m15" of the column-major matrix -------

void WritePoint3dElement(IXMLOutput& output, const utils::kestor_ustring& name, const geometry::CPoint3d& point);
void WriteVector3dElement(IXMLOutput& output, const utils::kestor_ustring& name, const geometry::CVector3d& vector);
void WriteUnitVector3dElement(IXMLOutput& output, const utils::kestor_ustring& name,
                              const geometry::CUnitVector3d& vector);
void WriteTransformElement(IXMLOutput& output, const utils::kestor_ustring& name,
                           const geometry::CTransformation3d& transformation);

// True once the child exists, whatever its attributes.
bool ReadPoint3dElement(IXMLInput& input, const utils::kestor_ustring& name, geometry::CPoint3d& point);
bool ReadVector3dElement(IXMLInput& input, const utils::kestor_ustring& name, geometry::CVector3d& vector);
// The three numbers are normalised (a zero vector stays zero).
bool ReadUnitVector3dElement(IXMLInput& input, const utils::kestor_ustring& name, geometry::CUnitVector3d& vector);
// Sets the transformation from the matrix whenever the child exists; true only when all sixteen
// numbers were read.
bool ReadTransformElement(IXMLInput& input, const utils::kestor_ustring& name,
                          geometry::CTransformation3d& transformation);

// --- 2D points: attributes "x" and "y", as doubles or as floats --------------------------------

void WritePoint2dElement(IXMLOutput& output, const utils::kestor_ustring& name, double x, double y);
void WritePoint2dElement(IXMLOutput& output, const utils::kestor_ustring& name, const std::pair<double, double>& point);
void WritePoint2fElement(IXMLOutput& output, const utils::kestor_ustring& name, float x, float y);
void WritePoint2fElement(IXMLOutput& output, const utils::kestor_ustring& name, const std::pair<float, float>& point);

// True once the child exists; a missing or non-numeric attribute keeps its coordinate.
bool ReadPoint2dElement(IXMLInput& input, const utils::kestor_ustring& name, double& x, double& y);
bool ReadPoint2dElement(IXMLInput& input, const utils::kestor_ustring& name, std::pair<double, double>& point);
bool ReadPoint2fElement(IXMLInput& input, const utils::kestor_ustring& name, float& x, float& y);
bool ReadPoint2fElement(IXMLInput& input, const utils::kestor_ustring& name, std::pair<float, float>& point);

// A child holding "x0,y0,x1,y1,..." with seven significant digits per number.
void WritePointListElement(IXMLOutput& output, const utils::kestor_ustring& name,
                           const std::vector<std::pair<float, float>>& points);
// Appends the pairs of the child's text (a missing child reads as the empty text: true, no
// points). False at a piece without its comma; the pairs before it stay appended. A number that
// does not scan reads as 0.
bool ReadPointListElement(IXMLInput& input, const utils::kestor_ustring& name,
                          std::vector<std::pair<float, float>>& points);

// --- GUIDs in their standard text form ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx") -----------------

void WriteGuidAttribute(IXMLOutput& output, const utils::kestor_ustring& name, const utils::GUID& guid);
void WriteGuidElement(IXMLOutput& output, const utils::kestor_ustring& name, const utils::GUID& guid);
// False for a missing or empty text, else whether the text parses in one of the GUID forms
// (the GUID is written only then).
bool ReadGuidAttribute(IXMLInput& input, const utils::kestor_ustring& name, utils::GUID& guid);
bool ReadGuidElement(IXMLInput& input, const utils::kestor_ustring& name, utils::GUID& guid);

// --- units description -------------------------------------------------------------------------

// Attributes "format", "unit", "precision" and the five display flags.
void WriteUnitsInfoElement(IXMLOutput& output, const utils::kestor_ustring& name, const utils::UnitsInfo& units);
// Format, unit and precision through their notifying setters, in that order. False when the
// child is missing or any attribute but "suppressDashesDisplay" and "suppressApproximateDisplay"
// is; those two become true when missing.
bool ReadUnitsInfoElement(IXMLInput& input, const utils::kestor_ustring& name, utils::UnitsInfo& units);

}  // namespace kestor
