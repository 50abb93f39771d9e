// ALLUSERS, the board's user database: one UserRecord per caller, four indexes.
//
// UserRecord, 870 + 4 * m bytes (m = userTailCount of MAKEWILD.DAT); only these fields are
// interpreted, every other byte is carried unchanged:
//   offset  width  field             type
//        0      4  recordStatus      signed 32-bit, 0 while in use
//        4     26  name              text, length byte + 25 characters
//      124         securityName      text (index 2 uses its first 10 characters)
//      310         altName           text (index 4; never changed here)
//      804      2  indexedNumber     unsigned 16-bit (index 3; never changed here)
//      818      2  uploadCount       unsigned 16-bit
//      820      2  downloadCount     unsigned 16-bit
//      826      4  downloadCountAlt  signed 32-bit, raised with downloadCount
//      830      4  downloadKbAlt     signed 32-bit, raised with downloadKb
//      834      4  uploadKb          signed 32-bit
//      838      4  downloadKb        signed 32-bit
//      870    4*m  tail              not interpreted; always taken from the stored record
//
// Indexes (key length, duplicates, key):
//   1  19  no   PackedTextKey(PadText(SwapName(name), 0, 30), 19)
//   2  27  no   PackedTextKey(PadText(securityName, 0, 10), 8) + the index-1 key
//   3   2  yes  WordKey(indexedNumber)
//   4  19  no   empty when altName is empty, else PackedTextKey(PadText(altName, 0, 30), 19)
// An empty key means the record has no entry in that index.
//
// Every change holds the user database's lock from the lookup to the last key written, so no
// other node changes the record between the read and the write.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bbsdb/key_encoding.h"
#include "engine/record_file.h"

namespace tx::bbsdb {

inline constexpr std::size_t kUserRecordStatus = 0;
inline constexpr std::size_t kUserName = 4, kUserNameLength = 25;
inline constexpr std::size_t kUserSecurityName = 124, kUserSecurityNameLength = 185;
inline constexpr std::size_t kUserAltName = 310, kUserAltNameLength = 255;
inline constexpr std::size_t kUserIndexedNumber = 804;
inline constexpr std::size_t kUserUploadCount = 818;
inline constexpr std::size_t kUserDownloadCount = 820;
inline constexpr std::size_t kUserDownloadCountAlt = 826;
inline constexpr std::size_t kUserDownloadKbAlt = 830;
inline constexpr std::size_t kUserUploadKb = 834;
inline constexpr std::size_t kUserDownloadKb = 838;
inline constexpr std::size_t kUserTail = 870;
inline constexpr int kUserIndexCount = 4;
// The four indexes as the database is created: key length, duplicates.
inline constexpr std::array<engine::KeyInfo, kUserIndexCount> kUserKeyLayout{
    {{19, 0}, {27, 0}, {2, 1}, {19, 0}}};
// The record lengths ALLUSERS can have: 870 + 4 * m for m = 0..1000.
inline constexpr uint16_t kMaxUserTailCount = 1000;

int32_t UserRecordLength(uint16_t userTailCount);

struct UserRecord {
  std::vector<uint8_t> image;  // the whole record, UserRecordLength bytes
};

// A record of the open database's length, all bytes 0.
UserRecord EmptyUserRecord();
std::string UserName(const UserRecord& user);
// The whole securityName, as the set-up programs match it against SECLEVEL.DAT's levelName.
std::string SecurityName(const UserRecord& user);

// The last word of the name (at most 25 characters) moved to its front.
std::string SwapName(std::string_view name);

Key UserNameKey(std::string_view name);
Key UserKey(const UserRecord& user, int index);

// Looks the name up on index 1 (retrying lock conflicts); success is EngineStatus.Ok.
bool FindUserByName(std::string_view name, int32_t& ref);
// The record number of the name, 0 when it is not found.
int32_t FindUserRecordNumber(std::string_view name);
void LoadUserRecord(int32_t ref, UserRecord& user);

// Writes `user` over the record stored under `oldName` and brings the four indexes up to date;
// the tail comes from the stored record. False when the old name is not found, or when the
// record is renamed onto a name another user has.
bool UpdateUserRecord(std::string_view oldName, UserRecord& user);

enum class TransferKind : char { Upload = 'U', Download = 'D' };

// Adds a new user with its four keys under the user database's lock (the board's sign-up; the
// sample board and the tests use it). False when the name is already taken.
bool AddUserRecord(UserRecord& user);

// Adds one run's totals to the caller's record. `failedBytes` and `failedCount` describe the
// last uploaded file when it failed the upload scan (0 and 0 otherwise, and for downloads):
// the failed file is taken out of the upload count. The kilobytes are added without wrapping:
// a total that would pass 2147483647 stays there.
void AddTransferStats(std::string_view name, int32_t kilobytes, int16_t count,
                      int16_t failedBytes, int16_t failedCount, TransferKind kind);

}  // namespace tx::bbsdb
