#include "engine/shell/input_replay.h"

#include <algorithm>
#include <string>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/game_random.h"

namespace engine {

uint8_t ReplayMode = 0;
uint8_t ReplayEnded = 0;

namespace input_replay_detail {

void Report(const std::string& message) {
  DataServices& services = GetDataServices();
  services.ReportError(message, std::string(), services.ErrorLocation());
}

}  // namespace input_replay_detail

InputReplay::InputReplay() {
  const uint32_t seed = GameRandom(kGameRandomGet);
  FlushRun();
  counts.push_back(kReplaySeedRecord);
  values.push_back(static_cast<int32_t>(seed));
}

void InputReplay::FlushRun() {
  if (run_length != 0) {
    counts.push_back(static_cast<uint8_t>(run_length));
    values.push_back(run_value);
  }
  run_value = 0;
  run_length = 0;
}

void InputReplay::RecordFrame(uint8_t input) {
  if (input == run_value) {
    if (++run_length == kReplayMaxRun) {
      counts.push_back(kReplayMaxRun);
      values.push_back(run_value);
      run_length = 0;
    }
    return;
  }
  if (run_length > 0) {
    counts.push_back(static_cast<uint8_t>(run_length));
    values.push_back(run_value);
  }
  run_value = input;
  run_length = 1;
}

void InputReplay::PlayFrame(ReplayButtons& out, std::vector<int32_t>* keys) {
  out = ReplayButtons{};
  // The two lists are sized together; should they differ, only entries both hold are played.
  const int32_t size = static_cast<int32_t>(std::min(counts.size(), values.size()));
  while (cursor >= 0 && cursor < size) {
    uint8_t& count = counts[cursor];
    if (count >= kReplaySeedRecord) {
      // The entry is passed before anything is reported: a report waits for the player, and
      // the wait polls the input, which plays on from here rather than from this entry again.
      const int32_t value = values[cursor];
      const bool check = count == kReplaySeedCheck && cursor >= 10;
      if (count == kReplayKeyPress && keys != nullptr) keys->push_back(value);
      ++cursor;
      if (check) {
        const uint32_t current = GameRandom(kGameRandomGet);
        if (static_cast<uint32_t>(value) != current) {
          input_replay_detail::Report(FillMessage(MessageCatalog::TextUtf8("乱数シードが違います 保存=%d 現在=%d"),
                                                  {std::to_string(value), std::to_string(static_cast<int32_t>(current))}));
          // The report's wait played on, possibly to the record's end, which it reported:
          // this frame then plays nothing, and the end is not reported twice.
          if (ReplayEnded != 0) return;
        }
      }
      continue;
    }
    if (count == 0) {
      ++cursor;
      continue;
    }
    const int32_t value = values[cursor];
    if (value != 0) {
      out.up = value & 0x01 ? 1 : 0;
      out.down = value & 0x02 ? 1 : 0;
      out.left = value & 0x04 ? 1 : 0;
      out.right = value & 0x08 ? 1 : 0;
      out.confirm = value & 0x10 ? 1 : 0;
      out.cancel = value & 0x20 ? 1 : 0;
      out.sub = value & 0x40 ? 1 : 0;
      out.fourth = value & 0x80 ? 1 : 0;
    }
    --count;
    ++frames_played;
    return;
  }
  // Ended before the report, whose wait polls the input: the poll then reads nothing more.
  ReplayEnded = 1;
  ++frames_played;
  input_replay_detail::Report(MessageCatalog::TextUtf8("リプレイデータが終了しました"));
}

void InputReplay::WriteSaveSection(BinaryCursor& cursor) { cursor.WriteByte(0); }

bool InputReplay::ReadSaveSection(BinaryCursor& in) {
  uint8_t marker = 0;
  if (!in.ReadByte(marker)) return false;
  if (marker != 1) return true;
  int32_t count = 0;
  if (!in.ReadInt32(count)) return false;
  // Every entry takes at least two bytes: refuse a count the section cannot hold before
  // anything is sized from it.
  if (count < 0 || count > in.remaining() / 2) {
    in.overrun = true;
    return false;
  }
  counts.resize(static_cast<size_t>(count));
  values.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!in.ReadByte(counts[i])) return false;
    if (counts[i] < kReplaySeedRecord) {
      uint8_t value = 0;
      if (!in.ReadByte(value)) return false;
      values[i] = value;
    } else if (!in.ReadInt32(values[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace engine
