// DOS paths on the host.
//
// The board's records hold DOS paths (C:\BBS\FILES\). Every path that is opened goes through
// ResolvePath:
//   1. a path that begins with "/" is a host path;
//   2. "X:" and the rest: the drive's root is the setting TX_DRIVE_X (TX_DRIVE_C=/srv/bbs);
//      a drive without a mapping is "path not found";
//   3. a path that begins with "\": the root of the current drive (the mapped drive whose root
//      holds the working directory, else "/");
//   4. any other path is relative to the working directory.
// A path that holds a NUL is "path not found": the host would end it there and open another
// file than the one named (a board record whose length byte reaches past its text gives such a
// path). "\" separates components like "/". A component that does not exist as written is
// matched without regard to ASCII case against its directory's entries; a component that matches
// nothing keeps its name as written (so a new file gets the name it was given). A drive's root has no parent: ".." there is "path not found", so a
// DOS path never leaves its drive (a host path, and a relative path outside every drive, follow
// the host's rules).
#pragma once

#include <string>
#include <string_view>

namespace tx::platform {

// Sets `hostPath` to the host form of `path`. Returns false (DOS error 3) for an unmapped drive,
// a ".." above a drive's root or a NUL in the path.
bool ResolvePath(std::string_view path, std::string& hostPath);

// The DOS form "X:\REST" of a host directory that lies under a mapped drive's root, else the host
// path itself. `hostDirectory` is absolute. No trailing separator is added.
std::string DosFormOfDirectory(std::string_view hostDirectory);

// The working directory in the form DosFormOfDirectory gives.
std::string CurrentDirectoryDosForm();

// A file name that comes from outside (the status log) as one path component: what follows its
// last "\", "/", ":" or NUL. Returns false when that is empty, "." or "..".
bool OutsideFileName(std::string_view name, std::string& component);

}  // namespace tx::platform
