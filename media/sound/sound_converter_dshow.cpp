// The graph decoder of the sound converter (kind 4): the whole file, read into memory, is offered
// to a filter graph through the framework's memory source; the graph builds the decoding chain,
// the framework's sample grabber collects the decoded PCM into one buffer and the system's null
// renderer takes the samples after it. The steps then copy from that buffer.
#include <cstring>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/win_api_table.h"
#include "media/file/stream_functions.h"
#include "media/framework/mem_source.h"
#include "media/framework/sample_grabber.h"
#include "media/image/sound_samples.h"
#include "media/sound/sound_converter.h"
#include "media/window/main_window.h"
#include "platform/dshow/filter_graph.h"

namespace ZiDiv {

namespace ds = platform::dshow;
namespace com = platform::com;

namespace {

// This state is laid over the converter's own decoder_state bytes and has no constructor, so Setup
// must set its fields before anything else uses them. Setup fills pcm with the whole decoded sound
// before it returns; after that Step and Seek only move pcm_read_pos through the buffer, and
// Terminate frees it.
struct DirectShowDecoderState {
  SampleGatherBuffer pcm;  // the decoded PCM: buffer, bytes allocated, bytes gathered
  // Byte offset in pcm.output of the next byte Step hands out. When it equals pcm.gathered the
  // sound is at its end.
  int32_t pcm_read_pos;
};
// A state larger than the converter's byte array would overwrite the fields beside it, so growth
// past the limit has to stop the build.
static_assert(sizeof(DirectShowDecoderState) <= kSoundConverterStateBytes);

DirectShowDecoderState* GraphState(SoundConverter* c) { return reinterpret_cast<DirectShowDecoderState*>(c->decoder_state); }
const DirectShowDecoderState* GraphState(const SoundConverter* c) {
  return reinterpret_cast<const DirectShowDecoderState*>(c->decoder_state);
}

// A grabbed sample as the gathering function reads it.
class GrabbedSample final : public MediaSampleAccess {
 public:
  // The sample is borrowed without AddRef, so the wrapper may live no longer than the callback
  // that received it.
  explicit GrabbedSample(ds::IMediaSample* sample) : sample_(sample) {}
  // Turns the COM convention into the interface's 0 or -1. Success codes other than S_OK count as
  // failures too.
  int GetPointer(uint8_t** data) override { return sample_->GetPointer(data) == com::S_OK ? 0 : -1; }
  int32_t GetActualDataLength() override { return sample_->GetActualDataLength(); }

 private:
  ds::IMediaSample* sample_;
};

// The grabber's callback: appends each delivered sample to the converter's PCM buffer, which
// grows by at least 1 MiB at a time. A growth that fails leaves the buffer null, which the
// set-up notices at completion.
com::HRESULT AppendGrabbedPcm(ds::IMediaSample* sample, ds::REFERENCE_TIME* start, ds::REFERENCE_TIME* stop,
                              int32_t type_changed, void* value) {
  GrabbedSample access(sample);
  // value is the converter that Setup passed to SetGrabCallback. The call happens while Setup is
  // still waiting for the graph, so nothing reads the buffer through Step yet.
  CollectSampleIntoBuffer(&access, start, stop, type_changed, &GraphState(static_cast<SoundConverter*>(value))->pcm);
  // Returned whatever became of the sample, so the graph runs on to its completion event, and
  // Setup tests the buffer there.
  return com::S_OK;
}

// The filter's first pin of the direction, with its reference, or null.
ds::IPin* FindPinByDirection(ds::IBaseFilter* filter, ds::PIN_DIRECTION direction) {
  ds::IEnumPins* pins = nullptr;
  if (filter->EnumPins(&pins) != com::S_OK || pins == nullptr) return nullptr;
  ds::IPin* found = nullptr;
  ds::IPin* pin = nullptr;
  uint32_t fetched = 0;
  // found is tested before Next is called, so a matching pin ends the loop before the enumerator
  // can overwrite it.
  while (found == nullptr && pins->Next(1, &pin, &fetched) == com::S_OK && fetched == 1) {
    ds::PIN_DIRECTION d = ds::PINDIR_INPUT;
    if (pin->QueryDirection(&d) == com::S_OK && d == direction) {
      // The reference that Next gave passes on to the caller, who must release it; pins of the
      // other direction give theirs back at once.
      found = pin;
    } else {
      pin->Release();
    }
  }
  pins->Release();
  return found;
}

// Sets only the two GUIDs. The remaining fields stay as InitMediaTypeHolder left them, so that
// call has to come first.
void FillType(MediaTypeHolder* type, const ds::GUID& major, const ds::GUID& sub) {
  type->majortype = major;
  type->subtype = sub;
}

}  // namespace

namespace sound_dshow {

// Decodes the whole sound before returning: 0 with the format, sizes and PCM buffer filled in, or
// -1. The body is a do-while(false), so each failure breaks out to the one release block at the
// end, which copes with whatever had been made by then. Breaks that set failure are logged; those
// for an unusable stream, an oversized file or a failed image allocation are silent.
int Setup(SoundConverter* c) {
  EnsureWinApiTable();
  ds::RegisterStandInClasses();
  DirectShowDecoderState* s = GraphState(c);
  MediaTypeHolder source_type, grab_type, connected_type;
  InitMediaTypeHolder(&source_type);
  InitMediaTypeHolder(&grab_type);
  InitMediaTypeHolder(&connected_type);
  // Cleared before the first possible break, because the failure path frees pcm.output.
  s->pcm.output = nullptr;
  s->pcm.buffer_size = s->pcm.gathered = s->pcm_read_pos = 0;

  int result = -1;
  uint8_t* image = nullptr;
  D_CMemStream* stream = nullptr;
  D_CMemReader* reader = nullptr;
  ds::IBaseFilter* null_renderer = nullptr;
  ds::IGraphBuilder* graph = nullptr;
  D_CSampleGrabber* grabber = nullptr;
  ds::IMediaFilter* media_filter = nullptr;
  ds::IMediaControl* control = nullptr;
  ds::IMediaEvent* event = nullptr;
  const char16_t* failure = nullptr;
  int64_t length = 0;
  do {
    // Origin 2 is the end and 0 the start, so seeking to the end and asking the position gives the
    // length in bytes.
    if (c->source.ops.seek(c->source.stream, 0, 2) != 0) break;
    length = c->source.ops.tell(c->source.stream);
    if (length < 0 || c->source.ops.seek(c->source.stream, 0, 0) != 0) break;
    // Sizes of the PCM buffer are kept in 32 bits, from ten times the file's.
    if (length * 10 > INT32_MAX) break;
    // A stream over a block in memory already holds the file's image, alive through this call:
    // the memory source reads that block, and the stream is left at its end as a read leaves it.
    // Any other stream is read whole into an image of its own.
    const void* bytes = nullptr;
    // The address of the read function tells what kind of stream this is. Only when it is
    // MemoryStreamRead may the untyped stream pointer be cast to MemoryStream.
    const auto* memory = c->source.ops.read == &MemoryStreamRead ? static_cast<const MemoryStream*>(c->source.stream) : nullptr;
    if (memory != nullptr && length > 0 && memory->data != nullptr && memory->size == length) {
      bytes = memory->data;
      c->source.ops.seek(c->source.stream, 0, 2);
    } else {
      // An empty file still asks for one byte, so that a null result can only mean failure.
      image = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(length > 0 ? length : 1)));
      if (image == nullptr) break;
      c->source.ops.read(image, 1, static_cast<size_t>(length), c->source.stream);
      bytes = image;
    }

    stream = CreateMemStreamObject(bytes, static_cast<uint32_t>(length), 0, 0xFFFFFFFFu);
    if (stream == nullptr) {
      failure = u"MP3変換用 D_CMemStream の作成に失敗しました";
      break;
    }
    FillType(&source_type, ds::MEDIATYPE_Stream, ds::MEDIASUBTYPE_MPEG1Audio);
    com::HRESULT status = com::S_OK;
    reader = CreateMemReaderFilter(stream, &source_type, &status);
    if (reader == nullptr) {
      failure = u"MP3変換用 D_CMemReader の作成に失敗しました";
      break;
    }
    // A reference held by this function, apart from those the graph takes when the filter is added
    // and gives back when it is released.
    reader->base_filter()->AddRef();

    void* made = nullptr;
    // The first try fails when COM is not yet initialised on this thread. COM is then started as a
    // single-threaded apartment and the creation tried once more; the graph's creation below
    // relies on that having been done.
    if (com::CoCreateInstance(ds::CLSID_NullRenderer, nullptr, com::CLSCTX_INPROC_SERVER, ds::IID_IBaseFilter, &made) !=
        com::S_OK) {
      com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
      if (com::CoCreateInstance(ds::CLSID_NullRenderer, nullptr, com::CLSCTX_INPROC_SERVER, ds::IID_IBaseFilter,
                                &made) != com::S_OK) {
        failure = u"MP3変換用 NullRender の作成に失敗しました";
        break;
      }
    }
    null_renderer = static_cast<ds::IBaseFilter*>(made);
    if (com::CoCreateInstance(ds::CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER | com::CLSCTX_INPROC_HANDLER,
                              ds::IID_IGraphBuilder, &made) != com::S_OK) {
      failure = u"MP3変換用 IGraphBuilder の作成に失敗しました";
      break;
    }
    graph = static_cast<ds::IGraphBuilder*>(made);
    grabber = CreateSampleGrabberFilter(nullptr, &status);
    if (grabber == nullptr) {
      failure = u"MP3変換用 D_CSampleGrabber の作成に失敗しました";
      break;
    }
    // Only the major type and subtype are fixed. Rate, channels and sample width are read from the
    // connection once the graph stands.
    FillType(&grab_type, ds::MEDIATYPE_Audio, ds::MEDIASUBTYPE_PCM);
    if (grabber->SetGrabType(&grab_type) != com::S_OK) {
      failure = u"サンプルグラバフィルタのメディアタイプの設定に失敗しました";
      break;
    }
    // The grabber joins before Render, since the graph builder tries filters already in the graph
    // when it looks for a way to connect a pin. That is how it comes to lie in the decoding chain.
    if (graph->AddFilter(grabber->base_filter(), u"SampleGrabber") != com::S_OK) {
      failure = u"サンプルグラバフィルタのグラフへの追加に失敗しました";
      break;
    }
    if (graph->AddFilter(reader->base_filter(), u"MemFile") != com::S_OK) {
      failure = u"メモリファイルフィルタのグラフへの追加に失敗しました";
      break;
    }
    if (graph->Render(reader->output_pin()->pin()) != com::S_OK) {
      failure = u"グラフの構築に失敗しました";
      break;
    }
    // Added only after Render, which has by then finished the chain with a renderer of its own
    // choice.
    if (graph->AddFilter(null_renderer, u"File Renderer") != com::S_OK) {
      failure = u"ヌルレンダラーフィルタのグラフへの追加に失敗しました";
      break;
    }
    // The renderer the graph chose gives way to the null renderer.
    bool swapped = false;
    ds::IEnumFilters* filters = nullptr;
    ds::IPin* upstream = nullptr;
    if (graph->EnumFilters(&filters) == com::S_OK) {
      ds::IBaseFilter* filter = nullptr;
      uint32_t fetched = 0;
      // The loop looks for a filter with an input pin, no output pin and a connection, which is
      // the end of the chain. The null renderer is in the graph too and has the same shape, but
      // its input is not connected yet, so ConnectedTo fails and it is passed over.
      while (upstream == nullptr && filters->Next(1, &filter, &fetched) == com::S_OK && fetched == 1) {
        ds::IPin* in = FindPinByDirection(filter, ds::PINDIR_INPUT);
        ds::IPin* out = FindPinByDirection(filter, ds::PINDIR_OUTPUT);
        if (in != nullptr && out == nullptr && in->ConnectedTo(&upstream) == com::S_OK) {
          // Disconnect breaks only the side of the pin it is given, so both ends of the connection
          // need a call.
          graph->Disconnect(upstream);
          graph->Disconnect(in);
        }
        if (in != nullptr) in->Release();
        if (out != nullptr) out->Release();
        filter->Release();
      }
      filters->Release();
    }
    // upstream carries the reference from ConnectedTo; it is used for the new connection and then
    // released, whether or not that connection succeeded.
    if (upstream != nullptr) {
      ds::IPin* null_input = FindPinByDirection(null_renderer, ds::PINDIR_INPUT);
      swapped = null_input != nullptr && graph->Connect(upstream, null_input) == com::S_OK;
      if (null_input != nullptr) null_input->Release();
      upstream->Release();
    }
    if (!swapped) {
      failure = u"既存レンダラーをNullレンダラーと交換する処理が失敗しました";
      break;
    }
    if (grabber->GetGrabConnectionType(&connected_type) != com::S_OK) {
      failure = u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。";
      break;
    }
    // The fields read below lie in the first 16 bytes of the wave format, so a shorter block is
    // refused before any is touched.
    if (connected_type.formattype != ds::FORMAT_WaveFormatEx || connected_type.cbFormat < 16) {
      failure = u"サポート外のストリームフォーマットです。";
      break;
    }
    const uint8_t* wave = connected_type.pbFormat;
    // Fields are put together from single little-endian bytes, so pbFormat needs no particular
    // alignment.
    const auto u16 = [wave](int at) { return static_cast<uint16_t>(wave[at] | wave[at + 1] << 8); };
    const auto u32 = [wave](int at) {
      return static_cast<uint32_t>(wave[at] | wave[at + 1] << 8 | wave[at + 2] << 16 | static_cast<uint32_t>(wave[at + 3]) << 24);
    };
    // Tag 1 is plain integer PCM. Any other tag, the extensible one included, is refused.
    if (u16(0) != 1) {
      failure = u"サポート外のオーディオフォーマットです。";
      break;
    }
    SoundFormat& out = c->out_format;
    out.tag = kSoundFormatTagPcm;
    out.extra_size = 0;
    out.channels = u16(2);
    out.block_align = u16(12);
    out.samples_per_second = u32(4);
    // Computed from the two fields above, not taken from the format block: 4 bytes a frame at
    // 44,100 frames a second give 176,400.
    out.average_bytes_per_second = out.block_align * out.samples_per_second;
    // Derived from the frame size: 4 bytes x 8 / 2 channels = 16 bits. Zero channels give 0
    // instead of a division by zero.
    out.bits_per_sample = static_cast<uint16_t>(out.channels != 0 ? out.block_align * 8 / out.channels : 0);
    if (grabber->SetGrabCallback(AppendGrabbedPcm, c) != com::S_OK) {
      failure = u"コールバック関数を設定できません";
      break;
    }
    // The cast cannot overflow, because longer files were turned away above: the largest length
    // let through is 214,748,364 bytes, giving 2,147,483,640. This is only a first size, which the
    // callback may enlarge.
    s->pcm.buffer_size = static_cast<int32_t>(length * 10);
    s->pcm.output = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(s->pcm.buffer_size > 0 ? s->pcm.buffer_size : 1)));
    if (s->pcm.output == nullptr) {
      failure = u"PCMデータを格納するメモリ領域の確保に失敗しました";
      break;
    }
    s->pcm.gathered = 0;
    if (graph->QueryInterface(ds::IID_IMediaFilter, &made) != com::S_OK) {
      failure = u"IMediaFilter の取得に失敗しました";
      break;
    }
    media_filter = static_cast<ds::IMediaFilter*>(made);
    // Without a reference clock the graph does not pace samples to their play time, so decoding
    // runs as fast as the filters can go.
    media_filter->SetSyncSource(nullptr);
    if (graph->QueryInterface(ds::IID_IMediaControl, &made) != com::S_OK) {
      failure = u"IMediaControl の取得に失敗しました";
      break;
    }
    control = static_cast<ds::IMediaControl*>(made);
    if (graph->QueryInterface(ds::IID_IMediaEvent, &made) != com::S_OK) {
      failure = u"IMediaEvent の取得に失敗しました";
      break;
    }
    event = static_cast<ds::IMediaEvent*>(made);
    control->Run();
    if (PumpWindowMessagesBody() != 0) {
      failure = u"MP3変換の途中でソフトが終了しました";
      break;
    }
    for (;;) {
      int32_t code = 0;
      // Waits at most 100 ms a turn. A timeout falls through to the message pump, so the window
      // keeps answering during a long conversion and a request to quit ends it.
      if (event->WaitForCompletion(100, &code) == com::S_OK) {
        if (code == ds::EC_ERRORABORT) {
          failure = u"MP3変換の途中でエラーが発生しました";
          break;
        }
        if (code == ds::EC_COMPLETE) {
          if (s->pcm.output == nullptr) failure = u"PCMデータを格納するメモリ領域の再確保に失敗しました";
          break;
        }
      }
      if (PumpWindowMessagesBody() != 0) {
        failure = u"MP3変換の途中でソフトが終了しました";
        break;
      }
    }
    // The breaks inside the loop above leave only that loop, so a failure found there needs this
    // second break to reach the release block.
    if (failure != nullptr) break;
    c->kind = kSoundConvertDirectShow;
    // One block holds one second of sound, the most that a single Step delivers.
    c->block_size = out.average_bytes_per_second;
    c->data_size = s->pcm.gathered;
    result = 0;
  } while (false);

  if (failure != nullptr) LogAddUtf16Text(failure);
  // The graph's last release stops it and lets its filters go, before the objects they use.
  if (event != nullptr) event->Release();
  if (media_filter != nullptr) media_filter->Release();
  if (control != nullptr) control->Release();
  if (graph != nullptr) graph->Release();
  DeleteFilterObject(grabber);
  if (null_renderer != nullptr) null_renderer->Release();
  DeleteMemStreamObject(stream);
  DeleteFilterObject(reader);
  // Freed after the stream and reader, which read from this memory. It is null when the source's
  // own block was used.
  ZIDIV_FREE(image);
  // On success the buffer stays with the converter until Terminate.
  if (result != 0) {
    ZIDIV_FREE(s->pcm.output);
    s->pcm.output = nullptr;
  }
  FreeMediaTypeHolder(&source_type);
  FreeMediaTypeHolder(&grab_type);
  FreeMediaTypeHolder(&connected_type);
  return result;
}

// Copies the next block out of the finished buffer and returns 0, or -1 once everything has been
// handed out. With 400,000 bytes gathered and blocks of 176,400, successive calls give 176,400,
// 176,400 and 47,200 bytes, and the fourth returns -1.
int Step(SoundConverter* c) {
  DirectShowDecoderState* s = GraphState(c);
  const int64_t gathered = s->pcm.gathered;
  if (s->pcm_read_pos == gathered) return -1;
  int64_t n = gathered - s->pcm_read_pos;
  if (n > c->block_size) n = c->block_size;
  std::memcpy(c->block, s->pcm.output + s->pcm_read_pos, static_cast<size_t>(n));
  c->block_valid = n;
  s->pcm_read_pos += static_cast<int32_t>(n);
  return 0;
}

// Turns the sample frame into a byte offset, so frame 1,000 at 4 bytes a frame becomes 4,000, and
// empties the current block so that the next Step starts from there.
int Seek(SoundConverter* c, int64_t sample) {
  DirectShowDecoderState* s = GraphState(c);
  c->position = sample * c->out_format.block_align;
  c->block_valid = c->block_consumed = 0;
  // A target past the end is held at the end, where the next Step returns -1; c->position itself
  // keeps the offset asked for.
  s->pcm_read_pos = static_cast<int32_t>(c->position < int64_t{s->pcm.gathered} ? c->position : int64_t{s->pcm.gathered});
  return 0;
}

// The exact size, not an estimate, since Setup has already decoded everything.
int64_t DestSize(const SoundConverter* c) { return GraphState(c)->pcm.gathered; }

// The buffer is all that outlives Setup, which released the graph and its filters itself.
void Terminate(SoundConverter* c) {
  DirectShowDecoderState* s = GraphState(c);
  ZIDIV_FREE(s->pcm.output);
  s->pcm.output = nullptr;
}

}  // namespace sound_dshow
}  // namespace ZiDiv
