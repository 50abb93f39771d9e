// TXPOSTUL's flow: every file the caller sent is described, checked, scanned and added.
//
// For each "H" line of the status log, in order:
//   1. "Press ENTER to Add File Description", then the description prompt (description_prompt.h);
//   2. the file is looked for in the upload area's directory: its areaPath followed directly by
//      the file name, which is one path component and a regular file or "not found";
//   3. row 12 (and 13) tell what was found: "Error " and "File: NAME does not exist in the
//      directory!" (the file goes on with size 0), or, for an upload area that is not valid or
//      has no record, "Error ", "LumoraDn file area assignment not valid" and "NAME Will not be
//      added to database" (nothing is searched, scanned or added for it);
//   4. the description stored: the typed line without its trailing blanks, or, when there is
//      none, the archive's FILE_ID.DIZ (archive_description.h) or "Description Not Available"
//      (ChooseDescription, the one place of that choice);
//   5. the scan (upload_scan.h) of the file's path; a marker then sets fileFlags 0x80;
//   6. AddUploadedFile with the description, the caller's name and the upload area (a name that
//      is no file name, such as an empty one, is neither scanned nor added);
//   7. the marker erased; the node's time mark moved forward for the size counted (0 unless the
//      file was added); a file that was added counts in the run totals;
//   8. two lines in ACTIVITY.nnn naming the upload area (empty when FILEAREA.DAT has no record
//      for it) and the description.
// After the loop the caller's record gets the run's kilobytes and files, less the last file when
// it was added and failed the scan, and the caller gets the three closing texts.
//
// Never done here: the status log is neither closed nor erased (TXPOSTDL erases it); nothing
// outside the upload directory is read for a file, and no shell sees its name.
#pragma once

namespace tx::post {

// REQUIRES: the post-processors' start-up through its processing line, ReadUploadArea among it.
void RunUploadFlow();

}  // namespace tx::post
