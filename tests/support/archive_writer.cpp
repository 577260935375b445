/*
 * Builds a whole archive in memory: 64 header bytes, the stored data of each file, then one block
 * of name records, file table and directory table. WriteArchive turns the paths into a tree of
 * nodes, settles the offsets in a first pass, and writes data and tables in further passes that
 * must walk the folders in the same order. File data is packed before it is keyed. The header is
 * filled in last, once the block's position is known.
 */
#include "tests/support/archive_writer.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include "tests/support/scrambled_writer.h"

namespace testsupport::archive_writer_detail {

// Stands for "none" in 64-bit fields: a size whose coding was not applied, the root's parent and
// the root's own entry.
constexpr uint64_t kAllOnes = ~uint64_t{0};
constexpr size_t kKeyTextLimit = 2040;

void Put16(Bytes& out, uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put64(Bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Shift-JIS lead bytes start a two-byte character.
bool IsShiftJisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// a to z become A to Z; every other character, multi-byte ones whole, stays.
std::string UpperCase(const std::string& name, int name_format) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i) {
    const auto b = uint8_t(out[i]);
    // In code page 932 the second byte of a character can fall in the a to z range, so it is
    // skipped along with its lead byte. UTF-8 needs no such step.
    if (name_format == 932 && IsShiftJisLead(b)) {
      ++i;
      continue;
    }
    if (b >= 'a' && b <= 'z') out[i] = char(b - 'a' + 'A');
  }
  return out;
}

// XORs with the repeating 7-byte key, so a second run with the same arguments restores the bytes.
// `position` sets the phase: with position 10 the first byte meets key[3], the next key[4].
void ApplyKey(Bytes& bytes, size_t from, uint64_t position, const std::array<uint8_t, 7>& key) {
  for (size_t i = from; i < bytes.size(); ++i) bytes[i] ^= key[(position + (i - from)) % 7];
}

struct Node {
  std::string name;  // in the archive's format
  bool folder = false;
  Bytes data;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
  uint64_t name_offset = 0;
  uint64_t directory_offset = 0;  // folders
  uint64_t own_entry = kAllOnes;  // folders: file-table offset of their own entry
  uint64_t first_entry = 0;       // folders
};

// Finds or makes the folder, so paths sharing a prefix share one node. The returned pointer
// outlives later additions because growth of the vector moves the unique_ptrs, not the nodes.
Node* ChildFolder(Node* parent, const std::string& name) {
  for (auto& child : parent->children) {
    if (child->folder && child->name == name) return child.get();
  }
  parent->children.push_back(std::make_unique<Node>());
  Node* folder = parent->children.back().get();
  folder->name = name;
  folder->folder = true;
  folder->parent = parent;
  return folder;
}

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t begin = 0;
  // Running one step past the end emits the last part too, so the result is never empty: "a/b/"
  // gives "a", "b" and an empty part.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      parts.push_back(path.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

// The stored bytes of a file, before keying.
Bytes StoredForm(const Bytes& data, const ArchiveWriteOptions& options, uint64_t& lz_size, uint64_t& huffman_size) {
  lz_size = kAllOnes;
  huffman_size = kAllOnes;
  // An empty file is stored with no bytes in every form: a coded stream of nothing is allowed
  // but cannot be decoded into a whole-file buffer of 0 bytes.
  if (data.empty()) return {};
  Bytes coded = data;
  if (options.lz) {
    coded = EncodeArchiveLz(data);
    lz_size = coded.size();
  }
  if (!options.huffman) return coded;
  const uint64_t span = uint64_t{options.huffman_span} * 2048;
  if (options.huffman_span == 255 || coded.size() <= span) {
    Bytes huffman = EncodeArchiveHuffman(coded);
    huffman_size = huffman.size();
    return huffman;
  }
  // With span 4 and 10000 bytes, the first and last 4096 are joined and coded as one stream, and
  // the 1808 between them follow uncoded. With span 0 the coded stream is of no bytes and all the
  // data follows it.
  const size_t half = size_t(span / 2);
  Bytes ends(coded.begin(), coded.begin() + half);
  ends.insert(ends.end(), coded.end() - half, coded.end());
  Bytes stored = EncodeArchiveHuffman(ends);
  // Taken before the middle is appended: the recorded size covers the coded ends only.
  huffman_size = stored.size();
  stored.insert(stored.end(), coded.begin() + half, coded.end() - half);
  return stored;
}

std::string KeyString(const ArchiveWriteOptions& options) {
  std::string key = options.key_string.value_or(kDefaultArchiveKeyString);
  if (key.size() > 63) key.resize(63);
  return key;
}

// The key string, then the file's upper-cased name, then each folder's outward (not the root).
std::string FileKeyText(const Node& file, const ArchiveWriteOptions& options) {
  // For "Map/a.png" this gives the key string, then A.PNG, then MAP, with nothing between them.
  // The key string keeps its case.
  std::string text = KeyString(options);
  for (const Node* node = &file; node->parent != nullptr; node = node->parent) {
    text += UpperCase(node->name, options.name_format);
  }
  if (text.size() > kKeyTextLimit) text.resize(kKeyTextLimit);
  return text;
}

}  // namespace testsupport::archive_writer_detail

namespace testsupport {

namespace awd = archive_writer_detail;

std::vector<ArchiveWriteOptions> EveryArchiveForm() {
  struct Form {
    bool lz, huffman;
    uint8_t span;
    bool keyed, packed;
  };
  const Form forms[] = {{false, false, 255, true, true}, {false, false, 255, false, false},
                        {true, false, 255, true, false}, {false, true, 255, true, true},
                        {false, true, 0, true, true},    {false, true, 4, false, true},
                        {true, true, 255, true, true},   {true, true, 4, true, false},
                        {true, true, 0, false, true}};
  std::vector<ArchiveWriteOptions> all;
  for (const Form& form : forms) {
    ArchiveWriteOptions options;
    options.lz = form.lz;
    options.huffman = form.huffman;
    options.huffman_span = form.span;
    options.keyed = form.keyed;
    options.pack_header_block = form.packed;
    all.push_back(options);
  }
  return all;
}

std::string ArchiveFormName(const ArchiveWriteOptions& options) {
  std::string name = options.lz ? (options.huffman ? "lz_huffman" : "lz") : (options.huffman ? "huffman" : "plain");
  if (options.huffman) name += options.huffman_span == 255 ? "_whole" : "_span" + std::to_string(options.huffman_span);
  name += options.keyed ? "_keyed" : "_unkeyed";
  name += options.pack_header_block ? "_packed" : "_plainblock";
  return name;
}

Bytes ArchiveNameRecord(const std::string& name, int name_format) {
  const std::string upper = awd::UpperCase(name, name_format);
  // Four-byte units with room for at least one zero byte: a name of 3 bytes takes 1 unit, one of 4
  // takes 2.
  const size_t units = (name.size() + 4) / 4;
  // Summed over the upper-cased bytes and cut to 16 bits, so names differing only in the case of a
  // to z get the same sum; "ab" gives 65 + 66 = 131.
  uint32_t sum = 0;
  for (char c : upper) sum += uint8_t(c);
  Bytes record;
  awd::Put16(record, uint16_t(units));
  awd::Put16(record, uint16_t(sum));
  for (const std::string* copy : {&upper, &name}) {
    record.insert(record.end(), copy->begin(), copy->end());
    record.resize(record.size() + units * 4 - copy->size(), 0);
  }
  return record;
}

std::array<uint8_t, 7> ArchiveKeyOf(const std::string& key_text) {
  std::string text = key_text;
  // A text under 4 bytes is extended with the default string. The bytes at even and odd places are
  // then split, so "ABCDE" gives ACE and BD, and each half has its own CRC.
  if (text.size() < 4) text += kDefaultArchiveKeyString;
  Bytes even;
  Bytes odd;
  for (size_t i = 0; i < text.size(); ++i) (i % 2 == 0 ? even : odd).push_back(uint8_t(text[i]));
  const uint32_t c1 = Crc32Bitwise(even.data(), even.size());
  const uint32_t c2 = Crc32Bitwise(odd.data(), odd.size());
  // The first CRC gives all four bytes, lowest first; the second gives its low three, which makes
  // seven.
  return {uint8_t(c1), uint8_t(c1 >> 8), uint8_t(c1 >> 16), uint8_t(c1 >> 24),
          uint8_t(c2), uint8_t(c2 >> 8), uint8_t(c2 >> 16)};
}

Bytes WriteArchive(const std::vector<ArchiveTreeFile>& files, const ArchiveWriteOptions& options) {
  using awd::Node;
  Node root;
  root.folder = true;
  for (const ArchiveTreeFile& file : files) {
    std::vector<std::string> parts = awd::SplitPath(file.path);
    Node* folder = &root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      folder = awd::ChildFolder(folder, ToCodePage(parts[i], options.name_format));
    }
    if (parts.back().empty()) continue;  // "a/b/": the folder alone
    folder->children.push_back(std::make_unique<Node>());
    Node* node = folder->children.back().get();
    node->name = ToCodePage(parts.back(), options.name_format);
    node->data = file.data;
    node->parent = folder;
  }

  // Folders in breadth-first order: the root's directory entry first; each folder's entries
  // follow one another in the file table.
  std::vector<Node*> folders = {&root};
  // The list grows while it is walked, so it is indexed: the iterators of a range-for would be
  // invalid once push_back reallocates.
  for (size_t i = 0; i < folders.size(); ++i) {
    for (auto& child : folders[i]->children) {
      if (child->folder) folders.push_back(child.get());
    }
  }
  Bytes names;
  uint64_t file_table_size = 0;
  // Offsets are settled first because the tables refer to each other. A directory entry takes 32
  // bytes (4 fields) and a file-table entry 72 (9 fields), so after a root with 3 children the
  // next folder's entries start at 216.
  for (size_t i = 0; i < folders.size(); ++i) {
    Node* folder = folders[i];
    folder->directory_offset = i * 32;
    folder->first_entry = file_table_size;
    for (size_t k = 0; k < folder->children.size(); ++k) {
      Node* child = folder->children[k].get();
      if (child->folder) child->own_entry = folder->first_entry + k * 72;
      child->name_offset = names.size();
      const Bytes record = ArchiveNameRecord(child->name, options.name_format);
      names.insert(names.end(), record.begin(), record.end());
    }
    file_table_size += folder->children.size() * 72;
  }

  Bytes archive(64, 0);
  const uint64_t data_start = 64;
  Bytes file_table;
  // Same order of folders and children as in the offset pass; a change in one alone would make
  // `first_entry` and `own_entry` point at the wrong entries.
  for (Node* folder : folders) {
    for (auto& child : folder->children) {
      uint64_t lz_size = awd::kAllOnes;
      uint64_t huffman_size = awd::kAllOnes;
      uint64_t address = 0;
      uint64_t size = 0;
      if (child->folder) {
        address = child->directory_offset;
      } else {
        Bytes stored = awd::StoredForm(child->data, options, lz_size, huffman_size);
        if (options.keyed) {
          // The key phase comes from the file's unpacked size, not the stored one; that size is
          // also in the file's table entry.
          awd::ApplyKey(stored, 0, child->data.size(), ArchiveKeyOf(awd::FileKeyText(*child, options)));
        }
        address = archive.size() - data_start;
        size = child->data.size();
        archive.insert(archive.end(), stored.begin(), stored.end());
      }
      awd::Put64(file_table, child->name_offset);
      awd::Put64(file_table, child->folder ? 0x10 : 0x20);
      awd::Put64(file_table, options.creation_time);
      awd::Put64(file_table, options.write_time);
      awd::Put64(file_table, options.write_time);
      awd::Put64(file_table, address);
      awd::Put64(file_table, size);
      awd::Put64(file_table, lz_size);
      awd::Put64(file_table, huffman_size);
    }
  }
  Bytes directories;
  for (Node* folder : folders) {
    awd::Put64(directories, folder->own_entry);
    awd::Put64(directories, folder->parent != nullptr ? folder->parent->directory_offset : awd::kAllOnes);
    awd::Put64(directories, folder->children.size());
    awd::Put64(directories, folder->first_entry);
  }

  // Names come first, so the name offsets, counted within `names`, hold for the block as well. The
  // two table offsets also count from the start of the unpacked block.
  Bytes block = names;
  const uint64_t file_table_offset = block.size();
  block.insert(block.end(), file_table.begin(), file_table.end());
  const uint64_t directory_table_offset = block.size();
  block.insert(block.end(), directories.begin(), directories.end());

  const uint64_t block_offset = archive.size();
  Bytes stored_block = options.pack_header_block ? EncodeArchiveHuffman(EncodeArchiveLz(block)) : block;
  if (options.keyed) awd::ApplyKey(stored_block, 0, 0, ArchiveKeyOf(awd::KeyString(options)));
  archive.insert(archive.end(), stored_block.begin(), stored_block.end());

  Bytes header;
  awd::Put16(header, 0x5844);
  awd::Put16(header, 8);
  awd::Put32(header, uint32_t(block.size()));
  awd::Put64(header, data_start);
  awd::Put64(header, block_offset);
  awd::Put64(header, file_table_offset);
  awd::Put64(header, directory_table_offset);
  awd::Put32(header, uint32_t(options.name_format));
  // The two low bits are set for what is absent: bit 0 for no key, bit 1 for no packing. Unkeyed
  // and packed with tag 2 gives 0x00020001.
  awd::Put32(header, (options.keyed ? 0u : 1u) | (options.pack_header_block ? 0u : 2u) |
                         uint32_t{options.format_tag} << 16);
  header.push_back(options.huffman_span);
  // The fields take 49 bytes; the rest up to 64 stays zero. The header itself is not keyed.
  header.resize(64, 0);
  std::copy(header.begin(), header.end(), archive.begin());
  return archive;
}

std::vector<ArchiveTreeFile> ReadFolderTree(const std::filesystem::path& folder) {
  std::vector<ArchiveTreeFile> files;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) paths.push_back(entry.path());
  // The iterator's order is unspecified, so sorting is what gives the same sequence of files on
  // each run.
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    std::string relative = std::filesystem::relative(path, folder).generic_string();
    if (std::filesystem::is_directory(path)) {
      files.push_back({relative + "/", {}});
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files.push_back({relative, std::move(data)});
  }
  return files;
}

void WriteArchiveFile(const std::filesystem::path& path, const std::vector<ArchiveTreeFile>& files,
                      const ArchiveWriteOptions& options) {
  const Bytes bytes = WriteArchive(files, options);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace testsupport
