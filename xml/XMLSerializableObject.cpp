/*
 * Default hooks for objects persisted as XML, and the count by which a shared object deletes
 * itself.
 */
#include "XMLSerializableObject.h"

namespace kestor {

bool IXMLSerializableObject::WriteSubstitute(IXMLOutput& /*output*/) { return true; }

IXMLSerializableObject* IXMLSerializableObject::ReadSubstitute(IXMLInput& /*input*/) { return nullptr; }

uint32_t XMLSerializableObjectBase::AddRef() { return ++count_; }

uint32_t XMLSerializableObjectBase::Release() {
  // Without this guard a Release at 0 would wrap to 4294967295 and skip the delete below.
  if (count_ != 0) {
    --count_;
  }
  if (count_ == 0) {
    delete this;
    return 0;
  }
  return count_;
}

uint32_t XMLSerializableObjectBase::GetRefCount() { return count_; }

bool XMLSerializableObjectBase::ShouldWriteContent(const utils::kestor_ustring& /*context*/) { return true; }

}  // namespace kestor
