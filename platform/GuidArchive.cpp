/*
 * Moves a GUID field by field in either direction; both branches must keep the same order and
 * widths, or stored records load wrongly.
 */
#include "GuidArchive.h"

#include "Archive.h"

namespace kestor::mfc {

void GuidArchive(utils::GUID& guid, CArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteInt32(guid.Data1).WriteInt16(guid.Data2).WriteInt16(guid.Data3);
    for (uint8_t byte : guid.Data4) archive.WriteByte(byte);
  } else {
    archive.ReadInt32(guid.Data1).ReadInt16(guid.Data2).ReadInt16(guid.Data3);
    for (uint8_t& byte : guid.Data4) archive.ReadByte(byte);
  }
}

}  // namespace kestor::mfc
