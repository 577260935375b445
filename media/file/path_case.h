#pragma once
// Finds a game path on a case-sensitive file system.
//
// Games are made on a system whose names ignore case, so game data may name "Map01.png" as
// "map01.PNG". A path is taken as written when it exists; otherwise it is followed name by name,
// and a name that does not exist as written is matched against its folder's entries with ASCII
// letters compared without case (other bytes of the UTF-8 names compare exactly).
//
// Folder listings are cached per folder. A cached listing is used while the kernel's change
// notices for the folder and the folders above it report nothing; without notices, while the
// folder's identity, modification and change times (in nanoseconds) and size are unchanged and
// only once it was read clearly after the folder's last change. Either way a file created,
// renamed or deleted between two look-ups is always seen, even within one step of the file
// system's clock.
#include <string>
#include <string_view>

namespace ZiDiv {

// The UTF-8 path of a wide game path: "\" becomes "/". Nothing is looked up.
std::string GamePathToUtf8(const char16_t* path);

// The path as the file system names it. When some name has no match, that name and the rest
// are kept as written (so an open fails normally, and a new file is created under the name
// asked for, in the folder that exists).
std::string ResolvePathCase(std::string_view path);

// The entry of `folder` ("" for the current directory) that `name` names: the name itself when
// it exists, else the first entry (in byte order) that matches it without case; empty when
// none does.
std::string FindEntryIgnoringCase(const std::string& folder, std::string_view name);

// Whether `path` names an entry (in some case with `ignore_case`, else exactly): the quick
// test for files that are usually missing. Folders of absolute paths are watched through the
// kernel's change notices where it offers them, so that an unchanged folder costs no look at
// the file system at all; other folders cost one stat and no listing while unchanged.
// `synced`: the caller took in the notices (SyncPathCaseListings) since the last change it
// must see.
bool PathExists(std::string_view path, bool ignore_case, bool synced);
bool PathExistsIgnoringCase(std::string_view path);
// Takes in the change notices that arrived, so that several PathExists calls can share it.
void SyncPathCaseListings();

// ASCII letters to lower case; other bytes unchanged.
std::string FoldCase(std::string_view name);

// Forgets every cached folder listing.
void ClearPathCaseCache();

}  // namespace ZiDiv
