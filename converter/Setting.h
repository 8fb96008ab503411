#pragma once
// The converter's settings: a small tree of elements with attributes, read from and written to
// an XML file, and the list of recent source files the converter object keeps between runs.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pdcvt {

class cXmlDocument;

struct cSettingNode {
  std::string name = "Setting";
  std::map<std::string, std::string> attributes;  // byte order of the names
  cSettingNode* parent = nullptr;
  std::vector<std::unique_ptr<cSettingNode>> children;  // document order

  cSettingNode() = default;
  ~cSettingNode();
  cSettingNode(const cSettingNode&) = delete;
  cSettingNode& operator=(const cSettingNode&) = delete;
};

class cSetting {
 public:
  // Attributes read from one element; the rest of an element's attributes are ignored.
  static constexpr int kMaxAttributes = 128;
  static constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

  cSetting();
  virtual ~cSetting();
  cSetting(const cSetting&) = delete;
  cSetting& operator=(const cSetting&) = delete;

  // Replaces the tree by the file's first top-level element; false (tree unchanged) when the
  // file cannot be read, is not well-formed or holds no element.
  virtual bool Load(const std::string& path);
  // Creates the missing folders and writes the tree; the outcome of the write.
  virtual bool Save(const std::string& path);

  std::string GetString(const char* name, const char* defaultValue) const;
  // The value read as atoi reads it; the default when the attribute is absent.
  int GetInt(const char* name, int defaultValue) const;
  void SetString(const char* name, const char* value);
  void SetInt(const char* name, int value);

  const cSettingNode& Root() const { return *m_root; }

 private:
  static std::unique_ptr<cSettingNode> ReadNode(cXmlDocument& document);
  static bool WriteNode(cXmlDocument& document, const cSettingNode& node);

  std::unique_ptr<cSettingNode> m_root;
  cSettingNode* m_current;
};

// The recent source files, newest first.
class cRecentFiles {
 public:
  static constexpr std::size_t kMaxAfterAdd = 20;

  // Every piece of the stored text between ";" (empty ones too); an empty text gives none.
  void LoadFrom(const std::string& stored);
  // The entries joined with ";". A path holding ";" would come back as two entries, so it is
  // left out of the stored text (it stays in the list for this run).
  std::string JoinForSave() const;
  // Puts the path at the head, removing the first entry equal to it with ASCII case ignored;
  // the oldest entry goes when the list then passes 20.
  void Add(const std::string& path);

  int Count() const { return static_cast<int>(m_entries.size()); }
  // Null for an index outside the list.
  const char* Get(int index) const;
  bool Empty() const { return m_entries.empty(); }

 private:
  std::vector<std::string> m_entries;
};

}  // namespace pdcvt
