/*
 * Holds, as constant data, the version of each persistent class in each of thirteen file-format
 * versions, and hands the array out as a read-only span. A row is a class name and thirteen
 * numbers matched to file-format versions by place alone, so a number in the wrong column changes
 * the record form that a file of that version is held to have. Reading along a row shows when a
 * class changed: CCamera is absent at 3000, 4 at 4000 and 5000, and 5 from 6000 on. The registered
 * class-version maps are filled from here on first use.
 */
#include "VersionMapTable.h"

#include <iterator>

namespace kestor::mfc {

namespace {

// Short enough to keep the columns aligned. It is -1 and not 0 because 0 is a real version:
// CAttribute is absent at 3000 but has version 0 from 4000 on. CVersionMap::GetVersion answers 0
// for a missing name as well, so the difference shows in the row itself or through Contains.
constexpr int16_t kNo = ClassVersionRow::kAbsent;

// Columns: 3000, 4000, 5000, 6000, 7000, 8000, 13000, 14000, 15000, 16000, 17000, 18000, 19000.
constexpr ClassVersionRow kClassVersions[] = {
    {"CArcCurve", {  1,   1,   1,   1,   1,   1,   2,   2,   3,   3,   3,   3,   3}},
    {"CAttribute", {kNo,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0}},
    {"CAttributeContainer", {kNo,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0}},
    {"CAttributeNamed", {kNo,   0,   0,   0,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CBackgroundImage", {kNo, kNo, kNo,   1,   9,  10,  10,  10,  10,  10,  10,  10,  10}},
    {"CCamera", {kNo,   4,   4,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5}},
    {"CComponent", { 11,  11,  11,  11,  11,  11,  11,  11,  11,  11,  11,  11,  11}},
    {"CComponentBehavior", {  3,   4,   4,   4,   5,   5,   5,   5,   5,   5,   5,   5,   5}},
    {"CComponentDefinition", { 10,  10,  10,  10,  10,  10,  10,  10,  10,  10,  10,  11,  11}},
    {"CComponentInstance", {  3,   3,   4,   4,   4,   4,   4,   5,   5,   5,   5,   6,   6}},
    {"CConstructionGeometry", {  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0}},
    {"CConstructionLine", {  0,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CConstructionPoint", {  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0}},
    {"CCurve", {  3,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4}},
    {"CCustomLineStyle", {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo,   2}},
    {"CDefinitionList", {  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0}},
    {"CDib", {  2,   2,   2,   3,   3,   3,   3,   3,   3,   3,   3,   3,   3}},
    {"CDimension", {  0,   0,   0,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CDimensionLinear", {  4,   4,   4,   6,   6,   6,   6,   6,   6,   6,   6,   6,   6}},
    {"CDimensionRadial", {  2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2}},
    {"CDimensionStyle", {  4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4}},
    {"CDrawingElement", {  8,   8,   9,   9,   9,   9,   9,   9,   9,   9,   9,   9,   9}},
    {"CEdge", {  2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2}},
    {"CEdgeUse", {  1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CEntity", {  2,   3,   3,   3,   3,   3,   3,   3,   3,   3,   5,   5,   5}},
    {"CFace", {  3,   3,   3,   3,   3,   3,   3,   3,   3,   3,   3,   3,   3}},
    {"CFaceTextureCoords", {kNo,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4}},
    {"CFontManager", {  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0}},
    {"CGroup", {  1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CImage", {  1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CLayer", {  1,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   3}},
    {"CLayerManager", {  4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4}},
    {"CLineStyleManager", {kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo,   1}},
    {"CLoop", {  1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CMaterial", { 12,  12,  12,  12,  12,  12,  12,  12,  12,  12,  12,  12,  12}},
    {"CMaterialManager", {  4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4,   4}},
    {"CPageList", {kNo,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CPdFont", {  0,   0,   0,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CPlandrixModel", { 10,  12,  12,  18,  22,  22,  22,  24,  24,  25,  26,  28,  29}},
    {"CPlandrixPage", {  1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CPlmStyle", {kNo, kNo, kNo,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CPlmStyleManager", {kNo, kNo, kNo,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2}},
    {"CPolyline3d", {  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0}},
    {"CRelationship", {  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0}},
    {"CRelationshipMap", {  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0}},
    {"CRenderingOptions", { 22,  25,  28,  32,  35,  36,  36,  36,  36,  36,  36,  37,  38}},
    {"CSchemaFile", {kNo, kNo, kNo, kNo, kNo, kNo, kNo,   1,   1,   1,   1,   1,   1}},
    {"CSchemaFilterFile", {kNo, kNo, kNo, kNo, kNo, kNo, kNo,   0,   0,   0,   0,   0,   0}},
    {"CSchemaZipFile", {kNo, kNo, kNo, kNo, kNo, kNo, kNo,   1,   1,   1,   1,   1,   1}},
    {"CSectionPlane", {  2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   3,   3}},
    {"CShadowInfo", {  7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7}},
    {"CSketchCS", {  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0}},
    {"CText", {  9,   9,   9,   9,   9,   9,   9,   9,   9,   9,   9,   9,   9}},
    {"CTextStyle", {  4,   4,   4,   5,   5,   5,   5,   5,   5,   5,   5,   5,   5}},
    {"CTexture", {  4,   4,   4,   6,   6,   6,   6,   6,   6,   6,   6,   6,   6}},
    {"CThumbnail", {  0,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CVertex", {  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0}},
    {"CViewPage", {  6,   9,   9,  11,  11,  12,  12,  12,  12,  12,  12,  12,  12}},
    {"CWatermark", {  1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1}},
    {"CWatermarkManager", {kNo, kNo, kNo,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2}},
};
// Catches a row lost or added by accident; a new class needs this count raised with it. Nothing
// here checks the order or the length of a row. The order is by bytes, upper case before lower, so
// CTextStyle stands before CTexture. A row with fewer than thirteen numbers still compiles, and
// its last columns become 0, which means version 0 and not absent.
static_assert(std::size(kClassVersions) == 60);

}  // namespace

// The array is constexpr with static storage, so it is complete before dynamic initialisers run,
// and static initialisers in other translation units can read it. The span and the name pointers
// stay valid for the life of the process, and the caller frees nothing.
std::span<const ClassVersionRow> ClassVersionTable() noexcept { return kClassVersions; }

}  // namespace kestor::mfc
