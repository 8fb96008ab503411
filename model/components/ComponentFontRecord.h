#pragma once
// A component record of class version 10 carries the model's font-manager record, which belongs
// to the annotation layer: that layer installs the reader here. Without a reader, or when the
// reader finds no model to read into, the record is refused with an archive error.

namespace kestor::mfc {
class CArchive;
}  // namespace kestor::mfc

using ComponentFontRecordReader = void (*)(kestor::mfc::CArchive& archive);

void SetComponentFontRecordReader(ComponentFontRecordReader reader) noexcept;
ComponentFontRecordReader GetComponentFontRecordReader() noexcept;
