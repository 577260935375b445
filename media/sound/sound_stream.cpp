// Stream sounds: one ring buffer refilled ahead of its play cursor from up to three sources,
// with their positions and loop points.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/thread.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_buffer_platform.h"
#include "media/sound/sound_converter.h"
#include "media/sound/sound_state.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace sound_stream_detail {

// A decode step that yields nothing before its source's end is tried this often before the
// source counts as ended.
constexpr int kEmptyDecodeRetries = 8;

// The two locked areas of one refill. Decoding goes into a scratch area first (first and
// second); the ring itself (ring_first and ring_second) is written in one copy under the mixing
// lock, so that the mixer never reads bytes while they are being written.
struct SoundLockCursor {
  // Byte offset in the ring where the lock began; OffsetAfterData adds the used bytes to it to
  // find where the next data goes.
  uint32_t write_offset;
  // Both point into the scratch area, with second directly after the first_length bytes of first.
  uint8_t* first;
  uint8_t* second;
  // Lengths as the lock returned them; the unlock is given the same values.
  uint32_t first_length, second_length;
  // In each area used plus left equals its length; FillStreamSilence and CopyStreamSoundData move
  // bytes from one count to the other, first area before second.
  uint32_t used_first, used_second;
  uint32_t left_first, left_second;
  // Addresses inside the ring itself, kept for CommitRing and for the unlock.
  uint8_t* ring_first;
  uint8_t* ring_second;
};

// The scratch area of the refills; they all run under the sound handle-type lock.
uint8_t* g_scratch = nullptr;
// Bytes available at g_scratch. LockRing raises it when a refill needs more and puts it to 0 when
// the allocation fails, so that the next refill tries again.
uint32_t g_scratch_size = 0;

// Holds a lock until the end of the scope, early returns included. Functions below take the sound
// handle-type lock and then call others that take it again, so that lock has to admit a second
// entry by the thread that holds it.
struct LockGuard {
  explicit LockGuard(TrackedCriticalSection* lock) : lock_(lock) { EnterTrackedCriticalSection(lock_, __FILE__, __LINE__); }
  ~LockGuard() { LeaveTrackedCriticalSection(lock_); }
  TrackedCriticalSection* lock_;
};

// Both need an align above 0. With align 4, 1,003 bytes become 1,000 here and 1,004 in
// WholeBlocksUp.
uint32_t WholeBlocksDown(uint64_t bytes, uint32_t align) { return static_cast<uint32_t>(bytes / align * align); }
uint32_t WholeBlocksUp(uint64_t bytes, uint32_t align) { return static_cast<uint32_t>((bytes + align - 1) / align * align); }

// Ring length in 1/256 seconds: 3,328 is 13 seconds, 256 is one. At 176,400 bytes per second with
// 4-byte blocks that gives 2,293,200 or 176,400 bytes. The product is taken in 64 bits before it
// is shifted down.
uint32_t RingSizeOf(const SoundFormat& f, int file_stream) {
  const uint64_t seconds256 = file_stream != 0 ? 3328 : 256;
  return WholeBlocksUp((static_cast<uint64_t>(f.average_bytes_per_second) * seconds256) >> 8, f.block_align);
}
// The fill target in bytes before it is cut to whole blocks: the first fill takes it rounded
// down, the distance kept behind the write position (the safe position) rounded up.
uint64_t FillTargetBytes(const SoundFormat& f, int file_stream) {
  // 12.75 seconds or 0.75 seconds, in both cases a quarter second less than the ring, so a first
  // fill does not cover the whole ring.
  const uint64_t seconds256 = file_stream != 0 ? 3264 : 192;
  return static_cast<uint64_t>(f.average_bytes_per_second) * seconds256 / 256;
}
// Size of the first fill: 132,300 bytes for a one-second ring at 176,400 bytes per second.
uint32_t FillTargetOf(const SoundFormat& f, int file_stream) {
  return WholeBlocksDown(FillTargetBytes(f, file_stream), f.block_align);
}
// Subtracted from the write position to get safe_position. While more than this much data lies
// ahead of the cursor, the cursor is outside the refill window.
uint32_t SafeDistanceOf(const SoundFormat& f, int file_stream) {
  return WholeBlocksUp(FillTargetBytes(f, file_stream), f.block_align);
}
// How much data a top-up aims to have ahead of the cursor, in 1/512 seconds and not the 1/256 used
// above: 6,144 is 12 seconds, 192 is 0.375 seconds.
int64_t TopUpTarget512(int file_stream) { return file_stream != 0 ? 6144 : 192; }
// Whether the ring a stream plays through was made for a file stream (13 seconds): its fill
// targets follow the ring, which a file source added later, or a stream that joined another's
// ring, does not make any longer.
int LongRing(const SoundHandleData* r) { return r->ring_size >= RingSizeOf(r->format, 1) ? 1 : 0; }
// The step for silence and for top-ups beyond the target. At 176,400 bytes per second an eighth is
// 22,050 bytes, cut to 22,048 with 4-byte blocks.
uint32_t EighthSecond(const SoundFormat& f) { return WholeBlocksDown(f.average_bytes_per_second / 8, f.block_align); }

// Bytes that may be written at the write position without reaching frames not played yet
// (one block is kept free, so that a full ring never looks empty).
uint32_t FreeBeforeCursor(uint32_t c, int32_t write, uint32_t ring_size, uint32_t block) {
  // Bytes written and not played yet. Adding ring_size first keeps the unsigned subtraction from
  // going below zero once the write position has wrapped.
  const uint32_t ahead = (static_cast<uint32_t>(write) + ring_size - c) % ring_size;
  const uint32_t free = ring_size - ahead;
  // With a ring of 1,000, blocks of 4, the write position at 100 and the cursor at 900, 200 bytes
  // are ahead, 800 are free and 796 may be written. A write position equal to the cursor counts as
  // nothing ahead.
  return free > block ? WholeBlocksDown(free - block, block) : 0;
}

// Whether the cursor lies between two ring offsets, both ends included. The range may wrap: from
// 900 to 100 holds 950 and 50 but not 500. A negative end, such as the -1 and -800 set by
// StartStreamSound, means there is no window yet.
bool InWindow(uint32_t c, int32_t from, int32_t to) {
  if (from < 0 || to < 0) return false;
  const uint32_t a = static_cast<uint32_t>(from), b = static_cast<uint32_t>(to);
  return a <= b ? (c >= a && c <= b) : (c >= a || c <= b);
}

// Ring offset right behind what this refill has written so far. The second area begins at ring
// offset 0, so its used count is the offset itself. Otherwise, a ring of 1,000 locked at 900 with
// 100 bytes used gives 0.
uint32_t OffsetAfterData(const SoundLockCursor& k, uint32_t ring_size) {
  if (k.used_second > 0) return k.used_second;
  return ring_size != 0 ? (k.write_offset + k.used_first) % ring_size : 0;
}

// Writes up to count bytes of silence behind the data already in the areas, running from the first
// into the second. What does not fit is dropped, and the used counts tell the caller how much was
// written.
void FillStreamSilence(SoundHandleData* r, SoundLockCursor* k, uint32_t count) {
  // 8-bit PCM is unsigned, so its silence lies mid-range; 16-bit silence is 0.
  const int value = r->format.bits_per_sample == 8 ? 127 : 0;
  uint32_t n = k->left_first < count ? k->left_first : count;
  std::memset(k->first + k->used_first, value, n);
  k->used_first += n;
  k->left_first -= n;
  count -= n;
  n = k->left_second < count ? k->left_second : count;
  if (n > 0) std::memset(k->second + k->used_second, value, n);
  k->used_second += n;
  k->left_second -= n;
}

// Decodes up to count bytes into what is left of the areas and returns the bytes written. The
// result is smaller when the areas are full, the source has ended or it has given nothing too
// often. empty_steps belongs to CopyLoop and goes on counting over several calls for the same
// source.
uint32_t CopyStreamSoundData(SoundLockCursor* k, SoundConverter* converter, uint32_t count, int* empty_steps) {
  uint32_t copied = 0;
  while (copied < count) {
    uint8_t* target;
    uint32_t* used;
    uint32_t* left;
    if (k->left_first > 0) {
      target = k->first + k->used_first, used = &k->used_first, left = &k->left_first;
    } else if (k->left_second > 0) {
      target = k->second + k->used_second, used = &k->used_second, left = &k->left_second;
    } else {
      break;
    }
    // One decode step stays within one area, so a step that reaches the end of the first area is
    // followed by another for the second.
    uint32_t want = count - copied < *left ? count - copied : *left;
    const int got = SoundConverter_Run(converter, target, static_cast<int>(want));
    if (got <= 0) {
      // An empty step at the source's end is final; elsewhere it is tried again, and the ninth
      // empty step gives up.
      if (SoundConverter_IsEnd(converter) != 0) break;
      if (++*empty_steps > kEmptyDecodeRetries) break;
      continue;
    }
    *used += static_cast<uint32_t>(got);
    *left -= static_cast<uint32_t>(got);
    copied += static_cast<uint32_t>(got);
  }
  return copied;
}

// Puts the stream back to the start of its first source and marks it inactive, so that the next
// StartStreamSound fills the ring afresh. The converter is not moved here: StartStreamSound seeks
// it from decode_position. The ended and end_written flags are left to the callers.
void ClearPlayState(SoundHandleData* r) {
  r->looped_back = 0;
  r->decode_position = 0;
  r->play_position = 0;
  r->repeats_done = 0;
  r->current_source = 0;
  r->active.store(0);
}

// Chooses what follows when the current source has no more to give: a jump to its loop position,
// another pass, the next source, the first source again, or the end. Returns 0 when the choice is
// made, and -1 when the refill must stop and try again later.
int AdvanceStreamSource(SoundHandleData* r, SoundLockCursor* k, uint32_t play_cursor) {
  const uint32_t align = r->format.block_align;
  // Counted before the comparison below, so a repeat_count of 0 gives one pass and a repeat_count
  // of 2 gives three.
  ++r->repeats_done;
  StreamSource* source = &r->sources[r->current_source];
  if (r->stop_at_end == 0 && source->repeat_count == -1) {
    // The record has room for a single jump (loop_back_offset and position_after_loop_back). A
    // second one would overwrite it before the cursor has crossed the first and spoil the play
    // position, so the refill waits until UpdateStreamPlayPosition clears looped_back.
    if (r->looped_back != 0) return -1;
    // Loop points are in samples and positions in bytes; one sample over all channels is one
    // block. A loop position of 1,000 with 4-byte blocks is byte 4,000.
    r->decode_position = static_cast<int64_t>(align) * source->loop_position;
    r->position_after_loop_back = r->decode_position;
    r->looped_back = 1;
    // The ring offset at which the data from the loop position will begin; the play position jumps
    // when the cursor crosses it.
    r->loop_back_offset = OffsetAfterData(*k, r->ring_size);
    SoundConverter_SetSampleTime(&source->converter, r->decode_position / align);
    return 0;
  }
  // stop_at_end, set by StopStreamSound with finish, drops the passes still due, including those
  // of an endless loop.
  if (r->stop_at_end != 0 || r->repeats_done > source->repeat_count) {
    // Going from the last source back to the first is a jump too, so it also waits for the pending
    // one to be crossed.
    if (r->current_source == r->source_count - 1 && r->play_type == kPlayTypeLoop && r->looped_back != 0) return -1;
    ++r->current_source;
    r->repeats_done = 0;
    if (r->current_source >= r->source_count) {
      r->ended = 1;
      // A play that does not loop ends here. The end offset and the cursor's place at this moment
      // let RefillStreamSound tell when the end has been passed, and the silence keeps the cursor
      // from running into old ring data before then.
      if (r->play_type != kPlayTypeLoop) {
        r->end_written = 1;
        r->end_offset = OffsetAfterData(*k, r->ring_size);
        r->cursor_at_end = play_cursor;
        FillStreamSilence(r, k, EighthSecond(r->format));
        return 0;
      }
      // A looping play starts over at position 0 of the first source, recorded as a jump to be
      // crossed.
      r->current_source = 0;
      r->position_after_loop_back = 0;
      r->looped_back = 1;
      r->loop_back_offset = OffsetAfterData(*k, r->ring_size);
    }
  }
  // Another pass or another source begins at its sample 0. Apart from the wrap to the first source
  // no jump is recorded, so the play position goes on counting across the join.
  r->decode_position = 0;
  SoundConverter_SetSampleTime(&r->sources[r->current_source].converter, 0);
  return 0;
}

// Fills the locked areas from the sources; returns when they are full, the data has ended or
// the current source waits at its loop start for the next pass.
void CopyLoop(SoundHandleData* r, SoundLockCursor* k, uint32_t amount, uint32_t play_cursor) {
  const uint32_t align = r->format.block_align;
  uint32_t remaining = amount;
  int empty_steps = 0;
  // Counts the advances made since data was last copied; it bounds the loop when the sources yield
  // nothing.
  int advances = 0;
  while (r->end_written == 0 && remaining > 0) {
    const int index = r->current_source;
    StreamSource* source = &r->sources[index];
    uint32_t limit = remaining;
    bool loop_start_met = false;
    // loop_start is the sample at which a pass is cut. With 4-byte blocks and a loop_start of
    // 1,000 the cut is at byte 4,000; from decode position 3,600 with 1,000 bytes wanted, the
    // limit becomes 400. At or beyond the cut it is 0, which leads to the advance below.
    if (source->loop_start != -1 && static_cast<int64_t>(align) * source->loop_start < r->decode_position + remaining) {
      const int64_t room = static_cast<int64_t>(align) * source->loop_start - r->decode_position;
      limit = room > 0 ? static_cast<uint32_t>(room) : 0;
      loop_start_met = true;
    }
    const uint32_t copied = limit > 0 ? CopyStreamSoundData(k, &source->converter, limit, &empty_steps) : 0;
    // An advance needs a pass that gave nothing. A short copy at the source's end is accounted for
    // first, and the next turn of the loop finds the end.
    if (copied == 0 && (SoundConverter_IsEnd(&source->converter) != 0 || loop_start_met ||
                        empty_steps > kEmptyDecodeRetries)) {
      // Sources that end without giving anything could otherwise be cycled for ever.
      if (++advances > 2 * (kStreamSourceLimit + 1) || AdvanceStreamSource(r, k, play_cursor) < 0) break;
      // The next source or pass gets its own full number of retries.
      empty_steps = 0;
      continue;
    }
    if (copied > 0) advances = 0;
    remaining -= copied;
    r->decode_position += copied;
    if (k->left_first == 0 && k->left_second == 0) break;
    // Data up to the cut has been written, so this refill ends here. The next one finds a limit of
    // 0 and makes the jump at its start.
    if (r->current_source == index && source->loop_start != -1 &&
        r->decode_position >= static_cast<int64_t>(align) * source->loop_start) {
      break;
    }
  }
}

// Locks amount bytes of the ring from offset and points the cursor at scratch memory of the same
// shape. A range that passes the ring's end comes back in two parts: 300 bytes at 900 in a ring of
// 1,000 give 100 and 200. After true, the caller has to end with CommitRing, which unlocks.
bool LockRing(SoundBuffer* ring, uint32_t offset, uint32_t amount, SoundLockCursor* k) {
  void *first = nullptr, *second = nullptr;
  uint32_t first_length = 0, second_length = 0;
  if (amount == 0 || LockSoundBuffer(ring, offset, amount, &first, &first_length, &second, &second_length) != 0) return false;
  const uint32_t total = first_length + second_length;
  if (total > g_scratch_size) {
    ZIDIV_FREE(g_scratch);  // nothing in it is kept
    g_scratch = static_cast<uint8_t*>(ZIDIV_ALLOC(total));
    g_scratch_size = g_scratch != nullptr ? total : 0;
    if (g_scratch == nullptr) return false;
  }
  *k = SoundLockCursor{offset, g_scratch, g_scratch + first_length, first_length, second_length, 0, 0,
                       first_length, second_length, static_cast<uint8_t*>(first), static_cast<uint8_t*>(second)};
  return true;
}

// Copies what the refill wrote into the ring and ends the lock.
void CommitRing(SoundBuffer* ring, const SoundLockCursor& k) {
  // The slow part, decoding, is over by now, so the mixer is held up just for the copy.
  OwnMixerState& m = GetOwnMixerState();
  EnterTrackedCriticalSection(&m.lock, __FILE__, __LINE__);
  // Bytes of the locked range that the refill did not use keep what the ring held; the callers
  // move the write position by the used counts alone.
  if (k.used_first > 0) std::memcpy(k.ring_first, k.first, k.used_first);
  if (k.used_second > 0) std::memcpy(k.ring_second, k.second, k.used_second);
  LeaveTrackedCriticalSection(&m.lock);
  UnlockSoundBuffer(ring, k.ring_first, k.first_length, k.ring_second, k.second_length);
}

// The record that holds the ring a stream plays through (and its pause flags): its own, or that
// of the stream whose ring it shares; null when that one is gone.
SoundHandleData* RingRecord(SoundHandleData* r) {
  return r->ring_owner == -1 ? r : GetSoundRecord(r->ring_owner);
}

uint32_t RingCursor(SoundBuffer* ring) {
  uint32_t cursor = 0;
  GetSoundBufferPosition(ring, &cursor, nullptr);
  return cursor;
}

}  // namespace sound_stream_detail

// A ring can serve several streams, and ring_user names the one that has it. When another handle
// has it, take_over 0 gives -1 and any other value stops that handle first. Success claims the
// ring for this handle, even when the caller just wants to look at its state.
int GetStreamSoundBuffer(HandleValue handle, SoundHandleData* r, SoundBuffer** ring, int take_over) {
  if (r->kind != 1) {
    *ring = &r->buffers[0];
    return 0;
  }
  sound_stream_detail::LockGuard guard(SoundHandleLock());
  SoundHandleData* ring_record = r;
  if (r->ring_owner != -1) {
    // The sharing stream may outlive the lookup of its owner; without the owner's record there is
    // no ring to hand out.
    ring_record = GetSoundRecord(r->ring_owner);
    if (ring_record == nullptr) return -1;
  }
  const HandleValue user = ring_record->ring_user;
  if (user != -1 && user != handle) {
    if (take_over == 0) return -1;
    // A stopped stream keeps its decode state, so it can be played on later once it gets the ring
    // back.
    StopStreamSound(user, 0);
  }
  ring_record->ring_user = handle;
  *ring = &ring_record->buffers[0];
  return 0;
}

// Adds the way the cursor has gone since the last call to play_position; a cursor of -1 reads it
// from the ring. Distances are taken modulo the ring size, so a full turn between two calls would
// go unseen: calls must come more often than once per ring length.
int UpdateStreamPlayPosition(HandleValue handle, int64_t cursor, int async) {
  SoundHandleData* r = GetSoundRecordReady(handle, async);
  if (r == nullptr || r->kind != 1 || r->active.load() == 0) return -1;
  SoundBuffer* ring = nullptr;
  if (GetStreamSoundBuffer(handle, r, &ring, 0) != 0 || r->ring_size == 0) return -1;
  const uint32_t c = cursor == -1 ? sound_stream_detail::RingCursor(ring) : static_cast<uint32_t>(cursor);
  const uint32_t p = r->last_cursor;
  if (c == p) return 0;
  // A jump is waiting in the ring. The test looks for its offset between the last cursor and the
  // present one, with a second form for a cursor that has wrapped.
  if (r->looped_back != 0) {
    const uint32_t w = r->loop_back_offset;
    // A jump written where the cursor stood at the last update (w = p) is still ahead of it.
    const bool crossed = p < c ? (w >= p && w <= c) : (w >= p || w <= c);
    if (crossed) {
      // The position restarts at the jump's target plus what was played beyond it. With a ring of
      // 1,000, the jump at 900, the cursor going from 850 to 50 and a target of 400, 150 bytes lie
      // beyond the jump and the position becomes 550.
      r->play_position = (c + r->ring_size - w) % r->ring_size + r->position_after_loop_back;
      // Frees the single jump record, so AdvanceStreamSource may write the next loop.
      r->looped_back = 0;
      r->last_cursor = c;
      return 0;
    }
  }
  // Without a jump the distance is simply added: from 900 to 100 in a ring of 1,000 is 200 bytes.
  r->play_position += (c + r->ring_size - p) % r->ring_size;
  r->last_cursor = c;
  return 0;
}

// One step of feeding an active stream. It brings the play position up to date, then either
// handles an end already written, tops up a playing ring, or makes the first fill of a stopped
// one. The result is 0 whether or not anything was written.
int RefillStreamSound(HandleValue handle, int async) {
  namespace d = sound_stream_detail;
  // A pending load is finished before the lock is taken. The record is looked up again under the
  // lock, as the handle may have been deleted in between.
  SoundHandleData* r = GetSoundRecordReady(handle, async);
  if (r == nullptr || r->kind != 1) return 0;
  SoundBuffer* ring = nullptr;
  if (GetStreamSoundBuffer(handle, r, &ring, 0) != 0 || r->active.load() == 0) return 0;
  d::LockGuard guard(SoundHandleLock());
  r = GetSoundRecord(handle);
  if (r == nullptr || r->kind != 1 || r->active.load() == 0) return 0;
  // Done before any decoding, since it may clear looped_back and so let this refill write the next
  // jump.
  UpdateStreamPlayPosition(handle, -1, 1);
  const SoundFormat& f = r->format;
  const uint32_t c = d::RingCursor(ring);
  d::SoundLockCursor k{};
  if (r->end_written != 0) {
    // c0 is where the cursor stood when the end was written, e the end itself. With c0 at 100 and
    // e at 600 the end is passed above 600 or, after a wrap, below 100; with c0 at 800 and e at
    // 200 it is passed between the two.
    const uint32_t c0 = r->cursor_at_end, e = r->end_offset;
    // When the data ended where the cursor stood (nothing was left to play, as with a source
    // that holds no decodable samples), the end is passed once the cursor moves on.
    const bool passed = c0 < e ? (c < c0 || c > e) : e < c0 ? (e < c && c < c0) : c != c0;
    if (passed) {
      // The sound is over: the ring stops and the play state returns to the first source. The
      // ended flag stays set, which PrepareStreamPlay looks at on the next play.
      StopSoundBuffer(ring, 0);
      r->end_written = 0;
      d::ClearPlayState(r);
      return 0;
    }
    // Until the end is passed, further silence is laid behind it, at most an eighth of a second at
    // a time and not up to the cursor.
    const uint32_t silence = std::min(d::EighthSecond(f), d::FreeBeforeCursor(c, r->write_position, r->ring_size, f.block_align));
    // The lock comes last in the condition, so nothing is locked when the amount is 0 or the
    // cursor is outside the window.
    if (silence != 0 && d::InWindow(c, r->safe_position, r->write_position) &&
        d::LockRing(ring, static_cast<uint32_t>(r->write_position), silence, &k)) {
      d::FillStreamSilence(r, &k, silence);
      d::CommitRing(ring, k);
      r->write_position = static_cast<int32_t>((r->write_position + k.used_first + k.used_second) % r->ring_size);
    }
    return 0;
  }
  const int long_ring = d::LongRing(r);
  const uint32_t fill_target = d::FillTargetOf(f, long_ring);
  if (IsSoundBufferPlaying(ring) == 1) {
    // Outside the window more than the safe distance is still ahead of the cursor, and there is
    // nothing to do yet.
    if (!d::InWindow(c, r->safe_position, r->write_position)) return 0;
    const uint32_t distance = (static_cast<uint32_t>(r->write_position) + r->ring_size - c) % r->ring_size;
    // Bytes ahead turned into 1/512 seconds, the unit of the top-up target.
    const int64_t ahead512 = static_cast<int64_t>(distance) * 512 / f.average_bytes_per_second;
    const int64_t target = d::TopUpTarget512(long_ring);
    // Below the target the missing part is written, otherwise an eighth of a second. At 176,400
    // bytes per second in a one-second ring, 44,100 bytes ahead are 128 units; 64 are missing from
    // 192, which is 22,050 bytes, cut to 22,048.
    uint32_t amount = ahead512 < target
                          ? d::WholeBlocksDown(static_cast<uint64_t>(target - ahead512) * f.average_bytes_per_second / 512, f.block_align)
                          : d::EighthSecond(f);
    // Whatever the target asks for, data not played yet must not be overwritten.
    amount = std::min(amount, d::FreeBeforeCursor(c, r->write_position, r->ring_size, f.block_align));
    if (amount == 0 || !d::LockRing(ring, static_cast<uint32_t>(r->write_position), amount, &k)) return 0;
    d::CopyLoop(r, &k, amount, c);
  } else if (r->write_position == -800) {
    // First fill, marked by the write position of -800 from StartStreamSound. The ring stands
    // still, so it is filled from offset 0 without regard to the cursor.
    if (!d::LockRing(ring, 0, fill_target, &k)) return 0;
    d::CopyLoop(r, &k, fill_target, c);
    d::CommitRing(ring, k);
    r->write_position = static_cast<int32_t>((k.used_first + k.used_second) % r->ring_size);
    // The window reaches from the ring's start to the end of this fill, so top-ups can begin as
    // soon as the ring plays.
    r->safe_position = 0;
    return 0;
  } else {
    // The ring is filled but does not play, as between the first fill and the play call or during
    // a pause; more data has to wait until it runs.
    return 0;
  }
  d::CommitRing(ring, k);
  const uint32_t written = k.used_first + k.used_second;
  r->write_position = static_cast<int32_t>((r->write_position + written) % r->ring_size);
  // The window follows the new write position. With a ring of 176,400, the write position at
  // 44,100 and a distance of 132,300, the difference is -88,200 and wraps to 88,200.
  const int64_t safe = static_cast<int64_t>(r->write_position) - d::SafeDistanceOf(f, long_ring);
  r->safe_position = static_cast<int32_t>(safe < 0 ? safe + r->ring_size : safe);
  return 0;
}

// Gets a stream ready to sound by resetting the ring and making its first fill; starting the ring
// is left to PlayStreamSound. A stream that is already active keeps its ring contents and 0 is
// returned, as it is when another stream has the ring.
int StartStreamSound(HandleValue handle, int async) {
  if (GetSoundRecordReady(handle, async) == nullptr) return -1;  // waits outside the lock
  sound_stream_detail::LockGuard guard(SoundHandleLock());
  SoundHandleData* r = GetSoundRecord(handle);
  if (r == nullptr) return -1;
  if (r->kind != 1) return 0;
  if (async == 0 && IsStreamSoundPlaying(handle) == 1) return 0;
  SoundBuffer* ring = nullptr;
  if (GetStreamSoundBuffer(handle, r, &ring, 0) != 0 || r->active.load() != 0) return 0;
  // The cursor and the recorded positions go back together. The -800 tells RefillStreamSound to
  // make a first fill, and a last_cursor of 0 makes the next position update count from the ring's
  // start.
  SetSoundBufferPosition(ring, 0);
  r->write_position = -800;
  r->safe_position = -1;
  r->last_cursor = 0;
  r->end_written = 0;
  if (r->source_count > 0 && r->format.block_align != 0) {
    // Decoding goes on from decode_position, which is 0 after ClearPlayState or the byte chosen by
    // a position change; the converter takes samples.
    SoundConverter_SetSampleTime(&r->sources[r->current_source].converter, r->decode_position / r->format.block_align);
  }
  // Has to come before the refill, which returns at once for an inactive stream.
  r->active.store(1);
  return RefillStreamSound(handle, async);
}

// Brings a stream to the point where its ring can be started. Returns 0 when it is ready, 1 when
// from_top is 0 and it already plays, and -1 when the ring cannot be had. Another stream that uses
// the ring is stopped.
int PrepareStreamPlay(HandleValue handle, SoundHandleData* r, int play_type, int from_top, SoundBuffer** ring) {
  if (GetStreamSoundBuffer(handle, r, ring, 1) != 0) return -1;
  if (from_top == 0 && IsStreamSoundPlaying(handle) == 1) return 1;
  // For a stream on a shared ring this also gives the ring up; StartStreamSound claims it again.
  StopStreamSound(handle, 0);
  // When the bit of value 2 in the play type changes after the data has ended, the old end state
  // does not fit the new play, so the stream starts from its first source.
  if (((r->play_type ^ play_type) & 2) != 0 && r->ended != 0) {
    r->ended = 0;
    sound_stream_detail::ClearPlayState(r);
  }
  // Only mode 1 starts over; the other modes go on from where the stream's data stands.
  if (from_top == 1) {
    r->ended = 0;
    // At position 0 nothing has been played yet, so a ring that is already filled from the start
    // can be used as it is.
    if (r->play_position != 0) sound_stream_detail::ClearPlayState(r);
  }
  r->play_type = play_type;
  // A request to finish belongs to the earlier play; left set, it would cut the passes of this
  // one.
  r->stop_at_end = 0;
  StartStreamSound(handle, 0);
  // The ring may last have carried another stream's volume, pan and frequency.
  ApplyHandleSettings(r, *ring);
  return 0;
}

// Prepares and starts a stream. A from_top of 0 on a stream that already plays gives -1 and lets
// it play on.
int PlayStreamSound(HandleValue handle, int play_type, int from_top) {
  if (GetSoundRecordReady(handle, 0) == nullptr) return -1;  // waits outside the lock
  {
    sound_stream_detail::LockGuard guard(SoundHandleLock());
    SoundHandleData* r = GetSoundRecord(handle);
    if (r == nullptr || r->kind != 1) return -1;
    SoundBuffer* ring = nullptr;
    const int prepared = PrepareStreamPlay(handle, r, play_type, from_top, &ring);
    if (prepared != 0) return -1;
    PlaySoundBuffer(ring, 1);
    JoinCycleList(r, handle);
  }
  // The wait is outside the lock's scope because refills need that lock; waiting inside it would
  // keep the ring from being fed by another thread.
  if (play_type == kPlayTypeNormal) WaitForSoundEnd(handle);
  return 0;
}

// With finish 0 the sound stops at once, and its decode state stays so that a later play can go
// on. Any other finish lets the current pass run to its end. Returns 0 as well when another stream
// has the ring, as there is nothing of this one to stop.
int StopStreamSound(HandleValue handle, int finish) {
  sound_stream_detail::LockGuard guard(SoundHandleLock());
  SoundHandleData* r = GetSoundRecord(handle);
  if (r == nullptr || r->kind != 1) return -1;
  // Records how far the cursor has come before the ring is stopped or handed on.
  UpdateStreamPlayPosition(handle, -1, 1);
  SoundBuffer* ring = nullptr;
  if (GetStreamSoundBuffer(handle, r, &ring, 0) != 0) return 0;
  if (finish != 0) {
    // AdvanceStreamSource reads this at the end of the pass. A looping play type is changed too,
    // as it would otherwise return to the first source and not write an end.
    r->stop_at_end = 1;
    if (r->play_type == kPlayTypeLoop) r->play_type = kPlayTypeBack;
    return 0;
  }
  SoundHandleData* ring_record = sound_stream_detail::RingRecord(r);
  // Lets the other streams on the shared ring claim it without a take-over.
  if (r->ring_owner != -1 && ring_record != nullptr) ring_record->ring_user = -1;
  const int playing = IsSoundBufferPlaying(ring);
  if (playing == -1) return -1;
  if (playing == 1) StopSoundBuffer(ring, 1);
  // A ring held by a pause is stopped too: its resume must not bring the sound back.
  if (ring_record != nullptr) {
    ring_record->paused[0] = 0;
    ring_record->was_playing[0] = 0;
  }
  return 0;
}

// 1 when it plays, 0 when not, -1 when the handle is gone or its ring is in use by another stream.
// In-memory sounds are answered from buffer 0.
int IsStreamSoundPlaying(HandleValue handle) {
  sound_stream_detail::LockGuard guard(SoundHandleLock());
  SoundHandleData* r = GetSoundRecord(handle);
  if (r == nullptr) return -1;
  SoundBuffer* ring = nullptr;
  if (GetStreamSoundBuffer(handle, r, &ring, 0) != 0) return -1;
  // A pause holds the ring, whose flags are kept with the handle that owns it.
  const SoundHandleData* ring_record = sound_stream_detail::RingRecord(r);
  // While paused, the answer is whether it sounded when the pause began, so a held sound still
  // counts as playing.
  if (ring_record != nullptr && ring_record->paused[0] != 0) return ring_record->was_playing[0];
  const int playing = IsSoundBufferPlaying(ring);
  // A query that gives -1 is reported as playing.
  return playing == -1 ? 1 : playing;
}

// Wraps PCM data in a WAVE file image: 46 bytes of header, then the data. The caller owns the
// tracked memory and frees it. Returns null, with the failure logged, when the total exceeds 32
// bits or memory runs out.
void* BuildWaveFileImage(const SoundFormat* format, const void* data, uint32_t data_size, uint32_t* image_size) {
  // Summed in 64 bits so that an overflow shows. The 28 bytes are the RIFF header (12), the format
  // chunk's header (8) and the data chunk's header (8); 18 is the format itself.
  const uint64_t total = static_cast<uint64_t>(data_size) + 18 + 28;
  uint8_t* image = total <= UINT32_MAX ? static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(total))) : nullptr;
  if (image == nullptr) {
    LogAddUtf16Text(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
    return nullptr;
  }
  // WAVE sizes are little-endian; writing byte by byte does not depend on the machine's order or
  // on alignment.
  auto put32 = [](uint8_t* p, uint32_t v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = v >> 24; };
  std::memcpy(image, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 1,000 bytes of data make an image of 1,046 and
  // a RIFF size of 1,038.
  put32(image + 4, static_cast<uint32_t>(total - 8));
  std::memcpy(image + 8, "WAVEfmt ", 8);
  put32(image + 16, 18);
  // Copies the format's first 18 bytes as they lie in memory, so that part of SoundFormat has to
  // keep the layout of a WAVE format chunk.
  std::memcpy(image + 20, format, 18);
  std::memcpy(image + 38, "data", 4);
  put32(image + 42, data_size);
  if (data_size > 0) std::memcpy(image + 46, data, data_size);
  if (image_size != nullptr) *image_size = static_cast<uint32_t>(total);
  return image;
}

namespace sound_stream_detail {

// Reads a whole stream into new tracked memory.
void* ReadWholeStream(const StreamData& data, int64_t* size) {
  // The length is found by seeking to the end, so the stream has to be seekable.
  data.ops.seek(data.stream, 0, kSeekFromEnd);
  const int64_t length = data.ops.tell(data.stream);
  data.ops.seek(data.stream, 0, kSeekFromStart);
  // The limit keeps the size within the 32 bits that OpenMemoryStream is given; the extra byte
  // avoids a request for 0 bytes with an empty stream.
  void* memory = length >= 0 && length < UINT32_MAX ? ZIDIV_ALLOC(static_cast<size_t>(length) + 1) : nullptr;
  if (memory == nullptr) {
    LogAddUtf16Text(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
    return nullptr;
  }
  // The size handed back is what was really read, which may be less than the length.
  const size_t got = length > 0 ? data.ops.read(memory, 1, static_cast<size_t>(length), data.stream) : 0;
  *size = static_cast<int64_t>(got);
  return memory;
}

// Opens a memory stream over an image and sets the source's converter up on it.
bool SetupFromImage(StreamSource* source, void* image, int64_t size, const SoundLoadParams* p) {
  MemoryStream* stream = OpenMemoryStream(image, static_cast<uint32_t>(size));
  if (stream == nullptr) return false;
  // From here the source holds the image and the stream over it, and ReleaseSource gives back
  // both.
  source->image = image;
  source->image_size = size;
  source->data = StreamData{GetMemoryStreamDataOps(), stream};
  if (SoundConverter_Setup(&source->converter, &source->data, p->converter_options[0],
                           p->converter_options[1], p->converter_options[2]) != 0) {
    // After a failure the image is the caller's again; clearing the pointers keeps the source from
    // holding on to memory the caller frees.
    CloseMemoryStream(stream);
    source->data.stream = nullptr;
    source->image = nullptr;
    return false;
  }
  return true;
}

// Ends the converter before the stream it reads from, and the stream before the image under it. A
// data type 3 stream is closed just when the loader opened it; the other types have a memory
// stream made by SetupFromImage.
void ReleaseSource(StreamSource* source, int loader_opened) {
  SoundConverter_Terminate(&source->converter);
  if (source->data_type == 3) {
    if (loader_opened != 0 && source->data.stream != nullptr) source->data.ops.close(source->data.stream);
  } else if (source->data.stream != nullptr) {
    CloseMemoryStream(source->data.stream);
  }
  source->data.stream = nullptr;
  ZIDIV_FREE(source->image);
  source->image = nullptr;
}

}  // namespace sound_stream_detail

// Appends one source to a handle. Data type 3 plays from the given stream, 2 reads it into memory
// and decodes during play, and the others decode it fully first and stream the PCM. The first
// source makes or shares a ring; later ones must match its format. close_flag receives 1 when the
// given stream is no longer needed. source_count rises at the very end, so a failed call adds no
// source.
int AddStreamSound(const SoundLoadParams* p, const StreamData* data, int repeat_count, HandleValue handle,
                   int data_type, int* close_flag, HandleValue shared_ring, int async) {
  namespace d = sound_stream_detail;
  SoundHandleData* r = GetSoundRecordReady(handle, async);
  if (r == nullptr) return -1;
  // A handle that already has sources takes another just while it is a stream, is not playing and
  // has a free place.
  if (r->source_count > 0) {
    if (r->kind != 1) {
      LogAddUtf16Text(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
      return -1;
    }
    SoundBuffer* ring = nullptr;
    if (GetStreamSoundBuffer(handle, r, &ring, 0) == 0 && IsSoundBufferPlaying(ring) == 1) {
      LogAddUtf16Text(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
      return -1;
    }
    if (r->source_count >= kStreamSourceLimit) {
      LogAddUtf16Text(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
      return -1;
    }
  }
  StreamSource* source = &r->sources[r->source_count];
  std::memset(static_cast<void*>(source), 0, sizeof(*source));
  source->data_type = data_type;
  // 0 would be a valid cut at the first sample, so no cut is marked by -1.
  source->loop_start = -1;
  data->ops.seek(data->stream, 0, kSeekFromStart);
  int close = 1;
  if (data_type == 3) {
    source->data = *data;
    if (SoundConverter_Setup(&source->converter, data, p->converter_options[0], p->converter_options[1],
                             p->converter_options[2]) != 0) {
      LogAddUtf16Text(u"音声データのオープンに失敗しました");
      return -1;
    }
    // The converter goes on reading the given stream during play, so it must stay open.
    close = 0;
  } else if (data_type == 2) {
    int64_t size = 0;
    void* image = d::ReadWholeStream(*data, &size);
    if (image == nullptr) {
      LogAddUtf16Text(u"音声データの読み込みに失敗しました");
      return -1;
    }
    if (!d::SetupFromImage(source, image, size, p)) {
      // SetupFromImage leaves the image to its caller when it fails.
      ZIDIV_FREE(image);
      LogAddUtf16Text(u"音声データのオープンに失敗しました");
      return -1;
    }
  } else {
    int64_t size = 0;
    void* file = d::ReadWholeStream(*data, &size);
    if (file == nullptr) {
      LogAddUtf16Text(u"音声データの読み込みに失敗しました");
      return -1;
    }
    SoundConverter decoder;
    MemoryStream* stream = OpenMemoryStream(file, static_cast<uint32_t>(size));
    StreamData file_data{GetMemoryStreamDataOps(), stream};
    SoundFormat format{};
    void* pcm = nullptr;
    int64_t pcm_size = 0;
    const bool opened = stream != nullptr &&
                        SoundConverter_Setup(&decoder, &file_data, p->converter_options[0], p->converter_options[1],
                                             p->converter_options[2]) == 0;
    const bool decoded = opened && SoundConverter_DecodeAll(&decoder, &format, &pcm, &pcm_size) == 0;
    // -1 stands for no loop points, which is what gets kept when the data has none.
    int64_t data_loop = -1, data_loop_start = -1;
    if (decoded) SoundConverter_GetLoopArea(&decoder, &data_loop, &data_loop_start);
    // Taken down from the inside out: the decoder reads the stream, and the stream reads the
    // file's memory. The loop area has been fetched before this.
    if (opened) SoundConverter_Terminate(&decoder);
    if (stream != nullptr) CloseMemoryStream(stream);
    ZIDIV_FREE(file);
    // The margin of 64 leaves room for the 46 header bytes within a 32-bit size.
    if (!decoded || pcm_size > UINT32_MAX - 64) {
      ZIDIV_FREE(pcm);
      LogAddUtf16Text(u"音声データの変換に失敗しました");
      return -1;
    }
    uint32_t image_size = 0;
    void* image = BuildWaveFileImage(&format, pcm, static_cast<uint32_t>(pcm_size), &image_size);
    // The image has its own copy of the samples.
    ZIDIV_FREE(pcm);
    if (image == nullptr || !d::SetupFromImage(source, image, image_size, p)) {
      ZIDIV_FREE(image);
      LogAddUtf16Text(u"音声データのオープンに失敗しました");
      return -1;
    }
    // The WAVE image carries no sampler chunk: the decoded data's own loop is kept here.
    SoundConverter_KeepLoopArea(&source->converter, data_loop, data_loop_start);
  }
  if (close_flag != nullptr) *close_flag = close;
  SoundLoadParams* settings = const_cast<SoundLoadParams*>(p);
  // Equal loop values in both units mean the caller chose no loop area. The source's own points
  // are then written into the caller's parameters, where they can be read after this call.
  if (settings->loop_position_samples == settings->loop_start_samples && settings->loop_position_ms == settings->loop_start_ms &&
      settings->ignore_loop_points == 0) {
    SoundConverter_GetLoopArea(&source->converter, &settings->loop_position_samples, &settings->loop_start_samples);
  }
  const SoundFormat* format = SoundConverter_GetFormat(&source->converter);
  if (r->source_count == 0) {
    r->format = *format;
    SoundHandleData* owner = shared_ring != -1 ? GetSoundRecord(shared_ring) : nullptr;
    // A ring is shared when its holder is a stream, owns the ring itself and has the same format.
    // Requiring an owner avoids chains of sharing; in any other case the handle gets a ring of its
    // own.
    if (owner != nullptr && owner->kind == 1 && owner->ring_owner == -1 &&
        std::memcmp(&owner->format, format, kSoundFormatBytes) == 0) {
      SoundModuleState& s = GetSoundState();
      EnterTrackedCriticalSection(&s.stream_lock, __FILE__, __LINE__);
      r->kind = 1;
      r->buffer_count = 1;
      AddHandleListNode(&s.stream_head, &r->stream_node, handle, r);
      LeaveTrackedCriticalSection(&s.stream_lock);
      r->ring_owner = shared_ring;
      r->ring_size = owner->ring_size;  // the ring it plays through is the owner's
      // Keeps the owner's record and ring in being: ReleaseStreamSoundData puts off the owner's
      // deletion while this is not 0.
      ++owner->share_count;
    } else {
      // Settled before the ring is made, as it decides between 13 seconds and one.
      r->file_stream = data_type == 3 ? 1 : r->file_stream;
      const uint32_t ring_size = d::RingSizeOf(*format, r->file_stream);
      if (CreateSoundHandleBuffers(format, ring_size, 1, 1, handle, -1, async) != 0) {
        // The source is not counted yet, so the handle's deletion would not release it.
        d::ReleaseSource(source, close);
        return -1;
      }
      r->ring_owner = -1;
      r->ring_size = ring_size;
      r->frequency = static_cast<int>(format->samples_per_second);
    }
    r->share_count = 0;
    r->ring_user = -1;
    r->delete_pending = 0;
  } else if (std::memcmp(&r->format, format, kSoundFormatBytes) != 0) {
    // A stream the caller gave (data type 3) stays the caller's to close.
    d::ReleaseSource(source, close);
    LogAddUtf16Text(u"フォーマットの違う音声データは同時に使うことは出来ません");
    return -1;
  }
  if (data_type == 3) r->file_stream = 1;
  // Narrowed to 8 bits, so counts range from -128 to 127; -1 stands for an endless loop to the
  // loop position.
  source->repeat_count = static_cast<int8_t>(repeat_count);
  ++r->source_count;
  int64_t total = 0;
  // The sources' decoded bytes are summed and divided by the block size; repeats are not included.
  for (int i = 0; i < r->source_count; ++i) total += SoundConverter_GetDestSize(&r->sources[i].converter);
  r->total_samples = total / r->format.block_align;
  return 0;
}

int AddStreamSoundFile(const SoundLoadParams* p, const char16_t* path, int repeat_count, HandleValue handle,
                       int data_type, HandleValue shared_ring, int async) {
  StreamHandle file = CallStreamOpen(path, 0, 1, 0);
  if (file == nullptr) {
    LogFormatUtf16(u"Sound File Open Error : %s", path);
    return -1;
  }
  StreamData data{GetFileStreamDataOps(), file};
  int close = 0;
  if (AddStreamSound(p, &data, repeat_count, handle, data_type, &close, shared_ring, async) != 0) {
    // AddStreamSound does not close the given file when it fails, so that is done here.
    CallStreamClose(file);
    LogFormatUtf16(u"Sound File Setup Error : %s", path);
    return -1;
  }
  // A file read whole is closed now. One that is streamed stays open, and loader_opened has
  // ReleaseSource close it with the handle.
  if (close != 0) CallStreamClose(file);
  SoundHandleData* r = GetSoundRecord(handle);
  r->loader_opened[r->source_count - 1] = 1;
  return 0;
}

int AddStreamSoundMemImage(const SoundLoadParams* p, const void* image, int64_t size, int repeat_count,
                           HandleValue handle, int data_type, HandleValue shared_ring, int async) {
  // The size is checked first because a memory stream takes 32 bits.
  MemoryStream* stream = size >= 0 && size <= UINT32_MAX ? OpenMemoryStream(image, static_cast<uint32_t>(size)) : nullptr;
  if (stream == nullptr) {
    LogAddUtf16Text(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    return -1;
  }
  StreamData data{GetMemoryStreamDataOps(), stream};
  int close = 0;
  // Type 3 is turned into 2, which copies the image into the source's own memory; the caller may
  // free its image after the call.
  if (AddStreamSound(p, &data, repeat_count, handle, data_type == 3 ? 2 : data_type, &close, shared_ring, async) != 0) {
    CloseMemoryStream(stream);
    LogAddUtf16Text(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    return -1;
  }
  if (close != 0) CloseMemoryStream(stream);
  SoundHandleData* r = GetSoundRecord(handle);
  r->loader_opened[r->source_count - 1] = 1;
  return 0;
}

// Pointer and size are cleared together, so a later refill allocates again.
void FreeStreamScratch() {
  ZIDIV_FREE(sound_stream_detail::g_scratch);
  sound_stream_detail::g_scratch = nullptr;
  sound_stream_detail::g_scratch_size = 0;
}

// Returns 0 when the stream's parts are released and 1 when the record has to stay because other
// streams still play through its ring.
int ReleaseStreamSoundData(SoundHandleData* r) {
  const HandleValue handle = r->header.handle;
  if (r->ring_owner != -1) {
    SoundHandleData* owner = GetSoundRecord(r->ring_owner);
    if (owner != nullptr) {
      --owner->share_count;
      // The last sharer to go carries out the owner's deletion that was put off below.
      if (owner->delete_pending != 0 && r->ring_owner != handle && owner->share_count == 0) DeleteHandle(r->ring_owner);
    }
  }
  if (r->share_count != 0) {
    r->delete_pending = 1;
    return 1;
  }
  SoundModuleState& s = GetSoundState();
  EnterTrackedCriticalSection(&s.stream_lock, __FILE__, __LINE__);
  // A record that did not get as far as the stream list has a null link and must not be unlinked.
  if (r->stream_node.next != nullptr) RemoveHandleListNode(&r->stream_node);
  r->stream_node.next = r->stream_node.prev = nullptr;
  LeaveTrackedCriticalSection(&s.stream_lock);
  for (int i = 0; i < r->source_count; ++i) sound_stream_detail::ReleaseSource(&r->sources[i], r->loader_opened[i]);
  r->source_count = 0;
  // A shared ring is left to its owner.
  if (r->ring_owner == -1 && r->buffers[0].valid != 0) ReleaseSoundBuffer(&r->buffers[0]);
  return 0;
}

// ---- positions and loop points ----

int64_t GetStreamSoundPositionBytes(HandleValue handle) {
  // Waits for a pending load before taking the lock, as the other entry points do.
  if (IsSoundOutputStarted() == 0 || GetSoundRecordReady(handle, 0) == nullptr) return -1;
  sound_stream_detail::LockGuard guard(SoundHandleLock());
  SoundHandleData* r = GetSoundRecord(handle);
  if (r == nullptr || r->kind != 1) return -1;
  // The stored position is as old as the last refill, so the cursor is read once more.
  UpdateStreamPlayPosition(handle, -1, 0);
  return r->play_position;
}

int64_t GetStreamSoundPositionMs(HandleValue handle) {
  const int64_t bytes = GetStreamSoundPositionBytes(handle);
  if (bytes < 0) return -1;
  SoundHandleData* r = GetSoundRecord(handle);
  const int64_t ms = SamplesToMs(static_cast<int>(r->format.samples_per_second), bytes / r->format.block_align);
  const int64_t length = GetSoundLengthMs(handle);
  // The play position goes on counting over repeated passes and can exceed the sound's length, so
  // the answer is capped.
  return ms > length ? length : ms;
}

// Moves a stream with at most one source to a byte position. It is stopped for the change and
// played on with its old play type if it was playing, also when the position is refused.
int SetStreamSoundPositionBytesEx(int64_t bytes, HandleValue handle, int async) {
  SoundHandleData* r = GetSoundRecordReady(handle, async);
  if (r == nullptr || r->kind != 1 || bytes < 0) return -1;
  const int playing = IsStreamSoundPlaying(handle) != 0;
  StopStreamSound(handle, 0);
  int result = -1;
  {
    sound_stream_detail::LockGuard guard(SoundHandleLock());
    r = GetSoundRecord(handle);
    // A position equal to the full length is accepted; beyond it, or with several sources, the
    // call gives -1.
    if (r != nullptr && bytes / r->format.block_align <= r->total_samples && r->source_count <= 1) {
      r->repeats_done = 0;
      r->looped_back = 0;
      r->current_source = 0;
      // Play and decode positions are set alike, since the data in the ring is given up. Clearing
      // active makes the next StartStreamSound refill the ring from here.
      r->play_position = r->decode_position = bytes;
      r->active.store(0);
      result = 0;
    }
  }
  // A from_top of 0 keeps the position just set; 1 would clear it.
  if (playing && GetSoundRecord(handle) != nullptr) PlayStreamSound(handle, GetSoundRecord(handle)->play_type, 0);
  return result;
}

int SetStreamSoundPositionBytes(int64_t bytes, HandleValue handle) {
  return SetStreamSoundPositionBytesEx(bytes, handle, 0);
}

int SetStreamSoundPositionMs(int64_t ms, HandleValue handle) {
  SoundHandleData* r = GetSoundRecordReady(handle, 0);
  if (r == nullptr || ms < 0) return -1;
  const int64_t samples = MsToSamples(static_cast<int>(r->format.samples_per_second), ms);
  // Checked before the multiplication, which could otherwise overflow.
  if (samples > INT64_MAX / r->format.block_align) return -1;
  return SetStreamSoundPositionBytesEx(samples * r->format.block_align, handle, 0);
}

namespace sound_stream_detail {

// The record of a handle that is to take a loop point: a stream sound, or an in-memory sound
// turned into one (not from inside an asynchronous load).
SoundHandleData* LoopTarget(HandleValue handle, int async) {
  SoundHandleData* r = GetSoundRecordReady(handle, async);
  if (r == nullptr) return nullptr;
  if (r->kind == 1) return r;
  if (async != 0 || ConvertSoundHandleToStream(handle) != 0) return nullptr;
  // The conversion deletes the record and makes a new one under the same handle value, so the
  // earlier pointer must not be used.
  return GetSoundRecord(handle);
}

// Milliseconds to samples at the handle's rate; -1 passes through, other negatives stay negative.
int64_t MsToHandleSamples(HandleValue handle, int64_t ms) {
  // -1 has a meaning of its own for the loop setters, which remove the point. A handle that is
  // gone gives -2, which they refuse.
  if (ms < 0) return ms;
  SoundHandleData* r = GetSoundRecord(handle);
  return r != nullptr ? MsToSamples(static_cast<int>(r->format.samples_per_second), ms) : -2;
}

}  // namespace sound_stream_detail

// Sets the sample to which playback jumps back at the end of a pass and makes the loop endless; -1
// removes both. Other values must lie below the sound's length. An in-memory sound is turned into
// a stream on the way.
int SetSoundLoopPositionSamplesEx(int64_t samples, HandleValue handle, int async) {
  if (GetSoundRecordReady(handle, async) == nullptr) return -1;  // waits outside the lock
  sound_stream_detail::LockGuard guard(SoundHandleLock());
  SoundHandleData* r = GetSoundRecord(handle);
  if (r == nullptr || samples < -1 || samples >= GetSoundLengthSamples(handle)) return -1;
  if (samples == -1) {
    r->sources[0].loop_position = 0;
    r->sources[0].repeat_count = 0;
    return 0;
  }
  // The record may have been replaced by the conversion, so r is taken anew.
  r = sound_stream_detail::LoopTarget(handle, async);
  if (r == nullptr) return -1;
  if (r->source_count >= 2) {
    LogAddUtf16Text(u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n");
    return -1;
  }
  r->sources[0].loop_position = samples;
  SoundConverter_StoreSampleOffset(&r->sources[0].converter, samples);
  // Selects the branch of AdvanceStreamSource that jumps to loop_position after every pass.
  r->sources[0].repeat_count = -1;
  return 0;
}

int SetSoundLoopPositionSamples(int64_t samples, HandleValue handle) {
  return SetSoundLoopPositionSamplesEx(samples, handle, 0);
}

int SetSoundLoopPositionMsEx(int64_t ms, HandleValue handle, int async) {
  return SetSoundLoopPositionSamplesEx(sound_stream_detail::MsToHandleSamples(handle, ms), handle, async);
}

int SetSoundLoopPositionMs(int64_t ms, HandleValue handle) { return SetSoundLoopPositionMsEx(ms, handle, 0); }

// Sets the sample at which a pass is cut and the jump back happens, with -1 for the natural end.
// The jump's target is set separately, by the loop position.
int SetSoundLoopStartSamplesEx(int64_t samples, HandleValue handle, int async) {
  if (GetSoundRecordReady(handle, async) == nullptr) return -1;  // waits outside the lock
  sound_stream_detail::LockGuard guard(SoundHandleLock());
  SoundHandleData* r = GetSoundRecord(handle);
  if (r == nullptr || samples < -1 || samples >= GetSoundLengthSamples(handle)) return -1;
  if (samples == -1) {
    r->sources[0].loop_start = -1;
    return 0;
  }
  r = sound_stream_detail::LoopTarget(handle, async);
  if (r == nullptr) return -1;
  if (r->source_count >= 2) {
    LogAddUtf16Text(u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n");
    return -1;
  }
  r->sources[0].loop_start = samples;
  // Data beyond the new cut may already be in the ring. Setting the stream to its present play
  // position drops that data and decodes again with the cut in force.
  if (r->decode_position > static_cast<int64_t>(r->format.block_align) * samples) {
    UpdateStreamPlayPosition(handle, -1, async);
    SetStreamSoundPositionBytesEx(r->play_position, handle, async);
  }
  return 0;
}

int SetSoundLoopStartSamples(int64_t samples, HandleValue handle) {
  return SetSoundLoopStartSamplesEx(samples, handle, 0);
}

int SetSoundLoopStartMsEx(int64_t ms, HandleValue handle, int async) {
  return SetSoundLoopStartSamplesEx(sound_stream_detail::MsToHandleSamples(handle, ms), handle, async);
}

// position is where the jump lands and start is where the pass is cut, so position has to be the
// smaller.
int SetSoundLoopAreaSamples(int64_t position, int64_t start, HandleValue handle, int async) {
  if (position >= start) return -1;
  if (SetSoundLoopPositionSamplesEx(position, handle, async) != 0) return -1;
  return SetSoundLoopStartSamplesEx(start, handle, async);
}

int SetSoundLoopAreaMs(int64_t position, int64_t start, HandleValue handle, int async) {
  if (position >= start) return -1;
  if (SetSoundLoopPositionMsEx(position, handle, async) != 0) return -1;
  return SetSoundLoopStartMsEx(start, handle, async);
}

// Rebuilds an in-memory sound as a stream under the same handle value, so callers can keep using
// the handle. Returns 0 at once for a stream. Pointers to the old record are invalid afterwards.
int ConvertSoundHandleToStream(HandleValue handle) {
  SoundHandleData* r = GetSoundRecordReady(handle, 0);
  if (r == nullptr) return -1;
  if (r->kind == 1) return 0;
  uint32_t image_size = 0;
  void* image = BuildWaveFileImage(&r->format, r->pcm_data, r->pcm_size, &image_size);
  if (image == nullptr) return -1;
  // The stream is built on a handle of its own first, so that a failure leaves the old sound.
  const int is_3d = r->is_3d;
  const HandleValue built = CreateSoundHandle(0, 0, 0);
  SoundLoadParams params;
  InitSoundLoadParams(&params);
  params.is_3d = is_3d;
  params.ignore_loop_points = 1;
  // The image was just built from plain PCM and has no loop points to keep. The arguments ask for
  // a single pass, full decoding (type 0) and no shared ring.
  if (built < 0 || AddStreamSoundMemImage(&params, image, image_size, 0, built, 0, -1, 0) != 0) {
    if (built >= 0) DeleteHandle(built);
    ZIDIV_FREE(image);
    LogAddUtf16Text(u"ストリームサウンドハンドルの作成に失敗しました\n");
    return -1;
  }
  // The built stream holds its own copy of the data.
  ZIDIV_FREE(image);
  // Volume, position, frequency and pan are read before the old record is deleted and put back at
  // the end.
  const int volume = GetSoundChannelVolume(0, handle);
  const int64_t position = GetSoundPositionBytes(handle);
  const int frequency = r->frequency;
  const int pan = r->pan;
  StopSoundHandle(handle, 0);
  DeleteHandle(handle);
  // Asks for the very value just freed. If another value comes back, callers' handles would not
  // reach the stream, so everything is given up.
  const HandleValue fresh = CreateHandle(HandleType::Sound, 0, handle);
  if (fresh != handle) {
    if (fresh >= 0) DeleteHandle(fresh);
    DeleteHandle(built);
    LogAddUtf16Text(u"ストリームサウンドハンドルの作成に失敗しました\n");
    return -1;
  }
  {
    // Moves the built stream into the record that bears the old value.
    sound_stream_detail::LockGuard guard(SoundHandleLock());
    SoundModuleState& s = GetSoundState();
    SoundHandleData* from = GetSoundRecord(built);
    SoundHandleData* to = GetSoundRecord(handle);
    EnterTrackedCriticalSection(&s.stream_lock, __FILE__, __LINE__);
    // Taken off the list before the copy, since list neighbours point at the node's address inside
    // the old record.
    RemoveHandleListNode(&from->stream_node);
    // What lies before node_3d stays as it is in the target, so the new record keeps its own
    // handle header; everything from there on is copied byte for byte.
    const size_t start = offsetof(SoundHandleData, node_3d);
    std::memcpy(reinterpret_cast<uint8_t*>(to) + start, reinterpret_cast<uint8_t*>(from) + start,
                sizeof(SoundHandleData) - start);
    AddHandleListNode(&s.stream_head, &to->stream_node, handle, to);
    LeaveTrackedCriticalSection(&s.stream_lock);
    // The copied value may name the temporary handle, which is about to be deleted.
    to->ring_user = -1;
    to->is_3d = is_3d;
    if (is_3d != 0) {
      EnterTrackedCriticalSection(&s.lock_3d, __FILE__, __LINE__);
      AddHandleListNode(&s.list_3d_head, &to->node_3d, handle, to);
      LeaveTrackedCriticalSection(&s.lock_3d);
    }
    // The emptied record holds nothing any more.
    from->kind = 0;
    // Sources and buffer now belong to the other record. With the counts, the valid flag and the
    // pointers cleared, deleting the temporary handle does not release them a second time.
    from->source_count = 0;
    from->buffer_count = 0;
    from->buffers[0].valid = 0;
    from->buffers[0].wave = nullptr;
    from->buffers[0].platform_buffer = from->buffers[0].callback = nullptr;
    from->buffers[0].effect_voice = from->buffers[0].reverb_effect = nullptr;
    // The buffer structure now lives at another address, so its platform side is bound to it
    // again.
    RebindSoundBufferPlatform(&to->buffers[0]);
    from->stream_node.next = from->stream_node.prev = nullptr;
  }
  DeleteHandle(built);
  SetSoundVolumeDirect(volume, handle);
  // A new stream already stands at 0, so a position is set just when there was one.
  if (position > 0) SetSoundPositionBytes(position, handle);
  SetSoundFrequency(frequency, handle);
  SetSoundPan(pan, handle);
  return 0;
}

}  // namespace ZiDiv
