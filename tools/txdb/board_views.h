// txdb's views of the board's two databases: all the records in the order of their first index
// (users by their swapped name, files by their name), or one record found by name through that
// index, every field decoded. Read-only, as the other inspection commands, in every format of
// output_format.h; text from the records goes through RecordText.
// A database of the other layout, or of neither, is refused with one line naming what it is
// (status 2); a name not there is status 1.
#pragma once

#include <string_view>

#include "tools/txdb/database_report.h"

namespace tx::txdb {

// "txdb users DB": each user's name, security level and transfer figures.
int Users(std::string_view name, const ViewOptions& options);
// "txdb files DB": each file's name, area, size, downloads and description.
int Files(std::string_view name, const ViewOptions& options);
// "txdb user DB NAME", "txdb file DB NAME": one record, every field the tools interpret.
int User(std::string_view name, std::string_view userName, const ViewOptions& options);
int File(std::string_view name, std::string_view fileName, const ViewOptions& options);

// A day number of the board's records as YYYY-MM-DD (empty for "no date", 0xFFFF), and seconds
// since midnight as HH:MM:SS (empty outside 0..86399).
std::string DateText(uint16_t day);
std::string TimeText(int64_t seconds);

}  // namespace tx::txdb
