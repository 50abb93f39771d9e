/*
 * Converts four kinds of fixed-length board record between bytes and structs of named fields. Each
 * Decode function copies the whole record into `raw` and fills the fields; its Encode partner
 * starts from `raw` and lays the fields over it, so a change to a listed value must be made in the
 * field, not in `raw`. Both directions use the same offset tables, which must agree with the
 * layout in the header. The two set functions at the end test and set single areas in a security
 * level's bit sets.
 */
#include "frame/board_records.h"

#include <algorithm>

#include "frame/record_fields.h"

namespace tx::frame {

namespace {

// Offsets and rooms of the layout tables in board_records.h.
namespace makewild {
// A text takes one length byte more than its room, so the field behind it may start at offset + 1
// + room: 95 + 1 + 67 = 163, and 231 + 1 + 148 = 380, which is kNetworkType. With a larger room a
// long text would run into the next field.
constexpr std::size_t kFileDbPath = 95, kUserDbPath = 163, kNodeInfoPath = 231;
constexpr std::size_t kPathRoom = 67, kNodeInfoPathRoom = 148;
constexpr std::size_t kNetworkType = 380, kOpenMode = 381, kDefaultNode = 794;
constexpr std::size_t kAreaCount = 801, kUserTailCount = 803, kDefaultComPort = 5059;
}  // namespace makewild

namespace nodeinfo {
constexpr std::size_t kCallerName = 15, kCallerNameRoom = 102;
constexpr std::size_t kNodeRate = 118, kMarkDay = 134, kMarkSeconds = 136;
// Used by CallerName alone. Decoding and encoding work with the full room of 102, so a longer
// stored name is not shortened by a write-back.
constexpr std::size_t kCallerNameUsed = 25;
}  // namespace nodeinfo

namespace filearea {
constexpr std::size_t kAreaName = 0, kAreaNameRoom = 30;
constexpr std::size_t kAreaPath = 31, kExtraPath1 = 99, kExtraPath2 = 167, kExtraPath3 = 235;
constexpr std::size_t kPathRoom = 67;
}  // namespace filearea

namespace seclevel {
constexpr std::size_t kLevelName = 0, kLevelNameRoom = 155;
// The sets lie back to back: 156 + 126 = 282, and 282 + 310 = 592, the end of the record.
constexpr std::size_t kAccessAreas = 156, kUploadAreas = 282;
}  // namespace seclevel

}  // namespace

void DecodeMakewild(std::span<const uint8_t, kMakewildRecordSize> bytes, MakewildRecord& record) {
  using namespace makewild;
  // The reads below take `bytes`; this copy serves EncodeMakewild, which has no other source for
  // the bytes between the listed fields.
  std::copy(bytes.begin(), bytes.end(), record.raw.begin());
  record.fileDbPath = GetText(bytes, kFileDbPath, kPathRoom);
  record.userDbPath = GetText(bytes, kUserDbPath, kPathRoom);
  record.nodeInfoPath = GetText(bytes, kNodeInfoPath, kNodeInfoPathRoom);
  record.networkType = bytes[kNetworkType];
  record.openMode = bytes[kOpenMode];
  record.defaultNode = bytes[kDefaultNode];
  record.areaCount = GetU16(bytes, kAreaCount);
  record.userTailCount = GetU16(bytes, kUserTailCount);
  record.defaultComPort = bytes[kDefaultComPort];
}

std::array<uint8_t, kMakewildRecordSize> EncodeMakewild(const MakewildRecord& record) {
  using namespace makewild;
  // For a record that was never decoded `raw` is all zero, so the bytes outside the listed fields
  // come out as zero.
  std::array<uint8_t, kMakewildRecordSize> bytes = record.raw;
  PutText(bytes, kFileDbPath, kPathRoom, record.fileDbPath);
  PutText(bytes, kUserDbPath, kPathRoom, record.userDbPath);
  PutText(bytes, kNodeInfoPath, kNodeInfoPathRoom, record.nodeInfoPath);
  bytes[kNetworkType] = record.networkType;
  bytes[kOpenMode] = record.openMode;
  bytes[kDefaultNode] = record.defaultNode;
  PutU16(bytes, kAreaCount, record.areaCount);
  PutU16(bytes, kUserTailCount, record.userTailCount);
  bytes[kDefaultComPort] = record.defaultComPort;
  return bytes;
}

void DecodeNodeInfo(std::span<const uint8_t, kNodeInfoRecordSize> bytes, NodeInfoRecord& record) {
  using namespace nodeinfo;
  std::copy(bytes.begin(), bytes.end(), record.raw.begin());
  record.callerName = GetText(bytes, kCallerName, kCallerNameRoom);
  record.nodeRate = GetU32(bytes, kNodeRate);
  record.markDay = GetU16(bytes, kMarkDay);
  record.markSeconds = GetU32(bytes, kMarkSeconds);
}

std::array<uint8_t, kNodeInfoRecordSize> EncodeNodeInfo(const NodeInfoRecord& record) {
  using namespace nodeinfo;
  // Supplies the gaps between the fields, such as bytes 122 to 133 between nodeRate and markDay.
  std::array<uint8_t, kNodeInfoRecordSize> bytes = record.raw;
  PutText(bytes, kCallerName, kCallerNameRoom, record.callerName);
  PutU32(bytes, kNodeRate, record.nodeRate);
  PutU16(bytes, kMarkDay, record.markDay);
  PutU32(bytes, kMarkSeconds, record.markSeconds);
  return bytes;
}

std::string CallerName(const NodeInfoRecord& record) {
  // Starting at position 0, substr cannot throw, and a name shorter than the limit comes back
  // whole.
  return record.callerName.substr(0, nodeinfo::kCallerNameUsed);
}

void DecodeFileArea(std::span<const uint8_t, kFileAreaRecordSize> bytes, FileAreaRecord& record) {
  using namespace filearea;
  std::copy(bytes.begin(), bytes.end(), record.raw.begin());
  record.areaName = GetText(bytes, kAreaName, kAreaNameRoom);
  record.areaPath = GetText(bytes, kAreaPath, kPathRoom);
  record.extraPath1 = GetText(bytes, kExtraPath1, kPathRoom);
  record.extraPath2 = GetText(bytes, kExtraPath2, kPathRoom);
  record.extraPath3 = GetText(bytes, kExtraPath3, kPathRoom);
}

std::array<uint8_t, kFileAreaRecordSize> EncodeFileArea(const FileAreaRecord& record) {
  using namespace filearea;
  std::array<uint8_t, kFileAreaRecordSize> bytes = record.raw;
  PutText(bytes, kAreaName, kAreaNameRoom, record.areaName);
  PutText(bytes, kAreaPath, kPathRoom, record.areaPath);
  PutText(bytes, kExtraPath1, kPathRoom, record.extraPath1);
  PutText(bytes, kExtraPath2, kPathRoom, record.extraPath2);
  PutText(bytes, kExtraPath3, kPathRoom, record.extraPath3);
  return bytes;
}

void DecodeSecLevel(std::span<const uint8_t, kSecLevelRecordSize> bytes, SecLevelRecord& record) {
  using namespace seclevel;
  std::copy(bytes.begin(), bytes.end(), record.raw.begin());
  record.levelName = GetText(bytes, kLevelName, kLevelNameRoom);
  // The set is copied whole, with its byte 0, which the set functions below skip; so that byte
  // also survives decoding and encoding.
  std::copy_n(bytes.begin() + kAccessAreas, kAccessAreasSize, record.accessAreas.begin());
  std::copy_n(bytes.begin() + kUploadAreas, kUploadAreasSize, record.uploadAreas.begin());
}

std::array<uint8_t, kSecLevelRecordSize> EncodeSecLevel(const SecLevelRecord& record) {
  using namespace seclevel;
  std::array<uint8_t, kSecLevelRecordSize> bytes = record.raw;
  PutText(bytes, kLevelName, kLevelNameRoom, record.levelName);
  std::copy(record.accessAreas.begin(), record.accessAreas.end(), bytes.begin() + kAccessAreas);
  std::copy(record.uploadAreas.begin(), record.uploadAreas.end(), bytes.begin() + kUploadAreas);
  return bytes;
}

bool AreaInSet(std::span<const uint8_t> set, uint16_t area) {
  // Area 10 gives byte 1 + 1 = 2 and bit 2. The 126 bytes of accessAreas therefore reach up to
  // area 999, and the 310 of uploadAreas up to area 2471.
  const std::size_t byte = 1 + area / 8u;
  // The size test must come first, since indexing a span past its end is undefined. The shift
  // binds tighter than `&`, so the wanted bit is moved to position 0 before it is masked.
  return byte < set.size() && (set[byte] >> (area % 8u) & 1u) != 0;
}

bool AddAreaToSet(std::span<uint8_t> set, uint16_t area) {
  const std::size_t byte = 1 + area / 8u;
  if (byte >= set.size()) return false;
  // Only one bit is switched on, so adding an area twice changes nothing more and still returns
  // true.
  set[byte] = static_cast<uint8_t>(set[byte] | 1u << (area % 8u));
  return true;
}

}  // namespace tx::frame
