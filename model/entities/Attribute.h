#pragma once
// Attributes of entities: the reference-counted attribute base, the named dictionary of typed
// values and the container that holds one entity's attributes.

#include "Entity.h"
#include "PointerList.h"
#include "TypedValue.h"

#include <map>

class CAttribute : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CAttribute)

 public:
  // Count 0, save flag set.
  CAttribute();
  // Entity copy, count 0, save flag copied.
  CAttribute(const CAttribute& other);

  void Serialize(kestor::mfc::CArchive& archive) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassAttribute; }

  // Marks changed and counts one more container; answers the new count.
  virtual int32_t AddRef();
  // Marks changed and counts one container less (never below 0); erases the attribute when the
  // count is then 0. Answers the new count.
  virtual int32_t Release();
  virtual int32_t GetRefCount() const { return m_refCount; }
  // A copy of the attribute: Clone, tested to be an attribute.
  virtual CAttribute* CloneAttribute() const;
  // Whether the attribute is written to files.
  virtual bool GetSaveFlag() const { return m_saveFlag; }
  virtual void SetSaveFlag(bool save) { m_saveFlag = save; }
  virtual bool HasName(const kestor::utils::kestor_ustring& name) const;

  // CloneAttribute with count 0 (no container holds it yet), recorded as created in the open undo
  // operation and given a new id.
  CAttribute* Duplicate() const;

  // Sets the count without marking changed or erasing (clones and duplicates).
  void SetRefCountDirectly(int32_t count) noexcept { m_refCount = count; }

 private:
  int32_t m_refCount = 0;
  bool m_saveFlag = true;
};

class CAttributeNamed : public CAttribute {
  PD_DECLARE_PERSISTENT_CLASS(CAttributeNamed)

 public:
  // Keys in ordinal order of their UTF-16 units.
  using Dictionary = std::map<kestor::utils::kestor_ustring, kestor::utils::CTypedValue>;

  CAttributeNamed();
  explicit CAttributeNamed(const kestor::utils::kestor_ustring& name);
  CAttributeNamed(const CAttributeNamed& other);

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassAttributeNamed; }
  // The deep clone: values copied, own attributes cloned too.
  CAttribute* CloneAttribute() const override;
  bool GetSaveFlag() const override { return ShouldSave(); }
  bool HasName(const kestor::utils::kestor_ustring& name) const override;

  const kestor::utils::kestor_ustring& GetName() const noexcept { return m_name; }
  std::size_t GetKeyCount() const noexcept { return m_dictionary.size(); }
  // The pairs in key order.
  const Dictionary& GetDictionary() const noexcept { return m_dictionary; }
  // A copy of the value; an empty value when the key is missing.
  kestor::utils::CTypedValue GetValue(const kestor::utils::kestor_ustring& key) const;
  // Marks changed and stores a copy of the value under the key.
  void SetValue(const kestor::utils::kestor_ustring& key, const kestor::utils::CTypedValue& value);
  // The old value, removed; an empty value, changing nothing, when the key is missing.
  kestor::utils::CTypedValue RemoveValue(const kestor::utils::kestor_ustring& key);
  // Not empty, and not made only of blanks and tabs.
  static bool IsValidKey(const kestor::utils::kestor_ustring& key) noexcept;
  // False when the save flag is clear, and for "dynamic_attributes" (any case) while the target
  // file-format version is below 7000.
  bool ShouldSave() const;

  uint32_t GetTagsMapWord() const noexcept { return m_tagsMap; }
  void SetTagsMapWord(uint32_t word) noexcept { m_tagsMap = word; }

 private:
  kestor::utils::kestor_ustring m_name;
  Dictionary m_dictionary;
  uint32_t m_tagsMap = 0;
};

class CAttributeContainer : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CAttributeContainer)

 public:
  CAttributeContainer();
  // Entity copy; the same attribute pointers (reference counts unchanged).
  CAttributeContainer(const CAttributeContainer& other);
  ~CAttributeContainer() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  // Marks changed, releases every attribute, empties the list, then erases the container.
  bool Erase() override;
  bool GatherRelated(CEntitySet& set) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassAttributeContainer; }
  // Releases every attribute and empties the list, without marking changed or erasing.
  virtual void ReleaseAll();

  // Marks changed, appends (no duplicate test), becomes the attribute's parent, AddRef. False,
  // changing nothing, when the list is full.
  bool Add(CAttribute* attribute);
  // The first entry holding the attribute: removed and released; a still referenced attribute
  // whose parent is this container loses its parent.
  void Remove(CAttribute* attribute);
  // Marks changed and removes the entry without releasing the attribute.
  void RemoveAt(int32_t index);
  CAttribute* Find(int32_t classId, const kestor::utils::kestor_ustring& name) const;
  CAttribute* FindByClassId(int32_t classId) const;
  // The dictionary named "GeoReference".
  CAttributeNamed* GetGeoReference() const;
  // Null out of range.
  CAttribute* GetAt(int32_t index) const noexcept;
  uint16_t GetCount() const noexcept { return m_attributes.GetCount(); }
  CAttribute* const* begin() const noexcept { return m_attributes.begin(); }
  CAttribute* const* end() const noexcept { return m_attributes.end(); }
  // Releases every attribute that another container still holds, then empties the list without
  // releasing the rest (their new container took them over).
  void ReleaseSharedAndEmpty();
  uint16_t GetCapacity() const noexcept { return m_attributes.GetCapacity(); }
  // The model's own container has no entity for a parent; the mark keeps a damaged file from
  // handing it to an entity as well (two holders would free it twice).
  void SetHeldByModel(bool held) noexcept { m_heldByModel = held; }
  bool IsHeldByModel() const noexcept { return m_heldByModel; }

 private:
  // Empties the list, then releases its entries (only those another container also holds when
  // `sharedOnly`).
  void ReleaseEntries(bool sharedOnly);
  void ReleaseHold(CAttribute* attribute);

  CPointerList<CAttribute> m_attributes;
  bool m_heldByModel = false;
};
