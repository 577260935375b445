#pragma once
// Member streams: one file of an opened archive, read like a file. A compressed member is
// decoded whole when it is opened; a plain one is read in place (from the image, or through a
// stream of its own on the archive file) with its key removed as it is read.
//
// A member opened from an archive file with the asynchronous flag reads the stored bytes of a
// compressed member at the open and leaves their key removal and decoding to its next idle
// check, read, seek, tell, end test or close: the open itself does no decoding work.
#include <cstddef>
#include <cstdint>

#include "media/file/archive_format.h"
#include "media/file/archive_open.h"
#include "media/file/stream_functions.h"

namespace ZiDiv {

struct ArchiveMemberStream {
  ArchiveState* archive;
  ArchiveFileEntry entry;
  uint8_t* data;        // the whole decoded member (compressed members)
  uint8_t* stored;      // stored bytes read but not yet decoded (asynchronous open)
  StreamHandle stream;  // the member's own stream on the archive file (file mode)
  uint64_t stored_start;     // offset of the stored bytes in the archive
  uint64_t stream_position;  // where the member's stream stands
  uint8_t no_key;
  uint8_t key[kArchiveKeySize];
  int end_flag;
  uint64_t position;
  int async;
  // 0 nothing, 1 stored bytes read and waiting to be decoded, 2 plain bytes read into the
  // caller's buffer and waiting for their key to be removed.
  int pending;
  uint64_t read_start;  // archive-file position where the pending bytes begin
  void* pending_destination;
  uint64_t pending_length;
  // The stored bytes of an asynchronously opened member did not decode to its size: its reads
  // deliver nothing.
  int undecodable;
};

// Opens the file that `path` (in the archive's name format) names. 0, or -1 when there is no
// such file, its stored bytes lie outside the archive or do not decode to its size (checked at
// the open unless the decoding is left for later), or an allocation fails.
int OpenArchiveMember(ArchiveMemberStream* member, ArchiveState* state, const void* path, int async);
// The bytes delivered: at most those left; 0 at the end, which sets the end flag.
size_t ReadArchiveMember(ArchiveMemberStream* member, void* destination, size_t count);
// Origin 1 from the position, 2 from the end, anything else from the start; held within the
// member. 0.
int SeekArchiveMember(ArchiveMemberStream* member, int64_t offset, int origin);
int64_t TellArchiveMember(ArchiveMemberStream* member);
// -1 after a read found the end, else 0.
int EofArchiveMember(ArchiveMemberStream* member);
// 1 when nothing is pending; finishes a pending decoding or key removal whose read is done,
// else 0.
int CheckArchiveMemberIdle(ArchiveMemberStream* member);
int CloseArchiveMember(ArchiveMemberStream* member);

// Reads `length` bytes of a stream as one element (at `read_position`, or where the stream
// stands when that is all ones) and removes the key from them at `key_position` when a key is
// given. The bytes read.
uint64_t ReadArchiveData(void* destination, uint64_t length, const uint8_t* key, StreamHandle stream,
                         uint64_t key_position, uint64_t read_position);

}  // namespace ZiDiv
