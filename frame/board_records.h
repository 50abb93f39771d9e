// The board's configuration records: MAKEWILD.DAT, NODEINFO.DAT, FILEAREA.DAT, SECLEVEL.DAT.
//
// Files of fixed-length records that the board owns and the tools read; the one record the tools
// write back is the node's NODEINFO.DAT record (its time mark). A record is always read and
// written whole: each record keeps the bytes it was decoded from in `raw`, and encoding puts the
// listed fields over them, so fields the tools do not know survive a write-back unchanged.
// Numbers are little-endian. A text is a length byte and its characters; its room is fixed by
// the field's size, or, where the board leaves the size open, reaches up to the next listed
// field (at most 255 characters).
//
// MakewildRecord, 5379 bytes, record 0 of MAKEWILD.DAT:
//   offset  size  field           room / type
//       95    68  fileDbPath      text, 67   directory of ALLFILES
//      163    68  userDbPath      text, 67   directory of ALLUSERS
//      231     -  nodeInfoPath    text, 148  directory of NODEINFO.DAT (plain prefix)
//      380     1  networkType     u8         the engine's network type 0..7
//      381     1  openMode        u8         2 journaled, 1 flush after each write, else plain
//      794     1  defaultNode     u8         node number when WCNODEID is not set
//      801     2  areaCount       u16        number of file areas
//      803     2  userTailCount   u16        m in the user record length 870 + 4 * m
//     5059     1  defaultComPort  u8         serial port when WCPORTID is not set
//
// NodeInfoRecord, 238 bytes; record k of NODEINFO.DAT is node k:
//       15     -  callerName      text, 102  the caller on the node (the tools use 25 characters)
//      118     4  nodeRate        u32        divisor of the upload credit
//      134     2  markDay         u16        day of the node's time mark
//      136     4  markSeconds     u32        seconds after midnight of the time mark, 0..86399
//
// FileAreaRecord, 303 bytes; area n (from 1) is record n - 1 of FILEAREA.DAT:
//        0    31  areaName        text, 30
//       31    68  areaPath        text, 67   the area's directory, with its trailing backslash
//       99    68  extraPath1      text, 67
//      167    68  extraPath2      text, 67
//      235    68  extraPath3      text, 67
//
// SecLevelRecord, 592 bytes, one per security level in SECLEVEL.DAT:
//        0   156  levelName       text, 155  matched exactly against the caller's securityName
//      156   126  accessAreas     bit set    areas whose directories the upload set-up lists
//      282   310  uploadAreas     bit set    areas the level may choose for uploads
// A bit set holds area a as bit (a mod 8) of its byte 1 + (a div 8), bit 0 least significant;
// an area whose byte lies outside the set's bytes is not in the set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tx::frame {

inline constexpr std::size_t kMakewildRecordSize = 5379;
inline constexpr std::size_t kNodeInfoRecordSize = 238;
inline constexpr std::size_t kFileAreaRecordSize = 303;
inline constexpr std::size_t kSecLevelRecordSize = 592;

struct MakewildRecord {
  std::array<uint8_t, kMakewildRecordSize> raw{};
  std::string fileDbPath;
  std::string userDbPath;
  std::string nodeInfoPath;
  uint8_t networkType = 0;
  uint8_t openMode = 0;
  uint8_t defaultNode = 0;
  uint16_t areaCount = 0;
  uint16_t userTailCount = 0;
  uint8_t defaultComPort = 0;
};

struct NodeInfoRecord {
  std::array<uint8_t, kNodeInfoRecordSize> raw{};
  std::string callerName;
  uint32_t nodeRate = 0;
  uint16_t markDay = 0;
  uint32_t markSeconds = 0;
};

struct FileAreaRecord {
  std::array<uint8_t, kFileAreaRecordSize> raw{};
  std::string areaName;
  std::string areaPath;
  std::string extraPath1;
  std::string extraPath2;
  std::string extraPath3;
};

inline constexpr std::size_t kAccessAreasSize = 126;
inline constexpr std::size_t kUploadAreasSize = 310;

struct SecLevelRecord {
  std::array<uint8_t, kSecLevelRecordSize> raw{};
  std::string levelName;
  std::array<uint8_t, kAccessAreasSize> accessAreas{};
  std::array<uint8_t, kUploadAreasSize> uploadAreas{};
};

// Decoding keeps `bytes` in `raw` and reads the listed fields from it.
void DecodeMakewild(std::span<const uint8_t, kMakewildRecordSize> bytes, MakewildRecord& record);
void DecodeNodeInfo(std::span<const uint8_t, kNodeInfoRecordSize> bytes, NodeInfoRecord& record);
void DecodeFileArea(std::span<const uint8_t, kFileAreaRecordSize> bytes, FileAreaRecord& record);
void DecodeSecLevel(std::span<const uint8_t, kSecLevelRecordSize> bytes, SecLevelRecord& record);

// Encoding gives `raw` with the listed fields put over it (texts cut to their room).
std::array<uint8_t, kMakewildRecordSize> EncodeMakewild(const MakewildRecord& record);
std::array<uint8_t, kNodeInfoRecordSize> EncodeNodeInfo(const NodeInfoRecord& record);
std::array<uint8_t, kFileAreaRecordSize> EncodeFileArea(const FileAreaRecord& record);
std::array<uint8_t, kSecLevelRecordSize> EncodeSecLevel(const SecLevelRecord& record);

// The caller's name as the tools use it: the first 25 characters of callerName.
std::string CallerName(const NodeInfoRecord& record);

// Membership of area `area` in a bit set (accessAreas or uploadAreas), and adding it.
bool AreaInSet(std::span<const uint8_t> set, uint16_t area);
// False when the area lies outside the set's bytes; the set is unchanged then.
bool AddAreaToSet(std::span<uint8_t> set, uint16_t area);

}  // namespace tx::frame
