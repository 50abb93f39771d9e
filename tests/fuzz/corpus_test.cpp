// Every committed seed and every past finding of the fuzz targets, run through the target's body
// in the ordinary build: a finding that comes back fails here, without clang or libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

namespace tx::fuzz {
namespace {

namespace fs = std::filesystem;

using Body = void (*)(const uint8_t*, size_t);

// Runs `body` on every file of fuzz/corpus/TARGET and fuzz/findings/TARGET; the count run.
int Replay(const std::string& target, Body body) {
  int run = 0;
  for (const char* folder : {"corpus", "findings"}) {
    fs::path directory = fs::path(TX_SOURCE_DIR) / "fuzz" / folder / target;
    if (!fs::is_directory(directory)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
      Bytes input = ReadBytes(entry.path());
      SCOPED_TRACE(entry.path().string());
      body(input.data(), input.size());
      ++run;
    }
  }
  return run;
}

TEST(FuzzCorpus, StatusLog) { EXPECT_GE(Replay("status_log", FuzzStatusLog), 5); }
TEST(FuzzCorpus, DosPath) { EXPECT_GE(Replay("dos_path", FuzzDosPath), 10); }
TEST(FuzzCorpus, DamagedDatabase) { EXPECT_GE(Replay("damaged_database", FuzzDamagedDatabase), 5); }
TEST(FuzzCorpus, JournalReplay) { EXPECT_GE(Replay("journal_replay", FuzzJournalReplay), 5); }
TEST(FuzzCorpus, ConfigRewrite) { EXPECT_GE(Replay("config_rewrite", FuzzConfigRewrite), 5); }
TEST(FuzzCorpus, AreaAnswer) { EXPECT_GE(Replay("area_answer", FuzzAreaAnswer), 10); }
TEST(FuzzCorpus, TelnetStream) { EXPECT_GE(Replay("telnet_stream", FuzzTelnetStream), 5); }
TEST(FuzzCorpus, UploadArchive) { EXPECT_GE(Replay("upload_archive", FuzzUploadArchive), 6); }

}  // namespace
}  // namespace tx::fuzz
