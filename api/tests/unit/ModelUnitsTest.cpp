// The units a model reports from its units options, and instance paths resolved from persistent
// ids, on a model document.
#include "ApiTestSupport.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Edge.h"
#include "InstancePath.h"
#include "OptionsManager.h"
#include "OptionsProvider.h"
#include "PlandrixModel.h"
#include "TypedValue.h"
#include "Vertex.h"

#include <memory>
#include <string>

namespace model_units_test {

using kestor::geometry::CPoint3d;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// Runs the API's units query and its persistent id lookup against a new CPlandrixModel for each
// test. The units test writes a length format and unit into the model's own options and reads the
// result back through PDModelGetUnits. The path test places a door holding one edge, joins the two
// ids into dotted text and inspects the path object that PDModelGetInstancePathByPid fills. Both
// finish with null arguments, where the error code shows which argument is checked first. RefOf
// casts to CModelContext before storing the pointer, so the reference carries that base's address.
PDModelRef RefOf(CPlandrixModel* model) { return PDModelRef{static_cast<CModelContext*>(model)}; }

class ModelUnitsTest : public api_test::ApiTest {
 protected:
  ModelUnitsTest() : model(std::make_unique<CPlandrixModel>()) {}
  // Returns the model's own provider by reference, so a SetValue here changes what PDModelGetUnits
  // reads next.
  COptionsProvider& Units() { return *model->GetOptionsManager()->GetProvider(u"UnitsOptions"); }
  std::unique_ptr<CPlandrixModel> model;
};

TEST_F(ModelUnitsTest, TheUnitIsTheLengthUnitUnlessTheFormatFixesIt) {
  struct Case {
    int32_t unit, format;
    PDModelUnits want;
  };
  // With format 0 the unit decides: 4 gives metres, 1 feet. Formats 1 and 3 give inches and format
  // 2 feet whatever the unit, so {4, 1} is inches although unit 4 alone means metres.
  const Case cases[] = {
      {4, 0, PDModelUnits_Meters},      {2, 0, PDModelUnits_Millimeters}, {3, 0, PDModelUnits_Centimeters},
      {1, 0, PDModelUnits_Feet},        {4, 1, PDModelUnits_Inches},      {4, 3, PDModelUnits_Inches},
      {4, 2, PDModelUnits_Feet},        {0, 2, PDModelUnits_Feet},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Units().SetValue(u"LengthFormat", CTypedValue(c.format)));
    ASSERT_TRUE(Units().SetValue(u"LengthUnit", CTypedValue(c.unit)));
    // Starts at 99 so that a call reporting success without writing its output fails the
    // comparison below.
    PDModelUnits units = PDModelUnits(99);
    ASSERT_EQ(PDModelGetUnits(RefOf(model.get()), &units), PD_ERROR_NONE);
    EXPECT_EQ(units, c.want) << c.unit << " " << c.format;
  }
  EXPECT_EQ(PDModelGetUnits(RefOf(model.get()), nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  // Both arguments are bad here, and the model's error wins: it is checked before the output
  // pointer.
  EXPECT_EQ(PDModelGetUnits(PDModelRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
}

TEST_F(ModelUnitsTest, APersistentIdPathResolvesIntoTheCallersPath) {
  CComponentDefinition* door = model->CreateDefinition(kestor_ustring(u"Door"), 0);
  auto* edge = new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)), false);
  door->Add(edge);
  CComponentInstance* placed = door->CreateInstance();
  model->GetRoot()->Add(placed);
  // The text runs from the outside in: the placed instance's id first, then the id of the edge
  // inside its definition.
  const std::string ids = std::to_string(placed->GetPersistentId()) + "." + std::to_string(edge->GetPersistentId());

  struct Case {
    std::string text;
    PDResult code;
    int32_t instances;
  };
  // A first id that resolves keeps its instance even when the rest fails, hence partial success
  // with 1 instance. When the first id is unknown or the text is empty, nothing is added. The id
  // 999999 must stay unused in this small model.
  const Case cases[] = {
      {ids, PD_ERROR_NONE, 1},
      {std::to_string(placed->GetPersistentId()) + ".999999.5", PD_ERROR_PARTIAL_SUCCESS, 1},
      {"12a", PD_ERROR_NO_DATA, 0},
      {"", PD_ERROR_GENERIC, 0},
      {"999999", PD_ERROR_GENERIC, 0},
  };
  for (const Case& c : cases) {
    kestor_ustring text = kestor_ustring::FromUtf8(c.text.c_str());
    CInstancePath path;
    // The reference wraps the local path, so the call's result can be read from path directly.
    PDInstancePathRef out{&path};
    EXPECT_EQ(PDModelGetInstancePathByPid(RefOf(model.get()), PDStringRef{&text}, &out), c.code) << c.text;
    EXPECT_EQ(path.GetInstanceCount(), c.instances) << c.text;
    if (c.code == PD_ERROR_NONE) {
      EXPECT_EQ(path.GetInstanceAt(0), placed);
      EXPECT_EQ(path.GetLeafEntity(), edge);
    }
  }
  kestor_ustring text;
  CInstancePath path;
  PDInstancePathRef out{&path}, invalid{nullptr};
  EXPECT_EQ(PDModelGetInstancePathByPid(RefOf(model.get()), PDStringRef{nullptr}, &out), PD_ERROR_INVALID_INPUT);
  // Empty text alone gives PD_ERROR_GENERIC in the table above. Getting the output errors here
  // shows that the output is checked before the text is resolved, and that a null pointer and a
  // reference holding null are told apart.
  EXPECT_EQ(PDModelGetInstancePathByPid(RefOf(model.get()), PDStringRef{&text}, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDModelGetInstancePathByPid(RefOf(model.get()), PDStringRef{&text}, &invalid), PD_ERROR_INVALID_OUTPUT);
}

}  // namespace model_units_test
