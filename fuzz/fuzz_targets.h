// The fuzz targets' bodies. Each takes one input, runs the code under test on it and ends the
// process (Require) when an invariant breaks; crashes, sanitizer reports, leaks and hangs are
// found by the fuzzer itself. The same bodies replay the committed corpora in the test suite.
//   StatusLog         STATUS.LOG read line by line from a file, against an in-memory model
//   DosPath           DOS paths resolved on a small drive: none leaves its drive
//   DamagedDatabase   a data, index and dialog file, opened, checked, walked and changed
//   JournalReplay     a dialog file beside a sound database, replayed by the next open
//   ConfigRewrite     the transfer program's configuration rewritten, against a model
//   AreaAnswer        the caller's upload-area answer converted, against a model
//   UploadArchive     an uploaded file of any bytes, read for its FILE_ID.DIZ
//   TelnetStream      a telnet connection's bytes decoded whole, split and byte by byte
#pragma once

#include <cstddef>
#include <cstdint>

namespace tx::fuzz {

void FuzzStatusLog(const uint8_t* data, size_t size);
void FuzzDosPath(const uint8_t* data, size_t size);
void FuzzDamagedDatabase(const uint8_t* data, size_t size);
void FuzzJournalReplay(const uint8_t* data, size_t size);
void FuzzConfigRewrite(const uint8_t* data, size_t size);
void FuzzAreaAnswer(const uint8_t* data, size_t size);
void FuzzUploadArchive(const uint8_t* data, size_t size);
void FuzzTelnetStream(const uint8_t* data, size_t size);

}  // namespace tx::fuzz
