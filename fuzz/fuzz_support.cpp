#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/startup.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "platform/memory_budget.h"

namespace tx::fuzz {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFuzzPageSlots = 12;
constexpr uint16_t kVariableRecordBuffer = 512;  // as the programs take it

struct Scratch {
  fs::path path;
  Scratch() {
    std::error_code error;
    fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm")
                                                        : fs::temp_directory_path();
    std::random_device random;
    // create_directory returns false without an error when the name is already taken, so the loop
    // draws another number; a real error ends the loop and reaches the Require below.
    do {
      path = base / ("tx-fuzz-" + std::to_string(random()));
    } while (!fs::create_directory(path, error) && !error);
    Require(!error, "cannot make the scratch directory");
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

void PutU16(Bytes& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

const fs::path& ScratchDirectory() {
  static Scratch scratch;
  return scratch.path;
}

void WriteBytes(const fs::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  Require(out.good(), "cannot write a scratch file");
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void StartEngineOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  using namespace tx::engine;
  EngineStartup();
  InitEngine(false);
  Require(EngineStatus.Ok, "the engine does not start");
  // The argument is the free memory less the bytes of twelve slots, which keeps the page buffer
  // small however much memory is free.
  Require(InitPageBuffer(platform::FreeMemory() - kFuzzPageSlots * kPageSlotBytes) >=
              kMinPageSlots,
          "no page buffer");
  Require(AllocVarRecBuffer(kVariableRecordBuffer), "no variable-record buffer");
}

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

// The spans point into the input, which must outlive them; an input under four bytes gives three
// empty parts. With 03 00 02 00 and four more bytes, data takes three, index asks for two but gets
// the one left, and dialog is empty.
DatabaseFiles SplitDatabaseInput(std::span<const uint8_t> input) {
  DatabaseFiles files;
  if (input.size() < 4) return files;
  size_t dataLength = input[0] | static_cast<size_t>(input[1]) << 8;
  size_t indexLength = input[2] | static_cast<size_t>(input[3]) << 8;
  std::span<const uint8_t> rest = input.subspan(4);
  files.data = rest.first(std::min(dataLength, rest.size()));
  rest = rest.subspan(files.data.size());
  files.index = rest.first(std::min(indexLength, rest.size()));
  files.dialog = rest.subspan(files.index.size());
  return files;
}

Bytes JoinDatabaseFiles(const Bytes& data, const Bytes& index, const Bytes& dialog) {
  // A longer part would lose its high bits in PutU16 and be split at the wrong place; the dialog
  // file needs no limit because it is whatever follows.
  Require(data.size() <= 0xFFFF && index.size() <= 0xFFFF, "a seed file too long to pack");
  Bytes out;
  PutU16(out, data.size());
  PutU16(out, index.size());
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), index.begin(), index.end());
  out.insert(out.end(), dialog.begin(), dialog.end());
  return out;
}

void WriteDatabaseFiles(const std::string& base, const DatabaseFiles& files,
                        bool emptyMeansMissing) {
  const std::pair<const char*, std::span<const uint8_t>> parts[] = {
      {".DAT", files.data}, {".IX", files.index}, {".DIA", files.dialog}};
  for (const auto& [extension, bytes] : parts) {
    std::error_code ignored;
    // Removed first, so that a part missing from this input does not leave an earlier input's file
    // in its place.
    fs::remove(base + extension, ignored);
    if (!bytes.empty() || !emptyMeansMissing) WriteBytes(base + extension, bytes);
  }
}

}  // namespace tx::fuzz
