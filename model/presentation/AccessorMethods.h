#pragma once
// Keyed access to settings objects: one process-wide table per owner class from a key text to an
// accessor that knows the getter and setter of one field and converts between the field's type
// and a typed value. The C interface lists, reads and sets settings through these tables.

#include "Color.h"
#include "TypedValue.h"
#include "UString.h"
#include "UnitVector3d.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class Owner>
class IAccessorMethods {
 public:
  virtual ~IAccessorMethods() = default;
  // The empty value without a getter.
  virtual kestor::utils::CTypedValue Get(const Owner& owner) const = 0;
  // False without a setter or when the value does not convert; the value is released either way.
  virtual bool Set(Owner& owner, kestor::utils::CTypedValue value) const = 0;

 protected:
  IAccessorMethods() = default;
};

// How a field type travels in a typed value.
template <class T>
struct AccessorValueTraits;

template <>
struct AccessorValueTraits<int32_t> {
  using Argument = int32_t;
  static kestor::utils::CTypedValue ToValue(int32_t v) { return kestor::utils::CTypedValue(v); }
  static bool FromValue(const kestor::utils::CTypedValue& value, int32_t& out) { return value.GetInt(out); }
};
template <>
struct AccessorValueTraits<double> {
  using Argument = double;
  static kestor::utils::CTypedValue ToValue(double v) { return kestor::utils::CTypedValue(v); }
  static bool FromValue(const kestor::utils::CTypedValue& value, double& out) { return value.GetDouble(out); }
};
template <>
struct AccessorValueTraits<bool> {
  using Argument = bool;
  static kestor::utils::CTypedValue ToValue(bool v) { return kestor::utils::CTypedValue(v); }
  static bool FromValue(const kestor::utils::CTypedValue& value, bool& out) { return value.GetBool(out); }
};
template <>
struct AccessorValueTraits<kestor::utils::CColor> {
  using Argument = kestor::utils::CColor;
  static kestor::utils::CTypedValue ToValue(kestor::utils::CColor v) { return kestor::utils::CTypedValue::FromColor(v); }
  static bool FromValue(const kestor::utils::CTypedValue& value, kestor::utils::CColor& out) {
    return value.GetColor(out);
  }
};
template <>
struct AccessorValueTraits<kestor::utils::kestor_ustring> {
  using Argument = const kestor::utils::kestor_ustring&;
  static kestor::utils::CTypedValue ToValue(const kestor::utils::kestor_ustring& v) {
    return kestor::utils::CTypedValue::FromString(v);
  }
  static bool FromValue(const kestor::utils::CTypedValue& value, kestor::utils::kestor_ustring& out) {
    return value.GetText(out);
  }
};
template <>
struct AccessorValueTraits<int64_t> {  // a time
  using Argument = int64_t;
  static kestor::utils::CTypedValue ToValue(int64_t v) { return kestor::utils::CTypedValue::FromTime(v); }
  static bool FromValue(const kestor::utils::CTypedValue& value, int64_t& out) { return value.GetTime(out); }
};
template <>
struct AccessorValueTraits<kestor::geometry::CUnitVector3d> {
  using Argument = const kestor::geometry::CUnitVector3d&;
  static kestor::utils::CTypedValue ToValue(const kestor::geometry::CUnitVector3d& v) {
    return kestor::utils::CTypedValue::FromUnitVector3d(v);
  }
  static bool FromValue(const kestor::utils::CTypedValue& value, kestor::geometry::CUnitVector3d& out) {
    return value.GetUnitVector3d(out);
  }
};

template <class Owner, class T>
class CAccessorMethods final : public IAccessorMethods<Owner> {
 public:
  using Traits = AccessorValueTraits<T>;
  using Getter = T (Owner::*)() const;
  using Setter = void (Owner::*)(typename Traits::Argument);

  CAccessorMethods(Getter getter, Setter setter) noexcept : m_getter(getter), m_setter(setter) {}

  kestor::utils::CTypedValue Get(const Owner& owner) const override {
    if (m_getter == nullptr) return {};
    return Traits::ToValue((owner.*m_getter)());
  }

  bool Set(Owner& owner, kestor::utils::CTypedValue value) const override {
    bool done = false;
    T converted{};
    if (m_setter != nullptr && Traits::FromValue(value, converted)) {
      (owner.*m_setter)(converted);
      done = true;
    }
    value.Clear();
    return done;
  }

 private:
  Getter m_getter;
  Setter m_setter;
};

// The key table of one owner class, ordered by the bytes of the keys (a prefix first).
template <class Owner>
class CAccessorMap {
 public:
  using Map = std::map<std::string, std::unique_ptr<IAccessorMethods<Owner>>, std::less<>>;

  bool IsEmpty() const noexcept { return m_map.empty(); }
  std::size_t GetCount() const noexcept { return m_map.size(); }

  // Replaces the accessor of an existing key.
  void Insert(std::string_view key, IAccessorMethods<Owner>* accessor) {
    auto it = m_map.find(key);
    if (it != m_map.end()) {
      it->second.reset(accessor);
    } else {
      m_map.emplace(std::string(key), std::unique_ptr<IAccessorMethods<Owner>>(accessor));
    }
  }

  // Exact, case-sensitive; null when absent.
  const IAccessorMethods<Owner>* Find(std::string_view key) const {
    auto it = m_map.find(key);
    return it != m_map.end() ? it->second.get() : nullptr;
  }

  std::vector<std::string> GetKeys() const {
    std::vector<std::string> keys;
    keys.reserve(m_map.size());
    for (const auto& entry : m_map) keys.push_back(entry.first);
    return keys;
  }

  kestor::utils::CTypedValue GetValue(const Owner& owner, std::string_view key) const {
    const IAccessorMethods<Owner>* accessor = Find(key);
    return accessor != nullptr ? accessor->Get(owner) : kestor::utils::CTypedValue();
  }

  bool SetValue(Owner& owner, std::string_view key, kestor::utils::CTypedValue value) const {
    const IAccessorMethods<Owner>* accessor = Find(key);
    return accessor != nullptr && accessor->Set(owner, std::move(value));
  }

 private:
  Map m_map;
};
