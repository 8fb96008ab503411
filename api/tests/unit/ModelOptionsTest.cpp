// The options providers and the location of a model document, through the interface.
#include "ApiTestSupport.h"
#include "NotificationCenter.h"
#include "OptionsManager.h"
#include "OptionsProvider.h"
#include "PlandrixModel.h"
#include "ShadowInfo.h"
#include "TypedValue.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace model_options_test {

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// The framework builds a new fixture per test, so each test works on a model of its own. The
// handles here are plain pointers into that model or into the fixture's strings, so they are good
// only as long as the fixture lives.
class ModelOptionsTest : public api_test::ApiTest {
 protected:
  ModelOptionsTest() : model(std::make_unique<CPlandrixModel>()) {
    manager = PDOptionsManagerRef{model->GetOptionsManager()};
    // A marker in place of an empty string: a slot that a call wrote can be told from one it left
    // alone, even if it wrote an empty text.
    for (kestor_ustring& text : texts) text = u"untouched";
  }

  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
  // return. After a failed lookup the caller goes on with whatever the handle holds, which starts
  // as null.
  PDOptionsProviderRef Provider(const char* name) {
    PDOptionsProviderRef provider{nullptr};
    EXPECT_EQ(PDOptionsManagerGetOptionsProviderByName(manager, name, &provider), PD_ERROR_NONE) << name;
    return provider;
  }
  // The handle points into the fixture's array, so what the interface writes is read back through
  // Texts(). The index is not checked and must stay below 5.
  PDStringRef Text(std::size_t i) { return PDStringRef{&texts[i]}; }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const kestor_ustring& text : texts) out.push_back(text.ToUtf8());
    return out;
  }
  // Borrows the value without copying it. The parameter is a non-const reference, so a temporary,
  // which would be gone before the handle is used, does not compile.
  PDTypedValueRef Ref(CTypedValue& value) { return PDTypedValueRef{&value}; }

  std::unique_ptr<CPlandrixModel> model;
  PDOptionsManagerRef manager{nullptr};
  kestor_ustring texts[5];
};

TEST_F(ModelOptionsTest, TheManagerListsItsFourProvidersAndFindsThemByExactName) {
  std::size_t count = 0;
  ASSERT_EQ(PDOptionsManagerGetNumOptionsProviders(manager, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 4u);
  // Five slots for four names: the spare one must keep its marker, which shows that the listing
  // stops at the count it reports.
  PDStringRef names[5] = {Text(0), Text(1), Text(2), Text(3), Text(4)};
  ASSERT_EQ(PDOptionsManagerGetOptionsProviderNames(manager, 5, names, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"NamedOptions", "PageOptions", "SlideshowOptions", "UnitsOptions",
                                                "untouched"}));

  PDOptionsProviderRef units = Provider("UnitsOptions");
  // The handle wraps the model's own provider object, so both ways of finding it must give the
  // same address.
  EXPECT_EQ(units.ptr, model->GetOptionsManager()->GetProvider(u"UnitsOptions"));
  kestor_ustring name;
  PDStringRef nameRef{&name};
  ASSERT_EQ(PDOptionsProviderGetName(units, &nameRef), PD_ERROR_NONE);
  EXPECT_EQ(name, kestor_ustring(u"UnitsOptions"));

  // A made-up address that is compared but not dereferenced. It shows that a failed lookup leaves
  // the caller's handle as it was instead of setting it to null.
  PDOptionsProviderRef none{reinterpret_cast<void*>(0x5A)};
  EXPECT_EQ(PDOptionsManagerGetOptionsProviderByName(manager, "unitsoptions", &none), PD_ERROR_NO_DATA);
  EXPECT_EQ(none.ptr, reinterpret_cast<void*>(0x5A));
  EXPECT_EQ(PDOptionsManagerGetOptionsProviderByName(manager, nullptr, &none), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDOptionsManagerGetOptionsProviderByName(manager, "UnitsOptions", nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  // With everything null the answer is still the code for the manager, so the handle is checked
  // before the name and the output.
  EXPECT_EQ(PDOptionsManagerGetOptionsProviderByName(PDOptionsManagerRef{nullptr}, nullptr, nullptr),
            PD_ERROR_INVALID_INPUT);
}

TEST_F(ModelOptionsTest, ValuesAreReadAndWrittenByKeyAndUnknownKeysGiveNoData) {
  PDOptionsProviderRef units = Provider("UnitsOptions");
  CTypedValue value(int32_t{4});
  ASSERT_EQ(PDOptionsProviderSetValue(units, "LengthUnit", Ref(value)), PD_ERROR_NONE);
  // Starts as a bool so that the read has to replace the type as well as the content to give an
  // int of 4.
  CTypedValue read(true);
  PDTypedValueRef readRef{&read};
  ASSERT_EQ(PDOptionsProviderGetValue(units, "LengthUnit", &readRef), PD_ERROR_NONE);
  EXPECT_EQ(read.GetType(), CTypedValue::kInt);
  EXPECT_EQ(read.ToInt(), 4);

  // Unlike the provider lookup, which leaves its output alone, a failed read clears the value: the
  // 4 read just before is gone.
  ASSERT_EQ(PDOptionsProviderGetValue(units, "NoSuchKey", &readRef), PD_ERROR_NO_DATA);
  EXPECT_EQ(read.GetType(), CTypedValue::kEmpty) << "emptied";
  EXPECT_EQ(PDOptionsProviderSetValue(units, "NoSuchKey", Ref(value)), PD_ERROR_NO_DATA);
  CTypedValue text;
  text.SetString(u"four");
  // A value that does not convert gives the same code as an unknown key, so the code alone does
  // not tell a caller which of the two happened.
  EXPECT_EQ(PDOptionsProviderSetValue(units, "LengthUnit", Ref(text)), PD_ERROR_NO_DATA) << "does not convert";
  // Has to be read again before the comparison, since the failed read above emptied the same
  // value.
  ASSERT_EQ(PDOptionsProviderGetValue(units, "LengthUnit", &readRef), PD_ERROR_NONE);
  EXPECT_EQ(read.ToInt(), 4) << "a refused value changes nothing";

  // The named options keep any key, and an empty value removes it again.
  PDOptionsProviderRef named = Provider("NamedOptions");
  ASSERT_EQ(PDOptionsProviderSetValue(named, "Client", Ref(text)), PD_ERROR_NONE);
  ASSERT_EQ(PDOptionsProviderGetValue(named, "Client", &readRef), PD_ERROR_NONE);
  EXPECT_EQ(read.ToText(), kestor_ustring(u"four"));
  CTypedValue empty;
  ASSERT_EQ(PDOptionsProviderSetValue(named, "Client", Ref(empty)), PD_ERROR_NONE);
  EXPECT_EQ(PDOptionsProviderGetValue(named, "Client", &readRef), PD_ERROR_NO_DATA);

  // Check orders.
  EXPECT_EQ(PDOptionsProviderGetValue(PDOptionsProviderRef{nullptr}, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
  // From here each call repairs one more argument, and the code moves on in the order of the
  // checks: provider, key, output pointer, then the value behind that pointer.
  EXPECT_EQ(PDOptionsProviderGetValue(units, nullptr, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDOptionsProviderGetValue(units, "LengthUnit", nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  PDTypedValueRef invalid{nullptr};
  EXPECT_EQ(PDOptionsProviderGetValue(units, "LengthUnit", &invalid), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(PDOptionsProviderSetValue(PDOptionsProviderRef{nullptr}, nullptr, invalid), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDOptionsProviderSetValue(units, nullptr, invalid), PD_ERROR_NULL_POINTER_INPUT);
  // The same null value handle that counts as an invalid output for the getter is an invalid input
  // here, because the setter reads from it.
  EXPECT_EQ(PDOptionsProviderSetValue(units, "LengthUnit", invalid), PD_ERROR_INVALID_INPUT);
}

TEST_F(ModelOptionsTest, AChangedValueIsAnnouncedByTheProvider) {
  entity_test::NotificationRecorder heard;
  // The observer has to be in place before the value is set, or the announcement would go out
  // unheard.
  CNotificationCenter::Instance().AddObserver(kOptionProviderChangedNotification, &heard);
  CTypedValue value(2.5);
  EXPECT_EQ(PDOptionsProviderSetValue(Provider("PageOptions"), "TransitionTime", Ref(value)), PD_ERROR_NONE);
  // Exactly one: a write that announces nothing fails here, and so does one that announces twice.
  EXPECT_EQ(heard.Of(kOptionProviderChangedNotification).size(), 1u);
}

TEST_F(ModelOptionsTest, ALocationInsideTheRangesIsTakenWithUnknownCityAndCountry) {
  CShadowInfo& info = *model->GetShadowInfo();
  const PDLocationRef location{static_cast<CEntity*>(&info)};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double latitude;
    double longitude;
    PDResult code;
  };
  // The limits themselves belong to the range, and a millionth of a degree beyond them is refused.
  // NaN needs rows of its own because comparisons with it are false, so a check of the form "below
  // -90 or above 90" would let it pass.
  const Case cases[] = {
      {90.0, -180.0, PD_ERROR_NONE},      {-90.0, 180.0, PD_ERROR_NONE},     {0.0, 0.0, PD_ERROR_NONE},
      {90.000001, 0.0, PD_ERROR_INVALID_INPUT}, {-90.000001, 0.0, PD_ERROR_INVALID_INPUT},
      {0.0, 180.000001, PD_ERROR_INVALID_INPUT}, {0.0, -180.000001, PD_ERROR_INVALID_INPUT},
      {nan, 0.0, PD_ERROR_INVALID_INPUT},  {0.0, nan, PD_ERROR_INVALID_INPUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.latitude) + ", " + std::to_string(c.longitude));
    const kestor_ustring city(u"Somewhere");
    // Put back for every case, so a result cannot be left over from the case before. This setter
    // takes longitude before latitude, the reverse of the interface: 12.5 is the longitude and
    // 45.25 the latitude, as the refused cases below read them.
    info.SetLocation(u"Land", city, 12.5, 45.25);
    EXPECT_EQ(PDLocationSetLatLong(location, c.latitude, c.longitude), c.code);
    // Neither -1 occurs in the table, so the row 0, 0 cannot pass on outputs that were never
    // written.
    double latitude = -1.0, longitude = -1.0;
    ASSERT_EQ(PDLocationGetLatLong(location, &latitude, &longitude), PD_ERROR_NONE);
    if (c.code == PD_ERROR_NONE) {
      EXPECT_EQ(latitude, c.latitude);
      EXPECT_EQ(longitude, c.longitude);
      // The old names belonged to the old place, so new coordinates replace both of them.
      EXPECT_EQ(info.GetCity(), kestor_ustring(u"N/A"));
      EXPECT_EQ(info.GetCountry(), kestor_ustring(u"N/A"));
    } else {
      EXPECT_EQ(latitude, 45.25);
      EXPECT_EQ(longitude, 12.5);
      // A refusal is all or nothing: the coordinates and the city are still those set before the
      // call.
      EXPECT_EQ(info.GetCity(), city);
    }
  }
  double out = 0.0;
  EXPECT_EQ(PDLocationSetLatLong(PDLocationRef{nullptr}, 0.0, 0.0), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDLocationGetLatLong(PDLocationRef{nullptr}, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
  // Both outputs are required; a caller who wants one coordinate must still pass room for the
  // other.
  EXPECT_EQ(PDLocationGetLatLong(location, nullptr, &out), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDLocationGetLatLong(location, &out, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
}

TEST_F(ModelOptionsTest, TheNorthAngleGoesFromZeroToThreeHundredAndSixtyDegrees) {
  CShadowInfo& info = *model->GetShadowInfo();
  const PDLocationRef location{static_cast<CEntity*>(&info)};
  struct Case {
    double angle;
    PDResult code;
  };
  // Both ends are accepted although they mean the same direction. The refused rows lie just
  // outside, plus NaN, which compares false with either limit.
  const Case cases[] = {{0.0, PD_ERROR_NONE},
                        {30.0, PD_ERROR_NONE},
                        {360.0, PD_ERROR_NONE},
                        {-0.5, PD_ERROR_INVALID_INPUT},
                        {360.0001, PD_ERROR_INVALID_INPUT},
                        {std::numeric_limits<double>::quiet_NaN(), PD_ERROR_INVALID_INPUT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    // A known start that no row uses: after a refused angle 10 must still be there, and after an
    // accepted one it must be gone.
    info.SetNorthAngle(10.0);
    EXPECT_EQ(PDLocationSetNorthAngle(location, c.angle), c.code);
    // Kept as a direction: 360 reads back as 0.
    EXPECT_NEAR(info.GetNorthAngle(), c.code == PD_ERROR_NONE ? std::fmod(c.angle, 360.0) : 10.0, 1e-9);
  }
  EXPECT_EQ(PDLocationSetNorthAngle(PDLocationRef{nullptr}, 30.0), PD_ERROR_INVALID_INPUT);
}

}  // namespace model_options_test
