#include "bbsdb/user_db.h"

#include <algorithm>
#include <limits>

#include "bbsdb/connection.h"
#include "bbsdb/record_fields.h"
#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/multi_user.h"
#include "engine/status.h"
#include "frame/frame.h"
#include "platform/screen.h"

namespace tx::bbsdb {

namespace {

using frame::kLightGreen;
using frame::kLightCyan;
using frame::kWhite;
constexpr std::size_t kNameKeyLength = kUserKeyLayout[0].KeyLength;
// Index 2's key: the level's first 10 characters packed into 8 bytes, then the name key.
constexpr std::size_t kLevelKeyLength = kUserKeyLayout[1].KeyLength - kNameKeyLength;
constexpr std::size_t kLevelKeyCharacters = 10;

engine::RecordFile* UserFile() { return Databases[kUserSlot].handle; }

int32_t SaturatingAdd(int32_t total, int32_t amount) {
  const int64_t sum = static_cast<int64_t>(total) + amount;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

void AddI32(UserRecord& user, std::size_t offset, int32_t amount) {
  PutI32(user.image, offset, SaturatingAdd(GetI32(user.image, offset), amount));
}

// The 16-bit counts are the board's own fields and wrap at 65536.
void AddU16(UserRecord& user, std::size_t offset, int16_t amount) {
  PutU16(user.image, offset, static_cast<uint16_t>(GetU16(user.image, offset) + amount));
}

void ShowStatsUpdated(const UserRecord& user, TransferKind kind) {
  const int row = kind == TransferKind::Upload ? 15 : 17;
  platform::WriteAt("User: ", row, 1, kLightCyan);
  platform::WriteAt(UserName(user), row, 7, kWhite);
  const char* confirmation =
      kind == TransferKind::Upload ? "U/Load stats updated." : "D/Load stats updated.";
  platform::WriteAt(confirmation, row + 1, 1, kLightGreen);
}

}  // namespace

int32_t UserRecordLength(uint16_t userTailCount) {
  return static_cast<int32_t>(kUserTail) + 4 * static_cast<int32_t>(userTailCount);
}

UserRecord EmptyUserRecord() {
  const int32_t length = engine::DataRecordLength(*UserFile());
  return UserRecord{std::vector<uint8_t>(static_cast<std::size_t>(length), 0)};
}

std::string UserName(const UserRecord& user) {
  return GetText(user.image, kUserName, kUserNameLength);
}

std::string SecurityName(const UserRecord& user) {
  return GetText(user.image, kUserSecurityName, kUserSecurityNameLength);
}

std::string SwapName(std::string_view name) {
  name = name.substr(0, std::min(name.size(), kUserNameLength));
  const std::size_t blank = name.rfind(' ');
  if (blank == std::string_view::npos) return std::string(name);
  return std::string(name.substr(blank + 1)) + " " + std::string(name.substr(0, blank));
}

Key UserNameKey(std::string_view name) {
  return PackedTextKey(PadText(SwapName(name), '\0', 30), kNameKeyLength);
}

Key UserKey(const UserRecord& user, int index) {
  switch (index) {
    case 1:
      return UserNameKey(UserName(user));
    case 2: {
      // Only the level's first 10 characters reach the key (8 bytes would hold 4 bits more).
      const std::string level = GetText(user.image, kUserSecurityName, kLevelKeyCharacters);
      return PackedTextKey(PadText(level, '\0', kLevelKeyCharacters), kLevelKeyLength) +
             UserNameKey(UserName(user));
    }
    case 3:
      return WordKey(GetU16(user.image, kUserIndexedNumber));
    case 4: {
      const std::string alt = GetText(user.image, kUserAltName, kUserAltNameLength);
      if (alt.empty()) return {};
      return PackedTextKey(PadText(alt, '\0', 30), kNameKeyLength);
    }
    default:
      return {};
  }
}

bool FindUserByName(std::string_view name, int32_t& ref) {
  RetryFindKey(*UserFile(), 1, ref, UserNameKey(name));
  return engine::EngineStatus.Ok;
}

int32_t FindUserRecordNumber(std::string_view name) {
  int32_t ref = 0;
  return FindUserByName(name, ref) ? ref : 0;
}

void LoadUserRecord(int32_t ref, UserRecord& user) {
  user.image.resize(static_cast<std::size_t>(engine::DataRecordLength(*UserFile())));
  RetryGetRecord(*UserFile(), ref, user.image);
}

namespace {

using UserKeys = std::array<Key, kUserIndexCount + 1>;  // entry 0 unused

UserKeys KeysOf(const UserRecord& user) {
  UserKeys keys;
  for (int i = 1; i <= kUserIndexCount; ++i) keys[i] = UserKey(user, i);
  return keys;
}

void DeleteChangedKeys(const UserKeys& oldKeys, const UserKeys& newKeys, int32_t ref) {
  for (int i = 1; i <= kUserIndexCount; ++i) {
    if (oldKeys[i].empty() || oldKeys[i] == newKeys[i]) continue;
    engine::SharedDeleteKey(*UserFile(), i, ref, oldKeys[i]);
    if (!engine::EngineStatus.Ok) {
      frame::FatalError("Unable to delete user key #" + std::to_string(i) + " ");
    }
  }
}

void AddChangedKeys(const UserKeys& oldKeys, const UserKeys& newKeys, int32_t ref) {
  for (int i = 1; i <= kUserIndexCount; ++i) {
    if (newKeys[i].empty() || newKeys[i] == oldKeys[i]) continue;
    engine::SharedAddKey(*UserFile(), i, ref, newKeys[i]);
    if (!engine::EngineStatus.Ok) frame::FatalError("Unable to add user key");
  }
}

// Under the lock: finds the record stored under the old name (false when it is not there),
// re-reads it, deletes the keys the new content changes, writes the new content with the stored
// tail and adds the new keys. The changes go through the multi-user operations, which refuse
// them when the lock could not be taken, so nothing is written without it.
bool RewriteUserRecord(std::string_view oldName, UserRecord& user) {
  int32_t ref = 0;
  if (!FindUserByName(oldName, ref)) return false;
  UserRecord stored;
  LoadUserRecord(ref, stored);
  if (!engine::EngineStatus.Ok) frame::FatalError("Unable to load user record");
  user.image.resize(stored.image.size());
  const UserKeys oldKeys = KeysOf(stored);
  const UserKeys newKeys = KeysOf(user);
  DeleteChangedKeys(oldKeys, newKeys, ref);
  std::copy(stored.image.begin() + kUserTail, stored.image.end(), user.image.begin() + kUserTail);
  engine::SharedPutRecord(*UserFile(), ref, user.image);
  if (!engine::EngineStatus.Ok) frame::FatalError("Unable to update user record");
  AddChangedKeys(oldKeys, newKeys, ref);
  return true;
}

}  // namespace

bool UpdateUserRecord(std::string_view oldName, UserRecord& user) {
  const bool tookIt = LockDatabase(kUserSlot);
  bool updated = false;
  const std::string newName = UserName(user);
  int32_t other = 0;
  // A lookup that failed for another reason than "not found" does not clear the new name.
  const bool renamedOntoOther =
      oldName != newName && (FindUserByName(newName, other) || !LookupNotFound());
  if (!renamedOntoOther) updated = RewriteUserRecord(oldName, user);
  if (tookIt) UnlockDatabase(kUserSlot);
  return updated;
}

bool AddUserRecord(UserRecord& user) {
  const bool tookIt = LockDatabase(kUserSlot);
  int32_t ref = 0;
  const bool added = !FindUserByName(UserName(user), ref);
  if (added && !LookupNotFound()) frame::FatalError("Unable to add user record");
  if (added) {
    engine::SharedAddRecord(*UserFile(), ref, user.image);
    if (!engine::EngineStatus.Ok) frame::FatalError("Unable to add user record");
    for (int i = 1; i <= kUserIndexCount; ++i) {
      const Key key = UserKey(user, i);
      if (key.empty()) continue;
      engine::SharedAddKey(*UserFile(), i, ref, key);
      if (!engine::EngineStatus.Ok) frame::FatalError("Unable to add user key");
    }
  }
  if (tookIt) UnlockDatabase(kUserSlot);
  return added;
}

void AddTransferStats(std::string_view name, int32_t kilobytes, int16_t count,
                      int16_t /*failedBytes: a byte figure, never taken off kilobytes*/,
                      int16_t failedCount, TransferKind kind) {
  const bool tookIt = LockDatabase(kUserSlot);
  int32_t ref = 0;
  // Only "not found" means the caller is missing; a lookup that failed otherwise (a conflict
  // past the retries, a read error) must not pass for it.
  const bool found = FindUserByName(name, ref) && ref > 0;
  if (!found && !LookupNotFound()) frame::FatalError("Unable to load user record");
  if (!found) {
    platform::WriteAt("No Such User In DataBase", 15, 23, kWhite);
    if (tookIt) UnlockDatabase(kUserSlot);
    return;
  }
  UserRecord user;
  LoadUserRecord(ref, user);
  // A record that was not read must not be written back over the stored one.
  if (!engine::EngineStatus.Ok) frame::FatalError("Unable to load user record");
  if (kind == TransferKind::Upload) {
    AddI32(user, kUserUploadKb, kilobytes);
    AddU16(user, kUserUploadCount, static_cast<int16_t>(std::max(0, count - failedCount)));
  } else {
    AddU16(user, kUserDownloadCount, count);
    AddI32(user, kUserDownloadCountAlt, count);
    AddI32(user, kUserDownloadKb, kilobytes);
    AddI32(user, kUserDownloadKbAlt, kilobytes);
  }
  // The stored name is the old name: the caller's name from NODEINFO.DAT finds the record by its
  // key even when it differs in letter case or trailing blanks, which the exact comparison of a
  // rename would refuse.
  if (!UpdateUserRecord(UserName(user), user)) {
    frame::FatalError("Updating User Record (UPDATEREC)");
  }
  ShowStatsUpdated(user, kind);
  if (tookIt) UnlockDatabase(kUserSlot);
}

}  // namespace tx::bbsdb
