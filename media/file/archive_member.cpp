#include "media/file/archive_member.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>

#include "media/core/thread.h"
#include "media/file/archive_codec.h"
#include "media/file/file_core.h"
#include "media/file/plain_stream.h"

namespace ZiDiv::archive_member_detail {

// Buffers that the decoders or reads fill completely: not zeroed first. They come from the
// tracked allocator like every buffer of the media layer, so that dumps and failure reports
// list the members a program holds open.
uint8_t* AllocBuffer(uint64_t size, int line) {
  if (size > SIZE_MAX) return nullptr;
  return static_cast<uint8_t*>(file_core::Alloc(static_cast<size_t>(size), __FILE__, line));
}
void FreeBuffer(uint8_t* buffer) { file_core::Free(buffer); }

bool Within(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// The decoded sizes an entry claims must be reachable from its stored bytes (a Huffman byte
// gives at most 8 bytes, an LZ byte at most 2,049), so that a damaged entry cannot ask for a
// huge buffer.
bool Plausible(const ArchiveFileEntry& entry, const ArchiveStoredForm& form) {
  auto fits = [](uint64_t decoded, uint64_t stream, uint64_t ratio) {
    return stream >= kArchiveNoSize / ratio || decoded <= stream * ratio;
  };
  if (form.huffman && !fits(form.partial ? 2 * form.half_span : form.coded_length, form.huffman_length, 8)) return false;
  if (form.lz && !fits(entry.data_size, form.coded_length, 2049)) return false;
  return form.coded_length <= SIZE_MAX && entry.data_size <= SIZE_MAX;
}

// Decodes a member from its stored bytes (keys removed) into `out` (data size bytes).
bool DecodeStored(const ArchiveFileEntry& entry, const ArchiveStoredForm& form, const uint8_t* stored, uint8_t* out) {
  const uint64_t coded = form.coded_length;
  const uint8_t* lz_stream = stored;
  uint8_t* scratch = nullptr;
  bool ok = true;
  if (form.huffman) {
    uint8_t* target = out;
    if (form.lz) {
      scratch = AllocBuffer(coded, __LINE__);
      if (scratch == nullptr) return false;
      target = scratch;
    }
    const int64_t decoded = DecompressArchiveHuffman(stored, form.huffman_length, target, coded);
    if (!form.partial) {
      ok = decoded == static_cast<int64_t>(coded);
    } else {
      // The stream holds the head and the tail; the middle is stored as it is after it.
      const uint64_t half = form.half_span;
      ok = decoded == static_cast<int64_t>(2 * half);
      if (ok) {
        std::memmove(target + coded - half, target + half, half);
        std::memcpy(target + half, stored + form.huffman_length, coded - 2 * half);
      }
    }
    lz_stream = target;
  }
  if (ok && form.lz) {
    ok = DecompressArchiveLz(lz_stream, coded, out, entry.data_size) == static_cast<int64_t>(entry.data_size);
  }
  FreeBuffer(scratch);
  return ok;
}

// Decodes a compressed member whole into member->data, at once.
bool DecodeWhole(ArchiveMemberStream* member, const ArchiveStoredForm& form) {
  ArchiveState* state = member->archive;
  const ArchiveFileEntry& entry = member->entry;
  if (!Plausible(entry, form)) return false;
  member->data = AllocBuffer(entry.data_size, __LINE__);
  if (member->data == nullptr) return false;
  if (entry.data_size == 0) return true;  // may be stored with no bytes at all
  const uint8_t* stored = nullptr;
  uint8_t* copy = nullptr;
  const bool keyed = !member->no_key;
  if (state->memory_mode && !(keyed && state->image_untouched)) {
    stored = state->image + member->stored_start;  // plain bytes already
  } else {
    copy = AllocBuffer(form.stored_length, __LINE__);
    if (copy == nullptr) return false;
    if (state->memory_mode) {
      std::memcpy(copy, state->image + member->stored_start, static_cast<size_t>(form.stored_length));
      if (keyed) ApplyArchiveKey(copy, form.stored_length, entry.data_size, member->key);
    } else if (ReadArchiveData(copy, form.stored_length, keyed ? member->key : nullptr, member->stream,
                               entry.data_size, member->stored_start) != form.stored_length) {
      FreeBuffer(copy);
      return false;
    }
    stored = copy;
  }
  const bool ok = DecodeStored(entry, form, stored, member->data);
  FreeBuffer(copy);
  return ok;
}

// The asynchronous open of a compressed member of an archive file: the stored bytes are read
// as they are into member->stored, and the key removal and decoding wait for the next idle
// check (pending 1). The data buffer is made now, so that a failed allocation still fails the
// open.
bool ReadStoredForLater(ArchiveMemberStream* member, const ArchiveStoredForm& form) {
  const ArchiveFileEntry& entry = member->entry;
  if (!Plausible(entry, form)) return false;
  member->data = AllocBuffer(entry.data_size, __LINE__);
  if (member->data == nullptr) return false;
  if (entry.data_size == 0) return true;  // nothing to decode
  member->stored = AllocBuffer(form.stored_length, __LINE__);
  if (member->stored == nullptr) return false;
  if (ReadArchiveData(member->stored, form.stored_length, nullptr, member->stream, 0, member->stored_start) !=
      form.stored_length) {
    return false;
  }
  member->stream_position = member->stored_start + form.stored_length;
  member->read_start = member->stored_start;
  member->pending = 1;
  return true;
}

// A compressed member is served from its decoded bytes: its stream is closed once they are
// made, so that members held open keep no file open for nothing.
void CloseStreamOfDecoded(ArchiveMemberStream* member) {
  if (member->stream == nullptr) return;
  PlainStreamClose(member->stream);
  member->stream = nullptr;
}

// Pending 1: removes the key from the stored bytes read at the open and decodes them into the
// data buffer. Stored bytes that do not decode to the member's size leave it undecodable.
void DecodeStoredLater(ArchiveMemberStream* member) {
  const ArchiveFileEntry& entry = member->entry;
  ArchiveStoredForm form;
  bool ok = GetArchiveStoredForm(entry, member->archive->header.huffman_span, form);
  if (ok && !member->no_key) ApplyArchiveKey(member->stored, form.stored_length, entry.data_size, member->key);
  ok = ok && DecodeStored(entry, form, member->stored, member->data);
  FreeBuffer(member->stored);
  member->stored = nullptr;
  CloseStreamOfDecoded(member);
  if (!ok) {
    FreeBuffer(member->data);
    member->data = nullptr;
    member->undecodable = 1;
  }
}

// Completes a pending operation, waiting for the member's stream where its read still runs.
void FinishPending(ArchiveMemberStream* member) {
  while (member->pending != 0 && CheckArchiveMemberIdle(member) == 0) SleepMilliseconds(1);
}

// Frees what an open made and closes the member's stream.
void Release(ArchiveMemberStream* member) {
  FreeBuffer(member->data);
  FreeBuffer(member->stored);
  if (member->stream != nullptr) PlainStreamClose(member->stream);
  std::memset(static_cast<void*>(member), 0, sizeof(ArchiveMemberStream));
}

}  // namespace ZiDiv::archive_member_detail

namespace ZiDiv {

namespace amd = archive_member_detail;

uint64_t ReadArchiveData(void* destination, uint64_t length, const uint8_t* key, StreamHandle stream,
                         uint64_t key_position, uint64_t read_position) {
  if (read_position != kArchiveNoSize &&
      PlainStreamSeek(stream, static_cast<int64_t>(read_position), kSeekFromStart) != 0) {
    return 0;
  }
  if (length == 0 || PlainStreamRead(destination, static_cast<size_t>(length), 1, stream) != 1) return 0;
  while (PlainStreamIdleCheck(stream) == 0) SleepMilliseconds(1);
  if (key != nullptr) ApplyArchiveKey(destination, length, key_position, key);
  return length;
}

int OpenArchiveMember(ArchiveMemberStream* member, ArchiveState* state, const void* path, int async) {
  FinishArchiveLoad(state);
  std::memset(static_cast<void*>(member), 0, sizeof(ArchiveMemberStream));
  member->archive = state;
  member->async = async;
  uint64_t folder = 0;
  ArchiveStoredForm form;
  if (FindArchiveFileEntry(state, path, &member->entry, &folder) != 0) return -1;
  const ArchiveFileEntry& entry = member->entry;
  if (!GetArchiveStoredForm(entry, state->header.huffman_span, form)) return -1;
  const uint64_t start = state->header.data_start;
  // A plain member must hold its whole size; an empty member may have no stored bytes.
  const uint64_t needed = (form.lz || form.huffman || entry.data_size == 0) ? form.stored_length : entry.data_size;
  if (!form.lz && !form.huffman && form.stored_length != entry.data_size) return -1;
  if (!amd::Within(start, 0, state->archive_size) || !amd::Within(entry.data_address, needed, state->archive_size - start)) {
    return -1;
  }
  member->stored_start = start + entry.data_address;
  member->no_key = state->no_key;
  if (!member->no_key) {
    uint8_t text[kArchiveKeyTextMax + 8];
    CreateArchiveKey(text, BuildArchiveFileKeyText(state, folder, entry, text, sizeof text), member->key);
  }
  // In file mode every member reads through a stream of its own on the archive file.
  if (!state->memory_mode) {
    member->stream = PlainStreamOpen(state->path, 0, 1, 0);
    if (member->stream == nullptr) return -1;
    member->stream_position = 0;
  }
  if (form.lz || form.huffman) {
    const bool later = async != 0 && !state->memory_mode;
    if (!(later ? amd::ReadStoredForLater(member, form) : amd::DecodeWhole(member, form))) {
      amd::Release(member);
      return -1;
    }
    if (member->pending == 0) amd::CloseStreamOfDecoded(member);
  }
  return 0;
}

size_t ReadArchiveMember(ArchiveMemberStream* member, void* destination, size_t count) {
  if (member->async) amd::FinishPending(member);
  const uint64_t size = member->entry.data_size;
  if (member->end_flag) return 0;
  if (member->position >= size || member->undecodable) {
    member->end_flag = 1;
    return 0;
  }
  count = static_cast<size_t>(std::min<uint64_t>(count, size - member->position));
  ArchiveState* state = member->archive;
  if (member->data != nullptr) {
    std::memcpy(destination, member->data + member->position, count);
  } else if (state->memory_mode) {
    FinishArchiveLoad(state);
    std::memcpy(destination, state->image + member->stored_start + member->position, count);
    if (state->image_untouched && !member->no_key) {
      ApplyArchiveKey(destination, count, size + member->position, member->key);
    }
  } else {
    const uint64_t at = member->stored_start + member->position;
    const uint8_t* key = member->no_key || member->async ? nullptr : member->key;
    const uint64_t read = ReadArchiveData(destination, count, key, member->stream, size + member->position,
                                          member->stream_position == at ? kArchiveNoSize : at);
    member->stream_position = at + read;
    if (read != count) {
      member->stream_position = kArchiveNoSize;
      return 0;
    }
    if (member->async) {
      // The key comes off at the idle check (pending 2). A caller such as a background file
      // read hands the bytes on as soon as the read returns, without another call on the
      // member, so the check is made here before returning: the member's stream reads
      // directly, and the bytes are in place already.
      member->pending_destination = destination;
      member->pending_length = count;
      member->read_start = at;
      member->pending = 2;
      amd::FinishPending(member);
    }
  }
  member->end_flag = 0;
  member->position += count;
  return count;
}

int SeekArchiveMember(ArchiveMemberStream* member, int64_t offset, int origin) {
  amd::FinishPending(member);
  const auto size = static_cast<int64_t>(member->entry.data_size);
  const int64_t base = origin == kSeekFromCurrent ? static_cast<int64_t>(member->position)
                       : origin == kSeekFromEnd   ? size
                                                  : 0;
  member->position = static_cast<uint64_t>(file_core::ClampedSeekTarget(base, offset, size));
  member->end_flag = 0;
  return 0;
}

int64_t TellArchiveMember(ArchiveMemberStream* member) {
  amd::FinishPending(member);
  return static_cast<int64_t>(member->position);
}

int EofArchiveMember(ArchiveMemberStream* member) {
  amd::FinishPending(member);
  return member->end_flag ? -1 : 0;
}

int CheckArchiveMemberIdle(ArchiveMemberStream* member) {
  if (!member->async || member->pending == 0) return 1;
  if (member->stream != nullptr && PlainStreamIdleCheck(member->stream) == 0) return 0;
  if (member->pending == 1) {
    amd::DecodeStoredLater(member);
  } else if (!member->no_key) {
    const uint64_t offset = member->read_start - member->stored_start;
    ApplyArchiveKey(member->pending_destination, member->pending_length, member->entry.data_size + offset,
                    member->key);
  }
  member->pending = 0;
  member->pending_destination = nullptr;
  member->pending_length = 0;
  return 1;
}

int CloseArchiveMember(ArchiveMemberStream* member) {
  amd::FinishPending(member);
  amd::Release(member);
  return 0;
}

}  // namespace ZiDiv
