/*
 * Stores and loads a graph of objects as a byte stream over a CFile, through the archive's own
 * buffer or through windows into the file's memory. Storing gives each class and object an index
 * when it first appears and writes later mentions as that index. Loading rebuilds the same
 * numbering in m_loadArray, so both directions must enter things in the same order. An object is
 * entered before its Serialize runs, which is what lets contents refer back to it. Loading also
 * tracks which objects were taken over by an owner, so that the rest can be deleted after a load
 * that is given up.
 */
#include "Archive.h"

#include "FeatureSwitches.h"
#include "host/DebuggerOutput.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <utility>

namespace kestor::mfc {

namespace {

// Free to mean "no object" because MapObject reserves index 0 in both directions.
constexpr uint16_t kNullTag = 0x0000;
constexpr uint32_t kMaxClassNameLength = 63;
// Raw blocks go to the file in pieces that fit its 32-bit counts.
constexpr uint64_t kMaxChunk = 0x80000000u;

// The class record in a file has a 16-bit schema, so ReadClass compares it with the program's
// schema after the flag is stripped.
uint32_t WithoutVersionFlag(uint32_t schema) noexcept { return schema & ~kSchemaVersionable; }

// The class caches hold eight sets of two entries, the newer first: the few classes a model
// names again and again rarely meet three in a set, where a slot each would often be shared.
template <class Entry>
std::size_t FirstOfSet(const std::array<Entry, 16>& /*cache*/, uint64_t key) noexcept {
  // The top three bits of the product pick one of eight sets, and doubling gives the even
  // positions 0 to 14, so first + 1 stays inside the 16 entries. Key 1 gives 4 and so position 8;
  // key 2 gives 1 and so position 2.
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 61) * 2;
}
template <class Entry, class Matches>
Entry* FindInSet(std::array<Entry, 16>& cache, std::size_t first, Matches matches) noexcept {
  if (matches(cache[first])) return &cache[first];
  if (matches(cache[first + 1])) return &cache[first + 1];
  return nullptr;
}
// Drops the set's older entry. A hit does not reorder the set, so age means time of entry, not of
// last use. Call it only after FindInSet has missed, or the set would hold the same entry twice.
template <class Entry>
void PutInSet(std::array<Entry, 16>& cache, std::size_t first, const Entry& entry) noexcept {
  cache[first + 1] = cache[first];
  cache[first] = entry;
}
// Two records with the same key merely share a set, because the lookups compare the record pointer
// itself.
uint64_t RecordKey(const void* record) noexcept { return reinterpret_cast<uintptr_t>(record) >> 4; }

}  // namespace

namespace {
// The storing archive that keeps indexes in the objects' slots: one at a time, so that an archive
// stored while another is (nested, or on another thread) never overwrites an index still in use.
std::atomic<const CArchive*> g_indexSlotOwner{nullptr};
// The slot base of the next owning archive; each takes the values up to its base plus its
// count. Written only by the owner, before it lets go of g_indexSlotOwner.
uint64_t g_nextSlotBase = 1;
// Slots are 32 bits wide, so a base is given out only while the base plus kMaxMapCount still fits
// below this.
constexpr uint64_t kSlotValueEnd = uint64_t{0xFFFFFFFFu};
}  // namespace

// Settles where the bytes live: in the caller's buffer, in windows the file offers, or in a heap
// buffer the archive frees itself. The file must not be null, since its path is read at once for
// later error messages.
CArchive::CArchive(CFile* file, uint32_t mode, int32_t bufferSize, void* buffer)
    : m_bRoundTripTest(utils::IsFeatureSwitchOn(utils::feature_switch::kVFFRoundTripTest)),
      m_strFileName(file->GetFilePath()),
      m_nMode(mode),
      m_nBufSize(bufferSize),
      m_pFile(file),
      m_nGrowSize(IsLoading() ? 64 : 16) {
  if (m_nBufSize < kMinBufferSize) {
    // A caller's buffer below the minimum is ignored, and the archive finds its own as if none had
    // been given.
    m_nBufSize = kMinBufferSize;
    buffer = nullptr;
  }
  if (buffer == nullptr) {
    if (m_pFile->GetBufferPtr(CFile::kBufferCheck, 0, nullptr, nullptr) != 0) {
      m_bDirectBuffer = true;  // windows come from the file; none yet
    } else {
      m_lpBufStart = new uint8_t[static_cast<std::size_t>(m_nBufSize)];
      m_bUserBuf = false;
    }
  } else {
    m_lpBufStart = static_cast<uint8_t*>(buffer);
  }
  if (!m_bDirectBuffer) m_lpBufMax = m_lpBufStart + m_nBufSize;
  // A loading archive starts with nothing unread and a storing one with all its room free, so the
  // first read goes to the file while the first write only fills the buffer.
  m_lpBufCur = IsLoading() ? m_lpBufMax : m_lpBufStart;
}

// The order matters: steps still queued run before the adopted objects are deleted, so a step can
// still use such an object or take it over. Index slots are released last.
CArchive::~CArchive() {
  // Close clears m_pFile, so an archive closed explicitly is not flushed again here.
  if (m_pFile != nullptr && (m_nMode & kNoFlushOnDelete) == 0) {
    // A destructor cannot report; callers who need to know close explicitly.
    try {
      Close();
    } catch (CException* e) {
      e->Delete();
    }
  }
  if (!m_bUserBuf) delete[] m_lpBufStart;
  for (const std::function<void()>& step : m_loadEndSteps) step();
  for (CObject* object : m_adopted) {
    if (!m_taken.contains(object)) delete object;
  }
  if (m_ownsIndexSlots) {
    // Past the last base that leaves room for a whole archive, slots keep plain indexes.
    if (m_slotBase != 0) g_nextSlotBase = m_slotBase + m_nMapCount;
    g_indexSlotOwner.store(nullptr);
  }
}

// If Flush throws, m_pFile stays set and the destructor tries to close once more.
void CArchive::Close() {
  Flush();
  m_pFile = nullptr;
}

void CArchive::Flush() {
  if (IsLoading()) {
    const auto unread = m_lpBufMax - m_lpBufCur;
    // The file stands at the end of what was buffered. With 4096 bytes fetched and 100 consumed,
    // it goes back 3996, so whoever uses the file next starts at the first byte the archive did
    // not consume.
    if (unread != 0) m_pFile->Seek(-static_cast<int64_t>(unread), CFile::kCurrent);
    m_lpBufCur = m_lpBufMax;
  } else {
    CommitWritten();
  }
}

void CArchive::CommitWritten() {
  const auto written = static_cast<uint32_t>(m_lpBufCur - m_lpBufStart);
  if (m_bDirectBuffer) {
    if (written != 0) m_pFile->GetBufferPtr(CFile::kBufferCommit, written, nullptr, nullptr);
    // The next write asks for a new window, so a flush never grows the file's buffer.
    m_lpBufStart = m_lpBufCur = m_lpBufMax = nullptr;
  } else {
    if (written != 0) m_pFile->Write(m_lpBufStart, written);
    m_lpBufCur = m_lpBufStart;
  }
}

// Replaces the current window, so pending bytes must be committed first, as both callers do. The
// window may be smaller than asked for, which is why the callers check its size afterwards.
void CArchive::OpenWriteWindow() {
  void* start = nullptr;
  void* end = nullptr;
  m_pFile->GetBufferPtr(CFile::kBufferWrite, static_cast<uint32_t>(m_nBufSize), &start, &end);
  m_lpBufStart = m_lpBufCur = static_cast<uint8_t*>(start);
  m_lpBufMax = static_cast<uint8_t*>(end);
}

void CArchive::MakeRoom(std::size_t size) {
  CommitWritten();
  if (m_bDirectBuffer) OpenWriteWindow();
  // Only a memory file that cannot grow gives a window smaller than a value.
  if (static_cast<std::size_t>(m_lpBufMax - m_lpBufCur) < size) ThrowMemoryException();
}

// Makes the next bytes lie in one piece at m_lpBufCur, or throws at the end of the file. The
// argument counts only what is not buffered yet: for an 8-byte value with 3 bytes left over,
// missing is 5 and needed is 8.
void CArchive::FillBuffer(uint32_t missing) {
  const auto leftover = static_cast<uint32_t>(m_lpBufMax - m_lpBufCur);
  const uint64_t needed = uint64_t{missing} + leftover;
  if (m_bDirectBuffer) {
    // Stepping back over the leftover makes the new window begin with those bytes, so a value cut
    // by the old window's end becomes whole.
    if (leftover != 0) m_pFile->Seek(-static_cast<int64_t>(leftover), CFile::kCurrent);
    void* start = nullptr;
    void* end = nullptr;
    m_pFile->GetBufferPtr(CFile::kBufferRead, static_cast<uint32_t>(m_nBufSize), &start, &end);
    m_lpBufStart = m_lpBufCur = static_cast<uint8_t*>(start);
    m_lpBufMax = static_cast<uint8_t*>(end);
  } else if (m_lpBufCur > m_lpBufStart) {
    if (leftover != 0) std::memmove(m_lpBufStart, m_lpBufCur, leftover);
    auto have = leftover;
    const auto size = static_cast<uint32_t>(m_nBufSize);
    // Stops as soon as the value is complete, but each call asks for all the free room, so later
    // values usually need no further read.
    while (have < needed && have < size) {
      const uint32_t got = m_pFile->Read(m_lpBufStart + have, size - have);
      if (got == 0) break;
      have += got;
    }
    m_lpBufCur = m_lpBufStart;
    m_lpBufMax = m_lpBufStart + have;
  }
  if (static_cast<uint64_t>(m_lpBufMax - m_lpBufCur) < needed) {
    kestor::host::WriteDebugOutput("not enough data read\n");
    ThrowArchiveException(CArchiveException::kEndOfFile);
  }
}

// Returns fewer bytes than asked for at the end of the file instead of throwing; ReadExactly is
// the strict form. With a 4096-byte buffer holding 100 bytes, a read of 10000 copies 100, takes
// 8192 straight from the file into the destination and gets the last 1708 through a refilled
// buffer.
uint32_t CArchive::Read(void* destination, uint32_t count) {
  if (count == 0) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  uint32_t left = count;
  auto take = [&] {
    const auto n = std::min(left, static_cast<uint32_t>(m_lpBufMax - m_lpBufCur));
    if (n != 0) std::memcpy(out, m_lpBufCur, n);
    m_lpBufCur += n;
    out += n;
    left -= n;
  };
  take();
  if (left == 0) return count;

  // The buffer is empty now and the file stands right after it.
  const auto size = static_cast<uint32_t>(m_nBufSize);
  const uint32_t bulk = left - left % size;
  uint32_t got = 0;
  while (got < bulk) {
    const uint32_t n = m_pFile->Read(out, bulk - got);
    if (n == 0) break;
    got += n;
    out += n;
  }
  left -= got;
  // Getting less than the bulk means the file has ended, so refilling the buffer would be
  // pointless.
  if (got < bulk || left == 0) return count - left;

  if (m_bDirectBuffer) {
    void* start = nullptr;
    void* end = nullptr;
    m_pFile->GetBufferPtr(CFile::kBufferRead, size, &start, &end);
    m_lpBufStart = m_lpBufCur = static_cast<uint8_t*>(start);
    m_lpBufMax = static_cast<uint8_t*>(end);
  } else {
    uint32_t have = 0;
    // The remainder is smaller than the buffer, so it fits. The loop ends once it is there, though
    // a read may bring in more for the calls that follow.
    while (have < left) {
      const uint32_t n = m_pFile->Read(m_lpBufStart + have, size - have);
      if (n == 0) break;
      have += n;
    }
    m_lpBufCur = m_lpBufStart;
    m_lpBufMax = m_lpBufStart + have;
  }
  take();
  return count - left;
}

// Fills the free room first, so the buffer goes out whole. With a 4096-byte buffer and 96 bytes
// free, a write of 5000 copies 96, sends 4096 directly and leaves 808 in the buffer.
void CArchive::Write(const void* source, uint32_t count) {
  if (count == 0) return;
  const auto* in = static_cast<const uint8_t*>(source);
  uint32_t left = count;
  const auto room = std::min(left, static_cast<uint32_t>(m_lpBufMax - m_lpBufCur));
  if (room != 0) {
    std::memcpy(m_lpBufCur, in, room);
    m_lpBufCur += room;
    in += room;
    left -= room;
  }
  if (left == 0) return;

  // Must come before the direct write below, or later bytes would land in the file ahead of the
  // buffered ones.
  CommitWritten();
  const auto size = static_cast<uint32_t>(m_nBufSize);
  const uint32_t bulk = left - left % size;
  if (bulk != 0) {
    m_pFile->Write(in, bulk);
    in += bulk;
    left -= bulk;
  }
  if (left == 0) return;
  // Opened only after the bulk write, which moves the file's position; a window fetched earlier
  // would lie at the wrong place.
  if (m_bDirectBuffer) OpenWriteWindow();
  if (static_cast<uint32_t>(m_lpBufMax - m_lpBufCur) < left) ThrowMemoryException();
  std::memcpy(m_lpBufCur, in, left);
  m_lpBufCur += left;
}

// On a short read the destination already holds the part that arrived when the exception is
// thrown.
void CArchive::ReadExactly(void* destination, uint64_t count) {
  auto* out = static_cast<uint8_t*>(destination);
  while (count != 0) {
    const auto chunk = static_cast<uint32_t>(std::min(count, kMaxChunk));
    if (Read(out, chunk) != chunk) ThrowArchiveException(CArchiveException::kEndOfFile);
    out += chunk;
    count -= chunk;
  }
}

// Lets a caller reject a damaged element count before allocating for it. Dividing instead of
// multiplying keeps a huge count from overflowing: with 100 bytes buffered and 8-byte elements,
// counts up to 12 pass without asking the file for its length.
void CArchive::CheckReadCount(uint64_t count, uint64_t elementSize) {
  if (count == 0 || elementSize == 0) return;
  const auto buffered = static_cast<uint64_t>(m_lpBufMax - m_lpBufCur);
  if (count <= buffered / elementSize) return;
  if (count > BytesLeft() / elementSize) ThrowWithPath(CArchiveException::kEndOfFile);
}

uint64_t CArchive::BytesLeft() {
  const auto buffered = static_cast<uint64_t>(m_lpBufMax - m_lpBufCur);
  const uint64_t position = m_pFile->GetPosition();
  const uint64_t length = m_pFile->GetLength();
  // The file's position lies behind the buffered bytes, hence the sum. A position past the end
  // counts as nothing left rather than wrapping to a huge number.
  return buffered + (length > position ? length - position : 0);
}

// --- strings and ids ----------------------------------------------------------------------------------

CArchive& CArchive::ReadString(utils::kestor_ustring& v) {
  bool wide = false;
  // A length below 0xFF is that single byte. 0xFF leads to a word, where 0xFFFE marks a wide
  // string whose length then starts over with a byte, and 0xFFFF leads to 32 bits. So 0xFF, 300 is
  // a narrow string of 300 bytes, and 0xFF, 0xFFFE, 5 a wide one of 5 units.
  uint64_t length = Get<uint8_t>();
  if (length == 0xFF) {
    uint16_t word = Get<uint16_t>();
    bool known = false;
    if (word == 0xFFFE) {
      wide = true;
      length = Get<uint8_t>();
      known = length < 0xFF;
      // Replaces the wide marker with the real length word, so the line below decodes the long
      // lengths of both kinds of string.
      if (!known) word = Get<uint16_t>();
    }
    if (!known) length = word != 0xFFFF ? word : Get<uint32_t>();
  }

  // A damaged length must not allocate what the file cannot hold.
  const uint64_t bytes = wide ? length * 2 : length;
  const auto buffered = static_cast<uint64_t>(m_lpBufMax - m_lpBufCur);
  if (bytes > buffered && bytes > BytesLeft()) ThrowArchiveException(CArchiveException::kEndOfFile);

  if (wide) {
    v.resize(static_cast<std::size_t>(length));
    if (bytes <= buffered) {
      std::memcpy(v.data(), m_lpBufCur, static_cast<std::size_t>(bytes));
      m_lpBufCur += bytes;
    } else {
      ReadExactly(v.data(), bytes);
    }
  } else {
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ReadExactly(narrow.data(), bytes);
    v.AssignAnsi(narrow.c_str());  // stops at the first NUL byte
  }
  return *this;
}

// Writes the wide form only, even for plain ASCII or empty text; the narrow form is just read. 300
// units come out as 0xFF, 0xFFFE, 0xFF, 300 and then 600 bytes.
CArchive& CArchive::WriteString(const utils::kestor_ustring& v) {
  const uint64_t length = v.size();
  if (length > 0xFFFFFFFFu) ThrowArchiveException(CArchiveException::kGeneric, m_strFileName.c_str());
  Put<uint8_t>(0xFF);
  Put<uint16_t>(0xFFFE);
  if (length < 0xFF) {
    Put(static_cast<uint8_t>(length));
  } else {
    Put<uint8_t>(0xFF);
    // 0xFFFF is the reader's escape to 32 bits and 0xFFFE its wide marker, so neither is written
    // as a length: 65533 still fits the word, 65534 goes to the 32-bit field.
    if (length < 0xFFFE) {
      Put(static_cast<uint16_t>(length));
    } else {
      Put<uint16_t>(0xFFFF);
      Put(static_cast<uint32_t>(length));
    }
  }
  const auto* units = reinterpret_cast<const uint8_t*>(v.data());
  for (uint64_t left = length * 2; left != 0;) {
    const auto chunk = static_cast<uint32_t>(std::min(left, kMaxChunk));
    Write(units, chunk);
    units += chunk;
    left -= chunk;
  }
  return *this;
}

CArchive& CArchive::ReadPackedId(PersistentId& v) {
  const auto mask = Get<uint8_t>();
  if (mask == 0) {  // most entities have no id: one byte
    v = PersistentId();
    return *this;
  }
  uint8_t bytes[8] = {};
  for (int i = 0; i < 8; ++i) {
    // Bytes whose bit is clear are not in the file and stay zero. Mask 0x05 is followed by two
    // bytes, which become bytes 0 and 2.
    if ((mask >> i & 1) != 0) bytes[i] = Get<uint8_t>();
  }
  v = PersistentId::FromBytes(bytes);
  return *this;
}

CArchive& CArchive::WritePackedId(const PersistentId& v) {
  const uint8_t mask = v.GetMask();
  Put(mask);
  if (mask == 0) return *this;
  for (int i = 0; i < 8; ++i) {
    // The reader takes one byte for each set mask bit, so the format relies on GetMask setting
    // bits for nonzero bytes only.
    if ((mask >> i & 1) != 0 && v.GetByte(i) != 0) Put(v.GetByte(i));
  }
  return *this;
}

// --- objects and classes ----------------------------------------------------------------------------

void CArchive::ThrowWithPath(int32_t cause) const { ThrowArchiveException(cause, m_strFileName.c_str()); }

void CArchive::CheckIndexRoom() const {
  if (m_nMapCount >= kMaxMapCount) ThrowWithPath(CArchiveException::kBadIndex);
}

// Counts an object of the class and, once there are kHotClassObjects of them, gives the class one
// of the few kinds, numbered from 1. classSlot must not be 0. A class that has its kind must not
// come here again, as each further call would use up another kind.
uint64_t CArchive::CountMade(uintptr_t classSlot) noexcept {
  LoadedClass& loaded = m_loadedClasses[classSlot - 1];
  if (++loaded.made >= kHotClassObjects && m_hotClassCount < kHotKinds) {
    m_hotClasses[m_hotClassCount] = loaded.record;
    loaded.kind = static_cast<uint8_t>(++m_hotClassCount);
  }
  return loaded.kind;
}

// A slot is the position in m_loadedClasses plus one, so 0 can mean that the class has none, which
// happens once 65535 classes are listed.
uintptr_t CArchive::ClassSlotOf(const CRuntimeClass* record) {
  // Asked once per class index read (ReadClass keeps the answer): a file names few classes.
  const auto known = std::find_if(m_loadedClasses.begin(), m_loadedClasses.end(),
                                  [record](const LoadedClass& loaded) { return loaded.record == record; });
  if (known != m_loadedClasses.end()) return static_cast<uintptr_t>(known - m_loadedClasses.begin()) + 1;
  if (m_loadedClasses.size() >= 0xFFFF) return 0;
  m_loadedClasses.push_back(LoadedClass{record});
  return m_loadedClasses.size();
}

// Adds a block twice as large as the last, so entries already written never move. With a first
// block of F entries, the blocks start at indexes 0, F and 3F.
void CArchive::LoadArray::Grow() {
  if (m_blockCount == kMaxBlocks) throw std::bad_alloc();
  const uint64_t count = kFirst << m_blockCount;
  // The extra bytes at the end let an 8-byte access to the last, shorter entry stay inside the
  // block.
  m_blocks[m_blockCount] =
      std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(count * kEntryBytes + sizeof(uint64_t) - kEntryBytes));
  m_next = m_blocks[m_blockCount].get();
  // The block's address less the offset of its first index, so an entry is found at origin plus
  // index times kEntryBytes without subtracting the block's start each time.
  m_origins[m_blockCount] = reinterpret_cast<uintptr_t>(m_next) - (count - kFirst) * kEntryBytes;
  ++m_blockCount;
  m_end += count;
}

// Keeps at most the first block, so the count must not exceed kFirst. It frees the entries' memory
// only, never the objects they point to.
void CArchive::LoadArray::Shrink(uint64_t count) noexcept {
  for (unsigned block = count != 0 ? 1 : 0; block < m_blockCount; ++block) m_blocks[block].reset();
  m_blockCount = count != 0 ? 1 : 0;
  m_size = count;
  m_end = count != 0 ? kFirst : 0;
  m_next = count != 0 ? m_blocks[0].get() + count * kEntryBytes : nullptr;
}

// Gives an object the next index without writing or reading it, so a storing and a loading
// Serialize must call it at the same point. Null only sets up the tables, which other methods here
// use before their first entry.
void CArchive::MapObject(const CObject* object) {
  if (IsLoading()) {
    if (m_loadArray.empty()) {
      // Indexes would start again and a reference find the wrong object.
      if (m_loadArrayReleased) ThrowWithPath(CArchiveException::kBadIndex);
      m_loadArray.push_back(kClassKind);  // index 0 names nothing: no object
      m_nMapCount = 1;
    }
    if (object != nullptr) {
      CheckIndexRoom();
      PushLoaded(object, true);
    }
  } else {
    if (m_pStoreMap == nullptr) {
      m_pStoreMap = std::make_unique<CMapPtrToPtr>();
      const CArchive* none = nullptr;
      // Fails while another archive holds the slots; this one then finds its objects through the
      // pointer map alone.
      m_ownsIndexSlots = g_indexSlotOwner.compare_exchange_strong(none, this);
      m_pStoreMap->SetAt(nullptr, 0);
      if (m_ownsIndexSlots) {
        // A private range of values lets LookupStored tell its own slots from old ones by number
        // alone. Once the values run out, the base stays 0 for all later archives.
        if (g_nextSlotBase != 0 && g_nextSlotBase + kMaxMapCount <= kSlotValueEnd) {
          m_slotBase = g_nextSlotBase;
        } else {
          g_nextSlotBase = 0;  // from now on every owner checks its slots against its entries
        }
        // Placeholder for index 0, so that an entry's position equals its index.
        if (KeepsStoreEntries()) m_storeEntries.push_back(nullptr);
      }
      m_nMapCount = 1;
    }
    if (object != nullptr) {
      CheckIndexRoom();
      EnterStored(object, IndexSlotOf(object));
    }
  }
}

// Only a size hint: more objects than this may follow, up to kMaxMapCount.
void CArchive::ReserveObjects(uint64_t count) {
  // Loading grows its array as the objects really arrive: a count read from a file sizes nothing.
  if (IsLoading()) return;
  if (m_pStoreMap == nullptr) MapObject(nullptr);
  const auto total = static_cast<std::size_t>(std::min(m_nMapCount + count, kMaxMapCount));
  if (m_ownsIndexSlots) {
    if (KeepsStoreEntries()) m_storeEntries.reserve(total);
  } else {
    m_pStoreMap->InitHashTable(total);
  }
}

uint32_t* CArchive::IndexSlotOf(const CObject* object) const noexcept {
  return m_ownsIndexSlots ? object->GetArchiveIndexSlot() : nullptr;
}

// A null slot means asking the pointer map. With base 6 and a count of 3, a slot holding 8 means
// index 2, while 5, left by an earlier archive, and 9 are not ours. Without a base any number
// could be stale, so the entry at that index must be this very object.
bool CArchive::LookupStored(const void* entry, const uint32_t* slot, uintptr_t& index) const noexcept {
  if (slot == nullptr) return m_pStoreMap->Lookup(entry, index);
  const uint32_t stored = *slot;
  if (m_slotBase != 0) {
    if (stored < m_slotBase || stored - m_slotBase >= m_nMapCount) return false;
    index = stored - m_slotBase;
    return true;
  }
  if (stored >= m_storeEntries.size() || m_storeEntries[stored] != entry) return false;
  index = stored;
  return true;
}

// The archive deletes an adopted object when it is destroyed, unless TakeObject has been called
// for it by then.
void CArchive::AdoptObject(CObject* object) {
  if (object != nullptr) m_adopted.insert(object);
}

void CArchive::EnterMadeObject(CObject* object) {
  if (object == nullptr) return;
  m_made.insert(object);
  // A new object can lie at the address of one taken and freed earlier, whose mark would wrongly
  // protect it from deletion.
  m_taken.erase(object);
}

void CArchive::ForgetObject(CObject* object) {
  // A record's own part was never in the load array; an object ReadObject made may be freed now,
  // and another object come to lie at its address.
  if (m_made.erase(object) == 0 && object != nullptr) m_forgotten = true;
  m_taken.erase(object);
  m_adopted.erase(object);
}

void CArchive::TakeObject(CObject* object) {
  if (object == nullptr) return;
  m_taken.insert(object);
  // These bits are only ever added to, so a clear bit proves that an address was never taken and
  // spares ReadNewObject the set lookup. A set bit proves nothing.
  m_takenBits |= TakenBit(object);
}

void CArchive::AtLoadEnd(std::function<void()> step) { m_loadEndSteps.push_back(std::move(step)); }

void CArchive::RunLoadEndSteps() {
  // Moved out first, so a step that queues another does not change the list being walked, and the
  // destructor does not run these again. The new step waits for the next run or the destructor.
  std::vector<std::function<void()>> steps = std::move(m_loadEndSteps);
  m_loadEndSteps.clear();
  for (const std::function<void()>& step : steps) step();
}

// Frees what the load made or adopted and nobody took, for a load that is given up. Objects marked
// with TakeObject are left to their owners.
void CArchive::DeleteUntakenObjects() {
  // Gathered first, each once: an object can be in the array, entered and adopted at a time.
  std::vector<CObject*> untaken;
  std::unordered_set<CObject*> seen;
  const auto gather = [&](CObject* object) {
    if (object != nullptr && !m_taken.contains(object) && seen.insert(object).second) untaken.push_back(object);
  };
  for (uint64_t i = 1; i < m_loadArray.size(); ++i) gather(GetLoadedObject(i));
  for (CObject* object : m_made) gather(object);
  for (CObject* object : m_adopted) gather(object);
  // Nothing of the load is found through the archive any more.
  m_loadArray.Shrink(m_loadArray.empty() ? 0 : 1);
  m_readClasses = {};
  m_made.clear();
  m_adopted.clear();
  m_taken.clear();
  m_loadEndSteps.clear();  // they decide about objects that are gone
  // Deleted only after the archive's own lists are empty, so nothing reached from a destructor
  // finds these objects there, and the archive's destructor does not delete them a second time.
  for (CObject* object : untaken) delete object;
}

// Gives back the array's memory, not the objects. It does nothing while an object is being read,
// because its contents may still refer to earlier indexes. Afterwards a further read fails with
// kBadIndex.
void CArchive::ReleaseLoadedObjects() noexcept {
  if (!IsLoading() || m_nReadDepth > 0) return;
  m_loadArray.Shrink(0);
  m_loadArrayReleased = true;
}

// Can be asked once for each object: the call resets the value, so a second one gets
// kNoObjectSchema.
uint32_t CArchive::GetObjectSchema() noexcept { return std::exchange(m_nObjectSchema, kNoObjectSchema); }

// The position in the result is the index in the stream. Classes take up positions too, and index
// 0 is null.
std::vector<const void*> CArchive::GetStoredEntries() const {
  if (m_ownsIndexSlots && KeepsStoreEntries()) return m_storeEntries;
  std::vector<const void*> entries(static_cast<std::size_t>(m_nMapCount), nullptr);
  if (m_pStoreMap == nullptr) return entries;
  POSITION position = m_pStoreMap->GetStartPosition();
  while (position != nullptr) {
    const void* key = nullptr;
    uintptr_t index = 0;
    m_pStoreMap->GetNextAssoc(position, key, index);
    if (index < entries.size()) entries[index] = key;
  }
  return entries;
}

// Avoids the copy by emptying m_storeEntries, so call it when storing is done: without a slot
// base, LookupStored needs those entries to recognise objects.
std::vector<const void*> CArchive::TakeStoredEntries() {
  if (m_ownsIndexSlots && KeepsStoreEntries()) return std::exchange(m_storeEntries, {});
  return GetStoredEntries();
}

// Gives null for an index out of range and for one that names a class, so callers can walk all
// indexes.
CObject* CArchive::GetLoadedObject(uint64_t index) const noexcept {
  if (index >= m_loadArray.size() || !IsObjectEntry(m_loadArray[index])) return nullptr;
  return ObjectOf(m_loadArray[index]);
}

// The name is written without a terminating NUL. The loader refuses names longer than
// kMaxClassNameLength, so a class with a longer one could not be read back.
void CArchive::StoreClassRecord(const CRuntimeClass* record) {
  const auto length = static_cast<uint16_t>(std::strlen(record->m_lpszClassName));
  Put(static_cast<uint16_t>(record->m_wSchema));
  Put(length);
  Write(record->m_lpszClassName, length);
}

// Returns null for a name that is too long, cut short or not registered, and leaves the schema
// untouched then; ReadClass turns that into kBadClass.
const CRuntimeClass* CArchive::LoadClassRecord(uint32_t* schema) {
  const auto fileSchema = Get<uint16_t>();
  const auto length = Get<uint16_t>();
  if (length > kMaxClassNameLength) return nullptr;
  char name[kMaxClassNameLength + 1];
  if (Read(name, length) != length) return nullptr;
  name[length] = '\0';
  // A NUL inside the name would match a shorter class.
  const CRuntimeClass* record =
      std::memchr(name, '\0', length) == nullptr ? FindRuntimeClass(name) : nullptr;
  if (record == nullptr) {
    if (kestor::host::IsDebugOutputOn()) {
      kestor::host::WriteDebugOutput(std::string("Warning: Cannot load ") + name + " from archive.  Class not defined.\n");
    }
    return nullptr;
  }
  if (schema != nullptr) *schema = fileSchema;
  return record;
}

// The first mention writes a new-class tag with the schema and name and takes an index; later ones
// write just that index with the class flag.
void CArchive::WriteClass(const CRuntimeClass* record) {
  if (record->m_wSchema == kSchemaNotSerializable) {
    kestor::host::WriteDebugOutput(std::string("Warning: Cannot call WriteClass/WriteObject for ") +
                                   record->m_lpszClassName + ".\n");
    ThrowNotSupportedException();
  }
  if (m_pStoreMap == nullptr) MapObject(nullptr);
  // Every object names its class: the few classes of a model are answered from a small cache.
  const std::size_t set = FirstOfSet(m_storedClasses, RecordKey(record));
  uintptr_t index = 0;
  if (const StoredClass* cached = FindInSet(m_storedClasses, set, [&](const StoredClass& c) { return c.record == record; })) {
    index = cached->index;
  } else if (!m_pStoreMap->Lookup(record, index)) {
    Put(kNewClassTag);
    StoreClassRecord(record);
    CheckIndexRoom();
    // m_nMapCount is the index the record is about to get, so it has to be read before EnterStored
    // adds the entry.
    PutInSet(m_storedClasses, set, StoredClass{record, static_cast<uint32_t>(m_nMapCount)});
    EnterStored(record, nullptr);
    return;
  } else {
    PutInSet(m_storedClasses, set, StoredClass{record, static_cast<uint32_t>(index)});
  }
  WriteTag(static_cast<uint32_t>(index), kBigClassFlag);
}

void CArchive::WriteObjectGeneral(const CObject* object) {
  if (m_pStoreMap == nullptr) MapObject(nullptr);  // the tables exist after the first reference
  if (object == nullptr) {
    Put(kNullTag);
    return;
  }
  uint32_t* slot = IndexSlotOf(object);
  uintptr_t index = 0;
  if (LookupStored(object, slot, index)) {
    WriteTag(static_cast<uint32_t>(index), 0);
    return;
  }
  WriteNewObject(object, slot);
}

// The class takes its index before the object does, as in ReadNewObject. The first object of a
// stream thus has index 2, after its class at 1, and a second one of that class written next to it
// has 3.
void CArchive::WriteNewObject(const CObject* object, uint32_t* slot) {
  const CRuntimeClass* record = object->GetRuntimeClass();
  // The class written before, as WriteClass answers it from its cache, without the call.
  const StoredClass* cached = FindInSet(m_storedClasses, FirstOfSet(m_storedClasses, RecordKey(record)),
                                        [&](const StoredClass& c) { return c.record == record; });
  if (cached != nullptr) {
    WriteTag(cached->index, kBigClassFlag);
  } else {
    WriteClass(record);
  }
  CheckIndexRoom();
  // Entered before its contents, so that references back to it come out as its index.
  EnterStored(object, slot);
  const_cast<CObject*>(object)->Serialize(*this);
}

// Returns the class when the tag names one. For a reference to an object it returns null and
// leaves the index in objectTag; a caller that passes no objectTag accepts classes only and gets
// an exception.
const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* expected, uint32_t* schema, uint32_t* objectTag) {
  if (expected != nullptr && expected->m_wSchema == kSchemaNotSerializable) {
    kestor::host::WriteDebugOutput(std::string("Warning: Cannot call ReadClass/ReadObject for ") +
                                   expected->m_lpszClassName + ".\n");
    ThrowNotSupportedException();
  }
  if (m_loadArray.empty()) MapObject(nullptr);

  const auto tag = Get<uint16_t>();
  uint32_t value;
  if (tag == kBigTag) {
    value = Get<uint32_t>();
  } else {
    // Brings short tags into the form of the 32-bit ones, so the rest handles one kind: a short
    // class tag with index 3 becomes kBigClassFlag | 3, and a plain 5 stays object index 5.
    value = (tag & kClassTag) == 0 ? tag : kBigClassFlag | (tag & 0x7FFFu);
  }
  if ((value & kBigClassFlag) == 0) {
    if (objectTag == nullptr) ThrowWithPath(CArchiveException::kBadIndex);
    *objectTag = value;
    return nullptr;
  }

  const CRuntimeClass* record;
  uint32_t classSchema;
  if (tag == kNewClassTag) {
    uint32_t fileSchema = 0;
    record = LoadClassRecord(&fileSchema);
    if (record == nullptr) ThrowWithPath(CArchiveException::kBadClass);
    if (fileSchema != WithoutVersionFlag(record->m_wSchema)) {
      // Only a versionable class may differ from the file. Its file schema is remembered, because
      // later mentions give nothing but the index.
      if ((record->m_wSchema & kSchemaVersionable) == 0) ThrowWithPath(CArchiveException::kBadSchema);
      if (m_pSchemaMap == nullptr) m_pSchemaMap = std::make_unique<CMapPtrToPtr>();
      m_pSchemaMap->SetAt(record, fileSchema);
      m_readClasses = {};  // an index read before may name this record: its schema changed
    }
    CheckIndexRoom();
    PushLoaded(record, false);
    classSchema = fileSchema;
    // Slot 0 tells ReadNewObject to find the slot itself.
    m_readClassSlot = 0;
  } else {
    const uint32_t index = value & ~kBigClassFlag;
    // Nearly every object names its class by an index given before: the last ones answer at once.
    const std::size_t set = FirstOfSet(m_readClasses, index);
    const ReadClassEntry* cached =
        index != 0 ? FindInSet(m_readClasses, set, [&](const ReadClassEntry& c) { return c.index == index; }) : nullptr;
    if (cached != nullptr) {
      record = cached->record;
      classSchema = cached->schema;
      m_readClassSlot = cached->classSlot;
    } else {
      if (index == 0 || index >= m_loadArray.size() || IsObjectEntry(m_loadArray[index])) {
        ThrowWithPath(CArchiveException::kBadIndex);
      }
      record = reinterpret_cast<const CRuntimeClass*>(m_loadArray[index] & kAddressMask);
      uintptr_t mapped = 0;
      // No entry in the schema map means that the file and the program agree on the schema.
      classSchema = m_pSchemaMap != nullptr && m_pSchemaMap->Lookup(record, mapped)
                        ? static_cast<uint32_t>(mapped)
                        : WithoutVersionFlag(record->m_wSchema);
      m_readClassSlot = ClassSlotOf(record);
      PutInSet(m_readClasses, set, ReadClassEntry{record, index, classSchema, m_readClassSlot});
    }
  }

  if (expected != nullptr && !record->IsDerivedFrom(expected)) ThrowWithPath(CArchiveException::kBadClass);
  if (schema != nullptr) {
    *schema = classSchema;
  } else {
    // Without a schema argument the value is kept for the next GetObjectSchema call, which is how
    // SerializeClass hands it over.
    m_nObjectSchema = classSchema;
  }
  if (objectTag != nullptr) *objectTag = value;
  return record;
}

// Shortcut for a class index seen lately. The caller has looked at the tag but not consumed it, so
// the cursor moves on a hit only; otherwise ReadObjectGeneral reads the same tag again and does
// all the checks.
CObject* CArchive::ReadObjectOfClassIndex(uint32_t classIndex, std::size_t tagLength, const CRuntimeClass* expected) {
  const ReadClassEntry* cached =
      classIndex != 0 ? FindInSet(m_readClasses, FirstOfSet(m_readClasses, classIndex),
                                  [&](const ReadClassEntry& c) { return c.index == classIndex; })
                      : nullptr;
  if (cached != nullptr && (expected == nullptr || IsOfClass(cached->record, expected))) {
    m_lpBufCur += tagLength;
    return ReadNewObject(cached->record, cached->schema, cached->classSlot);
  }
  return ReadObjectGeneral(expected);
}

CObject* CArchive::ReadObjectGeneral(const CRuntimeClass* expected) {
  uint32_t schema = 0;
  uint32_t tag = 0;
  const CRuntimeClass* record = ReadClass(expected, &schema, &tag);
  if (record != nullptr) return ReadNewObject(record, schema, m_readClassSlot);

  if (tag >= m_loadArray.size()) ThrowWithPath(CArchiveException::kBadIndex);
  const uint64_t entry = m_loadArray[tag];
  // Index 0 passes and yields null, the stored form of no object. Any other entry that is a class
  // means the stream is damaged.
  if (tag != 0 && !IsObjectEntry(entry)) ThrowWithPath(CArchiveException::kBadIndex);
  CObject* object = ObjectOf(entry);
  // A reference is checked against the expected class as well, since the object was perhaps first
  // read where another class was allowed.
  if (object == nullptr || expected == nullptr || EntryIsKindOf(entry, expected)) return object;
  ThrowWithPath(CArchiveException::kBadClass);
}

CObject* CArchive::ReadNewObject(const CRuntimeClass* record, uint32_t schema, uintptr_t classSlot) {
  CheckIndexRoom();
  // Serialize comes back here for nested objects, so without a limit a file could nest deep enough
  // to use up the stack.
  if (m_nReadDepth >= kMaxReadDepth) ThrowWithPath(CArchiveException::kGeneric);
  // What CreateObject does, without the call: every object read is made here.
  CObject* object = nullptr;
  if (record->m_pfnCreateObject != nullptr) {
    try {
      object = record->m_pfnCreateObject();
    } catch (CException* e) {
      e->Delete();
    }
  }
  if (object == nullptr) ThrowMemoryException();
  const CRuntimeClass* made = object->GetRuntimeClass();
  // Entered before its contents are read, so that references back to it resolve, and so
  // DeleteUntakenObjects can find it if Serialize throws. The slot follows the class the object
  // really has, which may differ from the record in the file.
  PushLoaded(object, true, made == record && classSlot != 0 ? classSlot : ClassSlotOf(made));
  if (m_takenBits != 0 && (m_takenBits & TakenBit(object)) != 0) m_taken.erase(object);

  // The object schema and depth are restored also when the contents throw.
  struct Scope {
    CArchive& archive;
    uint32_t savedSchema;
    ~Scope() {
      archive.m_nObjectSchema = savedSchema;
      --archive.m_nReadDepth;
    }
  } scope{*this, std::exchange(m_nObjectSchema, schema)};
  ++m_nReadDepth;
  object->Serialize(*this);
  return object;
}

// When loading, the class must be the given one or derived from it, and its schema is then waiting
// in GetObjectSchema.
void CArchive::SerializeClass(const CRuntimeClass* record) {
  if (IsLoading()) {
    ReadClass(record, nullptr, nullptr);
  } else {
    WriteClass(record);
  }
}

}  // namespace kestor::mfc
