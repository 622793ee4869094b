// Bootdata header records of the kit's camera modules (LxBootdataRecords.h) and the current
// interface's readers of bootdata header files.
#pragma once

#include <memory>
#include <string>

#include "LentaraExport.h"
#include "LxBootdataRecords.h"

// Reads a version-2 header from the first 144 bytes of the file at `path`. Once the file is
// open, `header` receives a new zero-filled record (the one it held is released) that is then
// filled; on failure it may hold that record, partly filled. Returns 0 for a version-2 header,
// -1 when the file cannot be opened, is shorter than the header or holds another version.
LX_API int LxGetBootdataHeaderV2FromFile(std::string path, std::unique_ptr<LxHeaderV2>& header);

// Reads a version-3 header from a plain bootdata file (the header at offset 0) or from a ZEMS
// firmware image (the header opens the bootdata part, behind the 20-byte preamble and the
// control part). `header` is handled as by LxGetBootdataHeaderV2FromFile. Returns 0 for a
// version-3 header, -1 otherwise.
LX_API int LxGetBootdataHeaderV3FromFile(std::string path, std::unique_ptr<LxHeaderV3>& header);
