// txdb's views of the board's configuration files, each record with the fields TX reads
// (frame/board_records.h), in every format of output_format.h:
//   nodeinfo FILE  NODEINFO.DAT, one row per node: caller, rate, the time mark as its day
//                  number and seconds and as a date and a time
//   filearea FILE  FILEAREA.DAT, one row per area: name, the four directories, the host path
//                  the area's directory maps to under the current TX_DRIVE_ settings and
//                  whether that directory exists
//   seclevel FILE  SECLEVEL.DAT, one row per level: name, the areas of each bit set as a list
//                  of numbers and ranges ("1-3 7")
//   makewild FILE  MAKEWILD.DAT, its first record: the paths, network type, open mode,
//                  default node and port, area count and user tail count
// FILE is a host or DOS path. Bytes after the last whole record are named on standard error.
// Status 0, or 2 with a message when the file cannot be read or holds no whole record.
#pragma once

#include <string_view>

#include "tools/output_format.h"

namespace tx::txdb {

int NodeInfoView(std::string_view path, tools::OutputFormat format);
int FileAreaView(std::string_view path, tools::OutputFormat format);
int SecLevelView(std::string_view path, tools::OutputFormat format);
int MakewildView(std::string_view path, tools::OutputFormat format);

// The areas of a bit set as numbers and ranges ("1-3 7 9-10"); empty when none.
std::string AreaList(std::span<const uint8_t> set);

}  // namespace tx::txdb
