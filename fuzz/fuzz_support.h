// What the fuzz targets share: a scratch directory, whole-file reads and writes, the engine
// started once, and the packing of a database's three files into one input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tx::fuzz {

using Bytes = std::vector<uint8_t>;

// A directory of this process's own (on a memory file system when the host has one, so that the
// engine's commits cost little), removed at the end of the process.
const std::filesystem::path& ScratchDirectory();

void WriteBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);
// The file's bytes; empty when it cannot be read.
Bytes ReadBytes(const std::filesystem::path& path);

// Starts the engine single-user with a page buffer of a few slots (so that pages are evicted and
// read back), once per process.
void StartEngineOnce();

// Ends the process with `what` on standard error when `holds` is false: an invariant broken.
void Require(bool holds, const char* what);

// A database as one input: two little-endian 16-bit lengths (data file, index file), the data
// file, the index file, and the rest the dialog file. Lengths past the input are cut.
struct DatabaseFiles {
  std::span<const uint8_t> data;
  std::span<const uint8_t> index;
  std::span<const uint8_t> dialog;
};
DatabaseFiles SplitDatabaseInput(std::span<const uint8_t> input);
Bytes JoinDatabaseFiles(const Bytes& data, const Bytes& index, const Bytes& dialog);

// Writes base.DAT, base.IX and base.DIA (any of them missing when its part is empty and
// `emptyMeansMissing`).
void WriteDatabaseFiles(const std::string& base, const DatabaseFiles& files,
                        bool emptyMeansMissing);

}  // namespace tx::fuzz
