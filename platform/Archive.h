#pragma once
// CArchive: the binary stream of model files. Little-endian, no padding: every value occupies
// exactly its bytes and the next follows at once. The archive sits over a CFile (or works in a
// CMemFile's own buffer) and writes object graphs depth-first: the first reference to an object
// carries its class and contents, every later one a small index.
//
//   CArchive ar(&file, CArchive::kStore);
//   ar.WriteInt32(n).WriteString(name);
//   ar.WriteObject(model);
//   ar.Close();
//
// Readers throw CArchiveException cause 3 when the file ends inside a value.

#include "Color.h"
#include "Exception.h"
#include "File.h"
#include "MapPtrToPtr.h"
#include "Object.h"
#include "PersistentId.h"
#include "Point2d.h"
#include "Point3d.h"
#include "UString.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace kestor::utils {
class CTypedValue;
}  // namespace kestor::utils

namespace kestor::geometry {
class CArc3d;
class CBoundedLine3d;
class CLine3d;
class CMatrix3x3;
class CPlane3d;
class CTransformation3d;
}  // namespace kestor::geometry

namespace kestor::mfc {

static_assert(std::endian::native == std::endian::little, "values are copied in host byte order");

class CArchive {
 public:
  enum Mode : uint32_t {
    kStore = 0,
    kLoad = 1,
    kNoFlushOnDelete = 2,  // the destructor neither flushes nor closes
  };
  static constexpr int32_t kDefaultBufferSize = 4096;
  // For whole model files: a system call per 64 KB instead of per 4 KB.
  static constexpr int32_t kModelFileBufferSize = 64 * 1024;
  static constexpr int32_t kMinBufferSize = 128;
  static constexpr uint32_t kNoObjectSchema = 0xFFFFFFFFu;
  // Indexes are shared by classes and objects; an archive gives at most this many.
  static constexpr uint64_t kMaxMapCount = 0x3FFFFFFE;
  // Objects nested deeper than this while loading are damage, not a model (cause 1): the
  // writers of real files recurse no deeper, and deeper reading would exhaust the stack.
  static constexpr uint32_t kMaxReadDepth = 8192;
  // Typed values nested deeper than this (the outermost counts as 1) are refused with cause 1.
  static constexpr uint32_t kMaxTypedValueDepth = 64;

  // A buffer size below 128 becomes 128 and the caller's buffer is then ignored. Without a
  // caller's buffer, a file that offers direct access (a memory file) is worked in directly.
  CArchive(CFile* file, uint32_t mode, int32_t bufferSize = kDefaultBufferSize, void* buffer = nullptr);
  // Closes unless kNoFlushOnDelete is set; never closes the file. Deletes the adopted objects.
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsLoading() const noexcept { return (m_nMode & kLoad) != 0; }
  bool IsStoring() const noexcept { return (m_nMode & kLoad) == 0; }
  CFile* GetFile() const noexcept { return m_pFile; }
  const utils::kestor_ustring& GetFilePath() const noexcept { return m_strFileName; }
  int32_t GetBufferSize() const noexcept { return m_nBufSize; }
  bool IsDirectBuffer() const noexcept { return m_bDirectBuffer; }
  // Transformations are taken as stored ("VFFRoundTripTest", read once when the archive is made);
  // unit vectors and planes that are unit already always are.
  bool KeepsStoredUnitValues() const noexcept { return m_bRoundTripTest; }

  // Flush, then forget the file. Storing archives must be closed before their file.
  void Close();
  // Loading: gives unconsumed bytes back to the file. Storing: hands the buffered bytes over.
  void Flush();
  // Makes at least `missing` more bytes than are left available, or throws cause 3.
  void FillBuffer(uint32_t missing);

  // Raw bytes; the count delivered, fewer only at the end of the file. Large blocks bypass the
  // buffer in whole multiples of its size.
  uint32_t Read(void* destination, uint32_t count);
  void Write(const void* source, uint32_t count);
  // Loading: throws cause 3 unless `count` elements of at least `elementSize` bytes each are still
  // there to read, so that a damaged count sizes neither an allocation nor a loop.
  void CheckReadCount(uint64_t count, uint64_t elementSize);

  // --- values -------------------------------------------------------------------------------------
  CArchive& ReadByte(uint8_t& v) { return Get(v); }
  CArchive& WriteByte(uint8_t v) { return Put(v); }
  // Any non-zero byte is true; true is written as 1.
  CArchive& ReadBool(bool& v) {
    v = Get<uint8_t>() != 0;
    return *this;
  }
  CArchive& WriteBool(bool v) { return Put(static_cast<uint8_t>(v ? 1 : 0)); }
  // N bytes (flags one after another) with one check of the buffer instead of one per byte.
  template <std::size_t N>
  std::array<uint8_t, N> ReadBytes() {
    return GetArray<uint8_t, N>();
  }
  template <std::size_t N>
  CArchive& WriteBytes(const std::array<uint8_t, N>& bytes) {
    return PutArray<uint8_t, N>(bytes);
  }
  CArchive& ReadInt16(int16_t& v) { return Get(v); }
  CArchive& ReadInt16(uint16_t& v) { return Get(v); }
  CArchive& WriteInt16(uint16_t v) { return Put(v); }
  CArchive& ReadInt32(int32_t& v) { return Get(v); }
  CArchive& ReadInt32(uint32_t& v) { return Get(v); }
  CArchive& WriteInt32(uint32_t v) { return Put(v); }
  CArchive& ReadInt64(int64_t& v) { return Get(v); }
  CArchive& ReadInt64(uint64_t& v) { return Get(v); }
  CArchive& WriteInt64(uint64_t v) { return Put(v); }
  CArchive& ReadFloat(float& v) { return Get(v); }
  CArchive& WriteFloat(float v) { return Put(v); }
  CArchive& ReadDouble(double& v) { return Get(v); }
  CArchive& WriteDouble(double v) { return Put(v); }
  // Four bytes of signed seconds: sign-extended on reading, the low 32 bits on writing.
  CArchive& ReadTime(int64_t& v) {
    v = Get<int32_t>();
    return *this;
  }
  CArchive& WriteTime(int64_t v) { return Put(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
  // Red, green, blue, alpha.
  CArchive& ReadColor(utils::CColor& v) {
    v.SetPacked(Get<uint32_t>());
    return *this;
  }
  CArchive& WriteColor(utils::CColor v) { return Put(v.GetPacked()); }
  // Always the UTF-16 form; reading accepts the narrow form too.
  CArchive& ReadString(utils::kestor_ustring& v);
  CArchive& WriteString(const utils::kestor_ustring& v);
  // The mask byte, then the non-zero bytes from byte 0 up.
  CArchive& ReadPackedId(PersistentId& v);
  CArchive& WritePackedId(const PersistentId& v);
  // The same for an id as its number, inline for the id 0 (one zero mask byte) that most
  // entities have.
  CArchive& ReadPackedIdValue(uint64_t& v) {
    if (m_lpBufCur < m_lpBufMax && *m_lpBufCur == 0) {
      ++m_lpBufCur;
      v = 0;
      return *this;
    }
    PersistentId id;
    ReadPackedId(id);
    v = id.GetValue();
    return *this;
  }
  CArchive& WritePackedIdValue(uint64_t v) { return v == 0 ? Put<uint8_t>(0) : WritePackedId(PersistentId(v)); }
  // Storing: a null reference and the id 0, the same three bytes as WriteObject(nullptr) and
  // WritePackedIdValue(0), with one check of the room.
  void WriteNullReferenceAndNoId() {
    if (m_pStoreMap == nullptr) {
      WriteObject(nullptr);
      Put<uint8_t>(0);
      return;
    }
    PutArray<uint8_t, 3>({0, 0, 0});
  }
  // Loading: takes a null reference and the id 0 (the fields of an entity without attributes and
  // without an id, as nearly every one is) when they come next and are buffered; false, taking
  // nothing, otherwise.
  bool TakeNullReferenceAndNoId() noexcept {
    if (m_lpBufMax - m_lpBufCur < 3 || m_loadArray.empty() || m_lpBufCur[0] != 0 || m_lpBufCur[1] != 0 ||
        m_lpBufCur[2] != 0) {
      return false;
    }
    m_lpBufCur += 3;
    return true;
  }
  // Loading: takes a null reference, N bytes and a null reference (a drawing element without
  // material and layer: its flags between them) when they come next and are buffered, the N
  // bytes to `bytes`; false, taking nothing, otherwise. A null reference reads as null only where
  // the classes expected of both can be read: the caller asks that.
  template <std::size_t N>
  bool TakeBytesBetweenNullReferences(std::array<uint8_t, N>& bytes) noexcept {
    const uint8_t* at = m_lpBufCur;
    if (static_cast<std::size_t>(m_lpBufMax - at) < N + 4 || m_loadArray.empty() || at[0] != 0 || at[1] != 0 ||
        at[N + 2] != 0 || at[N + 3] != 0) {
      return false;
    }
    std::memcpy(bytes.data(), at + 2, N);
    m_lpBufCur += N + 4;
    return true;
  }

  // --- geometry values ------------------------------------------------------------------------------
  // Reading normalises unit vectors and planes that are not unit already (those that are are
  // taken exactly as stored, so that a value read and written again keeps its bytes) and rigid
  // transformations unless "VFFRoundTripTest" is on.

  // 16 bytes: x, y; its users write the two doubles.
  CArchive& ReadPoint2d(geometry::CPoint2d& p) { return ReadDouble(p.x).ReadDouble(p.y); }
  // 24 bytes: x, y, z.
  CArchive& ReadPoint3d(geometry::CPoint3d& p) {
    const auto xyz = GetDoubles<3>();
    p.x = xyz[0];
    p.y = xyz[1];
    p.z = xyz[2];
    return *this;
  }
  CArchive& WritePoint3d(const geometry::CPoint3d& p) { return PutDoubles<3>({p.x, p.y, p.z}); }
  CArchive& ReadVector3d(geometry::CVector3d& v) {
    const auto xyz = GetDoubles<3>();
    v.x = xyz[0];
    v.y = xyz[1];
    v.z = xyz[2];
    return *this;
  }
  CArchive& WriteVector3d(const geometry::CVector3d& v) { return PutDoubles<3>({v.x, v.y, v.z}); }
  // Divided by its length (shorter than 1e-10: (0, 0, 0)).
  CArchive& ReadUnitVector3d(geometry::CUnitVector3d& v) {
    const auto xyz = GetDoubles<3>();
    if (!v.SetIfUnit(xyz[0], xyz[1], xyz[2])) v.Set(xyz[0], xyz[1], xyz[2]);
    return *this;
  }
  CArchive& WriteUnitVector3d(const geometry::CUnitVector3d& v) { return WriteVector3d(v); }
  // 32 bytes: a, b, c, d; all four divided by |(a, b, c)|.
  CArchive& ReadPlane(geometry::CPlane3d& plane);
  CArchive& WritePlane(const geometry::CPlane3d& plane);
  // 48 bytes: origin, unit direction.
  CArchive& ReadRay3d(geometry::CLine3d& line);
  CArchive& WriteRay3d(const geometry::CLine3d& line);
  // 64 bytes: origin, unit direction, tmin, tmax.
  CArchive& ReadLine3d(geometry::CBoundedLine3d& line);
  CArchive& WriteLine3d(const geometry::CBoundedLine3d& line);
  // 72 bytes: the nine doubles in storage order.
  CArchive& ReadMatrix3x3(geometry::CMatrix3x3& matrix);
  CArchive& WriteMatrix3x3(const geometry::CMatrix3x3& matrix);
  // 104 bytes: the 3x3 part row by row, the translation, the scale. Reading sets the flags, then
  // makes an identity exact and orthonormalises a rigid one.
  CArchive& ReadTransform(geometry::CTransformation3d& transformation);
  CArchive& WriteTransform(const geometry::CTransformation3d& transformation);
  // Both directions: centre, normal, x axis, start and end angle, y axis (112 bytes). Loading
  // reads the y axis only `withYAxis` (88 bytes otherwise) and then derives it from the normal.
  CArchive& SerializeArc3d(geometry::CArc3d& arc, bool withYAxis);

  // --- typed values ---------------------------------------------------------------------------------
  // The kind as one byte, then its payload; arrays as a 32-bit count and their elements. Reading
  // empties the value first; an array count of 0 or below gives the empty value. Nesting deeper
  // than kMaxTypedValueDepth gives cause 1, a count larger than the rest of the file cause 3.
  CArchive& ReadTypedValue(utils::CTypedValue& value);
  CArchive& WriteTypedValue(const utils::CTypedValue& value);

  // --- objects and classes ------------------------------------------------------------------------
  // A reference: null, an index, or the class and contents the first time.
  [[gnu::always_inline]] void WriteObject(const CObject* object) {
    // Null references (no attributes, no material, the end of a loop) are most of them, and most
    // others name an entity written before (a use's edge and loop, an edge's vertices): answered
    // inline from the slot where the entity keeps its index.
    if (object == nullptr) {
      if (m_pStoreMap != nullptr) {
        Put(uint16_t{0});
        return;
      }
    } else if (m_slotBase != 0) {
      if (uint32_t* slot = object->GetArchiveIndexSlot()) {
        const uint64_t stored = *slot;
        if (stored >= m_slotBase && stored - m_slotBase < m_nMapCount) {
          WriteTag(static_cast<uint32_t>(stored - m_slotBase), 0);
          return;
        }
        return WriteNewObject(object, slot);
      }
    }
    WriteObjectGeneral(object);
  }
  // Null for a null reference; an object of `expected` (when given) or cause 6.
  [[gnu::always_inline]] CObject* ReadObject(const CRuntimeClass* expected) {
    // Most references are null (no attributes, no material, the end of a loop), and most others
    // name an object of the expected class read before (a use's edge and loop, an edge's
    // vertices): answered inline, without touching the object.
    if (m_lpBufMax - m_lpBufCur >= 2 && !m_loadArray.empty() &&
        (expected == nullptr || expected->m_wSchema != kSchemaNotSerializable)) {
      uint16_t tag;
      std::memcpy(&tag, m_lpBufCur, sizeof tag);
      if (tag == 0) {
        m_lpBufCur += 2;
        return nullptr;
      }
      if ((tag & kClassTag) != 0) {
        // A new object of a class named before, or the class record itself.
        if (tag != kNewClassTag) return ReadObjectOfClassIndex(tag & ~kClassTag, sizeof tag, expected);
      } else if (CObject* known = TakeIndexReference(tag, expected)) {
        return known;
      }
    }
    return ReadObjectGeneral(expected);
  }
  void WriteClass(const CRuntimeClass* record);
  // The schema goes to `schema` when given, else it becomes the object schema. With `objectTag`
  // an object reference is accepted (its index goes out and the result is null).
  const CRuntimeClass* ReadClass(const CRuntimeClass* expected = nullptr, uint32_t* schema = nullptr,
                                 uint32_t* objectTag = nullptr);
  // The class record alone: 16-bit schema, 16-bit name length, the name.
  void StoreClassRecord(const CRuntimeClass* record);
  // Null for a name longer than 63 bytes, cut short, or not registered (with a warning).
  const CRuntimeClass* LoadClassRecord(uint32_t* schema);
  // ReadClass when loading, WriteClass when storing.
  void SerializeClass(const CRuntimeClass* record);
  // Enters an object in the tables without writing or reading; null only creates the tables.
  void MapObject(const CObject* object);
  // Storing: about `count` more objects are coming, so the table is sized once for them instead
  // of growing (and rehashing) step by step. A hint only: changes no byte; loading ignores it.
  void ReserveObjects(uint64_t count);

  // --- who frees what a load made -----------------------------------------------------------------
  // One rule for every record, whether the load ends whole or fails part way:
  //  - Every object a load makes belongs to the load until an owner takes it: each object
  //    ReadObject makes, and each object a record makes or fills outside ReadObject (the parts
  //    its constructor made that the record reads in place, a part it makes while reading), which
  //    the record enters with EnterMadeObject before it reads anything that can throw.
  //  - An owner takes an object (TakeObject) when the owner's destructor frees it: a material its
  //    texture, a texture the picture it holds, a manager its orphans. It takes it in the step
  //    that links it, so that no throw falls between. A record that frees an entered object
  //    during the load calls ForgetObject first.
  //  - An object its holder frees only by erasing (an entity in its component, a layer in its
  //    manager, a component's own managers) is not taken: erasing the root frees it after a whole
  //    load, the load frees it after a failed one.
  //  - AdoptObject: an object read that nothing may keep; the archive frees it when it is
  //    destroyed, unless an owner took it by then. What can only be decided once every record
  //    has been read (whether a later record took an object) is an AtLoadEnd step: the steps run
  //    when a whole load's archive is destroyed, before the adopted objects are freed.
  // After a failed load the loader calls DeleteUntakenObjects, which deletes every object of the
  // load nobody took, each exactly once (the owners' destructors free the rest). After a whole
  // load the model holds what it keeps and the loader deletes nothing.
  void AdoptObject(CObject* object);
  void EnterMadeObject(CObject* object);
  void TakeObject(CObject* object);
  void ForgetObject(CObject* object);
  bool IsTaken(const CObject* object) const noexcept { return m_taken.contains(const_cast<CObject*>(object)); }
  void DeleteUntakenObjects();
  // Loading: every record was read whole and every object has its holder, so the table of
  // loaded objects goes before what follows the reading (a model of millions of entities holds
  // an entry an object). An object or class read after it is an error of the file. Inside the
  // Serialize of an object being read, the outer reading goes on and the table stays.
  void ReleaseLoadedObjects() noexcept;
  void AtLoadEnd(std::function<void()> step);
  // A whole load whose reader goes on after its last record runs the AtLoadEnd steps now, once.
  void RunLoadEndSteps();
  // The schema of the class whose Serialize runs while loading; reset to kNoObjectSchema.
  uint32_t GetObjectSchema() noexcept;
  // Loading: the bytes that can still be read (counts from the file go through CheckReadCount).
  uint64_t GetBytesLeft() { return BytesLeft(); }

  // Table settings kept for callers; the tables do not depend on them.
  void SetGrowSize(uint32_t growSize) noexcept { m_nGrowSize = growSize; }
  void SetHashSize(uint32_t hashSize) noexcept { m_nHashSize = hashSize; }
  uint32_t GetGrowSize() const noexcept { return m_nGrowSize; }
  uint32_t GetHashSize() const noexcept { return m_nHashSize; }

  // The tables stay readable after the last write or read (the geometry copy maps them).
  // The next index to give; indexes start at 1.
  uint64_t GetMapCount() const noexcept { return m_nMapCount; }
  // Storing: class-record and object addresses to their indexes, but for objects that keep their
  // index in a slot of their own (entities, while no other archive is storing); null before the
  // first use.
  const CMapPtrToPtr* GetStoreMap() const noexcept { return m_pStoreMap.get(); }
  // Loading: the object at an index; null for index 0, a class record or an index past the end.
  CObject* GetLoadedObject(uint64_t index) const noexcept;
  // Storing: the object or class record entered under each index (index 0 null), whichever
  // table holds it.
  std::vector<const void*> GetStoredEntries() const;
  // The same, after the last write: the archive gives up its own list where it has one instead
  // of copying it, and stores nothing more.
  std::vector<const void*> TakeStoredEntries();
  // Storing, before the first write: false when GetStoredEntries will not be asked, so that an
  // archive keeping indexes in the objects' slots holds no entry an object (a save of millions
  // of entities); GetStoredEntries then answers null for those objects.
  void SetStoredEntriesKept(bool kept) noexcept { m_storedEntriesKept = kept; }

 private:
  template <class T>
  CArchive& Get(T& v) {
    v = Get<T>();
    return *this;
  }
  template <class T>
  T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto left = static_cast<std::size_t>(m_lpBufMax - m_lpBufCur);
    if (left < sizeof(T)) FillBuffer(static_cast<uint32_t>(sizeof(T) - left));
    T v;
    std::memcpy(&v, m_lpBufCur, sizeof(T));
    m_lpBufCur += sizeof(T);
    return v;
  }
  // A value of N doubles (or bytes) with one check of the room instead of one per element.
  template <class T, std::size_t N>
  std::array<T, N> GetArray() {
    constexpr std::size_t bytes = N * sizeof(T);
    static_assert(bytes <= kMinBufferSize, "FillBuffer makes at most a buffer available");
    const auto left = static_cast<std::size_t>(m_lpBufMax - m_lpBufCur);
    if (left < bytes) FillBuffer(static_cast<uint32_t>(bytes - left));
    std::array<T, N> values;
    std::memcpy(values.data(), m_lpBufCur, bytes);
    m_lpBufCur += bytes;
    return values;
  }
  template <std::size_t N>
  std::array<double, N> GetDoubles() {
    return GetArray<double, N>();
  }
  template <class T, std::size_t N>
  CArchive& PutArray(const std::array<T, N>& values) {
    constexpr std::size_t bytes = N * sizeof(T);
    static_assert(bytes <= kMinBufferSize, "MakeRoom gives at most a buffer");
    uint8_t* at = Room(bytes);
    std::memcpy(at, values.data(), bytes);
    m_lpBufCur = at + bytes;
    return *this;
  }
  template <std::size_t N>
  CArchive& PutDoubles(const std::array<double, N>& values) {
    return PutArray<double, N>(values);
  }
  template <class T>
  CArchive& Put(T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    uint8_t* at = Room(sizeof(T));
    std::memcpy(at, &v, sizeof(T));
    m_lpBufCur = at + sizeof(T);
    return *this;
  }
  // Storing: where the next `size` bytes go, after making room for them.
  [[gnu::always_inline]] uint8_t* Room(std::size_t size) {
    if (static_cast<std::size_t>(m_lpBufMax - m_lpBufCur) < size) MakeRoom(size);
    return m_lpBufCur;
  }

  // An index tag, neither null nor a 16-bit class tag (the tag not yet taken): the object read
  // before that it names when its entry names a class of `expected` (or any class is expected),
  // or a new object of a class whose 32-bit index ReadClass answered lately. Null, taking
  // nothing, for the rest: ReadObjectGeneral answers them.
  [[gnu::always_inline]] CObject* TakeIndexReference(uint16_t tag, const CRuntimeClass* expected) {
    uint64_t index = tag;
    std::size_t length = sizeof tag;
    if (tag == kBigTag) {
      if (m_lpBufMax - m_lpBufCur < 6) return nullptr;
      uint32_t big;
      std::memcpy(&big, m_lpBufCur + sizeof tag, sizeof big);
      length += sizeof big;
      // Past index 0x7FFE a new object's class index too comes in 32 bits (the classes of a
      // model's faces, loops and uses are named first after its edges and vertices).
      if ((big & kBigClassFlag) != 0) return ReadObjectOfClassIndex(big & ~kBigClassFlag, length, expected);
      index = big;
    }
    if (index >= m_loadArray.size()) return nullptr;
    const uint64_t entry = m_loadArray[index];
    const auto kind = static_cast<std::size_t>(entry & kKindMask);
    if (kind == kClassKind) return nullptr;
    if (expected != nullptr && (kind == 0 || m_forgotten || !IsOfClass(m_hotClasses[kind - 1], expected))) return nullptr;
    m_lpBufCur += length;
    return ObjectOf(entry);
  }
  static bool IsOfClass(const CRuntimeClass* record, const CRuntimeClass* expected) {
    return record == expected || record->IsDerivedFrom(expected);
  }
  // Every reference ReadObject does not answer inline, errors included.
  [[gnu::noinline]] CObject* ReadObjectGeneral(const CRuntimeClass* expected);
  // The tag of a class index, `tagLength` bytes of 16-bit or big tag (not yet taken): a new
  // object of a class ReadClass answered lately is made and read here, the rest goes to
  // ReadObjectGeneral. The caller checked that the tag is buffered, the tables exist and
  // `expected` can be read.
  CObject* ReadObjectOfClassIndex(uint32_t classIndex, std::size_t tagLength, const CRuntimeClass* expected);
  // Makes an object of the class just read, enters it and reads its contents.
  CObject* ReadNewObject(const CRuntimeClass* record, uint32_t schema, uintptr_t classSlot);
  // What WriteObject does not answer inline: a reference with no slot, or before the tables exist.
  [[gnu::noinline]] void WriteObjectGeneral(const CObject* object);
  // Writes the class and contents of an object not written before; `slot` is its index slot.
  void WriteNewObject(const CObject* object, uint32_t* slot);
  // Storing: hands the buffer over and makes room for `size` bytes.
  void MakeRoom(std::size_t size);
  void CommitWritten();
  void OpenWriteWindow();
  // Reads exactly `count` bytes or throws cause 3; counts of any size.
  void ReadExactly(void* destination, uint64_t count);
  // Bytes that can still be read: the buffered ones and the rest of the file.
  uint64_t BytesLeft();
  void ReadTypedValueAt(utils::CTypedValue& value, uint32_t depth);
  void WriteTypedValueAt(const utils::CTypedValue& value, uint32_t depth);
  // Reference tags: a 16-bit index (the class bit marks a class record), or the big tag and a
  // 32-bit index from the big tag up.
  static constexpr uint16_t kBigTag = 0x7FFF;
  static constexpr uint16_t kClassTag = 0x8000;
  // A class record follows.
  static constexpr uint16_t kNewClassTag = 0xFFFF;
  // The class bit of a 32-bit index.
  static constexpr uint32_t kBigClassFlag = 0x80000000u;
  // Inline: every reference written goes through here; `bigFlag` marks a class record.
  void WriteTag(uint32_t index, uint32_t bigFlag) {
    if (index < kBigTag) {
      Put(static_cast<uint16_t>(index | (bigFlag != 0 ? kClassTag : 0u)));
    } else {
      // The big tag and its index with one check of the room: most tags of a large model.
      const uint32_t value = index | bigFlag;
      const uint32_t head = uint32_t{kBigTag} | value << 16;
      const auto tail = static_cast<uint16_t>(value >> 16);
      uint8_t* at = Room(6);
      std::memcpy(at, &head, sizeof head);
      std::memcpy(at + sizeof head, &tail, sizeof tail);
      m_lpBufCur = at + 6;
    }
  }
  [[noreturn]] void ThrowWithPath(int32_t cause) const;
  void CheckIndexRoom() const;
  // `classSlot`: the object's class in m_loadedClasses, 0 for unknown. Inline: every object read
  // comes through here.
  void PushLoaded(const void* entry, bool isObject, uintptr_t classSlot = 0) {
    const auto address = reinterpret_cast<uintptr_t>(entry);
    // User-space addresses of x86-64 and AArch64 Linux leave the top 16 bits clear.
    if ((address & ~kAddressMask) != 0) ThrowMemoryException();
    m_loadArray.push_back(address | (isObject ? KindOfNext(classSlot) : kClassKind));
    ++m_nMapCount;
  }
  // Storing: where the object keeps its index for this archive; null when the map keeps it.
  uint32_t* IndexSlotOf(const CObject* object) const noexcept;
  // Storing: whether m_storeEntries holds the entry of every index.
  bool KeepsStoreEntries() const noexcept { return m_slotBase == 0 || m_storedEntriesKept; }
  // Storing: the index of an object or class record written before, from its slot or the map.
  bool LookupStored(const void* entry, const uint32_t* slot, uintptr_t& index) const noexcept;
  // Storing: gives the next index to an object or class record (a class record has no slot).
  // Inline: every object written comes through here.
  void EnterStored(const void* entry, uint32_t* slot) {
    const uint64_t index = m_nMapCount;
    if (m_ownsIndexSlots && KeepsStoreEntries()) m_storeEntries.push_back(entry);
    if (slot != nullptr) {
      *slot = static_cast<uint32_t>(m_slotBase + index);
    } else {
      m_pStoreMap->SetAt(entry, index);
    }
    ++m_nMapCount;
  }

  // Load-array entries are 48-bit tagged addresses: the low 3 bits of an address (of an object
  // or a class record, both 8-aligned) name what lies there. kClassKind is a class record; any
  // other kind an object: 0 of a class not named in the entry, 1 to kHotKinds one of the classes
  // the load makes many objects of (m_hotClasses), so that a reference back to one of a model's
  // millions of entities is checked without touching the entity itself.
  static constexpr uint64_t kKindMask = 7;
  static constexpr uint64_t kClassKind = 7;
  static constexpr unsigned kHotKinds = 6;
  // Objects of a class made before the class takes a kind: the model's single parts never do.
  static constexpr uint32_t kHotClassObjects = 64;
  static constexpr uint64_t kAddressMask = ((uint64_t{1} << 48) - 1) & ~kKindMask;
  static_assert(alignof(CObject) >= 8 && alignof(CRuntimeClass) >= 8);
  static_assert(sizeof(uintptr_t) == 8);
  static bool IsObjectEntry(uint64_t entry) noexcept { return (entry & kKindMask) != kClassKind; }
  static CObject* ObjectOf(uint64_t entry) noexcept { return reinterpret_cast<CObject*>(entry & kAddressMask); }
  // Whether the object of a load-array entry is of `expected` (not null).
  bool EntryIsKindOf(uint64_t entry, const CRuntimeClass* expected) const noexcept {
    const auto kind = static_cast<std::size_t>(entry & kKindMask);
    if (kind == 0 || m_forgotten) return ObjectOf(entry)->IsKindOf(expected);
    const CRuntimeClass* record = m_hotClasses[kind - 1];
    return record == expected || record->IsDerivedFrom(expected);
  }
  // The slot of a class that objects of the load are made of; 0 when there are too many.
  uintptr_t ClassSlotOf(const CRuntimeClass* record);
  // The kind of the next object of the class in `classSlot` (0: unknown).
  uint64_t KindOfNext(uintptr_t classSlot) noexcept {
    if (classSlot == 0) return 0;
    const uint8_t kind = m_loadedClasses[classSlot - 1].kind;
    return kind != 0 ? kind : CountMade(classSlot);
  }
  // Counts an object made of a class without a kind yet; gives it one once it is common.
  uint64_t CountMade(uintptr_t classSlot) noexcept;

  // Loading: the 48-bit entry of every index in 6 bytes, in blocks that never move (256, 512,
  // 1024 ... entries): growing by millions copies nothing, and a small archive takes a small
  // block. A model's millions of objects hold an entry each until the reading ends.
  class LoadArray {
   public:
    LoadArray() = default;
    LoadArray(const LoadArray&) = delete;
    LoadArray& operator=(const LoadArray&) = delete;
    bool empty() const noexcept { return m_size == 0; }
    uint64_t size() const noexcept { return m_size; }
    uint64_t operator[](uint64_t index) const noexcept {
      const auto block = static_cast<unsigned>(std::bit_width((index >> kFirstBits) + 1) - 1);
      // One 8-byte read: every block has two bytes of room past its last entry.
      uint64_t entry;
      std::memcpy(&entry, reinterpret_cast<const unsigned char*>(m_origins[block] + index * kEntryBytes), sizeof entry);
      return entry & kEntryMask;
    }
    void push_back(uint64_t entry) {
      if (m_size == m_end) Grow();
      // One 8-byte write: the block has two bytes of room past its last entry, and the two
      // bytes written past this entry belong to the next one, not written yet.
      std::memcpy(m_next, &entry, sizeof entry);
      m_next += kEntryBytes;
      ++m_size;
    }
    // Keeps the first `count` entries (0 or 1) and their block; frees the others.
    void Shrink(uint64_t count) noexcept;

   private:
    static constexpr unsigned kFirstBits = 8;
    static constexpr uint64_t kFirst = uint64_t{1} << kFirstBits;
    static constexpr unsigned kMaxBlocks = 64 - kFirstBits;
    static constexpr std::size_t kEntryBytes = 6;
    static constexpr uint64_t kEntryMask = (uint64_t{1} << 48) - 1;
    void Grow();
    std::array<std::unique_ptr<unsigned char[]>, kMaxBlocks> m_blocks;
    // Where index 0 would lie if a block began the array (the block's address less the bytes of
    // the indexes before it, in unsigned arithmetic): an entry's address is its origin plus six
    // times its index.
    std::array<uintptr_t, kMaxBlocks> m_origins{};
    unsigned m_blockCount = 0;
    unsigned char* m_next = nullptr;  // where the next entry goes
    uint64_t m_size = 0;
    uint64_t m_end = 0;  // the entries the blocks hold
  };

  bool m_bDirectBuffer = false;
  bool m_bRoundTripTest = false;
  uint32_t m_nObjectSchema = kNoObjectSchema;
  utils::kestor_ustring m_strFileName;
  uint32_t m_nMode;
  bool m_bUserBuf = true;
  int32_t m_nBufSize;
  CFile* m_pFile;
  uint8_t* m_lpBufCur = nullptr;
  uint8_t* m_lpBufMax = nullptr;
  uint8_t* m_lpBufStart = nullptr;

  uint64_t m_nMapCount = 0;
  LoadArray m_loadArray;
  bool m_loadArrayReleased = false;
  // Loading: the classes of the objects made, by slot - 1, with the objects made of each and
  // the kind their entries take (0 until kHotClassObjects were made, and for all past kHotKinds).
  struct LoadedClass {
    const CRuntimeClass* record = nullptr;
    uint32_t made = 0;
    uint8_t kind = 0;
  };
  std::vector<LoadedClass> m_loadedClasses;
  std::array<const CRuntimeClass*, kHotKinds> m_hotClasses{};
  unsigned m_hotClassCount = 0;
  // Loading: some object of the load was let go (and may be freed): its entry's class no longer
  // answers for what lies at its address, so references ask the objects again.
  bool m_forgotten = false;
  std::unique_ptr<CMapPtrToPtr> m_pStoreMap;
  // Storing, when this archive keeps indexes in the objects' own slots (one archive at a time
  // does): a slot holds m_slotBase + index. The owning archives of a process take bases one
  // after another's range, so a value a finished archive left lies below this one's base and
  // a slot's value alone tells whether this archive gave it. Once the 32-bit values run out,
  // m_slotBase is 0: a slot holds the index, and m_storeEntries tells it from a stale one.
  uint64_t m_slotBase = 0;
  // The entry of every index, while m_slotBase is 0 or GetStoredEntries may be asked.
  std::vector<const void*> m_storeEntries;
  bool m_ownsIndexSlots = false;
  bool m_storedEntriesKept = true;
  struct StoredClass {
    const CRuntimeClass* record = nullptr;
    uint32_t index = 0;
  };
  std::array<StoredClass, 16> m_storedClasses{};
  std::unique_ptr<CMapPtrToPtr> m_pSchemaMap;
  // Loading: class records read before, by the index that names them (0: none).
  struct ReadClassEntry {
    const CRuntimeClass* record = nullptr;
    uint32_t index = 0;
    uint32_t schema = 0;
    uintptr_t classSlot = 0;
  };
  // The class slot of the record the last ReadClass answered.
  uintptr_t m_readClassSlot = 0;
  std::array<ReadClassEntry, 16> m_readClasses{};
  std::unordered_set<CObject*> m_adopted;
  std::unordered_set<CObject*> m_made;  // entered by records, beside the load array
  // An address leaves it when a new object of the load comes to lie there.
  std::unordered_set<CObject*> m_taken;
  // A bit for every address ever taken (by six of its bits): the new objects at other addresses,
  // nearly all of a load's millions, pass m_taken by.
  uint64_t m_takenBits = 0;
  static uint64_t TakenBit(const CObject* object) noexcept {
    return uint64_t{1} << ((reinterpret_cast<uintptr_t>(object) >> 4) & 63);
  }
  std::vector<std::function<void()>> m_loadEndSteps;
  uint32_t m_nGrowSize;
  uint32_t m_nHashSize = 137;
  uint32_t m_nReadDepth = 0;  // objects whose Serialize is running while loading
};

// Typed reads: `ar >> face` reads a reference to a CFace (or a class derived from it).
template <class T>
  requires std::is_base_of_v<CObject, T>
CArchive& operator>>(CArchive& archive, T*& object) {
  object = static_cast<T*>(archive.ReadObject(RuntimeClassOf<T>()));
  return archive;
}
inline CArchive& operator<<(CArchive& archive, const CObject* object) {
  archive.WriteObject(object);
  return archive;
}

}  // namespace kestor::mfc
