// The system decoders at the end of the converter's order: the graph decoding cannot build a
// graph for data that is no sound file, logging so, and leaves the source at the end of the file;
// the media framework's reader takes no such data either and fails silently, rewound.
#include <gtest/gtest.h>

#include <string>

#include "media/core/log.h"
#include "media/core/win_api_table.h"
#include "media/file/stream_functions.h"
#include "media/sound/sound_converter.h"
#include "tests/media/core/log_folder.h"

namespace system_decoders_test {

constexpr const char* kGraphFailure = "グラフの構築に失敗しました";

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SystemDecoders, RefuseDataThatIsNoSoundLoggingOnlyTheGraphFailure) {
  struct Case {
    const char* name;
    int flags;
    size_t log_lines;
    bool at_end;  // where the source stands after the refusal
  };
  // Every other decoder is skipped; the image is text no decoder takes.
  const Case cases[] = {
      {"graph decoding only", 0x1F | ZiDiv::kSoundConvertSkipMediaFoundation, 1, true},
      {"media framework only", 0x1F | ZiDiv::kSoundConvertSkipDirectShow, 0, false},
      {"both, in order", 0x1F, 1, false},
      {"the whole order", 0, 1, false},
  };
  const std::string image(3000, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    ZiDiv::SetLogFileEnabled(1);
    ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
    ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
    ZiDiv::SoundConverter converter{};
    EXPECT_EQ(ZiDiv::SoundConverter_Setup(&converter, &data, c.flags, 2, 0), -1);
    EXPECT_EQ(data.ops.tell(stream), c.at_end ? static_cast<int64_t>(image.size()) : 0);
    ZiDiv::CloseMemoryStream(stream);
    ZiDiv::CloseLogFile();
    ZiDiv::SetLogFileEnabled(0);
    EXPECT_EQ(Count(log.Read(), kGraphFailure), c.log_lines) << log.Read();
  }
  // The framework's libraries are in the table: the reader was tried and refused the data.
  const ZiDiv::WinApiTable& table = ZiDiv::GetWinApiTable();
  for (const char* name : {"Mfplat.dll", "Mfreadwrite.dll"}) {
    const int index = ZiDiv::FindWinApiLibrary(name);
    ASSERT_GE(index, 0);
    EXPECT_NE(table.libraries[index].module, nullptr);
  }
}

}  // namespace system_decoders_test
