// Archive member decoding (LZ, then Huffman over the LZ stream) against zlib's inflate of the
// same content compressed by zlib, in the same run: the decoders alone, and a whole member
// read through the archive-aware stream set (open, decode, read, close), LZ plus Huffman and
// plain.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "media/file/archive_codec.h"
#include "media/file/archive_reader.h"
#include "media/file/stream_functions.h"
#include "tests/support/archive_encode.h"
#include "tests/support/archive_writer.h"
#include "tests/support/temp_folder.h"
#include "bench/support/brief_run.h"

namespace archive_codec_bench {

using testsupport::Bytes;

// Game-like content: runs of structured records and text with some noise, about 3:1.
const Bytes& Content() {
  // Built once, on the first call. The library may call a benchmark function several times while
  // it settles the iteration count, and each call then finds the same bytes ready.
  static const Bytes content = [] {
    Bytes data(static_cast<size_t>(bench_support::Amount(50, 1)) << 20);
    // The fixed seed gives the same bytes on every run, so figures from separate runs stay
    // comparable.
    std::mt19937 random(1);
    const char* words[] = {"map", "event", "picture", "0001", "<ZiDiv>", "\r\n", "sound", "tile"};
    size_t i = 0;
    while (i < data.size()) {
      // One step in eight adds a single random byte and the others a whole word. The words average
      // 37 / 8, about 4.6 bytes, so noise is only about 3% of the data.
      if (random() % 8 == 0) {
        data[i++] = uint8_t(random());
      } else {
        const char* w = words[random() % 8];
        // The size check cuts the last word short where the data ends.
        for (; *w && i < data.size(); ++w) data[i++] = uint8_t(*w);
      }
    }
    return data;
  }();
  return content;
}

const Bytes& Stored() {
  // LZ runs first and Huffman packs its output, so a decoder must undo Huffman before LZ.
  static const Bytes stored = testsupport::EncodeArchiveHuffman(testsupport::EncodeArchiveLz(Content()));
  return stored;
}

const Bytes& Deflated() {
  static const Bytes deflated = [] {
    // compressBound gives the worst-case size for the buffer. compress2 then overwrites size with
    // the length really written, and the resize below trims the buffer to it.
    uLongf size = compressBound(uLong(Content().size()));
    Bytes out(size);
    if (compress2(out.data(), &size, Content().data(), uLong(Content().size()), 6) != Z_OK)
      throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
  }();
  return deflated;
}

void ArchiveLzHuffman(benchmark::State& state) {
  const Bytes& stored = Stored();
  // With no output buffer the call only returns the decoded size, which here is the length of the
  // LZ stream between the two stages.
  const int64_t lz_size = ZiDiv::DecompressArchiveHuffman(stored.data(), stored.size(), nullptr, 0);
  Bytes lz(static_cast<size_t>(lz_size));
  Bytes out(Content().size());
  for (auto _ : state) {
    ZiDiv::DecompressArchiveHuffman(stored.data(), stored.size(), lz.data(), lz.size());
    if (ZiDiv::DecompressArchiveLz(lz.data(), lz.size(), out.data(), out.size()) != int64_t(out.size()))
      state.SkipWithError("decode failed");
  }
  // Counts decoded bytes, as the zlib side does, so the rates compare even though the stored sizes
  // differ.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
  state.counters["stored_MB"] = double(stored.size()) / (1 << 20);
}

// The LZ stage alone; the gap to ArchiveLzHuffman is the cost of the Huffman stage.
void ArchiveLzOnly(benchmark::State& state) {
  static const Bytes lz = testsupport::EncodeArchiveLz(Content());
  Bytes out(Content().size());
  for (auto _ : state) ZiDiv::DecompressArchiveLz(lz.data(), lz.size(), out.data(), out.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void ZlibInflate(benchmark::State& state) {
  const Bytes& deflated = Deflated();
  Bytes out(Content().size());
  for (auto _ : state) {
    // Set again on each pass, because uncompress reads it as the buffer's capacity and overwrites
    // it with the length produced.
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, deflated.data(), uLong(deflated.size())) != Z_OK)
      state.SkipWithError("inflate failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
  state.counters["stored_MB"] = double(deflated.size()) / (1 << 20);
}

// Two archives holding the content as "big.bin": "packed.vexa" (LZ plus Huffman) and
// "plain.vexa", both keyed.
const testsupport::TempFolder& Archives() {
  static const testsupport::TempFolder folder;
  // The static's initialiser writes both archives and sets the extension once, before the first
  // path is handed out.
  static const bool written = [] {
    testsupport::ArchiveWriteOptions options;
    options.lz = true;
    options.huffman = true;
    testsupport::WriteArchiveFile(folder.path() / "packed.vexa", {{"big.bin", Content()}}, options);
    testsupport::WriteArchiveFile(folder.path() / "plain.vexa", {{"big.bin", Content()}}, {});
    ZiDiv::SetArchiveExtension("vexa");
    return true;
  }();
  (void)written;
  return folder;
}

void ReadThroughArchiveSet(benchmark::State& state, const char* archive) {
  // The archive is named as a folder without its extension: "packed/big.bin" is looked up in
  // "packed.vexa". Calling Archives() here keeps the writing out of the timed loop.
  const std::u16string path = (Archives().path() / archive / "big.bin").u16string();
  // One byte more than the content, so that a member that decodes too long shows up as a wrong
  // count.
  Bytes out(Content().size() + 1);
  for (auto _ : state) {
    ZiDiv::StreamHandle stream = ZiDiv::CallStreamOpen(path.c_str(), 0, 1, 0);
    const size_t got = stream != nullptr ? ZiDiv::CallStreamRead(out.data(), 1, out.size(), stream) : 0;
    if (stream != nullptr) ZiDiv::CallStreamClose(stream);
    // A failed open leaves got at 0 and is caught here too. The archive count must be above zero
    // even after the stream is closed, which shows that the read went through an archive.
    if (got != Content().size() || ZiDiv::GetOpenedArchiveCount() == 0) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Content().size()));
}

BENCHMARK_CAPTURE(ReadThroughArchiveSet, lz_huffman, "packed")->Unit(benchmark::kMillisecond)->MinTime(bench_support::MinTime(2.0));
BENCHMARK_CAPTURE(ReadThroughArchiveSet, plain, "plain")->Unit(benchmark::kMillisecond)->MinTime(bench_support::MinTime(2.0));
BENCHMARK(ArchiveLzHuffman)->Unit(benchmark::kMillisecond)->MinTime(bench_support::MinTime(2.0));
BENCHMARK(ArchiveLzOnly)->Unit(benchmark::kMillisecond)->MinTime(bench_support::MinTime(2.0));
BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond)->MinTime(bench_support::MinTime(2.0));

}  // namespace archive_codec_bench

BENCHMARK_MAIN();
