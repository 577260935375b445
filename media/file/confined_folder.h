#pragma once
// A folder that the names outside data gives (a game's events, its data) must not leave.
//
// A name is checked once it is final, after every change its user made to it: Resolve finds it
// on disk as an open would (each name matched whatever its case, every symbolic link followed)
// and accepts it only when the result lies inside the folder's own resolved path. The result
// holds no link, so the open that uses it (Open, relative to the folder's descriptor) refuses
// to follow any: a folder swapped for a link between the check and the open cannot lead out.
//
// While a ConfinedFileScope lives, the plain files that the file functions of its thread open,
// create, delete or search (plain_stream.h, file_access.h) go through the same two steps.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace ZiDiv {

class ConfinedFolder {
 public:
  // Opens the folder; not valid when it cannot be opened as a folder.
  explicit ConfinedFolder(const std::string& path);
  ~ConfinedFolder();
  ConfinedFolder(ConfinedFolder&& other) noexcept;
  ConfinedFolder& operator=(ConfinedFolder&& other) noexcept;
  ConfinedFolder(const ConfinedFolder&) = delete;
  ConfinedFolder& operator=(const ConfinedFolder&) = delete;

  bool valid() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  // The folder's path with every link resolved, without a final "/" ("/" for the root).
  const std::string& resolved() const { return resolved_; }

  // The path inside the folder that `name` names ("/" separates names; a relative name starts
  // at the folder, an absolute one at the root), resolved on disk: every name that exists is
  // matched whatever its case (path_case.h), every symbolic link is followed (40 at most), and
  // the names from the first that does not exist on are kept as written. The result is
  // relative to the folder and holds no link, ".", ".." or empty name ("" is the folder
  // itself). Nothing when the name leads out of the folder, when a ".." follows a name that
  // does not exist, or when the links do not end.
  std::optional<std::string> Resolve(std::string_view name) const;

  // Opens a path that Resolve gave, beneath the folder, following no link on the way (a name
  // that has become a link since the check fails with ELOOP) and refusing "..", "." and
  // absolute paths (EINVAL). `flags` as for open(2); close-on-exec is added. The descriptor, or
  // -1 with errno set.
  int Open(std::string_view checked, int flags, mode_t mode = 0) const;

  // The folder that holds the checked path's last name, opened as a path descriptor beneath
  // the folder, and that last name: for creating, removing and renaming it. -1 (errno set) for
  // the folder itself or when the folder cannot be opened.
  int OpenParent(std::string_view checked, std::string* leaf) const;

 private:
  int descriptor_ = -1;
  std::string resolved_;
};

// Opens `checked` beneath the folder `folder` by a walk of single names, each opened without
// following a link: how Open goes where the kernel lacks openat2.
int OpenBeneathByWalk(int folder, std::string_view checked, int flags, mode_t mode);

// While an object of this class lives, every plain file that this thread's file functions
// open, create, delete or search must lie inside the folder: each name is resolved by the
// folder's Resolve and opened by its Open, and a name that leads out is not found. Scopes nest;
// the innermost holds. The folder must outlive the scope.
class ConfinedFileScope {
 public:
  explicit ConfinedFileScope(const ConfinedFolder& folder);
  ~ConfinedFileScope();
  ConfinedFileScope(const ConfinedFileScope&) = delete;
  ConfinedFileScope& operator=(const ConfinedFileScope&) = delete;

 private:
  const ConfinedFolder* outer_;
};

// The folder of this thread's innermost scope; null outside every scope.
const ConfinedFolder* CurrentConfinedFolder();

}  // namespace ZiDiv
