// Putting a file under its name durably: the whole of it goes to a scratch file beside the
// name, onto the disk, then is renamed over the name, and the directory that holds the name
// goes onto the disk too. A power cut or a full disk leaves the old file or the whole new one
// under the name, never a part, and no scratch file beside it. A file that already lies on
// the name's file system may be renamed into place instead of copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Where placing a file stopped.
enum class PlaceStep : uint8_t {
  kDone,
  kCreateScratch,  // the scratch file beside the name could not be made
  kOpenSource,     // the file to be placed: opening it
  kSourceLength,   //   finding its length
  kReadSource,     //   reading it
  kWriteScratch,   // writing the scratch file, putting it on the disk or closing it
  kTaken,          // the name exists and was not to be replaced
  kRename,         // the rename onto the name
  kSyncDirectory,  // putting the directory that now holds the name on the disk
};

struct Placed {
  PlaceStep step = PlaceStep::kDone;
  int err = 0;  // the host's error behind the step
  bool ok() const { return step == PlaceStep::kDone; }
};

struct PlaceTarget {
  std::string path;  // the name the file goes under
  // The scratch file's name in the same directory. Ending in "XXXXXX": a name of its own
  // each time, so that several programs may place files side by side; any other name is
  // fixed, and whatever stands under it (a link too) is removed first, never written
  // through. Empty when no scratch file may be made: a copy then fails with kCreateScratch.
  std::string scratch_name;
  bool replace = true;      // a file under the name is replaced (in one step); else it stays
  bool owner_only = false;  // readable by its owner alone (a journal), else as any new file
};

// Puts `n` bytes under `to.path`.
Placed place_bytes(const PlaceTarget& to, const uint8_t* data, std::size_t n);

// Puts the file at `source` under `to.path`, and `source` is gone once it is placed. When
// `may_rename` and it lies on the name's file system, it is renamed (it must be on the disk
// already); otherwise it is copied through the scratch file and removed after.
Placed place_file(const PlaceTarget& to, const std::string& source, bool may_rename);

// The directory part of a host path: "." for a bare name, "/" for a name in the root.
std::string directory_of(const std::string& path);

}  // namespace platform
