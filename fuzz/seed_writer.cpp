// fuzz_seed_writer DIR: writes the seed corpora of the fuzz targets into DIR/<target>/, from real
// files the engine makes and from lines in the transfer program's columns. The corpora are
// committed; run `make fuzz-seeds` after a change of a target's input form.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/multi_user.h"
#include "engine/status.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/sample_archives.h"
#include "fuzz/sample_database.h"
#include "platform/files.h"

namespace tx::fuzz {

namespace {

namespace fs = std::filesystem;
using namespace tx::engine;

void WriteSeed(const fs::path& directory, const std::string& name, std::span<const uint8_t> bytes) {
  fs::create_directories(directory);
  WriteBytes(directory / name, bytes);
}

void WriteTextSeed(const fs::path& directory, const std::string& name, std::string_view text) {
  WriteSeed(directory, name, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// A line in the transfer program's columns: direction in column 1, rate in 20..23, path from 51.
std::string StatusLine(char direction, std::string_view cps, std::string_view path) {
  std::string line(50, ' ');
  line[0] = direction;
  line.replace(19, cps.size(), cps);
  return line + std::string(path) + " 0 bps";
}

void WriteStatusLogSeeds(const fs::path& out) {
  const fs::path dir = out / "status_log";
  WriteTextSeed(dir, "upload", StatusLine('H', "1823", "C:\\UPLOAD\\NEWFILE.ZIP") + "\r\n");
  WriteTextSeed(dir, "two-downloads", StatusLine('h', " 960", "C:\\FILES\\GAME.ARJ") + "\r\n" +
                                          StatusLine('h', "2100", "d:/dl/lower.txt") + "\r\n");
  WriteTextSeed(dir, "hostile-names", StatusLine('H', "1", "C:\\UP\\..") + "\n" +
                                          StatusLine('H', "2", "..\\..\\ETC\\PASSWD") + "\r" +
                                          StatusLine('h', "3", "a:b:c\\d/e") + "\r\n");
  WriteTextSeed(dir, "long-line", StatusLine('H', "9999", std::string(300, 'X')));
  WriteTextSeed(dir, "short-lines", "H\r\n\r\nh 1\n\rx");
}

void WriteDosPathSeeds(const fs::path& out) {
  const fs::path dir = out / "dos_path";
  const char* paths[] = {"C:\\BBS\\FILES\\README.TXT", "c:\\bbs\\..\\..\\outside",
                         "\\BBS2\\SUB\\..\\..\\..", "files\\readme.txt", "..\\..\\..",
                         "D:\\NOT\\MAPPED", "/tmp/host", "C:", "C:..\\x", "C:\\BBS2\\..x"};
  int k = 0;
  for (const char* path : paths) WriteTextSeed(dir, "path" + std::to_string(++k), path);
  WriteTextSeed(dir, "nul", std::string_view("C:\\BBS\0..\\..\\x", 15));
}

Bytes DatabasePart(const std::string& base, const char* extension) {
  return ReadBytes(base + extension);
}

// The dialog file (and the data and index files) as a change that failed at its n-th write left
// them: writes fail from there on, so neither the change's end nor its undoing reaches the disk.
// A combined change leaves the entries of all its operations up to the failure.
bool LeftByFailedChange(const std::string& base, uint64_t n, bool combined, Bytes& data,
                        Bytes& index, Bytes& dialog) {
  WriteSampleDatabase(base);
  fs::remove(base + ".DIA");
  RecordFile* file = nullptr;
  OpenRecordFileJournaled(file, base);
  if (!EngineStatus.Ok) return false;
  LockRecordFile(*file);
  if (combined) BeginCombinedChange(*file);
  platform::FailNthCall(platform::FileCall::Write, n, EIO, true);
  for (int32_t k = 1; k <= 40 && EngineStatus.Ok; ++k) {
    SharedAddKey(*file, 1, 1000 + k, SampleKey1(1000 + k));
  }
  SharedDeleteRecord(*file, 1);
  data = DatabasePart(base, ".DAT");
  index = DatabasePart(base, ".IX");
  dialog = DatabasePart(base, ".DIA");
  platform::ClearFaults();
  CloseAllRecordFiles();
  return dialog.size() > 3;
}

void WriteDatabaseSeeds(const fs::path& out) {
  const fs::path damaged = out / "damaged_database";
  const fs::path journal = out / "journal_replay";
  const std::string base = (ScratchDirectory() / "SEED").string();

  WriteSampleDatabase(base);
  fs::remove(base + ".DIA");
  WriteSeed(damaged, "sample-no-dialog",
            JoinDatabaseFiles(DatabasePart(base, ".DAT"), DatabasePart(base, ".IX"), {}));
  RecordFile* file = nullptr;
  OpenRecordFile(file, base);
  CloseAllRecordFiles();
  Bytes endMark = DatabasePart(base, ".DIA");
  WriteSeed(damaged, "sample",
            JoinDatabaseFiles(DatabasePart(base, ".DAT"), DatabasePart(base, ".IX"), endMark));
  WriteSeed(journal, "end-mark", endMark);
  WriteSeed(journal, "gate-only", Bytes{0});

  KeyInfoTable keys{};
  CreateFileSet(file, base, 24, 0, keys);
  CloseFileSet(file);
  WriteSeed(damaged, "no-indexes",
            JoinDatabaseFiles(DatabasePart(base, ".DAT"), {}, {}));

  for (uint64_t n : {1, 2, 3, 5, 8, 13, 34, 89}) {
    for (bool combined : {false, true}) {
      if (!combined && n > 13) continue;
      Bytes data, index, dialog;
      if (!LeftByFailedChange(base, n, combined, data, index, dialog)) continue;
      const std::string name = (combined ? "combined-" : "") + std::to_string(n);
      WriteSeed(journal, "failed-at-write-" + name, dialog);
      WriteSeed(damaged, "journal-left-" + name, JoinDatabaseFiles(data, index, dialog));
    }
  }
}

// Uploads: ZIP archives with and without a FILE_ID.DIZ, and the shapes the reader refuses.
void WriteUploadArchiveSeeds(const fs::path& out) {
  const fs::path dir = out / "upload_archive";
  const std::string diz = "\r\n  Space game v1.0  \r\nThree levels\x1A";
  WriteTextSeed(dir, "deflated", ZipArchive({{"GAME.EXE", std::string(300, 'g')},
                                             {"FILE_ID.DIZ", diz}}));
  WriteTextSeed(dir, "stored-lower-case", ZipArchive({{"file_id.diz", diz}}, true));
  WriteTextSeed(dir, "in-a-directory", ZipArchive({{"GAME/FILE_ID.DIZ", diz}}));
  WriteTextSeed(dir, "a-link", ZipArchive({{"FILE_ID.DIZ", "/etc/passwd", true}}));
  WriteTextSeed(dir, "no-diz", ZipArchive({{"README.TXT", "Space game"}}));
  WriteTextSeed(dir, "not-an-archive", "Space game\r\n");
}

void WriteSetupSeeds(const fs::path& out) {
  const fs::path config = out / "config_rewrite";
  // The first byte chooses the size of the pieces the text is fed in.
  auto seed = [&config](const std::string& name, char piece, std::string text) {
    WriteTextSeed(config, name, std::string(1, piece) + text);
  };
  seed("sample", 7, "; BiXfer options of this board\r\n-B38400\r\n"
                    "-UC:\\FILES\\UPLOADS\\\r\n-LC:\\STATUS.LOG\r\n");
  seed("every-u", 1, "/Uold\r U\r\n-uold\r\n-U\rno end");
  seed("feeds-and-eof", 3, "a\nb\r\n\r\nc\x1A-Uafter");
  std::string longLine(300, 'x');
  longLine += "\r\n-Ushort";
  seed("long-line", 63, longLine);
  seed("empty", 0, "");
  const fs::path answer = out / "area_answer";
  const char* answers[] = {"7", " 7 ", "+7", "$7", "$1f", "-3", "?", "7?", "abc", "$", " + 1"};
  int k = 0;
  for (const char* a : answers) WriteTextSeed(answer, "answer" + std::to_string(++k), a);
}

// What a telnet client sends: the first byte chooses where the input is split in two reads.
void WriteTelnetSeeds(const fs::path& out) {
  const fs::path telnet = out / "telnet_stream";
  auto seed = [&telnet](const std::string& name, char split, std::string_view bytes) {
    WriteTextSeed(telnet, name, std::string(1, split) + std::string(bytes));
  };
  using namespace std::string_view_literals;
  seed("window-size", 9, "First\xff\xf1 file\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0 here\r\x00"sv);
  seed("negotiation", 2, "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfb\x18"sv);
  seed("doubled-iac", 3, "a\xff\xff" "b\xff\xff\xff\xff"sv);
  seed("enter-kinds", 1, "x\r\x00y\r\nz\r\r\x00"sv);
  seed("terminal-type", 5, "\xff\xfa\x18\x00" "ANSI\xff\xf0" "k"sv);
  seed("unended", 4, "\xff\xfa\x18" + std::string(600, 'x') + "keys");
}

}  // namespace

}  // namespace tx::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_writer DIR\n");
    return 2;
  }
  tx::fuzz::StartEngineOnce();
  tx::fuzz::WriteStatusLogSeeds(argv[1]);
  tx::fuzz::WriteDosPathSeeds(argv[1]);
  tx::fuzz::WriteDatabaseSeeds(argv[1]);
  tx::fuzz::WriteSetupSeeds(argv[1]);
  tx::fuzz::WriteUploadArchiveSeeds(argv[1]);
  tx::fuzz::WriteTelnetSeeds(argv[1]);
  return 0;
}
