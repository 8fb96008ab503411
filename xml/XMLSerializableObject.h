#pragma once
// Objects that persist as XML elements, and the reference-counted base of the shared ones.

#include "UString.h"

#include <cstdint>

namespace kestor {

class IXMLOutput;
class IXMLInput;
struct XmlClassInfo;

class IRefCount {
 public:
  virtual ~IRefCount() = default;
  // The new count.
  virtual uint32_t AddRef() = 0;
  // The count after the call; 0 when the object deleted itself.
  virtual uint32_t Release() = 0;
  virtual uint32_t GetRefCount() = 0;
};

class IXMLSerializableObject {
 public:
  virtual ~IXMLSerializableObject() = default;
  // The registry record of the object's class (its element name is the record's key).
  virtual const XmlClassInfo& GetXmlName() const = 0;
  // Writes attributes, text and children into the element the caller opened for the object.
  virtual bool Write(IXMLOutput& output) = 0;
  // Reads from the reader's current element, which the caller entered; leaves it current.
  virtual bool Read(IXMLInput& input) = 0;
  // Written in place of the element when ShouldWriteContent says no.
  virtual bool WriteSubstitute(IXMLOutput& output);
  // An object that replaces this one after reading, or null to read this one.
  virtual IXMLSerializableObject* ReadSubstitute(IXMLInput& input);
  virtual bool ShouldWriteContent(const utils::kestor_ustring& context) = 0;
};

// Shared objects: counted holders, deleted by the last Release. The IRefCount part directly
// follows the IXMLSerializableObject part, so keep this base order.
class XMLSerializableObjectBase : public IXMLSerializableObject, public IRefCount {
 public:
  XMLSerializableObjectBase() = default;
  // A copy is a new object with no holders yet.
  XMLSerializableObjectBase(const XMLSerializableObjectBase&) noexcept : IXMLSerializableObject(), IRefCount() {}
  XMLSerializableObjectBase& operator=(const XMLSerializableObjectBase&) noexcept { return *this; }

  uint32_t AddRef() override;
  // A Release at count 0 deletes the object as well.
  uint32_t Release() override;
  uint32_t GetRefCount() override;
  bool ShouldWriteContent(const utils::kestor_ustring& context) override;

 private:
  // Plain integer: a counted object belongs to one thread at a time.
  uint32_t count_ = 0;
};

}  // namespace kestor
