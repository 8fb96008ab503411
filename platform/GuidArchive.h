#pragma once
// The GUID record of the binary archive: Data1 (4 bytes), Data2 and Data3 (2 bytes each), the
// eight bytes of Data4; 16 bytes, no tag or length.

#include "Guid.h"

namespace kestor::mfc {

class CArchive;

// Stores or loads by the archive's direction; loading throws cause 3 when the file ends inside
// the record.
void GuidArchive(utils::GUID& guid, CArchive& archive);

}  // namespace kestor::mfc
