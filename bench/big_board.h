// A big board for the post-processor benchmarks: a file database of N records named F0000000.ZIP
// and up, filling the sample board's three areas in blocks (so every index grows at its end),
// added in key order through the file database's own add under one lock; and the lines of the
// status logs the benchmarks write for it.
#pragma once

#include <cstdint>
#include <string>

namespace tx::bench {

inline constexpr int kBoardAreas = 3;
inline constexpr const char* kBoardAreaDirectories[kBoardAreas] = {"GENERAL", "UTILS", "UPLOADS"};

// "F" and i in seven digits, then `extension` ("ZIP" for the board's own files).
std::string BoardFileName(int i, const std::string& extension);
// The area (1 to kBoardAreas) of file i of n.
uint16_t BoardAreaOf(int i, int n);

// One line of a status log in the transfer program's columns: `direction` ('H' an upload, 'h' a
// download) at column 1, the rate at column 20, the file's board path at column 51.
std::string StatusLogLine(char direction, const std::string& rate, const std::string& path);

// Replaces the ALLFILES of the sample board in directory `board` with the n files; returns the
// seconds the adds took. Ends the process with a message when the engine fails.
double BuildFileDatabase(const std::string& board, int n);

}  // namespace tx::bench
