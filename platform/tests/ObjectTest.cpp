#include "Exception.h"
#include "File.h"
#include "MemFile.h"
#include "MirrorFile.h"
#include "Object.h"
#include "RuntimeClassTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace object_test {

using kestor::mfc::CObject;
using kestor::mfc::CRuntimeClass;
using kestor::mfc::DynamicDowncast;
using kestor::mfc::FindRuntimeClass;
using kestor::mfc::RuntimeClassOf;
using kestor::mfc::VersionableSchema;

// Stand-ins for a branch of the model's class tree, declared exactly as the model declares them.
class CEntity : public CObject {
  PD_DECLARE_PERSISTENT_CLASS(CEntity)
};
class CDrawingElement : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CDrawingElement)
};
class CComponentInstance : public CDrawingElement {
  PD_DECLARE_PERSISTENT_CLASS(CComponentInstance)
};
class CGroup : public CComponentInstance {
  PD_DECLARE_PERSISTENT_CLASS(CGroup)
};
class CFace : public CDrawingElement {
  PD_DECLARE_PERSISTENT_CLASS(CFace)
};

// The second argument becomes the record's link to its base, so it has to be the direct base from
// the class declaration. A wrong one would mislead the downcasts below.
PD_IMPLEMENT_PERSISTENT_CLASS(CEntity, CObject, VersionableSchema(5))
PD_IMPLEMENT_PERSISTENT_CLASS(CDrawingElement, CEntity, VersionableSchema(9))
PD_IMPLEMENT_PERSISTENT_CLASS(CComponentInstance, CDrawingElement, VersionableSchema(6))
PD_IMPLEMENT_PERSISTENT_CLASS(CGroup, CComponentInstance, VersionableSchema(1))
PD_IMPLEMENT_PERSISTENT_CLASS(CFace, CDrawingElement, VersionableSchema(3))

TEST(ObjectRuntimeClass, ObjectLayerRecordsAreConstantAndUnfindable) {
  struct Row {
    const CRuntimeClass* record;
    const char* name;
    const CRuntimeClass* base;
  };
  using namespace kestor::mfc;
  const Row rows[] = {
      {RuntimeClassOf<CObject>(), "CObject", nullptr},
      {RuntimeClassOf<CFile>(), "CFile", RuntimeClassOf<CObject>()},
      {RuntimeClassOf<CMemFile>(), "CMemFile", RuntimeClassOf<CFile>()},
      {RuntimeClassOf<CMirrorFile>(), "CMirrorFile", RuntimeClassOf<CFile>()},
      {RuntimeClassOf<CException>(), "CException", RuntimeClassOf<CObject>()},
      {RuntimeClassOf<CSimpleException>(), "CSimpleException", RuntimeClassOf<CException>()},
      {RuntimeClassOf<CMemoryException>(), "CMemoryException", RuntimeClassOf<CSimpleException>()},
      {RuntimeClassOf<CNotSupportedException>(), "CNotSupportedException", RuntimeClassOf<CSimpleException>()},
      {RuntimeClassOf<CUserException>(), "CUserException", RuntimeClassOf<CSimpleException>()},
      {RuntimeClassOf<CArchiveException>(), "CArchiveException", RuntimeClassOf<CException>()},
      {RuntimeClassOf<CFileException>(), "CFileException", RuntimeClassOf<CException>()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(row.record->m_lpszClassName, row.name);
    EXPECT_EQ(row.record->m_pBaseClass, row.base);
    EXPECT_EQ(row.record->m_wSchema, kSchemaNotSerializable);
    EXPECT_EQ(row.record->m_pfnCreateObject, nullptr);
    // With no creation function in the record, CreateObject gives null and does not call through
    // the null pointer.
    EXPECT_EQ(row.record->CreateObject(), nullptr);
    EXPECT_EQ(FindRuntimeClass(row.name), nullptr);
    // A class counts as derived from itself, which the CObject row needs in order to pass.
    EXPECT_TRUE(row.record->IsDerivedFrom(RuntimeClassOf<CObject>()));
  }

  // The records still answer class tests on live objects.
  CMemFile memFile;
  CFileException fileException;
  const CObject* objects[] = {&memFile, &fileException};
  for (const CObject* object : objects) EXPECT_FALSE(object->IsSerializable());
  EXPECT_TRUE(memFile.IsKindOf(RuntimeClassOf<CFile>()));
  // Both derive from CFile, and siblings are not of each other's kind.
  EXPECT_FALSE(memFile.IsKindOf(RuntimeClassOf<CMirrorFile>()));
  // The cast to CObject* hides the static type, so the answer has to come from the object's own
  // record.
  EXPECT_EQ(DynamicDowncast<CFile>(static_cast<CObject*>(&memFile)), &memFile);
  EXPECT_EQ(DynamicDowncast<CException>(static_cast<CObject*>(&memFile)), nullptr);
  EXPECT_EQ(DynamicDowncast(RuntimeClassOf<CException>(), &fileException), &fileException);
}

TEST(ObjectRuntimeClass, FindByNameIsExactAndCaseSensitive) {
  EXPECT_EQ(FindRuntimeClass("CEntity"), RuntimeClassOf<CEntity>());
  EXPECT_EQ(FindRuntimeClass("CGroup"), RuntimeClassOf<CGroup>());
  // Wrong case, a missing last letter, a trailing space and a name with its namespace all miss:
  // the name must match in full.
  for (const char* miss : {"centity", "CENTITY", "CEntit", "CEntity ", "", "kestor::mfc::CObject"}) {
    EXPECT_EQ(FindRuntimeClass(miss), nullptr) << miss;
  }
  EXPECT_EQ(FindRuntimeClass(nullptr), nullptr);
}

TEST(ObjectRuntimeClass, DynamicDowncastFollowsTheBaseChain) {
  // The chain of the group is CGroup, CComponentInstance, CDrawingElement, CEntity, CObject. CFace
  // branches off at CDrawingElement, so the two objects share the classes from there upwards and
  // neither can be cast to the other's class.
  CGroup group;
  CFace face;
  CObject* asObject = &group;
  EXPECT_EQ(DynamicDowncast(RuntimeClassOf<CEntity>(), asObject), asObject);
  EXPECT_EQ(DynamicDowncast(RuntimeClassOf<CObject>(), asObject), asObject);
  EXPECT_EQ(DynamicDowncast(RuntimeClassOf<CGroup>(), asObject), asObject);
  EXPECT_EQ(DynamicDowncast(RuntimeClassOf<CFace>(), asObject), nullptr);
  EXPECT_EQ(DynamicDowncast<CComponentInstance>(asObject), &group);
  EXPECT_EQ(DynamicDowncast<CFace>(asObject), nullptr);
  // The const form follows the same chain as the one for changeable objects.
  EXPECT_EQ(DynamicDowncast<CDrawingElement>(static_cast<const CObject*>(&face)), &face);
  EXPECT_EQ(DynamicDowncast<CGroup>(static_cast<const CObject*>(&face)), nullptr);
  // A null object gives null in both forms, so callers may pass on the result of an earlier
  // downcast untested.
  EXPECT_EQ(DynamicDowncast(RuntimeClassOf<CEntity>(), static_cast<CObject*>(nullptr)), nullptr);
  EXPECT_EQ(DynamicDowncast<CEntity>(static_cast<CObject*>(nullptr)), nullptr);

  EXPECT_TRUE(kestor::mfc::IsKindOf<CDrawingElement>(&group));
  EXPECT_FALSE(kestor::mfc::IsKindOf<CGroup>(static_cast<CObject*>(&face)));
  // The relation runs upwards: a base is not derived from its own subclass.
  EXPECT_FALSE(RuntimeClassOf<CEntity>()->IsDerivedFrom(RuntimeClassOf<CGroup>()));
  EXPECT_FALSE(RuntimeClassOf<CEntity>()->IsDerivedFrom(nullptr));
  EXPECT_TRUE(group.IsSerializable());
}

TEST(ObjectRuntimeClass, CreateByNameMakesTheNamedClass) {
  const CRuntimeClass* record = FindRuntimeClass("CGroup");
  ASSERT_NE(record, nullptr);
  // CreateObject hands over a new object that the caller must delete, here through the smart
  // pointer.
  std::unique_ptr<CObject> object(record->CreateObject());
  ASSERT_NE(object, nullptr);
  // The pointer's type is CObject, but the object reports the class whose record created it.
  EXPECT_EQ(object->GetRuntimeClass(), RuntimeClassOf<CGroup>());
}

// These three have the signature of a record's creation function. None of them returns, since each
// ends in an exception.
CObject* CreateThrowingFileException() { kestor::mfc::ThrowFileException(2, 2, u"x"); }
CObject* CreateThrowingMemoryException() { kestor::mfc::ThrowMemoryException(); }
CObject* CreateThrowingOther() { throw std::runtime_error("other"); }

TEST(ObjectRuntimeClass, CreateObjectSwallowsOnlyObjectLayerExceptions) {
  // Heap exceptions must be released (the leak checker watches), static ones survive.
  CRuntimeClass record{"CTestThrowing", 8, 0, &CreateThrowingFileException, RuntimeClassOf<CObject>(), nullptr};
  // The caller sees null, just as for a class that cannot be created, and learns nothing of the
  // reason.
  EXPECT_EQ(record.CreateObject(), nullptr);
  record.m_pfnCreateObject = &CreateThrowingMemoryException;
  EXPECT_EQ(record.CreateObject(), nullptr);
  record.m_pfnCreateObject = &CreateThrowingOther;
  // An exception from outside the object layer passes through to the caller.
  EXPECT_THROW(record.CreateObject(), std::runtime_error);
}

TEST(ObjectRuntimeClass, RegistryAgreesWithThePersistentClassTable) {
  // Classes not built into this program are skipped; the ones present must match the table.
  const auto problems = kestor::mfc::CheckRuntimeClassRegistry(false);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;

  int registered = 0;
  for (const CRuntimeClass* r = kestor::mfc::FirstRuntimeClass(); r != nullptr; r = r->m_pNextClass) ++registered;
  EXPECT_GE(registered, 5);
  // Registering again (as an explicit start-up may) leaves the list as it is.
  kestor::mfc::RegisterRuntimeClass(&CEntity::s_runtimeClass);
  // Linking in a record a second time would lengthen the list or close it into a loop, so the
  // count is taken again.
  int again = 0;
  for (const CRuntimeClass* r = kestor::mfc::FirstRuntimeClass(); r != nullptr; r = r->m_pNextClass) ++again;
  EXPECT_EQ(again, registered);

  // With every class required, the missing ones are named.
  const auto missing = kestor::mfc::CheckRuntimeClassRegistry(true);
  EXPECT_EQ(missing.size(), 62u - static_cast<std::size_t>(registered));
}

TEST(ObjectRuntimeClass, TableHoldsTheStoredNamesAndSchemas) {
  const auto table = kestor::mfc::PersistentClassTable();
  ASSERT_EQ(table.size(), 62u);
  int plain = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) {
      // A strictly rising order shows in one pass that the table is sorted and holds no name
      // twice. The comparison is by byte, so capitals come before small letters.
      EXPECT_LT(std::strcmp(table[i - 1].className, table[i].className), 0);
    }
    // The flag is one bit of the schema, so it is masked out and not compared with the whole
    // value.
    if ((table[i].schema & kestor::mfc::kSchemaVersionable) == 0) ++plain;
  }
  EXPECT_EQ(plain, 2);  // CVersionInfo and CVersionMap
}

}  // namespace object_test
