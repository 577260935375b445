/*
 * Keeps shader constants in numbered sets per kind, decides for each constant which set is in
 * force, and sends the winning values to the device. Writes land in a set's record first; they go
 * on to the device only while that set is active, and where sets overlap the higher-numbered
 * active one wins. The in-force table carries that decision between writing, clearing and changing
 * the active mask, and the upload step reads it to assemble mixed runs. The constant set must be
 * initialised before use, and no set is active until a mask is applied.
 */
#include "media/d3d9/d3d9_constants.h"

#include <algorithm>
#include <cstring>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_device.h"

namespace ZiDiv {

namespace {

D3D9ShaderConstantSet g_constants;

// Both tables are indexed by kind, in the order the upload switch uses: vertex float, integer and
// boolean, then pixel float, integer and boolean. A boolean takes 4 bytes, the others four 4-byte
// components.
constexpr int kCounts[kD3D9ConstantKinds] = {256, 16, 16, 224, 16, 16};
constexpr int kBytes[kD3D9ConstantKinds] = {16, 16, 4, 16, 16, 4};

bool ValidKind(int kind) { return kind >= 0 && kind < kD3D9ConstantKinds; }

// Cuts [start, start + count) to the kind's constants; false when nothing is left.
bool ClipRun(int kind, int& start, int& count) {
  // A negative start drops the constants before 0: start -2 with count 5 becomes start 0 with
  // count 3. Callers holding a value pointer must advance it by the same amount.
  if (start < 0) {
    count += start;
    start = 0;
  }
  count = std::min(count, kCounts[kind] - start);
  return count > 0;
}

// The value of one constant as the in-force table provides it, or zeros.
void AssembleInto(const D3D9ShaderConstantSet& set, int kind, int start, int count, uint8_t* out) {
  const int bytes = kBytes[kind];
  for (int i = 0; i < count; ++i) {
    const uint8_t owner = set.in_force[kind][start + i];
    if (owner == kD3D9NoSet)
      std::memset(out + i * bytes, 0, bytes);
    else
      std::memcpy(out + i * bytes, set.records[kind][owner].values + (start + i) * bytes, bytes);
  }
}

}  // namespace

D3D9ShaderConstantSet& GetD3D9ShaderConstants() { return g_constants; }
int D3D9ConstantCount(int kind) { return ValidKind(kind) ? kCounts[kind] : 0; }
int D3D9ConstantBytes(int kind) { return ValidKind(kind) ? kBytes[kind] : 0; }

// Touches no device. The zero fill leaves every set inactive with no ranges.
int Graphics_D3D9_InitShaderConstants(D3D9ShaderConstantSet* set) {
  std::memset(set, 0, sizeof(*set));
  // A byte fill works here because each table entry is a single byte.
  std::memset(set->in_force, kD3D9NoSet, sizeof(set->in_force));
  for (int kind = 0; kind < kD3D9ConstantKinds; ++kind)
    for (int s = 0; s < kD3D9ConstantSets; ++s) {
      set->records[kind][s].constant_count = kCounts[kind];
      set->records[kind][s].constant_bytes = kBytes[kind];
    }
  return 0;
}

// Keeps the record's ranges half-open, ascending and separated by gaps, rebuilding the list in one
// pass. Marking 4 to 8 over {0,4} and {8,10} gives the single range {0,10}. Clearing 3 to 5 from
// {0,10} leaves {0,3} and {5,10}. Nothing is clipped to the kind's size here, so callers in this
// file clip first.
int Graphics_D3D9_ShaderConstants_SetUseArea(D3D9ConstantRecord* record, int mark, int start, int count) {
  if (count <= 0) return 0;
  const int end = start + count;
  D3D9ConstantRange kept[kD3D9MaxConstants];
  int n = 0;
  if (mark != 0) {
    int new_start = start, new_end = end;
    bool placed = false;
    for (int i = 0; i < record->range_count; ++i) {
      const D3D9ConstantRange r = record->ranges[i];
      // Strict comparison, so a range that ends exactly where the new one starts is merged rather
      // than kept apart.
      if (r.end < new_start) {
        kept[n++] = r;
      } else if (r.start > new_end) {
        if (!placed) {
          kept[n++] = {static_cast<uint16_t>(new_start), static_cast<uint16_t>(new_end)};
          placed = true;
        }
        kept[n++] = r;
      } else {
        // Overlapping or touching: merged into the new range.
        new_start = std::min<int>(new_start, r.start);
        new_end = std::max<int>(new_end, r.end);
      }
    }
    // Reached with nothing placed when no old range lies beyond the new one, including when the
    // list was empty.
    if (!placed) kept[n++] = {static_cast<uint16_t>(new_start), static_cast<uint16_t>(new_end)};
  } else {
    for (int i = 0; i < record->range_count; ++i) {
      const D3D9ConstantRange r = record->ranges[i];
      if (r.end <= start || r.start >= end) {
        kept[n++] = r;
        continue;
      }
      if (r.start < start) kept[n++] = {r.start, static_cast<uint16_t>(start)};
      if (r.end > end && n < kD3D9MaxConstants) kept[n++] = {static_cast<uint16_t>(end), r.end};
    }
  }
  std::memcpy(record->ranges, kept, sizeof(D3D9ConstantRange) * n);
  record->range_count = n;
  return 0;
}

// Stores the values even when the set is inactive or no device exists, so a later mask change can
// bring them into force. Without mark_range the values get a use mark but no range, and a mask
// change picks owners from ranges only.
void Graphics_D3D9_ShaderConstants_Set(D3D9ShaderConstantSet* set, int kind, int set_index, int start,
                                       const void* values, int count, int mark_range) {
  if (!ValidKind(kind) || set_index < 0 || set_index >= kD3D9ConstantSets || values == nullptr) return;
  const int given_start = start;
  if (!ClipRun(kind, start, count)) return;
  // Skips the values clipped off the front: a start of -2 on a float kind moves the source on by
  // 32 bytes.
  const uint8_t* source = static_cast<const uint8_t*>(values) + (start - given_start) * kBytes[kind];
  D3D9ConstantRecord& record = set->records[kind][set_index];
  if (mark_range != 0) Graphics_D3D9_ShaderConstants_SetUseArea(&record, 1, start, count);
  std::memcpy(record.values + start * kBytes[kind], source, static_cast<size_t>(count) * kBytes[kind]);
  bool hidden = false;
  for (int i = start; i < start + count; ++i) {
    set->use_marks[kind][set_index][i] = 1;
    if (set->set_active[set_index] == 0) continue;
    uint8_t& owner = set->in_force[kind][i];
    // An equal or lower owner gives way; a higher one stays. If set 1 owns constant 5 and set 0
    // writes 4 to 6, constant 5 stays with set 1 and the run counts as hidden.
    if (owner == kD3D9NoSet || owner <= set_index)
      owner = static_cast<uint8_t>(set_index);
    else
      hidden = true;
  }
  if (set->set_active[set_index] == 0) return;
  // A hidden run is assembled from the in-force table, since sending the caller's values would
  // overwrite the higher set's constants on the device.
  Graphics_D3D9_ShaderConstants_Upload(set, kind, start, hidden ? nullptr : source, count);
}

// Withdraws a set's claim on a run; the stored values stay in its record. Constants it owned pass
// to the nearest lower set with a use mark, or to none.
int Graphics_D3D9_ShaderConstants_ClearUseArea(D3D9ShaderConstantSet* set, int kind, int set_index, int start,
                                               int count) {
  if (!ValidKind(kind) || set_index < 0 || set_index >= kD3D9ConstantSets) return 0;
  if (!ClipRun(kind, start, count)) return 0;
  Graphics_D3D9_ShaderConstants_SetUseArea(&set->records[kind][set_index], 0, start, count);
  bool passed = false;
  for (int i = start; i < start + count; ++i) {
    set->use_marks[kind][set_index][i] = 0;
    uint8_t& owner = set->in_force[kind][i];
    if (owner != set_index) continue;
    owner = kD3D9NoSet;
    for (int lower = set_index - 1; lower >= 0; --lower)
      if (set->use_marks[kind][lower][i] != 0) {
        owner = static_cast<uint8_t>(lower);
        passed = true;
        break;
      }
  }
  // The whole run is sent again, with zeros for constants left without an owner. When no constant
  // passed to a lower set, nothing is sent and the device keeps its old values.
  if (passed) Graphics_D3D9_ShaderConstants_Upload(set, kind, start, nullptr, count);
  return 0;
}

int Graphics_D3D9_ShaderConstants_SetActiveMask(D3D9ShaderConstantSet* set, int mask) {
  // Checked before the mask is stored, so the same mask can be applied again once a device exists.
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  if (mask == set->active_mask) return 0;
  set->active_mask = mask;
  for (int s = 0; s < kD3D9ConstantSets; ++s) set->set_active[s] = (mask >> s) & 1;
  for (int kind = 0; kind < kD3D9ConstantKinds; ++kind) {
    uint8_t fresh[kD3D9MaxConstants];
    std::memset(fresh, kD3D9NoSet, sizeof(fresh));
    // Sets are walked upwards, so a higher set overwrites a lower one's claim where their ranges
    // overlap.
    for (int s = 0; s < kD3D9ConstantSets; ++s) {
      if (set->set_active[s] == 0) continue;
      const D3D9ConstantRecord& record = set->records[kind][s];
      for (int r = 0; r < record.range_count; ++r)
        for (int i = record.ranges[r].start; i < record.ranges[r].end && i < kCounts[kind]; ++i)
          fresh[i] = static_cast<uint8_t>(s);
    }
    uint8_t* old = set->in_force[kind];
    uint8_t previous[kD3D9MaxConstants];
    std::memcpy(previous, old, sizeof(previous));
    // The new table must be in place before the uploads below, which assemble their values from
    // it.
    std::memcpy(old, fresh, sizeof(fresh));
    // Sends only constants whose owner changed, joined into runs. Those that lost their owner are
    // not sent, and those with the same owner were already sent when written.
    for (int i = 0; i < kCounts[kind];) {
      if (fresh[i] == kD3D9NoSet || fresh[i] == previous[i]) {
        ++i;
        continue;
      }
      int run_end = i + 1;
      while (run_end < kCounts[kind] && fresh[run_end] != kD3D9NoSet && fresh[run_end] != previous[run_end])
        ++run_end;
      Graphics_D3D9_ShaderConstants_Upload(set, kind, i, nullptr, run_end - i);
      i = run_end;
    }
  }
  return 0;
}

// With null values the run is assembled from the in-force table; otherwise values points at the
// constant for the unclipped start.
int Graphics_D3D9_ShaderConstants_Upload(D3D9ShaderConstantSet* set, int kind, int start, const void* values,
                                         int count) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  if (!ValidKind(kind)) return 0;
  const int given_start = start;
  if (!ClipRun(kind, start, count)) return 0;
  const int bytes = kBytes[kind];
  uint8_t assembled[kD3D9MaxConstants * 16];
  const uint8_t* run;
  if (values == nullptr) {
    AssembleInto(*set, kind, start, count, assembled);
    run = assembled;
  } else {
    run = static_cast<const uint8_t*>(values) + (start - given_start) * bytes;
  }
  if (GetD3D9BackendState().shaders_usable != 0) {
    const uint32_t s = static_cast<uint32_t>(start), n = static_cast<uint32_t>(count);
    // Copied to aligned storage: the records hold bytes.
    float floats[kD3D9MaxConstants * 4];
    int ints[kD3D9MaxConstants * 4];
    std::memcpy(floats, run, static_cast<size_t>(count) * bytes);
    std::memcpy(ints, run, static_cast<size_t>(count) * bytes);
    switch (kind) {
      case 0: D3D9Api_SetVertexShaderConstantF(s, floats, n); break;
      case 1: D3D9Api_SetVertexShaderConstantI(s, ints, n); break;
      case 2: D3D9Api_SetVertexShaderConstantB(s, ints, n); break;
      case 3: D3D9Api_SetPixelShaderConstantF(s, floats, n); break;
      case 4: D3D9Api_SetPixelShaderConstantI(s, ints, n); break;
      default: D3D9Api_SetPixelShaderConstantB(s, ints, n); break;
    }
  }
  // The copy is updated even when shaders are unusable and no device call was made.
  std::memmove(set->device_copy[kind] + start * bytes, run, static_cast<size_t>(count) * bytes);
  return 0;
}

// This and the helpers below write to set 0 with range marking, so any higher active set that owns
// the constant hides the value.
void D3D9SetVertexFloat(int index, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  Graphics_D3D9_ShaderConstants_Set(&g_constants, 0, 0, index, v, 1, 1);
}
void D3D9SetVertexFloats(int index, const float* values, int count) {
  Graphics_D3D9_ShaderConstants_Set(&g_constants, 0, 0, index, values, count, 1);
}
void D3D9SetPixelFloats(int index, const float* values, int count) {
  Graphics_D3D9_ShaderConstants_Set(&g_constants, 3, 0, index, values, count, 1);
}
void D3D9SetPixelFloat(int index, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  Graphics_D3D9_ShaderConstants_Set(&g_constants, 3, 0, index, v, 1, 1);
}
void D3D9SetVertexBool(int index, int value) {
  // Normalised to 0 or 1 in 4 bytes, the size of one boolean constant.
  const int32_t v = value != 0 ? 1 : 0;
  Graphics_D3D9_ShaderConstants_Set(&g_constants, 2, 0, index, &v, 1, 1);
}

}  // namespace ZiDiv
