// The engine's error numbers of the data files, the file steps, the page buffer and the indexes.
// The journal and the multi-user layer add their own (10003/10004 are named here because the
// key operations report them).
#pragma once

#include <cstdint>

namespace tx::engine {

// File steps.
inline constexpr int16_t kErrPathNotFound = 9900;
inline constexpr int16_t kErrTooManyOpenFiles = 9901;
inline constexpr int16_t kErrFileNotFound = 9903;
inline constexpr int16_t kErrInvalidHandle = 9904;
inline constexpr int16_t kErrAccessModeRefused = 9908;
inline constexpr int16_t kErrReadPastEnd = 10070;
inline constexpr int16_t kErrShortWrite = 10075;
inline constexpr int16_t kErrDriveNotReady = 10110;
inline constexpr int16_t kErrSystem = 10140;
inline constexpr int16_t kErrSharedFlush = 10150;

// Page buffer.
inline constexpr int16_t kErrPageBufferMemory = 10000;
// A page read from the index file whose Count lies outside 0..62, or whose item holds a key
// longer than the index's key length, or a descent deeper than the cursor's 8 levels (a loop in
// a damaged tree). The page is never unpacked.
inline constexpr int16_t kErrDamagedPage = 10190;

// Data files and file sets.
inline constexpr int16_t kErrAddRecordRolledBack = 10001;
inline constexpr int16_t kErrDeleteRecordRolledBack = 10002;
inline constexpr int16_t kErrAddKeyRolledBack = 10003;
inline constexpr int16_t kErrDeleteKeyRolledBack = 10004;
// A change under a write lock failed and was undone: every further change is refused until the
// unlock.
inline constexpr int16_t kErrChangeRefused = 10005;
inline constexpr int16_t kErrOpenIndexOrInUse = 10010;
inline constexpr int16_t kErrAlreadyOpen = 10011;
inline constexpr int16_t kErrRecordLengthTooSmall = 10020;
inline constexpr int16_t kErrOpenDescriptorMemory = 10030;
inline constexpr int16_t kErrCreateDescriptorMemory = 10040;
inline constexpr int16_t kErrIndexCountRange = 10050;
inline constexpr int16_t kErrKeyLengthRange = 10055;
inline constexpr int16_t kErrStoredIndexCount = 10060;
inline constexpr int16_t kErrNotOpen = 10080;
inline constexpr int16_t kErrCreateMemory = 10090;
inline constexpr int16_t kErrOpenMemory = 10100;
inline constexpr int16_t kErrStoredPageSize = 10120;
inline constexpr int16_t kErrPutRecordZero = 10130;
inline constexpr int16_t kErrDeleteRecordZero = 10135;
inline constexpr int16_t kErrCloseFailed = 10160;

// Indexes.
inline constexpr int16_t kErrKeyTooLong = 10125;
inline constexpr int16_t kErrNextKeyIndex = 10172;
inline constexpr int16_t kErrFindKeyIndex = 10174;
inline constexpr int16_t kErrAddKeyIndex = 10178;
inline constexpr int16_t kErrDeleteKeyIndex = 10179;
inline constexpr int16_t kErrKeyNotFound = 10200;
inline constexpr int16_t kErrKeyNotPresent = 10220;
inline constexpr int16_t kErrKeyPresent = 10230;
inline constexpr int16_t kErrNoFurtherKey = 10250;
inline constexpr int16_t kErrNoCursor = 10255;

}  // namespace tx::engine
