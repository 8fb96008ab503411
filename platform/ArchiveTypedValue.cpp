// Typed values in the archive: one kind byte, then the payload of that kind.

#include "Archive.h"
#include "Transformation3d.h"
#include "TypedValue.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace kestor::mfc {

namespace {

using utils::CTypedValue;

// Elements are reserved up to this many at a time: a damaged count in every level of a nested
// array must not multiply the memory a file can ask for.
constexpr uint32_t kMaxElementReserve = 1024;

}  // namespace

CArchive& CArchive::ReadTypedValue(CTypedValue& value) {
  ReadTypedValueAt(value, 1);
  return *this;
}

CArchive& CArchive::WriteTypedValue(const CTypedValue& value) {
  WriteTypedValueAt(value, 1);
  return *this;
}

void CArchive::ReadTypedValueAt(CTypedValue& value, uint32_t depth) {
  value.Clear();
  if (depth > kMaxTypedValueDepth) ThrowWithPath(CArchiveException::kGeneric);
  const int32_t kind = Get<uint8_t>();
  switch (kind) {
    case CTypedValue::kEmpty: break;
    case CTypedValue::kByte: value.SetByte(Get<uint8_t>()); break;
    case CTypedValue::kShort: value.SetShort(Get<int16_t>()); break;
    case CTypedValue::kInt: value.SetInt(Get<int32_t>()); break;
    case CTypedValue::kFloat: value.SetFloat(Get<float>()); break;
    case CTypedValue::kBool: value.SetBool(Get<uint8_t>() != 0); break;
    case CTypedValue::kColor: {
      utils::CColor color;
      ReadColor(color);
      value.SetColor(color);
      break;
    }
    case CTypedValue::kTime: {
      int64_t time = 0;
      ReadTime(time);
      value.SetTime(time);
      break;
    }
    case CTypedValue::kString: {
      utils::kestor_ustring text;
      ReadString(text);
      value.SetString(std::move(text));
      break;
    }
    case CTypedValue::kArray: {
      const auto count = Get<int32_t>();
      if (count <= 0) break;
      // Every element takes at least its kind byte.
      const auto elements = static_cast<uint32_t>(count);
      if (elements > static_cast<uint64_t>(m_lpBufMax - m_lpBufCur) && elements > BytesLeft()) {
        ThrowArchiveException(CArchiveException::kEndOfFile);
      }
      std::vector<CTypedValue> array;
      array.reserve(std::min(elements, kMaxElementReserve));
      for (uint32_t i = 0; i < elements; ++i) ReadTypedValueAt(array.emplace_back(), depth + 1);
      value.SetArray(std::move(array));
      break;
    }
    case CTypedValue::kPoint: {
      geometry::CPoint3d point;
      ReadPoint3d(point);
      value.SetPoint3d(point);
      break;
    }
    case CTypedValue::kVector: {
      geometry::CVector3d vector;
      ReadVector3d(vector);
      value.SetVector3d(vector);
      break;
    }
    case CTypedValue::kUnitVector: {
      geometry::CUnitVector3d direction;
      ReadUnitVector3d(direction);
      value.SetUnitVector3d(direction);
      break;
    }
    case CTypedValue::kTransform: {
      geometry::CTransformation3d transformation;
      ReadTransform(transformation);
      value.SetTransform(transformation);
      break;
    }
    default:
      if (CTypedValue::IsDoubleKind(kind)) {
        value.SetDoubleKind(kind, Get<double>());
      } else {
        value.SetKindWithoutPayload(kind);  // kinds that carry nothing are kept as read
      }
      break;
  }
}

void CArchive::WriteTypedValueAt(const CTypedValue& value, uint32_t depth) {
  // What is written must read back.
  if (depth > kMaxTypedValueDepth) ThrowWithPath(CArchiveException::kGeneric);
  // A kind that does not fit the byte behaves like empty and is written as empty.
  const int32_t kind = value.GetType() >= 0 && value.GetType() <= 0xFF ? value.GetType() : CTypedValue::kEmpty;
  Put(static_cast<uint8_t>(kind));
  // Shared kinds without a payload still write a payload of their size, so the next value stays
  // in place: the empty text, no elements, zero coordinates, the identity.
  switch (kind) {
    case CTypedValue::kByte: {
      uint8_t v = 0;
      value.GetByte(v);
      Put(v);
      break;
    }
    case CTypedValue::kShort: {
      int16_t v = 0;
      value.GetShort(v);
      Put(v);
      break;
    }
    case CTypedValue::kInt: {
      int32_t v = 0;
      value.GetInt(v);
      Put(v);
      break;
    }
    case CTypedValue::kFloat: {
      float v = 0;
      value.GetFloat(v);
      Put(v);
      break;
    }
    case CTypedValue::kBool: {
      bool v = false;
      value.GetBool(v);
      WriteBool(v);
      break;
    }
    case CTypedValue::kColor: {
      utils::CColor v;
      value.GetColorExact(v);
      WriteColor(v);
      break;
    }
    case CTypedValue::kTime: {
      int64_t v = 0;
      value.GetTime(v);
      WriteTime(v);
      break;
    }
    case CTypedValue::kString: {
      const utils::kestor_ustring* text = value.GetStringPayload();
      WriteString(text != nullptr ? *text : utils::kestor_ustring());
      break;
    }
    case CTypedValue::kArray: {
      const std::vector<CTypedValue>* elements = value.GetArrayElements();
      if (elements == nullptr) {
        Put(uint32_t{0});
        break;
      }
      if (elements->size() > 0x7FFFFFFFu) ThrowWithPath(CArchiveException::kGeneric);
      Put(static_cast<uint32_t>(elements->size()));
      for (const CTypedValue& element : *elements) WriteTypedValueAt(element, depth + 1);
      break;
    }
    case CTypedValue::kPoint:
    case CTypedValue::kVector:
    case CTypedValue::kUnitVector: {
      const std::span<const double> xyz = value.GetGeometryData();
      for (std::size_t i = 0; i < 3; ++i) Put(xyz.size() == 3 ? xyz[i] : 0.0);
      break;
    }
    case CTypedValue::kTransform: {
      geometry::CTransformation3d transformation;
      value.GetTransform(transformation);  // the identity without a payload
      WriteTransform(transformation);
      break;
    }
    default:
      if (CTypedValue::IsDoubleKind(kind)) {
        double v = 0;
        value.GetDouble(v);
        Put(v);
      }
      break;
  }
}

}  // namespace kestor::mfc
