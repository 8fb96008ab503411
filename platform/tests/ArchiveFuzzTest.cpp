// Damaged archives: valid archives, randomly mutated and cut short (fixed seed, bounded count),
// must end in the archive's own exceptions only: no crash, no sanitizer report, no allocation of
// a size that the damaged bytes ask for.
#include "Arc3d.h"
#include "Archive.h"
#include "ArchiveTestSupport.h"
#include "Exception.h"
#include "Plane3d.h"
#include "Transformation3d.h"
#include "TypedValue.h"
#include "VersionInfo.h"
#include "VersionMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                          void (*free_hook)(const volatile void*));
#endif

namespace archive_fuzz_test {

using namespace archive_test;
using kestor::geometry::CArc3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;
using kestor::mfc::CException;
using kestor::mfc::CFileException;
using kestor::mfc::CObject;
using kestor::mfc::CVersionInfo;
using kestor::mfc::PersistentId;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// A node of every kind of field the model's classes store, with references to any objects; a
// stand-in with the name, base and schema of a persistent class, as the registry accepts no others.
class CSchemaZipFile : public CObject {
  PD_DECLARE_PERSISTENT_CLASS(CSchemaZipFile)
 public:
  kestor_ustring name;
  PersistentId id;
  CTypedValue value;
  CPlane3d plane;
  CArc3d arc;
  std::vector<const CObject*> refs;  // not owned: every object read is in the archive's load array

  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar.WriteString(name).WritePackedId(id).WriteTypedValue(value).WritePlane(plane);
      ar.SerializeArc3d(arc, true);
      ar.WriteInt32(static_cast<uint32_t>(refs.size()));
      for (const CObject* ref : refs) ar.WriteObject(ref);
      return;
    }
    ar.ReadString(name).ReadPackedId(id).ReadTypedValue(value).ReadPlane(plane);
    ar.SerializeArc3d(arc, true);
    uint32_t count = 0;
    ar.ReadInt32(count);
    for (uint32_t i = 0; i < count; ++i) refs.push_back(ar.ReadObject(nullptr));
  }
};

PD_IMPLEMENT_PERSISTENT_CLASS(CSchemaZipFile, CObject, kestor::mfc::VersionableSchema(1))

// The largest single allocation while `active`; only the address sanitizer can tell.
std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largestAllocation{0};

#if defined(__SANITIZE_ADDRESS__)
void OnMalloc(const volatile void*, std::size_t size) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
  }
}
void OnFree(const volatile void*) {}
const bool g_hooksInstalled = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
#else
const bool g_hooksInstalled = false;
#endif

CTypedValue SampleValue() {
  std::vector<CTypedValue> numbers;
  for (int i = 0; i < 20; ++i) numbers.emplace_back(static_cast<double>(i) / 3);
  return CTypedValue::FromArray({
      CTypedValue::FromArray(numbers),
      CTypedValue::FromUtf8("a text of some length to cut"),
      CTypedValue::FromTransform(CTransformation3d::Rotation(CPoint3d(1, 2, 3), CUnitVector3d(0, 0, 1), 0.7)),
      CTypedValue::FromArray({CTypedValue::FromArray({CTypedValue(int16_t{-3}), CTypedValue(true)})}),
      CTypedValue::FromUnitVector3d(CUnitVector3d(0, 0.6, 0.8)),
      CTypedValue::FromTime(123456),
      CTypedValue(uint8_t{9}),
  });
}

Bytes ObjectGraphBytes() {
  CSchemaZipFile root;
  CSchemaZipFile child;
  CSchemaZipFile leaf;
  const CVersionInfo version(19, 2, 222);
  root.name = u"root";
  root.id = 0x0102000000000304ull;
  root.value = SampleValue();
  root.plane = CPlane3d(0, 0, 1, -2);
  root.arc = CArc3d(CPoint3d(1, 2, 3), CVector3d(2, 0, 0), CVector3d(0, 0, 1), 0.5, 2.5);
  child.name = kestor_ustring(300, u'c');
  child.value = CTypedValue::FromUtf8("child");
  leaf.id = 7;
  root.refs = {&child, &leaf, &version, kestor::mfc::GetRegisteredVersionMap(19000), &root, nullptr};
  child.refs = {&leaf, &root, &version};
  return Store([&](CArchive& ar) { ar.WriteObject(&root); });
}

Bytes TypedValueBytes() {
  return Store([](CArchive& ar) { ar.WriteTypedValue(SampleValue()).WriteTypedValue(CTypedValue::FromUtf8("end")); });
}

constexpr int kStringCount = 6;

Bytes StringBytesOfEveryForm() {
  Bytes bytes = Store([](CArchive& ar) {
    ar.WriteString(kestor_ustring()).WriteString(kestor_ustring(254, u'x')).WriteString(kestor_ustring(300, u'y'));
  });
  // The narrow forms: one-byte, 16-bit and 32-bit lengths.
  return Concat({bytes, {0x03, 'a', 'b', 'c'}, {0xFF, 0x04, 0x01}, Bytes(260, 'n'),
                 {0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'}});
}

// One to three damages: bits flipped, bytes set to values that mean something to the format
// (escapes, sign bits), 32-bit words made huge, bytes inserted or removed, or the end cut off.
Bytes Mutate(const Bytes& original, std::mt19937& random) {
  Bytes bytes = original;
  const auto position = [&](std::size_t size) { return static_cast<std::size_t>(random() % (size == 0 ? 1 : size)); };
  static constexpr uint8_t kSpecial[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
  const int damages = 1 + static_cast<int>(random() % 3);
  for (int d = 0; d < damages && !bytes.empty(); ++d) {
    switch (random() % 6) {
      case 0: bytes[position(bytes.size())] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      case 1: bytes[position(bytes.size())] = kSpecial[random() % std::size(kSpecial)]; break;
      case 2: {
        const std::size_t at = position(bytes.size());
        const uint8_t fill = random() % 2 == 0 ? 0xFF : 0x7F;
        for (std::size_t i = at; i < at + 4 && i < bytes.size(); ++i) bytes[i] = i == at + 3 ? 0x7F : fill;
        break;
      }
      case 3:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(position(bytes.size() + 1)),
                     static_cast<uint8_t>(random()));
        break;
      case 4: {
        const std::size_t at = position(bytes.size());
        const std::size_t count = std::min<std::size_t>(1 + random() % 8, bytes.size() - at);
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
        break;
      }
      default: bytes.resize(position(bytes.size())); break;
    }
  }
  return bytes;
}

struct Corpus {
  const char* name;
  Bytes bytes;
  std::function<void(CArchive&)> read;
};

// Runs the corpus's reads over the bytes and deletes every object the archive created, also
// after a failed read (the archive leaves them to its caller).
void ReadAndRelease(const Corpus& corpus, const Bytes& bytes, BufferMode mode) {
  Load(
      bytes,
      [&](CArchive& ar) {
        const auto release = [&] {
          for (uint64_t i = 1; i < ar.GetMapCount(); ++i) delete ar.GetLoadedObject(i);
        };
        try {
          corpus.read(ar);
        } catch (...) {
          release();
          throw;
        }
        release();
      },
      mode);
}

TEST(ArchiveFuzz, DamagedArchivesEndInArchiveExceptionsOnly) {
  constexpr int kRounds = 700;
  constexpr std::size_t kAllocationBound = 1 << 20;  // the inputs are a few kilobytes
  const Corpus corpora[] = {
      {"objects", ObjectGraphBytes(), [](CArchive& ar) { ar.ReadObject(nullptr); }},
      {"typed values",
       TypedValueBytes(),
       [](CArchive& ar) {
         CTypedValue value;
         ar.ReadTypedValue(value).ReadTypedValue(value);
       }},
      {"strings",
       StringBytesOfEveryForm(),
       [](CArchive& ar) {
         kestor_ustring text;
         for (int i = 0; i < kStringCount; ++i) ar.ReadString(text);
       }},
  };
  std::mt19937 random(20240611);
  std::size_t largestOverall = 0;
  for (const Corpus& corpus : corpora) {
    // The undamaged bytes read without an exception.
    ReadAndRelease(corpus, corpus.bytes, BufferMode::Direct);
    for (BufferMode mode : {BufferMode::Direct, BufferMode::OwnSmall}) {
      int failures = 0;
      testing::internal::CaptureStderr();
      for (int round = 0; round < kRounds; ++round) {
        const Bytes damaged = Mutate(corpus.bytes, random);
        std::string unexpected;
        g_largestAllocation = 0;
        g_watching = true;
        try {
          ReadAndRelease(corpus, damaged, mode);
        } catch (CArchiveException* e) {
          ++failures;
          e->Delete();
        } catch (CFileException* e) {
          ++failures;
          e->Delete();
        } catch (CException* e) {
          unexpected = e->GetRuntimeClass()->m_lpszClassName;
          e->Delete();
        } catch (const std::exception& e) {
          unexpected = e.what();
        }
        g_watching = false;
        EXPECT_EQ(unexpected, "") << corpus.name << " round " << round;
        EXPECT_LE(g_largestAllocation.load(), kAllocationBound) << corpus.name << " round " << round;
        largestOverall = std::max(largestOverall, g_largestAllocation.load());
      }
      testing::internal::GetCapturedStderr();
      // Most damage is found; some (a changed number or text) reads as other content.
      EXPECT_GT(failures, kRounds / 4) << corpus.name << " " << BufferModeName(mode);
    }
  }
  if (g_hooksInstalled) {
    EXPECT_GT(largestOverall, 0u) << "the allocation hook sees the reads";
  } else {
    GTEST_LOG_(INFO) << "allocation sizes are checked only with the address sanitizer";
  }
}

}  // namespace archive_fuzz_test
